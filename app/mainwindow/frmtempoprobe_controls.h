#pragma once

// The main window's controls and menus, by the design's names: for the files that bind and drive
// them (the window itself, the command objects and functions of the list, the additions, the
// direct handling of the list, the list files, tag saving, the export, the update check, the
// progress display and the analysis run) and for tests. Everything else sees the window through
// frmtempoprobe.h alone, which leaves this struct undefined. The window creates every control
// and owns it (as a Qt child); frmTempoProbe::controls() reaches them. User-interface thread
// only.

#include <QHash>
#include <array>

#include "frmtempoprobe.h"
#include "levelmeter.h"
#include "skins.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QStatusBar;
class QTimer;
class QTreeView;

namespace mainwindow {

struct frmTempoProbe::Controls {
    // Upper frame "Add Files To The Analysis List".
    QGroupBox* fraAddFiles = nullptr;
    QTreeView* lvFiles = nullptr;  // a ListView over listModel(); multi-select; header clicks sort
    QProgressBar* pbProgress = nullptr;
    QPushButton* cmdAddFile = nullptr;
    QPushButton* cmdAddFolder = nullptr;
    QCheckBox* chkAddSubDirs = nullptr;
    QPushButton* cmdRemoveSelected = nullptr;
    QPushButton* cmdSelectAll = nullptr;
    QPushButton* cmdSelectNone = nullptr;
    QPushButton* cmdSaveBPMToID3 = nullptr;
    QCheckBox* chkAutoSaveID3 = nullptr;
    QLineEdit* txtEdit = nullptr;  // the in-place BPM editor, a hidden child of the list

    // Lower frame "Music File BPM Analysis".
    QGroupBox* fraAudioAnalysis = nullptr;
    QPushButton* cmdStartAnalysis = nullptr;
    QPushButton* cmdStopAnalysis = nullptr;
    QPushButton* cmdSkipToNext = nullptr;
    QPushButton* cmdAcceptBPMVal = nullptr;
    QPushButton* cmdAcceptAtHalfBPM = nullptr;
    QPushButton* cmdAcceptAtTwiceBPM = nullptr;
    QLineEdit* txtImmediateBPM = nullptr;
    QPushButton* cmdUseBPMImmediately = nullptr;
    services::SkinLabel* sknlblBPM = nullptr;
    services::SkinLabel* sknlblAccuracy = nullptr;
    services::SkinLabel* skinlblPeakVU = nullptr;
    services::SkinLabel* skinlblLeftVULbl = nullptr;
    services::SkinLabel* skinlblRightVULbl = nullptr;
    std::array<LevelMeter*, 2> picAudioMeter{};  // 0 left, 1 right
    QSlider* sldrAccuracy = nullptr;
    services::SkinLabel* skinlblAccuPercent = nullptr;
    QSlider* sldrTimeout = nullptr;
    services::SkinLabel* skinlblTimeout = nullptr;
    std::array<services::SkinLabel*, 4> skinlblAllFormLabels{};
    QTimer* oAudioInTimer = nullptr;  // 300 ms, disabled; its handler belongs to the run

    // Status bar: 1 selection count, 2 status and progress text, 3 program name and version.
    QStatusBar* sbStatusBar = nullptr;
    QLabel* sbPanel1 = nullptr;
    QLabel* sbPanel2 = nullptr;
    QLabel* sbPanel3 = nullptr;

    // ---- Menus ----
    QMenu* MNU_File = nullptr;
    QAction* mnuFile_AddFiles = nullptr;
    QAction* mnuFile_AddFolder = nullptr;
    QAction* mnuFile_Divider3 = nullptr;
    QAction* mnuFile_StartAnalysis = nullptr;
    QAction* mnuFile_StopAnalysis = nullptr;
    QAction* mnuFile_SaveBPMsToID3Tags = nullptr;
    QAction* mnuFile_Divider2 = nullptr;
    QAction* mnuFile_OpenAnalysisList = nullptr;  // Ctrl+O
    QAction* mnuFile_SaveAnalysisList = nullptr;  // Ctrl+S
    QAction* mnuFile_Divider1 = nullptr;
    QAction* mnuFile_ExportToExcel = nullptr;
    QAction* mnuFile_Divider0 = nullptr;
    QAction* mnuFile_Exit = nullptr;

    QMenu* MNU_Tools = nullptr;
    QMenu* MNU_Tools_ListSelection = nullptr;
    QAction* mnuTools_SelectAllUnAnalyzed = nullptr;
    QAction* mnuTools_SelectAllErrors = nullptr;
    QAction* mnuTools_SelectAllPreExistingBPMs = nullptr;
    QAction* mnuTools_SelectAllCompleted = nullptr;
    QAction* mnuTools_SelectAllSuccessSaved = nullptr;
    QAction* mnuTools_Select_Divider0 = nullptr;
    QAction* mnuTools_SelectAll = nullptr;  // Ctrl+A
    QAction* mnuTools_SelectNone = nullptr;
    QAction* mnuTools_InvertSelection = nullptr;
    QAction* mnuTools_RemoveSelected = nullptr;  // Del
    QAction* mnuTools_Divider0 = nullptr;
    QAction* mnuTools_ResetFileStatuses = nullptr;

    QMenu* MNU_Options = nullptr;
    QMenu* mnuSkin = nullptr;
    QHash<int, QAction*> mnuSkin_SelectedSkin;  // by skin id, 101 to 113
    QAction* mnuOptions_Divider1 = nullptr;
    QAction* mnuOptions_SkipCompletedFiles = nullptr;    // checkable, checked at start
    QAction* mnuOptions_SkipExistingBPMFiles = nullptr;  // checkable, checked at start
    QAction* mnuOptions_AllowLVColResize = nullptr;      // checkable, checked at start
    QAction* mnuOptions_AlwaysOnTop = nullptr;           // checkable, unchecked at start
    QAction* mnuOptions_Divider0 = nullptr;
    QAction* mnuOptions_UseVUMeters = nullptr;  // checkable, unchecked at start
    QAction* mnuOptions_AutoBPMConfig = nullptr;

    QMenu* MNU_Help = nullptr;
    QAction* mnuHelp_Help = nullptr;  // F1
    QAction* mnuHelp_CheckProgUpdates = nullptr;
    QAction* mnuHelp_Divider0 = nullptr;
    QAction* mnuHelp_Website = nullptr;
    QAction* mnuHelp_Divider1 = nullptr;
    QAction* mnuHelp_About = nullptr;
};

}  // namespace mainwindow
