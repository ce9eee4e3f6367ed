// frmTempoProbe: the features of the other components, bound once by the constructor. The list
// commands, the additions and the direct handling of the list are command objects, QObject
// children of the window that connect themselves to its controls; the list files, tag saving,
// the spreadsheet export and the update check are functions of the window, connected here.

#include <QAction>
#include <QPushButton>

#include "addfiles.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "listcommands.h"
#include "listediting.h"
#include "listfiles.h"
#include "spreadsheetexport.h"
#include "tagsaving.h"
#include "updatecheck.h"

namespace mainwindow {

void frmTempoProbe::InstallCommands() {
    auto* listCommands = new ListCommands(*this);
    auto* addFiles = new AddFiles(*this);
    new ListEditing(*this, *listCommands, *addFiles);

    connect(m_ui->mnuFile_OpenAnalysisList, &QAction::triggered, this,
            [this] { mnuFile_OpenAnalysisList_Click(*this); });
    connect(m_ui->mnuFile_SaveAnalysisList, &QAction::triggered, this,
            [this] { mnuFile_SaveAnalysisList_Click(*this); });
    connect(m_ui->mnuFile_SaveBPMsToID3Tags, &QAction::triggered, this,
            [this] { SaveBPMsToID3Tags(*this); });
    connect(m_ui->cmdSaveBPMToID3, &QPushButton::clicked, this,
            [this] { SaveBPMsToID3Tags(*this); });
    connect(m_ui->mnuFile_ExportToExcel, &QAction::triggered, this,
            [this] { mnuFile_ExportToExcel_Click(*this); });
    connect(m_ui->mnuHelp_CheckProgUpdates, &QAction::triggered, this,
            [this] { mnuHelp_CheckProgUpdates_Click(*this); });
}

}  // namespace mainwindow
