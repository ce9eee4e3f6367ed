/*
 * Builds and runs the main window. The constructor creates the controls, menus and status bar,
 * places them at design sizes converted from twips, connects the window's own commands, installs
 * the feature command objects, and then filters every event of the application. Form_Load applies
 * the stored skin, status icons and placeholder row, then starts the sound engine. Form_Resize
 * feeds the current geometry to ComputeLayout and applies whichever parts of the result come back.
 * Key handling pairs presses with releases so F1 acts once, the sliders' Up and Down keys are
 * swapped, and the progress bar helpers used by ProgressScope throttle its painting.
 */
#include "frmtempoprobe.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcutEvent>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "buildvalues.h"
#include "clsregistry.h"
#include "commandsupport.h"
#include "coreseams.h"
#include "frmtempoprobe_controls.h"
#include "layout.h"
#include "listview.h"
#include "modtarnwell.h"
#include "pathutils.h"
#include "programvalues.h"
#include "seams.h"
#include "servicewindows.h"
#include "sessionend.h"
#include "shell.h"
#include "specialfolders.h"
#include "topmost.h"
#include "twips.h"

// Resources of a static library are linked only when something names them.
static void InitStatusIconResources() {
    // Q_INIT_RESOURCE has to be used outside any namespace, which is why this free function sits
    // at file scope and the constructor calls it.
    Q_INIT_RESOURCE(statusicons);
}

namespace mainwindow {

namespace {

const QString kCaption = QStringLiteral("Tarnwell  -  Music File BPM Analysis");
const QString kMsgTitleHelpNotFound = QStringLiteral("Help File Not Found");
// ShowHelpFile appends the web address and a full stop to this text.
const QString kMsgTextHelpNotFound =
    QStringLiteral("The Tarnwell Help file does not exist.  You must download it from ");
const QString kReady = QStringLiteral("Ready");
const QString kSelectedRows = QStringLiteral("Selected Rows:  ");
const QString kAllFormLabelsTip =
    QStringLiteral("Select the accuracy required before reporting a BPM ");

// The skin menu: item index (the skin's resource id) and caption.
struct SkinItem {
    int index;
    const char* caption;
};
// Each entry's index is the skin number: it is stored as the action's data, passed to ApplySkin,
// and used as the key in mnuSkin_SelectedSkin. The menu lists the thirteen skins in this order.
constexpr SkinItem kSkins[] = {
    {101, "B-Studio"}, {102, "Chizh"},      {103, "Galaxy"}, {104, "Geek-Superhero"},
    {105, "Green"},    {106, "Max"},        {107, "Media"},  {108, "Metallic"},
    {109, "Paper"},    {110, "Top Secret"}, {111, "Web II"}, {112, "Win Aqua"},
    {113, "Zhelezo"},
};

// Design sizes, in twips.
constexpr int kDesignClientWidth = 12975;
constexpr int kDesignClientHeight = 8055;
// Frame rectangles in twips. PlaceDesignPositions converts them to pixels at the window's logical
// DPI; at 96 DPI, 15 twips make one pixel.
constexpr int kUpperLeft = 240, kUpperTop = 315, kUpperWidth = 12495, kUpperHeight = 4680;
constexpr int kLowerLeft = 240, kLowerTop = 5175, kLowerWidth = 12495, kLowerHeight = 2520;

// Slider ranges and start values: accuracy is in percent, timeout in minutes.
constexpr int kAccuracyMin = 20, kAccuracyMax = 100, kAccuracyStart = 75;
constexpr int kTimeoutMin = 1, kTimeoutMax = 20, kTimeoutStart = 2;
// ShowProgressBar caps the bar's maximum at this step count. Because StepProgressBar stops at the
// maximum, a run of more items shows a full bar after this many steps.
constexpr int kProgressMaxSteps = 32767;
// QProgressBar paints itself at once whenever it grows by a pixel: hundreds of times in a loop
// over 100,000 rows that wait for nothing, most of the loop's time. A step sooner than this
// after the last step that could paint holds the bar's painting back; the bar catches up at the
// next such step, or after this time once events are processed.
constexpr qint64 kProgressPaintIntervalMs = 15;

// Key codes of the platform the slider rule is written for.
constexpr int kKeyCodeUp = 38;
constexpr int kKeyCodeDown = 40;

// One minute takes the singular: 1 gives "1 Minute", 5 gives "5 Minutes".
QString TimeoutText(int minutes) {
    return minutes == 1 ? QStringLiteral("1 Minute") : QString::number(minutes) + " Minutes";
}

QAction* Separator(QMenu* menu) {
    return menu->addSeparator();
}

}  // namespace

// Returns done out of total as a whole percent. A total of 0 or less counts as 1, so 0 of 0 is 0%
// and nothing divides by zero. Example: 1 of 8 is 12.5, which rounds to 12, while 3 of 8 is 37.5,
// which rounds to 38.
qint64 ProgressPercent(qint64 done, qint64 total) {
    const double percent =
        static_cast<double>(done) / static_cast<double>(std::max<qint64>(total, 1)) * 100.0;
    // nearbyint in the default rounding mode takes halves to the even neighbour.
    return static_cast<qint64>(std::nearbyint(percent));
}

// Example: ("Saving", 1, 4) gives "Saving  25% complete"; ProgressScope::Complete passes 1 of 1,
// which gives 100.
QString ProgressPercentText(const QString& operation, qint64 done, qint64 total) {
    return operation + QStringLiteral("  ") + QString::number(ProgressPercent(done, total)) +
           QStringLiteral("% complete");
}

// The order matters. The controls must exist before the status bar, placement and connections read
// them, and InstallCommands runs after the menus exist, because the command objects connect
// themselves to actions and buttons made above.
frmTempoProbe::frmTempoProbe(QWidget* parent)
    : QMainWindow(parent), m_ui(std::make_unique<Controls>()) {
    // Makes the linked status icon resource available before LoadStatusIcons reads icons from it.
    InitStatusIconResources();
    setObjectName(QStringLiteral("frmTempoProbe"));
    setWindowTitle(kCaption);
    setWindowIcon(QIcon(QStringLiteral(":/icons/tarnwell.png")));

    CreateControls();
    CreateMenus();
    CreateStatusBar();
    PlaceDesignPositions();
    ConnectOwnCommands();

    InstallCommands();

    // The window sees the keys of its controls before they do (they may keep a release to
    // themselves, as text boxes do).
    QCoreApplication::instance()->installEventFilter(this);
}

frmTempoProbe::~frmTempoProbe() {
    // The application object may already be gone when the window is destroyed; the filter is
    // removed only while it still exists.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

// ---- Construction ----

void frmTempoProbe::CreateControls() {
    // The client widget holds both frames at absolute pixel positions; no layout manager places
    // anything here.
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(m_client);

    auto button = [](QWidget* parent, const char* name, const QString& caption,
                     const QString& tip = {}) {
        auto* b = new QPushButton(caption, parent);
        b->setObjectName(QLatin1String(name));
        if (!tip.isEmpty()) b->setToolTip(tip);
        return b;
    };
    auto label = [](QWidget* parent, const char* name, const QString& caption,
                    const QString& tip = {}) {
        auto* l = new services::SkinLabel(parent);
        l->setText(caption);
        l->setObjectName(QLatin1String(name));
        if (!tip.isEmpty()) l->setToolTip(tip);
        return l;
    };

    // Upper frame.
    m_ui->fraAddFiles = new QGroupBox(QStringLiteral("Add Files To The Analysis List"), m_client);
    m_ui->fraAddFiles->setObjectName(QStringLiteral("fraAddFiles"));

    m_ui->lvFiles = new ListView(m_ui->fraAddFiles);
    m_ui->lvFiles->setObjectName(QStringLiteral("lvFiles"));
    m_ui->lvFiles->setModel(&m_listModel);
    {
        // setModel gave the view a default selection model. It is swapped for a ListSelectionModel
        // over the same list model, and the old one is deleted only after the swap, since a view
        // does not delete a selection model it replaces.
        QItemSelectionModel* made = m_ui->lvFiles->selectionModel();
        m_selection = new ListSelectionModel(&m_listModel, m_ui->lvFiles);
        m_ui->lvFiles->setSelectionModel(m_selection);
        delete made;
    }
    m_ui->lvFiles->setRootIsDecorated(false);
    m_ui->lvFiles->setItemsExpandable(false);
    m_ui->lvFiles->setUniformRowHeights(true);
    m_ui->lvFiles->setAllColumnsShowFocus(true);
    m_ui->lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_ui->lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_ui->lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ui->lvFiles->setSortingEnabled(false);  // header clicks sort through SortListViewByColumn
    m_ui->lvFiles->setIconSize(QSize(16, 16));
    m_ui->lvFiles->header()->setSectionsClickable(true);
    m_ui->lvFiles->header()->setStretchLastSection(false);
    m_ui->lvFiles->header()->setSectionsMovable(false);
    m_ui->lvFiles->header()->setMinimumSectionSize(8);

    m_ui->pbProgress = new QProgressBar(m_ui->fraAddFiles);
    m_ui->pbProgress->setObjectName(QStringLiteral("pbProgress"));
    m_ui->pbProgress->setTextVisible(false);
    // The 0 to 100 range only holds until ShowProgressBar sets the real maximum; the bar stays
    // hidden until then.
    m_ui->pbProgress->setRange(0, 100);
    m_ui->pbProgress->setValue(0);
    m_ui->pbProgress->hide();

    m_ui->cmdAddFile = button(m_ui->fraAddFiles, "cmdAddFile", QStringLiteral("Add F&iles"),
                              QStringLiteral("Add a specific music file to the list"));
    m_ui->cmdAddFolder =
        button(m_ui->fraAddFiles, "cmdAddFolder", QStringLiteral("Add F&older"),
               QStringLiteral("Add all music files from a selected folder to the list"));
    m_ui->chkAddSubDirs = new QCheckBox(QStringLiteral("Add Subfolders"), m_ui->fraAddFiles);
    m_ui->chkAddSubDirs->setObjectName(QStringLiteral("chkAddSubDirs"));
    m_ui->chkAddSubDirs->setToolTip(QStringLiteral(
        "Add all files, and files within subfolders from the selected top level folder"));
    m_ui->chkAddSubDirs->setChecked(true);
    m_ui->cmdRemoveSelected =
        button(m_ui->fraAddFiles, "cmdRemoveSelected", QStringLiteral("Remove S&elected"),
               QStringLiteral("Remove the selected files from the list  (Del)"));
    m_ui->cmdSelectAll = button(m_ui->fraAddFiles, "cmdSelectAll", QStringLiteral("Select &All"),
                                QStringLiteral("Selects all files in the list  (Ctrl+A)"));
    m_ui->cmdSelectNone = button(m_ui->fraAddFiles, "cmdSelectNone", QStringLiteral("Select &None"),
                                 QStringLiteral("Deselects all files in the list"));
    m_ui->cmdSaveBPMToID3 =
        button(m_ui->fraAddFiles, "cmdSaveBPMToID3", QStringLiteral("&Save BPMs"),
               QStringLiteral("Save all calculated BPM values to MP3 ID3 tags!"));
    m_ui->chkAutoSaveID3 =
        new QCheckBox(QStringLiteral("Automatically save BPM to ID3"), m_ui->fraAddFiles);
    m_ui->chkAutoSaveID3->setObjectName(QStringLiteral("chkAutoSaveID3"));
    m_ui->chkAutoSaveID3->setToolTip(
        QStringLiteral("Automatically write to the MP3's ID3 tag when a BPM is successfully "
                       "determined or entered"));
    m_ui->chkAutoSaveID3->setChecked(false);

    // As a child of the list's viewport, the edit box uses the same coordinates as the list's
    // cells; it starts hidden.
    m_ui->txtEdit = new QLineEdit(m_ui->lvFiles->viewport());
    m_ui->txtEdit->setObjectName(QStringLiteral("txtEdit"));
    m_ui->txtEdit->hide();

    // Lower frame.
    m_ui->fraAudioAnalysis = new QGroupBox(QStringLiteral("Music File BPM Analysis"), m_client);
    m_ui->fraAudioAnalysis->setObjectName(QStringLiteral("fraAudioAnalysis"));
    QWidget* low = m_ui->fraAudioAnalysis;

    m_ui->cmdStartAnalysis = button(low, "cmdStartAnalysis", QStringLiteral("Start Analysis"));
    m_ui->cmdStopAnalysis = button(low, "cmdStopAnalysis", QStringLiteral("Stop Analysis"));
    m_ui->cmdSkipToNext =
        button(low, "cmdSkipToNext", QStringLiteral("Skip Track"),
               QStringLiteral(
                   "Stop performing analysis on current track and go to the next one in the list"));
    m_ui->cmdAcceptBPMVal = button(
        low, "cmdAcceptBPMVal", QStringLiteral("Accept BPM"),
        QStringLiteral("Accept the BPM value even if the confidence value is below the threshold"));
    m_ui->cmdAcceptAtHalfBPM =
        button(low, "cmdAcceptAtHalfBPM", QStringLiteral("Accept At Half BPM"),
               QStringLiteral("Accept the current BPM at HALF the suggested tempo"));
    m_ui->cmdAcceptAtTwiceBPM =
        button(low, "cmdAcceptAtTwiceBPM", QStringLiteral("Accept At Twice BPM"),
               QStringLiteral("Accept the current BPM at TWICE the suggested tempo"));
    m_ui->txtImmediateBPM = new QLineEdit(low);
    m_ui->txtImmediateBPM->setObjectName(QStringLiteral("txtImmediateBPM"));
    m_ui->txtImmediateBPM->setToolTip(
        QStringLiteral("Enter a numeric BPM value to immediately use for the music file "
                       "currently in BPM analysis"));
    m_ui->cmdUseBPMImmediately =
        button(low, "cmdUseBPMImmediately", QStringLiteral("Use"),
               QStringLiteral("Use the entered BPM value and continue BPM analysis on next file"));

    m_ui->sknlblBPM = label(low, "sknlblBPM", QStringLiteral("000.00 BPM"),
                            QStringLiteral("Beats Per Minute detected for the input audio stream"));
    m_ui->sknlblBPM->setSkinRole(QStringLiteral("readout"));
    // The tempo readout is 1.9 times the label's default point size and bold. The accuracy label
    // below is 1.25 times its own, not bold.
    QFont big = m_ui->sknlblBPM->font();
    big.setPointSizeF(big.pointSizeF() * 1.9);
    big.setBold(true);
    m_ui->sknlblBPM->setFont(big);
    m_ui->sknlblAccuracy = label(low, "sknlblAccuracy", QStringLiteral("0% Confidence"),
                                 QStringLiteral("BPM calculation accuracy"));
    QFont medium = m_ui->sknlblAccuracy->font();
    medium.setPointSizeF(medium.pointSizeF() * 1.25);
    m_ui->sknlblAccuracy->setFont(medium);
    m_ui->skinlblPeakVU = label(low, "skinlblPeakVU", QStringLiteral("0.0% Peak VU"),
                                QStringLiteral("BPM calculation accuracy"));
    m_ui->skinlblLeftVULbl = label(low, "skinlblLeftVULbl", QStringLiteral("L:"));
    m_ui->skinlblRightVULbl = label(low, "skinlblRightVULbl", QStringLiteral("R:"));
    // Meter 0 is the left channel and meter 1 the right; PlaceControls puts them beside the "L:"
    // and "R:" labels.
    for (int i = 0; i < 2; ++i) {
        m_ui->picAudioMeter[i] = new LevelMeter(low);
        m_ui->picAudioMeter[i]->setObjectName(QStringLiteral("picAudioMeter%1").arg(i));
    }

    m_ui->sldrAccuracy = new QSlider(Qt::Horizontal, low);
    m_ui->sldrAccuracy->setObjectName(QStringLiteral("sldrAccuracy"));
    m_ui->sldrAccuracy->setRange(kAccuracyMin, kAccuracyMax);
    m_ui->sldrAccuracy->setSingleStep(1);
    m_ui->sldrAccuracy->setPageStep(10);
    m_ui->sldrAccuracy->setTickInterval(10);
    m_ui->sldrAccuracy->setTickPosition(QSlider::TicksBelow);
    m_ui->sldrAccuracy->setValue(kAccuracyStart);
    m_ui->sldrAccuracy->setToolTip(
        QStringLiteral("Accept a calculated BPM value once the confidence percentage is over "
                       "this percentage threshold"));
    m_ui->skinlblAccuPercent = label(low, "skinlblAccuPercent", QString());

    m_ui->sldrTimeout = new QSlider(Qt::Horizontal, low);
    m_ui->sldrTimeout->setObjectName(QStringLiteral("sldrTimeout"));
    m_ui->sldrTimeout->setRange(kTimeoutMin, kTimeoutMax);
    m_ui->sldrTimeout->setSingleStep(1);
    m_ui->sldrTimeout->setPageStep(5);
    m_ui->sldrTimeout->setTickInterval(1);
    m_ui->sldrTimeout->setTickPosition(QSlider::TicksBelow);
    m_ui->sldrTimeout->setValue(kTimeoutStart);
    m_ui->sldrTimeout->setToolTip(
        QStringLiteral("Number of minutes analysis is performed before a timeout occurs and the "
                       "next file is examined"));
    m_ui->skinlblTimeout = label(low, "skinlblTimeout", QString());

    const QString formLabels[4] = {QStringLiteral("Require confidence percentage:"),
                                   QStringLiteral("Minutes until analysis timeout:"),
                                   QStringLiteral("Immediately use BPM:"),
                                   QStringLiteral("BPM Acceptance Controls:")};
    // All four form labels share one tooltip. Each then gets a numbered object name, replacing the
    // common name the helper gave it.
    for (int i = 0; i < 4; ++i) {
        m_ui->skinlblAllFormLabels[i] =
            label(low, "skinlblAllFormLabels", formLabels[i], kAllFormLabelsTip);
        m_ui->skinlblAllFormLabels[i]->setObjectName(
            QStringLiteral("skinlblAllFormLabels%1").arg(i));
    }

    // The level meters and their labels show only with the option.
    for (QWidget* w :
         {static_cast<QWidget*>(m_ui->skinlblPeakVU), static_cast<QWidget*>(m_ui->skinlblLeftVULbl),
          static_cast<QWidget*>(m_ui->skinlblRightVULbl),
          static_cast<QWidget*>(m_ui->picAudioMeter[0]),
          static_cast<QWidget*>(m_ui->picAudioMeter[1])})
        w->hide();

    // The single-shot timer turns the progress bar's painting back on 15 ms after StepProgressBar
    // held it back. This way the bar shows its latest value even when no further step comes.
    m_progressCatchUp = new QTimer(this);
    m_progressCatchUp->setSingleShot(true);
    m_progressCatchUp->setInterval(int(kProgressPaintIntervalMs));
    connect(m_progressCatchUp, &QTimer::timeout, this,
            [this] { m_ui->pbProgress->setUpdatesEnabled(true); });

    // The audio timer is made with a 300 ms interval and left stopped.
    m_ui->oAudioInTimer = new QTimer(this);
    m_ui->oAudioInTimer->setObjectName(QStringLiteral("oAudioInTimer"));
    m_ui->oAudioInTimer->setInterval(300);
    m_ui->oAudioInTimer->stop();

    // These two sliders are also filtered per object, for their Up and Down keys. Mouse tracking
    // makes them send mouse moves without a button held, which eventFilter uses to refresh their
    // value labels.
    for (QSlider* s : {m_ui->sldrAccuracy, m_ui->sldrTimeout}) {
        s->installEventFilter(this);
        s->setMouseTracking(true);
    }
}

void frmTempoProbe::CreateMenus() {
    // item makes a named action in a menu; checkItem also makes it checkable, with the given start
    // state.
    auto item = [this](QMenu* menu, const char* name, const QString& caption) {
        auto* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    auto checkItem = [&item](QMenu* menu, const char* name, const QString& caption, bool checked) {
        QAction* a = item(menu, name, caption);
        a->setCheckable(true);
        a->setChecked(checked);
        return a;
    };

    m_ui->MNU_File = menuBar()->addMenu(QStringLiteral("&File"));
    m_ui->MNU_File->setObjectName(QStringLiteral("MNU_File"));
    m_ui->mnuFile_AddFiles =
        item(m_ui->MNU_File, "mnuFile_AddFiles", QStringLiteral("Add F&iles to analysis list..."));
    m_ui->mnuFile_AddFolder = item(m_ui->MNU_File, "mnuFile_AddFolder",
                                   QStringLiteral("Add a Fo&lder to analysis list..."));
    m_ui->mnuFile_Divider3 = Separator(m_ui->MNU_File);
    m_ui->mnuFile_StartAnalysis =
        item(m_ui->MNU_File, "mnuFile_StartAnalysis", QStringLiteral("St&art BPM analysis"));
    m_ui->mnuFile_StopAnalysis =
        item(m_ui->MNU_File, "mnuFile_StopAnalysis", QStringLiteral("S&top BPM analysis"));
    m_ui->mnuFile_SaveBPMsToID3Tags = item(m_ui->MNU_File, "mnuFile_SaveBPMsToID3Tags",
                                           QStringLiteral("Sa&ve BPM values to ID3 tags"));
    m_ui->mnuFile_Divider2 = Separator(m_ui->MNU_File);
    m_ui->mnuFile_OpenAnalysisList = item(m_ui->MNU_File, "mnuFile_OpenAnalysisList",
                                          QStringLiteral("&Open analysis list file..."));
    // Ctrl+O and Ctrl+S are the list file shortcuts. Ctrl+A and Delete, set below, act on the
    // list's selection.
    m_ui->mnuFile_OpenAnalysisList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    m_ui->mnuFile_SaveAnalysisList = item(m_ui->MNU_File, "mnuFile_SaveAnalysisList",
                                          QStringLiteral("&Save current analysis list as..."));
    m_ui->mnuFile_SaveAnalysisList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    m_ui->mnuFile_Divider1 = Separator(m_ui->MNU_File);
    m_ui->mnuFile_ExportToExcel = item(m_ui->MNU_File, "mnuFile_ExportToExcel",
                                       QStringLiteral("Export analysis list to Exc&el"));
    m_ui->mnuFile_Divider0 = Separator(m_ui->MNU_File);
    m_ui->mnuFile_Exit = item(m_ui->MNU_File, "mnuFile_Exit", QStringLiteral("E&xit"));

    m_ui->MNU_Tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    m_ui->MNU_Tools->setObjectName(QStringLiteral("MNU_Tools"));
    m_ui->MNU_Tools_ListSelection = m_ui->MNU_Tools->addMenu(QStringLiteral("List Selection"));
    m_ui->MNU_Tools_ListSelection->setObjectName(QStringLiteral("MNU_Tools_ListSelection"));
    QMenu* sel = m_ui->MNU_Tools_ListSelection;
    m_ui->mnuTools_SelectAllUnAnalyzed =
        item(sel, "mnuTools_SelectAllUnAnalyzed", QStringLiteral("Select all &Un-Analyzed files"));
    m_ui->mnuTools_SelectAllErrors =
        item(sel, "mnuTools_SelectAllErrors", QStringLiteral("Select all files with &Errors"));
    m_ui->mnuTools_SelectAllPreExistingBPMs =
        item(sel, "mnuTools_SelectAllPreExistingBPMs",
             QStringLiteral("Select all files with P&re-existing BPMs"));
    m_ui->mnuTools_SelectAllCompleted =
        item(sel, "mnuTools_SelectAllCompleted", QStringLiteral("Select all &Completed files"));
    m_ui->mnuTools_SelectAllSuccessSaved =
        item(sel, "mnuTools_SelectAllSuccessSaved",
             QStringLiteral("Select all files that have been &Saved"));
    m_ui->mnuTools_Select_Divider0 = Separator(sel);
    m_ui->mnuTools_SelectAll = item(sel, "mnuTools_SelectAll", QStringLiteral("Select all files"));
    m_ui->mnuTools_SelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    m_ui->mnuTools_SelectNone = item(sel, "mnuTools_SelectNone", QStringLiteral("Select no files"));
    m_ui->mnuTools_InvertSelection =
        item(sel, "mnuTools_InvertSelection", QStringLiteral("Invert selected &items"));
    m_ui->mnuTools_RemoveSelected =
        item(sel, "mnuTools_RemoveSelected", QStringLiteral("Remove selected files"));
    m_ui->mnuTools_RemoveSelected->setShortcut(QKeySequence(Qt::Key_Delete));
    m_ui->mnuTools_Divider0 = Separator(m_ui->MNU_Tools);
    m_ui->mnuTools_ResetFileStatuses = item(m_ui->MNU_Tools, "mnuTools_ResetFileStatuses",
                                            QStringLiteral("&Reset BPM analysis for all selected"));

    m_ui->MNU_Options = menuBar()->addMenu(QStringLiteral("&Options"));
    m_ui->MNU_Options->setObjectName(QStringLiteral("MNU_Options"));
    m_ui->mnuSkin = m_ui->MNU_Options->addMenu(QStringLiteral("Window skin"));
    m_ui->mnuSkin->setObjectName(QStringLiteral("mnuSkin"));
    // Each skin action is checkable and carries its index as data, and the map finds an action by
    // index. The actions are not grouped, so mnuSkin_SelectedSkin_Click unchecks them all before
    // marking one.
    for (const SkinItem& skin : kSkins) {
        QAction* a = m_ui->mnuSkin->addAction(QString::fromLatin1(skin.caption));
        a->setObjectName(QStringLiteral("mnuSkin_SelectedSkin%1").arg(skin.index));
        a->setCheckable(true);
        a->setData(skin.index);
        m_ui->mnuSkin_SelectedSkin.insert(skin.index, a);
    }
    m_ui->mnuOptions_Divider1 = Separator(m_ui->MNU_Options);
    // Skip completed, skip existing BPMs and auto column resize start checked; always on top and
    // VU meters start unchecked.
    m_ui->mnuOptions_SkipCompletedFiles =
        checkItem(m_ui->MNU_Options, "mnuOptions_SkipCompletedFiles",
                  QStringLiteral("Skip analysis on &completed files"), true);
    m_ui->mnuOptions_SkipExistingBPMFiles =
        checkItem(m_ui->MNU_Options, "mnuOptions_SkipExistingBPMFiles",
                  QStringLiteral("Skip &analysis on files with BPMs"), true);
    m_ui->mnuOptions_AllowLVColResize =
        checkItem(m_ui->MNU_Options, "mnuOptions_AllowLVColResize",
                  QStringLiteral("Auto &resize file list columns"), true);
    m_ui->mnuOptions_AlwaysOnTop = checkItem(m_ui->MNU_Options, "mnuOptions_AlwaysOnTop",
                                             QStringLiteral("Al&ways on top"), false);
    m_ui->mnuOptions_Divider0 = Separator(m_ui->MNU_Options);
    m_ui->mnuOptions_UseVUMeters = checkItem(m_ui->MNU_Options, "mnuOptions_UseVUMeters",
                                             QStringLiteral("Use VU &meters"), false);
    m_ui->mnuOptions_AutoBPMConfig = item(m_ui->MNU_Options, "mnuOptions_AutoBPMConfig",
                                          QStringLiteral("&Auto BPM detection configuration..."));

    m_ui->MNU_Help = menuBar()->addMenu(QStringLiteral("&Help"));
    m_ui->MNU_Help->setObjectName(QStringLiteral("MNU_Help"));
    m_ui->mnuHelp_Help = item(m_ui->MNU_Help, "mnuHelp_Help", QStringLiteral("Help"));
    // F1 opens the help on its press, wherever the focus is in the window. The press taken by
    // the shortcut reaches no control, so the release that follows it opens nothing more
    // (Form_KeyUp acts only on releases of presses the window saw). A held key opens the help
    // once: the repeats marked as such do not trigger the item, and the window's filter keeps
    // those that come unmarked from it (PreviewKeys).
    m_ui->mnuHelp_Help->setShortcut(QKeySequence(Qt::Key_F1));
    m_ui->mnuHelp_Help->setShortcutContext(Qt::WindowShortcut);
    m_ui->mnuHelp_Help->setAutoRepeat(false);
    m_ui->mnuHelp_CheckProgUpdates = item(m_ui->MNU_Help, "mnuHelp_CheckProgUpdates",
                                          QStringLiteral("Check &Internet for program updates"));
    m_ui->mnuHelp_Divider0 = Separator(m_ui->MNU_Help);
    m_ui->mnuHelp_Website = item(m_ui->MNU_Help, "mnuHelp_Website", QStringLiteral("Web site"));
    m_ui->mnuHelp_Divider1 = Separator(m_ui->MNU_Help);
    m_ui->mnuHelp_About = item(m_ui->MNU_Help, "mnuHelp_About", QStringLiteral("About"));
}

// Panel 1 holds the selection count. Panel 2 shows progress or "Ready" and takes the spare width
// (stretch 1). Panel 3 holds the version and stays at the right edge as a permanent widget.
void frmTempoProbe::CreateStatusBar() {
    m_ui->sbStatusBar = statusBar();
    m_ui->sbStatusBar->setObjectName(QStringLiteral("sbStatusBar"));
    m_ui->sbStatusBar->setSizeGripEnabled(true);
    auto panel = [this](const char* name) {
        auto* l = new QLabel(m_ui->sbStatusBar);
        l->setObjectName(QLatin1String(name));
        l->setFrameShape(QFrame::NoFrame);
        l->setContentsMargins(4, 0, 4, 0);
        return l;
    };
    m_ui->sbPanel1 = panel("sbPanel1");
    m_ui->sbPanel2 = panel("sbPanel2");
    m_ui->sbPanel3 = panel("sbPanel3");
    m_ui->sbPanel1->setMinimumWidth(180);
    m_ui->sbPanel3->setMinimumWidth(120);
    m_ui->sbStatusBar->addWidget(m_ui->sbPanel1);
    m_ui->sbStatusBar->addWidget(m_ui->sbPanel2, 1);
    m_ui->sbStatusBar->addPermanentWidget(m_ui->sbPanel3);
}

void frmTempoProbe::PlaceDesignPositions() {
    const double dpi = services::LogicalDpi(this);
    // Twips become pixels at the window's logical DPI. At 96 DPI, 1440 twips are 96 pixels, so the
    // 12975-twip client is about 865 pixels wide.
    auto px = [dpi](int twips) { return services::TwipsToPixels(twips, dpi); };
    auto place = [&px](QWidget* w, int left, int top, int width, int height) {
        w->setGeometry(px(left), px(top), px(width), px(height));
    };
    place(m_ui->fraAddFiles, kUpperLeft, kUpperTop, kUpperWidth, kUpperHeight);
    place(m_ui->fraAudioAnalysis, kLowerLeft, kLowerTop, kLowerWidth, kLowerHeight);
    PlaceControls();

    // Sizable down to nothing: the layout rule stops below its limits, the controls stay.
    setMinimumSize(1, 1);
    // The design height does not include the menu bar, so its hint height is added. The width may
    // then grow to fit the fonts.
    resize(px(kDesignClientWidth), px(kDesignClientHeight) + menuBar()->sizeHint().height());
    GrowToFitControls();
}

void frmTempoProbe::GrowToFitControls() {
    // The design size, widened when the fonts need more room than the frames have at it: to the
    // narrowest window whose layout gives the frames that room, so that choosing a skin again
    // leaves the window as it is.
    const double dpi = services::LogicalDpi(this);
    // This is the window frame's width beyond the client. It is zero while the window manager has
    // not yet framed the window.
    const int borders = frameGeometry().width() - width();  // the window manager's, if known
    // Returns the upper frame's width, in pixels, that ComputeLayout gives a window of this outer
    // width, or 0 when the layout returns no frame width.
    auto frameWidthFor = [&](int outerWidth) {
        LayoutInput in;
        in.width = float(services::PixelsToTwips(outerWidth, dpi));
        in.frameLeft = float(services::PixelsToTwips(m_ui->fraAddFiles->x(), dpi));
        const LayoutResult r = ComputeLayout(in);
        return r.frameWidth ? services::TwipsToPixels(*r.frameWidth, dpi) : 0;
    };
    // The search starts at the controls' width plus the frame's left offset on both sides plus 100
    // twips, then widens one pixel at a time, for at most 100 tries. Example: controls 700 px wide
    // with the frame at x 16 at 96 DPI start the search at 700 + 32 + 7 = 739.
    int outer = m_controlsWidth + 2 * m_ui->fraAddFiles->x() + services::TwipsToPixels(100, dpi);
    for (int tries = 0; tries < 100 && frameWidthFor(outer) < m_controlsWidth; ++tries) ++outer;
    // The search measures the outer width; removing the borders gives the size resize() takes. The
    // window only ever grows here, so a width already large enough is left alone.
    const int needed = outer - borders;
    if (width() < needed) resize(needed, height());
}

void frmTempoProbe::PlaceControls() {
    // Positions inside the frames, from the controls' own size hints, so no caption is cut
    // whatever the font or skin; they do not change when the window is resized.
    constexpr int kMargin = 10;
    constexpr int kGap = 6;
    constexpr int kColumnGap = 8;
    auto hint = [](QWidget* w) { return w->sizeHint(); };
    auto widest = [&hint](std::initializer_list<QWidget*> ws, int atLeast) {
        int w = atLeast;
        for (QWidget* x : ws) w = std::max(w, hint(x).width());
        return w;
    };
    // Buttons are the hint's height plus two, and never under 26. The top row sits below the frame
    // caption's font height plus 6, and never above 20.
    const int buttonHeight = std::max(26, hint(m_ui->cmdAddFile).height() + 2);
    const int top = std::max(20, m_ui->fraAddFiles->fontMetrics().height() + 6);

    // Upper frame: the list buttons in a row, the two check boxes below, the list under them.
    int x = kMargin;
    for (QPushButton* b : {m_ui->cmdAddFile, m_ui->cmdAddFolder, m_ui->cmdRemoveSelected,
                           m_ui->cmdSelectAll, m_ui->cmdSelectNone}) {
        // Each button is at least 80 pixels wide, and the next one starts kGap after it.
        const int w = std::max(80, hint(b).width());
        b->setGeometry(x, top, w, buttonHeight);
        x += w + kGap;
    }
    // At the frame's design width, whatever width the layout gave the frame: only the list and
    // the progress bar follow the window's size.
    const int designRight =
        services::TwipsToPixels(kUpperWidth, services::LogicalDpi(this)) - kMargin;
    const int saveWidth = std::max(80, hint(m_ui->cmdSaveBPMToID3).width());
    // Save BPMs sits against the design right edge unless the row of buttons reaches past it; then
    // it starts kColumnGap after the last button. Example: x 550, designRight 823 and width 90
    // give max(558, 733) = 733.
    const int saveLeft = std::max(x + kColumnGap, designRight - saveWidth);
    m_ui->cmdSaveBPMToID3->setGeometry(saveLeft, top, saveWidth, buttonHeight);
    // This is the width the upper frame's controls need; it feeds m_controlsWidth.
    const int upperWidth = saveLeft + saveWidth + kMargin;

    const int checkTop = top + buttonHeight + kGap;
    const int checkHeight =
        std::max(hint(m_ui->chkAddSubDirs).height(), hint(m_ui->chkAutoSaveID3).height());
    m_ui->chkAddSubDirs->setGeometry(kMargin + 2, checkTop, hint(m_ui->chkAddSubDirs).width() + 4,
                                     checkHeight);
    const int autoWidth = hint(m_ui->chkAutoSaveID3).width() + 4;
    // The auto-save check box is right-aligned under the Save BPMs button.
    m_ui->chkAutoSaveID3->setGeometry(saveLeft + saveWidth - autoWidth, checkTop, autoWidth,
                                      checkHeight);

    const int listTop = checkTop + checkHeight + kGap;
    m_ui->lvFiles->move(kMargin, listTop);
    m_ui->pbProgress->move(kMargin, m_ui->pbProgress->y());
    // The list and bar are sized here only while they are smaller than 100 by 50, as on the first
    // placement. After that Form_Resize sets their size, and a skin change leaves it alone.
    if (m_ui->lvFiles->width() < 100 || m_ui->lvFiles->height() < 50) {
        m_ui->lvFiles->resize(m_ui->fraAddFiles->width() - 2 * kMargin,
                              std::max(50, m_ui->fraAddFiles->height() - listTop - 20));
        m_ui->pbProgress->resize(m_ui->lvFiles->width(), 16);
    }

    // Lower frame, four columns: run buttons; acceptance buttons and the typed BPM; the live
    // read-outs and level meters; the two sliders.
    const int lowTop = std::max(20, m_ui->fraAudioAnalysis->fontMetrics().height() + 4);
    // The run buttons are at least 100 wide and 52 high; the second starts 60 below the first,
    // leaving 8 pixels between them.
    const int runWidth = widest({m_ui->cmdStartAnalysis, m_ui->cmdStopAnalysis}, 100);
    m_ui->cmdStartAnalysis->setGeometry(kMargin, lowTop + 2, runWidth, 52);
    m_ui->cmdStopAnalysis->setGeometry(kMargin, lowTop + 62, runWidth, 52);

    const int bx = kMargin + runWidth + kColumnGap;
    // Column two holds two buttons side by side, each at least 110 wide; the labels above and
    // between span both.
    const int acceptWidth = widest({m_ui->cmdSkipToNext, m_ui->cmdAcceptBPMVal,
                                    m_ui->cmdAcceptAtHalfBPM, m_ui->cmdAcceptAtTwiceBPM},
                                   110);
    const int labelHeight = hint(m_ui->skinlblAllFormLabels[3]).height() + 2;
    m_ui->skinlblAllFormLabels[3]->setGeometry(bx + 2, lowTop, 2 * acceptWidth, labelHeight);
    int y = lowTop + labelHeight + 2;
    m_ui->cmdSkipToNext->setGeometry(bx, y, acceptWidth, buttonHeight);
    m_ui->cmdAcceptBPMVal->setGeometry(bx + acceptWidth + kGap, y, acceptWidth, buttonHeight);
    y += buttonHeight + 4;
    m_ui->cmdAcceptAtHalfBPM->setGeometry(bx, y, acceptWidth, buttonHeight);
    m_ui->cmdAcceptAtTwiceBPM->setGeometry(bx + acceptWidth + kGap, y, acceptWidth, buttonHeight);
    y += buttonHeight + 6;
    m_ui->skinlblAllFormLabels[2]->setGeometry(bx + 2, y, 2 * acceptWidth, labelHeight);
    y += labelHeight + 2;
    const int editHeight = std::max(buttonHeight, hint(m_ui->txtImmediateBPM).height());
    m_ui->txtImmediateBPM->setGeometry(bx, y, acceptWidth, editHeight);
    m_ui->cmdUseBPMImmediately->setGeometry(bx + acceptWidth + kGap, y,
                                            widest({m_ui->cmdUseBPMImmediately}, 60), editHeight);
    const int lowBottom = y + editHeight;

    // Column three starts after both acceptance buttons, their gap and a column gap.
    const int cx = bx + 2 * acceptWidth + kGap + kColumnGap;
    // The tempo readout also shows "Detecting BPM..." and five-digit tempi during a run: room
    // for the widest of its texts, not only the one it shows now.
    int readoutWidth = 180;
    // The label's hint, minus the advance of its current text, plus the advance of a candidate
    // text, gives the width the label would want while showing that candidate. The widest wins,
    // and it is never under 180.
    for (const QString& text : {QStringLiteral("Detecting BPM..."), QStringLiteral("000.00 BPM")})
        readoutWidth =
            std::max(readoutWidth,
                     hint(m_ui->sknlblBPM).width() -
                         m_ui->sknlblBPM->fontMetrics().horizontalAdvance(m_ui->sknlblBPM->text()) +
                         m_ui->sknlblBPM->fontMetrics().horizontalAdvance(text));
    const int readWidth =
        widest({m_ui->sknlblBPM, m_ui->sknlblAccuracy, m_ui->skinlblPeakVU}, readoutWidth);
    const int bpmHeight = hint(m_ui->sknlblBPM).height() + 4;
    m_ui->sknlblBPM->setGeometry(cx, lowTop + 2, readWidth, bpmHeight);
    y = lowTop + 2 + bpmHeight + 4;
    const int accuracyHeight = hint(m_ui->sknlblAccuracy).height() + 2;
    m_ui->sknlblAccuracy->setGeometry(cx, y, readWidth, accuracyHeight);
    y += accuracyHeight + 2;
    const int peakHeight = hint(m_ui->skinlblPeakVU).height() + 2;
    m_ui->skinlblPeakVU->setGeometry(cx, y, readWidth, peakHeight);
    y += peakHeight + 2;
    // The "L:"/"R:" labels are at least 14 wide plus 4. Each meter is centred vertically in its
    // row and takes the rest of the readout width.
    const int letterWidth = widest({m_ui->skinlblLeftVULbl, m_ui->skinlblRightVULbl}, 14) + 4;
    const int meterHeight = 14;
    const int rowHeight = std::max(meterHeight + 4, hint(m_ui->skinlblLeftVULbl).height());
    m_ui->skinlblLeftVULbl->setGeometry(cx, y, letterWidth, rowHeight);
    m_ui->picAudioMeter[0]->setGeometry(cx + letterWidth, y + (rowHeight - meterHeight) / 2,
                                        readWidth - letterWidth, meterHeight);
    y += rowHeight + 2;
    m_ui->skinlblRightVULbl->setGeometry(cx, y, letterWidth, rowHeight);
    m_ui->picAudioMeter[1]->setGeometry(cx + letterWidth, y + (rowHeight - meterHeight) / 2,
                                        readWidth - letterWidth, meterHeight);

    const int dx = cx + readWidth + kColumnGap;
    // The value label beside each slider fits the widest texts it shows, "100%" and "20 Minutes",
    // plus 8 pixels.
    const int sliderLabelWidth =
        std::max({fontMetrics().horizontalAdvance(QStringLiteral("100%")),
                  fontMetrics().horizontalAdvance(QStringLiteral("20 Minutes"))}) +
        8;
    // The slider column fits its captions (at least 150) and keeps at least 120 pixels of slider
    // beside the value label.
    const int sliderColumn =
        std::max(widest({m_ui->skinlblAllFormLabels[0], m_ui->skinlblAllFormLabels[1]}, 150),
                 120 + sliderLabelWidth);
    const int sliderHeight = std::max(30, m_ui->sldrAccuracy->sizeHint().height());
    y = lowTop;
    m_ui->skinlblAllFormLabels[0]->setGeometry(dx + 2, y, sliderColumn, labelHeight);
    y += labelHeight + 2;
    m_ui->sldrAccuracy->setGeometry(dx, y, sliderColumn - sliderLabelWidth, sliderHeight);
    m_ui->skinlblAccuPercent->setGeometry(dx + sliderColumn - sliderLabelWidth + 4, y,
                                          sliderLabelWidth, sliderHeight - 8);
    y += sliderHeight + 10;
    m_ui->skinlblAllFormLabels[1]->setGeometry(dx + 2, y, sliderColumn, labelHeight);
    y += labelHeight + 2;
    m_ui->sldrTimeout->setGeometry(dx, y, sliderColumn - sliderLabelWidth, sliderHeight);
    m_ui->skinlblTimeout->setGeometry(dx + sliderColumn - sliderLabelWidth + 4, y, sliderLabelWidth,
                                      sliderHeight - 8);

    // m_controlsWidth and m_controlsHeight are the room the placed controls need;
    // GrowToFitControls widens the window from the width.
    const int lowerWidth = dx + sliderColumn + kMargin;
    m_controlsWidth = std::max(upperWidth, lowerWidth);
    m_controlsHeight = std::max(lowBottom, y + sliderHeight) + kMargin;
}

// Connects only the commands that belong to the window itself; the feature command objects connect
// themselves in InstallCommands.
void frmTempoProbe::ConnectOwnCommands() {
    connect(m_ui->mnuOptions_AlwaysOnTop, &QAction::triggered, this,
            &frmTempoProbe::mnuOptions_AlwaysOnTop_Click);
    connect(m_ui->mnuOptions_UseVUMeters, &QAction::triggered, this,
            [this](bool checked) { SetVUMetersVisible(checked); });
    connect(m_ui->mnuOptions_AutoBPMConfig, &QAction::triggered, this,
            [this] { start::ShowAutoBPMConfig(this); });
    for (QAction* a : std::as_const(m_ui->mnuSkin_SelectedSkin)) {
        // Each skin action passes its own stored index, so one handler serves all thirteen.
        connect(a, &QAction::triggered, this,
                [this, a] { mnuSkin_SelectedSkin_Click(a->data().toInt()); });
    }
    connect(m_ui->mnuHelp_Help, &QAction::triggered, this, &frmTempoProbe::ShowHelpFile);
    connect(m_ui->mnuHelp_Website, &QAction::triggered, this,
            &frmTempoProbe::mnuHelp_Website_Click);
    connect(m_ui->mnuHelp_About, &QAction::triggered, this, &frmTempoProbe::mnuHelp_About_Click);
    connect(m_ui->mnuFile_Exit, &QAction::triggered, this, &frmTempoProbe::mnuFile_Exit_Click);

    // valueChanged covers keys, clicks and setValue, while sliderMoved covers dragging. Both reach
    // the same updater, which writes the label only when its text changes.
    connect(m_ui->sldrAccuracy, &QSlider::valueChanged, this, &frmTempoProbe::UpdateAccuracyLabel);
    connect(m_ui->sldrAccuracy, &QSlider::sliderMoved, this, &frmTempoProbe::UpdateAccuracyLabel);
    connect(m_ui->sldrTimeout, &QSlider::valueChanged, this, &frmTempoProbe::UpdateTimeoutLabel);
    connect(m_ui->sldrTimeout, &QSlider::sliderMoved, this, &frmTempoProbe::UpdateTimeoutLabel);

    // Sorting is off on the view, so header clicks come here and the model keeps the order.
    connect(m_ui->lvFiles->header(), &QHeaderView::sectionClicked, this,
            &frmTempoProbe::SortListViewByColumn);
}

// Icons follow AllStatusKeys order: the key at index i takes :/icons/(101+i).png, so the first key
// uses 101.png and the tenth 110.png. The model receives the whole table again on each call.
void frmTempoProbe::LoadStatusIcons() {
    m_statusIcons.clear();
    const QStringList& keys = AllStatusKeys();
    for (int i = 0; i < keys.size(); ++i)
        m_statusIcons.insert(keys[i], QIcon(QStringLiteral(":/icons/%1.png").arg(101 + i)));
    m_listModel.setStatusIcons(m_statusIcons);
}

// ---- Load and layout ----

void frmTempoProbe::Form_Load() {
    // While this flag is set, mnuSkin_SelectedSkin_Click does not reskin the service windows.
    m_bFormLoading = true;
    setCursor(Qt::WaitCursor);

    // The stored skin is applied, with its placement, growth and layout, before the registry
    // restores the window's stored dimensions.
    mnuSkin_SelectedSkin_Click(services::g_SkinIndex);
    if (services::g_Registry) services::g_Registry->RecalRegFormDimentions(this);

    const QString webAddress = QString::fromUtf8(buildvalues::kWebAddress);
    setWindowTitle(kCaption);
    m_ui->mnuFile_Exit->setText(QStringLiteral("&Exit Tarnwell"));
    m_ui->mnuHelp_Help->setText(QStringLiteral("Tarnwell Help"));
    m_ui->mnuHelp_About->setText(QStringLiteral("About Tarnwell"));
    m_ui->mnuSkin->setTitle(QStringLiteral("Tarnwell window skin"));
    m_ui->mnuHelp_Website->setText(webAddress);

    LoadStatusIcons();
    // The list starts with only the placeholder row, so the selection status below reads 0 / 0.
    ShowEmptyListRow();

    // Aligns the lower frame's left edge with the upper frame's.
    m_ui->fraAudioAnalysis->move(m_ui->fraAddFiles->x(), m_ui->fraAudioAnalysis->y());

    m_ui->pbProgress->setValue(0);
    m_ui->txtImmediateBPM->clear();
    m_ui->sknlblBPM->setText(QStringLiteral("000.00 BPM"));
    m_ui->skinlblAccuPercent->setText(QString::number(m_ui->sldrAccuracy->value()) +
                                      QLatin1Char('%'));
    m_ui->skinlblTimeout->setText(QString::number(m_ui->sldrTimeout->value()) +
                                  QStringLiteral(" Minutes"));

    m_ui->sbPanel1->clear();
    UpdateSelectedRowsStatus();
    m_ui->sbPanel2->setText(kReady);
    m_ui->sbPanel3->setText(QStringLiteral("Tarnwell v%1.%2")
                                .arg(buildvalues::kVersionMajor)
                                .arg(buildvalues::kVersionMinor));

    // show() comes before Form_Resize, which measures frameGeometry. If the window manager frames
    // the window later, event() redoes the layout.
    show();
    Form_Resize();
    repaint();

    // The sound engine starts only when hooks are set, once the window is on screen.
    if (m_hooks) m_hooks->InitSoundEngine();

    unsetCursor();
    m_bFormLoading = false;
}

// Measures the window's outer size and the positions of the frame, the list and the bar in twips,
// and asks ComputeLayout for sizes. Only the parts it returns are applied: widths when frameWidth
// is set, and heights with the lower frame's top when upperFrameHeight is set. Below the layout's
// limits the controls stay where they were.
void frmTempoProbe::Form_Resize() {
    const double dpi = services::LogicalDpi(this);
    auto twips = [dpi](int pixels) { return float(services::PixelsToTwips(pixels, dpi)); };
    auto px = [dpi](float t) { return services::TwipsToPixels(t, dpi); };

    const QSize outer = frameGeometry().size();
    // event() compares against this size to tell whether the frame changed since this layout.
    m_layoutOuter = outer;
    LayoutInput in;
    in.width = twips(outer.width());
    in.height = twips(outer.height());
    in.frameLeft = twips(m_ui->fraAddFiles->x());
    in.frameTop = twips(m_ui->fraAddFiles->y());
    in.listLeft = twips(m_ui->lvFiles->x());
    in.listTop = twips(m_ui->lvFiles->y());
    in.progressHeight = twips(m_ui->pbProgress->height());
    // isHidden is the bar's own flag. It holds even before the window is shown, when isVisible
    // would be false for every control.
    in.progressVisible = !m_ui->pbProgress->isHidden();
    in.autoColumns = m_ui->mnuOptions_AllowLVColResize->isChecked();

    const LayoutResult r = ComputeLayout(in);
    if (r.frameWidth) {
        m_ui->fraAddFiles->resize(px(*r.frameWidth), m_ui->fraAddFiles->height());
        m_ui->lvFiles->resize(px(*r.listWidth), m_ui->lvFiles->height());
        m_ui->pbProgress->resize(px(*r.listWidth), m_ui->pbProgress->height());
        QHeaderView* header = m_ui->lvFiles->header();
        // Column 0 always takes column1's width; columns 1 to 4 are resized only when the layout
        // returns widths for them.
        header->resizeSection(AnalysisListModel::ColIcon, px(*r.column1));
        if (r.columns2to5) {
            for (int i = 0; i < 4; ++i) header->resizeSection(i + 1, px((*r.columns2to5)[i]));
        }
        m_ui->fraAudioAnalysis->resize(px(*r.frameWidth), m_ui->fraAudioAnalysis->height());
    }
    if (r.upperFrameHeight) {
        m_ui->fraAddFiles->resize(m_ui->fraAddFiles->width(), px(*r.upperFrameHeight));
        m_ui->pbProgress->move(m_ui->pbProgress->x(), px(*r.progressTop));
        // The list height is optional on its own, so the frame and bar can move while the list
        // keeps its height.
        if (r.listHeight) m_ui->lvFiles->resize(m_ui->lvFiles->width(), px(*r.listHeight));
        m_ui->fraAudioAnalysis->move(m_ui->fraAudioAnalysis->x(), px(*r.lowerFrameTop));
    }
}

void frmTempoProbe::resizeEvent(QResizeEvent* event) {
    // The base handler runs first, then the layout follows the new size.
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

bool frmTempoProbe::event(QEvent* event) {
    // The base class handles the event before the comparison, so frameGeometry already reflects
    // the show or move.
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::WindowActivate:
            // A window manager frames a shown window a little later, and only moves it then:
            // the outer size grows by the title bar while the window keeps its size. The layout
            // follows, so that it is the one a resize to the same size gives.
            if (frameGeometry().size() != m_layoutOuter) Form_Resize();
            break;
        default:
            break;
    }
    return handled;
}

// ---- Keys and sliders ----

void frmTempoProbe::Form_KeyUp(int key, Qt::KeyboardModifiers shift) {
    // Only F1 acts here, and the modifiers are ignored, so Shift+F1 opens the help as well.
    Q_UNUSED(shift);
    if (key == Qt::Key_F1) ShowHelpFile();
}

// Runs first for every event of the application. It returns true only for a repeated F1 shortcut,
// which is then swallowed; every key event passes on.
bool frmTempoProbe::PreviewKeys(QObject* receiver, QEvent* event) {
    // The application's filter sees an event once for every receiver it propagates to; the
    // pairing acts on the first delivery of a release only.
    switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* widget = qobject_cast<const QWidget*>(receiver);
            // A widget's event counts when the widget belongs to this window. An event sent to the
            // window's native window handle counts too.
            const bool ours = widget ? widget->window() == this
                                     : receiver != nullptr && receiver == windowHandle();
            if (!ours) return false;
            const auto* key = static_cast<const QKeyEvent*>(event);
            // Every key event of this window, press or release, updates the held-key record before
            // the release test reads it.
            m_heldKeys.Notice(event);
            // A release whose press went to another window (a message box closed by it) or
            // to a shortcut does not act, nor does one between the repeats of a held key.
            if (widget && m_keysDown.IsPairedRelease(event) &&
                m_heldKeys.IsFirstRelease(key->key()))
                Form_KeyUp(key->key(), key->modifiers());
            return false;
        }
        case QEvent::Shortcut:
            // The shortcuts take every press that is not marked as a repeat: a held F1 opens
            // the help once.
            return receiver == m_ui->mnuHelp_Help &&
                   static_cast<const QShortcutEvent*>(event)->key() == QKeySequence(Qt::Key_F1) &&
                   m_heldKeys.IsRepeat(Qt::Key_F1);
        // Keys held while activation changes would never get a matching release here, so both
        // records are emptied on either change of this window.
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            if (receiver == this) {
                m_keysDown.Clear();
                m_heldKeys.Clear();
            }
            return false;
        default:
            return false;
    }
}

bool frmTempoProbe::SliderKeyDown(QSlider* slider, int key) {
    // The slider rule is written for a platform slider whose Up key lowers the value and whose
    // Down key raises it; the rule swaps the two, so Up raises the value by one small step and
    // Down lowers it. Other keys keep their usual effect.
    int keyCode = key == Qt::Key_Up ? kKeyCodeUp : key == Qt::Key_Down ? kKeyCodeDown : 0;
    if (keyCode == 0) return false;
    // Example: Key_Up maps to 38, the swap makes it 40, and 40 adds one step, so 75 becomes 76.
    // Key_Down ends at 38 and subtracts one step.
    keyCode = keyCode == kKeyCodeUp ? kKeyCodeDown : kKeyCodeUp;
    const int step = slider->singleStep();
    slider->setValue(slider->value() + (keyCode == kKeyCodeUp ? -step : step));
    return true;
}

bool frmTempoProbe::eventFilter(QObject* watched, QEvent* event) {
    // PreviewKeys comes first for every object; only a shortcut it claims stops here.
    if (PreviewKeys(watched, event)) return true;
    // Every event of the application passes here: the sliders are found by address.
    if (watched == m_ui->sldrAccuracy || watched == m_ui->sldrTimeout) {
        auto* slider = static_cast<QSlider*>(watched);
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Returning true keeps the slider from also handling Up or Down itself, which would
            // step it in the opposite direction.
            if (SliderKeyDown(slider, key->key())) return true;
        } else if (event->type() == QEvent::MouseMove) {
            if (slider == m_ui->sldrAccuracy)
                UpdateAccuracyLabel();
            else
                UpdateTimeoutLabel();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmTempoProbe::UpdateAccuracyLabel() {
    // Writing only a changed text keeps a mouse move from relabelling when the value is the same.
    const QString text = QString::number(m_ui->sldrAccuracy->value()) + QLatin1Char('%');
    if (m_ui->skinlblAccuPercent->text() != text) m_ui->skinlblAccuPercent->setText(text);
}

void frmTempoProbe::UpdateTimeoutLabel() {
    const QString text = TimeoutText(m_ui->sldrTimeout->value());
    if (m_ui->skinlblTimeout->text() != text) m_ui->skinlblTimeout->setText(text);
}

// ---- Options, skins, help ----

void frmTempoProbe::mnuOptions_AlwaysOnTop_Click() {
    // The action has already toggled its mark: checked now means it was unchecked before.
    if (m_ui->mnuOptions_AlwaysOnTop->isChecked()) {
        services::MakeWindowTopmost(this);
    } else {
        services::MakeWindowNotTopmost(this);
    }
}

// Shows or hides the peak label, both letter labels and both meters together, and sets the menu
// mark so that a call from code matches the menu. The meters are cleared either way.
void frmTempoProbe::SetVUMetersVisible(bool show) {
    m_ui->mnuOptions_UseVUMeters->setChecked(show);
    m_ui->skinlblPeakVU->setVisible(show);
    m_ui->skinlblLeftVULbl->setVisible(show);
    m_ui->skinlblRightVULbl->setVisible(show);
    for (LevelMeter* meter : m_ui->picAudioMeter) meter->Cls();
    for (LevelMeter* meter : m_ui->picAudioMeter) meter->setVisible(show);
}

// Clears every skin mark, stores the index in g_SkinIndex and applies the skin. It then re-places
// the controls for the skin's fonts, widens the window if needed and redoes the layout, and only
// then checks the chosen action. An index with no action leaves every mark clear.
void frmTempoProbe::mnuSkin_SelectedSkin_Click(int index) {
    for (QAction* a : std::as_const(m_ui->mnuSkin_SelectedSkin)) a->setChecked(false);
    // The shared skin index is a qint16, so the int is narrowed to it.
    services::g_SkinIndex = static_cast<qint16>(index);
    start::ApplySkin(this, services::g_SkinIndex);
    PlaceControls();
    GrowToFitControls();
    Form_Resize();
    // Outside Form_Load, the service windows take the new skin as well.
    if (!m_bFormLoading) start::ApplySkinToServiceWindows(services::g_SkinIndex);
    if (QAction* a = m_ui->mnuSkin_SelectedSkin.value(index)) a->setChecked(true);
}

QString frmTempoProbe::HelpFilePath() {
    return services::ProgramFolder() + QStringLiteral("/FlashHelp/Tarnwell.htm");
}

// Opens the help page through the shell when the file exists; otherwise warns, with the web
// address appended.
void frmTempoProbe::ShowHelpFile() {
    const QString path = HelpFilePath();
    if (services::FileExists(path)) {
        services::ShellOpenFile(this, path, QString(), QString(), 1, false);
        return;
    }
    Report(this, kMsgTitleHelpNotFound,
           kMsgTextHelpNotFound + QString::fromUtf8(buildvalues::kWebAddress) + QLatin1Char('.'));
}

void frmTempoProbe::mnuHelp_Website_Click() {
    QString address = QString::fromUtf8(buildvalues::kWebAddress);
    services::OpenWebAddress(this, address, 1);
}

void frmTempoProbe::mnuHelp_About_Click() {
    start::ShowAboutBox(this);
}

void frmTempoProbe::mnuFile_Exit_Click() {
    close();
}

void frmTempoProbe::closeEvent(QCloseEvent* event) {
    // When the sound engine refuses to unload, the close is ignored and the window stays open.
    // Dimensions are stored and the program ended only when the close goes ahead.
    if (m_hooks && !m_hooks->UnloadSoundEngine(true)) {
        event->ignore();
        return;
    }
    if (services::g_Registry) services::g_Registry->StoreRegFormDimentions(this);
    event->accept();
    // EndProgram runs only after the event has been accepted.
    start::EndProgram(true);
}

// Ends the program when the session ends, unless it is already ending. Unlike closeEvent, the
// sound engine's answer is ignored, and the exit code comes from the cause.
void frmTempoProbe::EndSession(start::SessionEndCause cause) {
    if (services::g_ProgramEnding) return;
    if (m_hooks) m_hooks->UnloadSoundEngine(false);
    // Without a display the geometry is the last the window knew.
    if (services::g_Registry) services::g_Registry->StoreRegFormDimentions(this);
    start::EndProgram(true, start::SessionEndExitCode(cause));
}

// Saves the window dimensions and the program settings without ending, unless the program is
// already ending.
void frmTempoProbe::CommitSession() {
    if (services::g_ProgramEnding) return;
    if (services::g_Registry) services::g_Registry->StoreRegFormDimentions(this);
    start::SaveProgramSettings();
}

// ---- The list ----

void frmTempoProbe::ShowEmptyListRow() {
    m_listModel.showPlaceholder();  // a model reset: the selection goes with it
    // With this flag set, the status reads 0 / 0 even though the model holds the placeholder row.
    m_bListEmpty = true;
}

qint32 frmTempoProbe::CountSelectedItems() {
    return static_cast<qint32>(m_selection->selectedCount());
}

void frmTempoProbe::DeselectAll() {
    m_selection->clear();
}

void frmTempoProbe::UpdateSelectedRowsStatus() {
    // The placeholder row is neither counted nor selectable in the shown figures.
    if (m_bListEmpty) {
        m_ui->sbPanel1->setText(kSelectedRows + QStringLiteral("0 / 0"));
        return;
    }
    m_ui->sbPanel1->setText(kSelectedRows + QString::number(CountSelectedItems()) +
                            QStringLiteral(" / ") + QString::number(m_listModel.count()));
}

void frmTempoProbe::SortListViewByColumn(int column) {
    // Clicks outside the five columns are ignored.
    if (column < 0 || column >= AnalysisListModel::kColumnCount) return;
    // The model keeps the list's one sort order and places rows added later in it.
    const Qt::SortOrder order = m_listModel.sortByColumnFlipped(column);
    // The indicator shows the column and the order the model now uses.
    m_ui->lvFiles->header()->setSortIndicatorShown(true);
    m_ui->lvFiles->header()->setSortIndicator(column, order);
}

QVector<RowId> frmTempoProbe::SelectedRowIds() const {
    return m_selection->selectedRowIds();
}

// ---- Progress display ----

bool frmTempoProbe::ShowProgressBar(qint32 count) {
    // Only one command holds the bar at a time: while it is visible a second request gets false,
    // and that command's ProgressScope does nothing. Example: a count of 0 gives a maximum of 1;
    // 100,000 gives 32767.
    if (!m_ui->pbProgress->isHidden()) return false;
    m_ui->pbProgress->setMinimum(0);
    m_ui->pbProgress->setMaximum(count < 1 ? 1 : std::min(count, kProgressMaxSteps));
    m_ui->pbProgress->setValue(0);
    m_ui->pbProgress->show();
    // Form_Resize reads the bar's visibility, so the layout is redone now that the bar shows.
    Form_Resize();
    return true;
}

void frmTempoProbe::StepProgressBar() {
    // At the maximum further steps do nothing, so a count above 32767 leaves the bar full.
    if (m_ui->pbProgress->value() >= m_ui->pbProgress->maximum()) return;
    const qint64 now = services::NowMs();
    // Painting is allowed at most once per 15 ms. A step after the interval turns painting on and
    // restarts the clock; a sooner step turns it off and starts the catch-up timer, only while
    // painting was on. Example: steps at 0, 5 and 20 ms: the first paints, the second holds
    // painting and starts the timer, the third stops it and paints.
    if (now - m_progressPaintableAt >= kProgressPaintIntervalMs) {
        m_progressCatchUp->stop();
        m_ui->pbProgress->setUpdatesEnabled(true);
        m_progressPaintableAt = now;
    } else if (m_ui->pbProgress->updatesEnabled()) {
        m_ui->pbProgress->setUpdatesEnabled(false);
        m_progressCatchUp->start();
    }
    m_ui->pbProgress->setValue(m_ui->pbProgress->value() + 1);
}

void frmTempoProbe::HideProgressBar() {
    // The catch-up timer is stopped and painting turned on, so the next display starts painting
    // normally.
    m_progressCatchUp->stop();
    m_ui->pbProgress->setUpdatesEnabled(true);
    // Reset so that the first step of the next display is allowed to paint.
    m_progressPaintableAt = 0;
    m_ui->pbProgress->hide();
    m_ui->sbPanel2->setText(kReady);
    // The layout is redone for the hidden bar.
    Form_Resize();
}

// Writes panel 2 only; HideProgressBar sets it back to "Ready".
void frmTempoProbe::SetProgressStatus(const QString& text) {
    m_ui->sbPanel2->setText(text);
}

}  // namespace mainwindow
