#pragma once

// The command object of the list files, tag saving, spreadsheet export and update check: it
// connects the main window's File menu entries, the "Save BPMs" button and the Help menu's
// update check to their handlers. Created once by frmTempoProbe::InstallCommands(); a QObject
// child of the window.

#include <QObject>

namespace mainwindow {

class frmTempoProbe;

class FileCommands : public QObject {
    Q_OBJECT
public:
    explicit FileCommands(frmTempoProbe& window);

    void mnuFile_OpenAnalysisList_Click();
    void mnuFile_SaveAnalysisList_Click();
    void mnuFile_SaveBPMsToID3Tags_Click();
    void cmdSaveBPMToID3_Click();
    void mnuFile_ExportToExcel_Click();
    void mnuHelp_CheckProgUpdates_Click();

private:
    frmTempoProbe& m_window;
};

}  // namespace mainwindow
