#pragma once

// The Tools menu's list commands and the three list buttons of the main window: reset the
// BPMs of the selected rows, select rows by status, select all, select none, invert the
// selection, remove the selected rows. Created once by frmTempoProbe::InstallCommands(); it
// connects itself to the window's actions and buttons. User-interface thread only.
//
// Commands that work on selected rows test the window's empty-list flag first (the placeholder
// row can be selected by inverting). Removing yields to the event loop after every row, so
// other commands may run inside it; it keeps rows by RowId, never by position, across those
// yields, holds the list's redraw lock until it ends (on every way out), and during an analysis
// run asks, then stops the run before it removes anything.

#include <QObject>
#include <QString>

namespace mainwindow {

class frmTempoProbe;

class ListCommands : public QObject {
    Q_OBJECT
public:
    explicit ListCommands(frmTempoProbe& window);

    void mnuTools_ResetFileStatuses_Click();
    void mnuTools_SelectAllUnAnalyzed_Click();
    void mnuTools_SelectAllErrors_Click();
    void mnuTools_SelectAllPreExistingBPMs_Click();
    void mnuTools_SelectAllCompleted_Click();
    void mnuTools_SelectAllSuccessSaved_Click();
    void mnuTools_SelectAll_Click();
    void mnuTools_SelectNone_Click();
    void mnuTools_InvertSelection_Click();
    void mnuTools_RemoveSelected_Click();

    void cmdRemoveSelected_Click();
    void cmdSelectAll_Click();
    void cmdSelectNone_Click();

    // Selects exactly the rows whose status key is `key` (case-sensitive); the five status
    // commands share it.
    void SelectRowsWithStatus(const QString& key);

private:
    void SelectEveryRow();
    void FocusList();

    frmTempoProbe& m_window;
};

}  // namespace mainwindow
