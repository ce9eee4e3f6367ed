/*
 * Connects the main window's File menu entries, its Save BPMs button and the Help menu's update
 * check to free functions of the same feature areas, passing the window to each one. The object is
 * a child of the window, so the connections last as long as the window does.
 */
#include "filecommands.h"

#include <QAction>
#include <QPushButton>

#include "frmtempoprobe.h"
#include "listfiles.h"
#include "spreadsheetexport.h"
#include "tagsaving.h"
#include "updatecheck.h"

namespace mainwindow {

FileCommands::FileCommands(frmTempoProbe& window) : QObject(&window), m_window(window) {
    setObjectName(QStringLiteral("FileCommands"));
    connect(window.mnuFile_OpenAnalysisList, &QAction::triggered, this,
            &FileCommands::mnuFile_OpenAnalysisList_Click);
    connect(window.mnuFile_SaveAnalysisList, &QAction::triggered, this,
            &FileCommands::mnuFile_SaveAnalysisList_Click);
    connect(window.mnuFile_SaveBPMsToID3Tags, &QAction::triggered, this,
            &FileCommands::mnuFile_SaveBPMsToID3Tags_Click);
    connect(window.cmdSaveBPMToID3, &QPushButton::clicked, this,
            &FileCommands::cmdSaveBPMToID3_Click);
    connect(window.mnuFile_ExportToExcel, &QAction::triggered, this,
            &FileCommands::mnuFile_ExportToExcel_Click);
    connect(window.mnuHelp_CheckProgUpdates, &QAction::triggered, this,
            &FileCommands::mnuHelp_CheckProgUpdates_Click);
}

// The call is qualified with the namespace because the member has the same name. Unqualified name
// lookup would find this member instead of the free function.
void FileCommands::mnuFile_OpenAnalysisList_Click() {
    mainwindow::mnuFile_OpenAnalysisList_Click(m_window);
}

void FileCommands::mnuFile_SaveAnalysisList_Click() {
    mainwindow::mnuFile_SaveAnalysisList_Click(m_window);
}

// The menu entry and the button both run the same tag saving on the whole window.
void FileCommands::mnuFile_SaveBPMsToID3Tags_Click() {
    SaveBPMsToID3Tags(m_window);
}

void FileCommands::cmdSaveBPMToID3_Click() {
    SaveBPMsToID3Tags(m_window);
}

// This one forwards to the spreadsheet export's free function, which shares the member's name as
// well.
void FileCommands::mnuFile_ExportToExcel_Click() {
    mainwindow::mnuFile_ExportToExcel_Click(m_window);
}

void FileCommands::mnuHelp_CheckProgUpdates_Click() {
    mainwindow::mnuHelp_CheckProgUpdates_Click(m_window);
}

}  // namespace mainwindow
