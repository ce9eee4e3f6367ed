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
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cmath>

#include "buildvalues.h"
#include "clsregistry.h"
#include "commandsupport.h"
#include "coreseams.h"
#include "layout.h"
#include "listview.h"
#include "modtarnwell.h"
#include "pathutils.h"
#include "programvalues.h"
#include "seams.h"
#include "servicewindows.h"
#include "shell.h"
#include "specialfolders.h"
#include "topmost.h"
#include "twips.h"

// Resources of a static library are linked only when something names them.
static void InitStatusIconResources() {
    Q_INIT_RESOURCE(statusicons);
}

namespace mainwindow {

namespace {

const QString kCaption = QStringLiteral("Tarnwell  -  Music File BPM Analysis");
const QString kMsgTitleHelpNotFound = QStringLiteral("Help File Not Found");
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
constexpr SkinItem kSkins[] = {
    {101, "B-Studio"}, {102, "Chizh"},      {103, "Galaxy"}, {104, "Geek-Superhero"},
    {105, "Green"},    {106, "Max"},        {107, "Media"},  {108, "Metallic"},
    {109, "Paper"},    {110, "Top Secret"}, {111, "Web II"}, {112, "Win Aqua"},
    {113, "Zhelezo"},
};

// Design sizes, in twips.
constexpr int kDesignClientWidth = 12975;
constexpr int kDesignClientHeight = 8055;
constexpr int kUpperLeft = 240, kUpperTop = 315, kUpperWidth = 12495, kUpperHeight = 4680;
constexpr int kLowerLeft = 240, kLowerTop = 5175, kLowerWidth = 12495, kLowerHeight = 2520;

constexpr int kAccuracyMin = 20, kAccuracyMax = 100, kAccuracyStart = 75;
constexpr int kTimeoutMin = 1, kTimeoutMax = 20, kTimeoutStart = 2;
constexpr int kProgressMaxSteps = 32767;
// QProgressBar paints itself at once whenever it grows by a pixel: hundreds of times in a loop
// over 100,000 rows that wait for nothing, most of the loop's time. A step sooner than this
// after the last step that could paint holds the bar's painting back; the bar catches up at the
// next such step, or after this time once events are processed.
constexpr qint64 kProgressPaintIntervalMs = 15;

// Key codes of the platform the slider rule is written for.
constexpr int kKeyCodeUp = 38;
constexpr int kKeyCodeDown = 40;

QString TimeoutText(int minutes) {
    return minutes == 1 ? QStringLiteral("1 Minute") : QString::number(minutes) + " Minutes";
}

QAction* Separator(QMenu* menu) {
    return menu->addSeparator();
}

}  // namespace

qint64 ProgressPercent(qint64 done, qint64 total) {
    const double percent =
        static_cast<double>(done) / static_cast<double>(std::max<qint64>(total, 1)) * 100.0;
    // nearbyint in the default rounding mode takes halves to the even neighbour.
    return static_cast<qint64>(std::nearbyint(percent));
}

QString ProgressPercentText(const QString& operation, qint64 done, qint64 total) {
    return operation + QStringLiteral("  ") + QString::number(ProgressPercent(done, total)) +
           QStringLiteral("% complete");
}

frmTempoProbe::frmTempoProbe(QWidget* parent) : QMainWindow(parent) {
    InitStatusIconResources();
    setObjectName(QStringLiteral("frmTempoProbe"));
    setWindowTitle(kCaption);
    setWindowIcon(QIcon(QStringLiteral(":/icons/tarnwell.png")));

    createControls();
    createMenus();
    createStatusBar();
    placeDesignPositions();
    connectOwnCommands();

    InstallCommands();

    // The window sees the keys of its controls before they do (they may keep a release to
    // themselves, as text boxes do).
    QCoreApplication::instance()->installEventFilter(this);
}

frmTempoProbe::~frmTempoProbe() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

// ---- Construction ----

void frmTempoProbe::createControls() {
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
    fraAddFiles = new QGroupBox(QStringLiteral("Add Files To The Analysis List"), m_client);
    fraAddFiles->setObjectName(QStringLiteral("fraAddFiles"));

    lvFiles = new ListView(fraAddFiles);
    lvFiles->setObjectName(QStringLiteral("lvFiles"));
    lvFiles->setModel(&m_listModel);
    {
        QItemSelectionModel* made = lvFiles->selectionModel();
        m_selection = new ListSelectionModel(&m_listModel, lvFiles);
        lvFiles->setSelectionModel(m_selection);
        delete made;
    }
    lvFiles->setRootIsDecorated(false);
    lvFiles->setItemsExpandable(false);
    lvFiles->setUniformRowHeights(true);
    lvFiles->setAllColumnsShowFocus(true);
    lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFiles->setSortingEnabled(false);  // header clicks sort through SortListViewByColumn
    lvFiles->setIconSize(QSize(16, 16));
    lvFiles->header()->setSectionsClickable(true);
    lvFiles->header()->setStretchLastSection(false);
    lvFiles->header()->setSectionsMovable(false);
    lvFiles->header()->setMinimumSectionSize(8);

    pbProgress = new QProgressBar(fraAddFiles);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setTextVisible(false);
    pbProgress->setRange(0, 100);
    pbProgress->setValue(0);
    pbProgress->hide();

    cmdAddFile = button(fraAddFiles, "cmdAddFile", QStringLiteral("Add F&iles"),
                        QStringLiteral("Add a specific music file to the list"));
    cmdAddFolder = button(fraAddFiles, "cmdAddFolder", QStringLiteral("Add F&older"),
                          QStringLiteral("Add all music files from a selected folder to the list"));
    chkAddSubDirs = new QCheckBox(QStringLiteral("Add Subfolders"), fraAddFiles);
    chkAddSubDirs->setObjectName(QStringLiteral("chkAddSubDirs"));
    chkAddSubDirs->setToolTip(QStringLiteral(
        "Add all files, and files within subfolders from the selected top level folder"));
    chkAddSubDirs->setChecked(true);
    cmdRemoveSelected = button(fraAddFiles, "cmdRemoveSelected", QStringLiteral("Remove S&elected"),
                               QStringLiteral("Remove the selected files from the list  (Del)"));
    cmdSelectAll = button(fraAddFiles, "cmdSelectAll", QStringLiteral("Select &All"),
                          QStringLiteral("Selects all files in the list  (Ctrl+A)"));
    cmdSelectNone = button(fraAddFiles, "cmdSelectNone", QStringLiteral("Select &None"),
                           QStringLiteral("Deselects all files in the list"));
    cmdSaveBPMToID3 = button(fraAddFiles, "cmdSaveBPMToID3", QStringLiteral("&Save BPMs"),
                             QStringLiteral("Save all calculated BPM values to MP3 ID3 tags!"));
    chkAutoSaveID3 = new QCheckBox(QStringLiteral("Automatically save BPM to ID3"), fraAddFiles);
    chkAutoSaveID3->setObjectName(QStringLiteral("chkAutoSaveID3"));
    chkAutoSaveID3->setToolTip(
        QStringLiteral("Automatically write to the MP3's ID3 tag when a BPM is successfully "
                       "determined or entered"));
    chkAutoSaveID3->setChecked(false);

    txtEdit = new QLineEdit(lvFiles->viewport());
    txtEdit->setObjectName(QStringLiteral("txtEdit"));
    txtEdit->hide();

    // Lower frame.
    fraAudioAnalysis = new QGroupBox(QStringLiteral("Music File BPM Analysis"), m_client);
    fraAudioAnalysis->setObjectName(QStringLiteral("fraAudioAnalysis"));
    QWidget* low = fraAudioAnalysis;

    cmdStartAnalysis = button(low, "cmdStartAnalysis", QStringLiteral("Start Analysis"));
    cmdStopAnalysis = button(low, "cmdStopAnalysis", QStringLiteral("Stop Analysis"));
    cmdSkipToNext =
        button(low, "cmdSkipToNext", QStringLiteral("Skip Track"),
               QStringLiteral(
                   "Stop performing analysis on current track and go to the next one in the list"));
    cmdAcceptBPMVal = button(
        low, "cmdAcceptBPMVal", QStringLiteral("Accept BPM"),
        QStringLiteral("Accept the BPM value even if the confidence value is below the threshold"));
    cmdAcceptAtHalfBPM =
        button(low, "cmdAcceptAtHalfBPM", QStringLiteral("Accept At Half BPM"),
               QStringLiteral("Accept the current BPM at HALF the suggested tempo"));
    cmdAcceptAtTwiceBPM =
        button(low, "cmdAcceptAtTwiceBPM", QStringLiteral("Accept At Twice BPM"),
               QStringLiteral("Accept the current BPM at TWICE the suggested tempo"));
    txtImmediateBPM = new QLineEdit(low);
    txtImmediateBPM->setObjectName(QStringLiteral("txtImmediateBPM"));
    txtImmediateBPM->setToolTip(
        QStringLiteral("Enter a numeric BPM value to immediately use for the music file "
                       "currently in BPM analysis"));
    cmdUseBPMImmediately =
        button(low, "cmdUseBPMImmediately", QStringLiteral("Use"),
               QStringLiteral("Use the entered BPM value and continue BPM analysis on next file"));

    sknlblBPM = label(low, "sknlblBPM", QStringLiteral("000.00 BPM"),
                      QStringLiteral("Beats Per Minute detected for the input audio stream"));
    sknlblBPM->setSkinRole(QStringLiteral("readout"));
    QFont big = sknlblBPM->font();
    big.setPointSizeF(big.pointSizeF() * 1.9);
    big.setBold(true);
    sknlblBPM->setFont(big);
    sknlblAccuracy = label(low, "sknlblAccuracy", QStringLiteral("0% Confidence"),
                           QStringLiteral("BPM calculation accuracy"));
    QFont medium = sknlblAccuracy->font();
    medium.setPointSizeF(medium.pointSizeF() * 1.25);
    sknlblAccuracy->setFont(medium);
    skinlblPeakVU = label(low, "skinlblPeakVU", QStringLiteral("0.0% Peak VU"),
                          QStringLiteral("BPM calculation accuracy"));
    skinlblLeftVULbl = label(low, "skinlblLeftVULbl", QStringLiteral("L:"));
    skinlblRightVULbl = label(low, "skinlblRightVULbl", QStringLiteral("R:"));
    for (int i = 0; i < 2; ++i) {
        picAudioMeter[i] = new LevelMeter(low);
        picAudioMeter[i]->setObjectName(QStringLiteral("picAudioMeter%1").arg(i));
    }

    sldrAccuracy = new QSlider(Qt::Horizontal, low);
    sldrAccuracy->setObjectName(QStringLiteral("sldrAccuracy"));
    sldrAccuracy->setRange(kAccuracyMin, kAccuracyMax);
    sldrAccuracy->setSingleStep(1);
    sldrAccuracy->setPageStep(10);
    sldrAccuracy->setTickInterval(10);
    sldrAccuracy->setTickPosition(QSlider::TicksBelow);
    sldrAccuracy->setValue(kAccuracyStart);
    sldrAccuracy->setToolTip(
        QStringLiteral("Accept a calculated BPM value once the confidence percentage is over "
                       "this percentage threshold"));
    skinlblAccuPercent = label(low, "skinlblAccuPercent", QString());

    sldrTimeout = new QSlider(Qt::Horizontal, low);
    sldrTimeout->setObjectName(QStringLiteral("sldrTimeout"));
    sldrTimeout->setRange(kTimeoutMin, kTimeoutMax);
    sldrTimeout->setSingleStep(1);
    sldrTimeout->setPageStep(5);
    sldrTimeout->setTickInterval(1);
    sldrTimeout->setTickPosition(QSlider::TicksBelow);
    sldrTimeout->setValue(kTimeoutStart);
    sldrTimeout->setToolTip(
        QStringLiteral("Number of minutes analysis is performed before a timeout occurs and the "
                       "next file is examined"));
    skinlblTimeout = label(low, "skinlblTimeout", QString());

    const QString formLabels[4] = {QStringLiteral("Require confidence percentage:"),
                                   QStringLiteral("Minutes until analysis timeout:"),
                                   QStringLiteral("Immediately use BPM:"),
                                   QStringLiteral("BPM Acceptance Controls:")};
    for (int i = 0; i < 4; ++i) {
        skinlblAllFormLabels[i] =
            label(low, "skinlblAllFormLabels", formLabels[i], kAllFormLabelsTip);
        skinlblAllFormLabels[i]->setObjectName(QStringLiteral("skinlblAllFormLabels%1").arg(i));
    }

    // The level meters and their labels show only with the option.
    for (QWidget* w :
         {static_cast<QWidget*>(skinlblPeakVU), static_cast<QWidget*>(skinlblLeftVULbl),
          static_cast<QWidget*>(skinlblRightVULbl), static_cast<QWidget*>(picAudioMeter[0]),
          static_cast<QWidget*>(picAudioMeter[1])})
        w->hide();

    m_progressCatchUp = new QTimer(this);
    m_progressCatchUp->setSingleShot(true);
    m_progressCatchUp->setInterval(int(kProgressPaintIntervalMs));
    connect(m_progressCatchUp, &QTimer::timeout, this,
            [this] { pbProgress->setUpdatesEnabled(true); });

    oAudioInTimer = new QTimer(this);
    oAudioInTimer->setObjectName(QStringLiteral("oAudioInTimer"));
    oAudioInTimer->setInterval(300);
    oAudioInTimer->stop();

    for (QSlider* s : {sldrAccuracy, sldrTimeout}) {
        s->installEventFilter(this);
        s->setMouseTracking(true);
    }
}

void frmTempoProbe::createMenus() {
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

    MNU_File = menuBar()->addMenu(QStringLiteral("&File"));
    MNU_File->setObjectName(QStringLiteral("MNU_File"));
    mnuFile_AddFiles =
        item(MNU_File, "mnuFile_AddFiles", QStringLiteral("Add F&iles to analysis list..."));
    mnuFile_AddFolder =
        item(MNU_File, "mnuFile_AddFolder", QStringLiteral("Add a Fo&lder to analysis list..."));
    mnuFile_Divider3 = Separator(MNU_File);
    mnuFile_StartAnalysis =
        item(MNU_File, "mnuFile_StartAnalysis", QStringLiteral("St&art BPM analysis"));
    mnuFile_StopAnalysis =
        item(MNU_File, "mnuFile_StopAnalysis", QStringLiteral("S&top BPM analysis"));
    mnuFile_SaveBPMsToID3Tags =
        item(MNU_File, "mnuFile_SaveBPMsToID3Tags", QStringLiteral("Sa&ve BPM values to ID3 tags"));
    mnuFile_Divider2 = Separator(MNU_File);
    mnuFile_OpenAnalysisList =
        item(MNU_File, "mnuFile_OpenAnalysisList", QStringLiteral("&Open analysis list file..."));
    mnuFile_OpenAnalysisList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    mnuFile_SaveAnalysisList = item(MNU_File, "mnuFile_SaveAnalysisList",
                                    QStringLiteral("&Save current analysis list as..."));
    mnuFile_SaveAnalysisList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuFile_Divider1 = Separator(MNU_File);
    mnuFile_ExportToExcel =
        item(MNU_File, "mnuFile_ExportToExcel", QStringLiteral("Export analysis list to Exc&el"));
    mnuFile_Divider0 = Separator(MNU_File);
    mnuFile_Exit = item(MNU_File, "mnuFile_Exit", QStringLiteral("E&xit"));

    MNU_Tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    MNU_Tools->setObjectName(QStringLiteral("MNU_Tools"));
    MNU_Tools_ListSelection = MNU_Tools->addMenu(QStringLiteral("List Selection"));
    MNU_Tools_ListSelection->setObjectName(QStringLiteral("MNU_Tools_ListSelection"));
    QMenu* sel = MNU_Tools_ListSelection;
    mnuTools_SelectAllUnAnalyzed =
        item(sel, "mnuTools_SelectAllUnAnalyzed", QStringLiteral("Select all &Un-Analyzed files"));
    mnuTools_SelectAllErrors =
        item(sel, "mnuTools_SelectAllErrors", QStringLiteral("Select all files with &Errors"));
    mnuTools_SelectAllPreExistingBPMs =
        item(sel, "mnuTools_SelectAllPreExistingBPMs",
             QStringLiteral("Select all files with P&re-existing BPMs"));
    mnuTools_SelectAllCompleted =
        item(sel, "mnuTools_SelectAllCompleted", QStringLiteral("Select all &Completed files"));
    mnuTools_SelectAllSuccessSaved = item(sel, "mnuTools_SelectAllSuccessSaved",
                                          QStringLiteral("Select all files that have been &Saved"));
    mnuTools_Select_Divider0 = Separator(sel);
    mnuTools_SelectAll = item(sel, "mnuTools_SelectAll", QStringLiteral("Select all files"));
    mnuTools_SelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    mnuTools_SelectNone = item(sel, "mnuTools_SelectNone", QStringLiteral("Select no files"));
    mnuTools_InvertSelection =
        item(sel, "mnuTools_InvertSelection", QStringLiteral("Invert selected &items"));
    mnuTools_RemoveSelected =
        item(sel, "mnuTools_RemoveSelected", QStringLiteral("Remove selected files"));
    mnuTools_RemoveSelected->setShortcut(QKeySequence(Qt::Key_Delete));
    mnuTools_Divider0 = Separator(MNU_Tools);
    mnuTools_ResetFileStatuses = item(MNU_Tools, "mnuTools_ResetFileStatuses",
                                      QStringLiteral("&Reset BPM analysis for all selected"));

    MNU_Options = menuBar()->addMenu(QStringLiteral("&Options"));
    MNU_Options->setObjectName(QStringLiteral("MNU_Options"));
    mnuSkin = MNU_Options->addMenu(QStringLiteral("Window skin"));
    mnuSkin->setObjectName(QStringLiteral("mnuSkin"));
    for (const SkinItem& skin : kSkins) {
        QAction* a = mnuSkin->addAction(QString::fromLatin1(skin.caption));
        a->setObjectName(QStringLiteral("mnuSkin_SelectedSkin%1").arg(skin.index));
        a->setCheckable(true);
        a->setData(skin.index);
        mnuSkin_SelectedSkin.insert(skin.index, a);
    }
    mnuOptions_Divider1 = Separator(MNU_Options);
    mnuOptions_SkipCompletedFiles =
        checkItem(MNU_Options, "mnuOptions_SkipCompletedFiles",
                  QStringLiteral("Skip analysis on &completed files"), true);
    mnuOptions_SkipExistingBPMFiles =
        checkItem(MNU_Options, "mnuOptions_SkipExistingBPMFiles",
                  QStringLiteral("Skip &analysis on files with BPMs"), true);
    mnuOptions_AllowLVColResize = checkItem(MNU_Options, "mnuOptions_AllowLVColResize",
                                            QStringLiteral("Auto &resize file list columns"), true);
    mnuOptions_AlwaysOnTop =
        checkItem(MNU_Options, "mnuOptions_AlwaysOnTop", QStringLiteral("Al&ways on top"), false);
    mnuOptions_Divider0 = Separator(MNU_Options);
    mnuOptions_UseVUMeters =
        checkItem(MNU_Options, "mnuOptions_UseVUMeters", QStringLiteral("Use VU &meters"), false);
    mnuOptions_AutoBPMConfig = item(MNU_Options, "mnuOptions_AutoBPMConfig",
                                    QStringLiteral("&Auto BPM detection configuration..."));

    MNU_Help = menuBar()->addMenu(QStringLiteral("&Help"));
    MNU_Help->setObjectName(QStringLiteral("MNU_Help"));
    mnuHelp_Help = item(MNU_Help, "mnuHelp_Help", QStringLiteral("Help"));
    // F1 opens the help on its press, wherever the focus is in the window. The press taken by
    // the shortcut reaches no control, so the release that follows it opens nothing more
    // (Form_KeyUp acts only on releases of presses the window saw).
    mnuHelp_Help->setShortcut(QKeySequence(Qt::Key_F1));
    mnuHelp_Help->setShortcutContext(Qt::WindowShortcut);
    mnuHelp_Help->setAutoRepeat(false);  // a held key opens the help once
    mnuHelp_CheckProgUpdates = item(MNU_Help, "mnuHelp_CheckProgUpdates",
                                    QStringLiteral("Check &Internet for program updates"));
    mnuHelp_Divider0 = Separator(MNU_Help);
    mnuHelp_Website = item(MNU_Help, "mnuHelp_Website", QStringLiteral("Web site"));
    mnuHelp_Divider1 = Separator(MNU_Help);
    mnuHelp_About = item(MNU_Help, "mnuHelp_About", QStringLiteral("About"));
}

void frmTempoProbe::createStatusBar() {
    sbStatusBar = statusBar();
    sbStatusBar->setObjectName(QStringLiteral("sbStatusBar"));
    sbStatusBar->setSizeGripEnabled(true);
    auto panel = [this](const char* name) {
        auto* l = new QLabel(sbStatusBar);
        l->setObjectName(QLatin1String(name));
        l->setFrameShape(QFrame::NoFrame);
        l->setContentsMargins(4, 0, 4, 0);
        return l;
    };
    sbPanel1 = panel("sbPanel1");
    sbPanel2 = panel("sbPanel2");
    sbPanel3 = panel("sbPanel3");
    sbPanel1->setMinimumWidth(180);
    sbPanel3->setMinimumWidth(120);
    sbStatusBar->addWidget(sbPanel1);
    sbStatusBar->addWidget(sbPanel2, 1);
    sbStatusBar->addPermanentWidget(sbPanel3);
}

void frmTempoProbe::placeDesignPositions() {
    const double dpi = services::LogicalDpi(this);
    auto px = [dpi](int twips) { return services::TwipsToPixels(twips, dpi); };
    auto place = [&px](QWidget* w, int left, int top, int width, int height) {
        w->setGeometry(px(left), px(top), px(width), px(height));
    };
    place(fraAddFiles, kUpperLeft, kUpperTop, kUpperWidth, kUpperHeight);
    place(fraAudioAnalysis, kLowerLeft, kLowerTop, kLowerWidth, kLowerHeight);
    placeControls();

    // Sizable down to nothing: the layout rule stops below its limits, the controls stay.
    setMinimumSize(1, 1);
    resize(px(kDesignClientWidth), px(kDesignClientHeight) + menuBar()->sizeHint().height());
    GrowToFitControls();
}

void frmTempoProbe::GrowToFitControls() {
    // The design size, widened when the fonts need more room than the frames have at it: to the
    // narrowest window whose layout gives the frames that room, so that choosing a skin again
    // leaves the window as it is.
    const double dpi = services::LogicalDpi(this);
    const int borders = frameGeometry().width() - width();  // the window manager's, if known
    auto frameWidthFor = [&](int outerWidth) {
        LayoutInput in;
        in.width = float(services::PixelsToTwips(outerWidth, dpi));
        in.frameLeft = float(services::PixelsToTwips(fraAddFiles->x(), dpi));
        const LayoutResult r = ComputeLayout(in);
        return r.frameWidth ? services::TwipsToPixels(*r.frameWidth, dpi) : 0;
    };
    int outer = m_controlsWidth + 2 * fraAddFiles->x() + services::TwipsToPixels(100, dpi);
    for (int tries = 0; tries < 100 && frameWidthFor(outer) < m_controlsWidth; ++tries) ++outer;
    const int needed = outer - borders;
    if (width() < needed) resize(needed, height());
}

void frmTempoProbe::placeControls() {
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
    const int buttonHeight = std::max(26, hint(cmdAddFile).height() + 2);
    const int top = std::max(20, fraAddFiles->fontMetrics().height() + 6);

    // Upper frame: the list buttons in a row, the two check boxes below, the list under them.
    int x = kMargin;
    for (QPushButton* b :
         {cmdAddFile, cmdAddFolder, cmdRemoveSelected, cmdSelectAll, cmdSelectNone}) {
        const int w = std::max(80, hint(b).width());
        b->setGeometry(x, top, w, buttonHeight);
        x += w + kGap;
    }
    // At the frame's design width, whatever width the layout gave the frame: only the list and
    // the progress bar follow the window's size.
    const int designRight =
        services::TwipsToPixels(kUpperWidth, services::LogicalDpi(this)) - kMargin;
    const int saveWidth = std::max(80, hint(cmdSaveBPMToID3).width());
    const int saveLeft = std::max(x + kColumnGap, designRight - saveWidth);
    cmdSaveBPMToID3->setGeometry(saveLeft, top, saveWidth, buttonHeight);
    const int upperWidth = saveLeft + saveWidth + kMargin;

    const int checkTop = top + buttonHeight + kGap;
    const int checkHeight = std::max(hint(chkAddSubDirs).height(), hint(chkAutoSaveID3).height());
    chkAddSubDirs->setGeometry(kMargin + 2, checkTop, hint(chkAddSubDirs).width() + 4, checkHeight);
    const int autoWidth = hint(chkAutoSaveID3).width() + 4;
    chkAutoSaveID3->setGeometry(saveLeft + saveWidth - autoWidth, checkTop, autoWidth, checkHeight);

    const int listTop = checkTop + checkHeight + kGap;
    lvFiles->move(kMargin, listTop);
    pbProgress->move(kMargin, pbProgress->y());
    if (lvFiles->width() < 100 || lvFiles->height() < 50) {
        lvFiles->resize(fraAddFiles->width() - 2 * kMargin,
                        std::max(50, fraAddFiles->height() - listTop - 20));
        pbProgress->resize(lvFiles->width(), 16);
    }

    // Lower frame, four columns: run buttons; acceptance buttons and the typed BPM; the live
    // read-outs and level meters; the two sliders.
    const int lowTop = std::max(20, fraAudioAnalysis->fontMetrics().height() + 4);
    const int runWidth = widest({cmdStartAnalysis, cmdStopAnalysis}, 100);
    cmdStartAnalysis->setGeometry(kMargin, lowTop + 2, runWidth, 52);
    cmdStopAnalysis->setGeometry(kMargin, lowTop + 62, runWidth, 52);

    const int bx = kMargin + runWidth + kColumnGap;
    const int acceptWidth =
        widest({cmdSkipToNext, cmdAcceptBPMVal, cmdAcceptAtHalfBPM, cmdAcceptAtTwiceBPM}, 110);
    const int labelHeight = hint(skinlblAllFormLabels[3]).height() + 2;
    skinlblAllFormLabels[3]->setGeometry(bx + 2, lowTop, 2 * acceptWidth, labelHeight);
    int y = lowTop + labelHeight + 2;
    cmdSkipToNext->setGeometry(bx, y, acceptWidth, buttonHeight);
    cmdAcceptBPMVal->setGeometry(bx + acceptWidth + kGap, y, acceptWidth, buttonHeight);
    y += buttonHeight + 4;
    cmdAcceptAtHalfBPM->setGeometry(bx, y, acceptWidth, buttonHeight);
    cmdAcceptAtTwiceBPM->setGeometry(bx + acceptWidth + kGap, y, acceptWidth, buttonHeight);
    y += buttonHeight + 6;
    skinlblAllFormLabels[2]->setGeometry(bx + 2, y, 2 * acceptWidth, labelHeight);
    y += labelHeight + 2;
    const int editHeight = std::max(buttonHeight, hint(txtImmediateBPM).height());
    txtImmediateBPM->setGeometry(bx, y, acceptWidth, editHeight);
    cmdUseBPMImmediately->setGeometry(bx + acceptWidth + kGap, y,
                                      widest({cmdUseBPMImmediately}, 60), editHeight);
    const int lowBottom = y + editHeight;

    const int cx = bx + 2 * acceptWidth + kGap + kColumnGap;
    // The tempo readout also shows "Detecting BPM..." and five-digit tempi during a run: room
    // for the widest of its texts, not only the one it shows now.
    int readoutWidth = 180;
    for (const QString& text : {QStringLiteral("Detecting BPM..."), QStringLiteral("000.00 BPM")})
        readoutWidth = std::max(readoutWidth,
                                hint(sknlblBPM).width() -
                                    sknlblBPM->fontMetrics().horizontalAdvance(sknlblBPM->text()) +
                                    sknlblBPM->fontMetrics().horizontalAdvance(text));
    const int readWidth = widest({sknlblBPM, sknlblAccuracy, skinlblPeakVU}, readoutWidth);
    const int bpmHeight = hint(sknlblBPM).height() + 4;
    sknlblBPM->setGeometry(cx, lowTop + 2, readWidth, bpmHeight);
    y = lowTop + 2 + bpmHeight + 4;
    const int accuracyHeight = hint(sknlblAccuracy).height() + 2;
    sknlblAccuracy->setGeometry(cx, y, readWidth, accuracyHeight);
    y += accuracyHeight + 2;
    const int peakHeight = hint(skinlblPeakVU).height() + 2;
    skinlblPeakVU->setGeometry(cx, y, readWidth, peakHeight);
    y += peakHeight + 2;
    const int letterWidth = widest({skinlblLeftVULbl, skinlblRightVULbl}, 14) + 4;
    const int meterHeight = 14;
    const int rowHeight = std::max(meterHeight + 4, hint(skinlblLeftVULbl).height());
    skinlblLeftVULbl->setGeometry(cx, y, letterWidth, rowHeight);
    picAudioMeter[0]->setGeometry(cx + letterWidth, y + (rowHeight - meterHeight) / 2,
                                  readWidth - letterWidth, meterHeight);
    y += rowHeight + 2;
    skinlblRightVULbl->setGeometry(cx, y, letterWidth, rowHeight);
    picAudioMeter[1]->setGeometry(cx + letterWidth, y + (rowHeight - meterHeight) / 2,
                                  readWidth - letterWidth, meterHeight);

    const int dx = cx + readWidth + kColumnGap;
    const int sliderLabelWidth =
        std::max({fontMetrics().horizontalAdvance(QStringLiteral("100%")),
                  fontMetrics().horizontalAdvance(QStringLiteral("20 Minutes"))}) +
        8;
    const int sliderColumn = std::max(
        widest({skinlblAllFormLabels[0], skinlblAllFormLabels[1]}, 150), 120 + sliderLabelWidth);
    const int sliderHeight = std::max(30, sldrAccuracy->sizeHint().height());
    y = lowTop;
    skinlblAllFormLabels[0]->setGeometry(dx + 2, y, sliderColumn, labelHeight);
    y += labelHeight + 2;
    sldrAccuracy->setGeometry(dx, y, sliderColumn - sliderLabelWidth, sliderHeight);
    skinlblAccuPercent->setGeometry(dx + sliderColumn - sliderLabelWidth + 4, y, sliderLabelWidth,
                                    sliderHeight - 8);
    y += sliderHeight + 10;
    skinlblAllFormLabels[1]->setGeometry(dx + 2, y, sliderColumn, labelHeight);
    y += labelHeight + 2;
    sldrTimeout->setGeometry(dx, y, sliderColumn - sliderLabelWidth, sliderHeight);
    skinlblTimeout->setGeometry(dx + sliderColumn - sliderLabelWidth + 4, y, sliderLabelWidth,
                                sliderHeight - 8);

    const int lowerWidth = dx + sliderColumn + kMargin;
    m_controlsWidth = std::max(upperWidth, lowerWidth);
    m_controlsHeight = std::max(lowBottom, y + sliderHeight) + kMargin;
}

void frmTempoProbe::connectOwnCommands() {
    connect(mnuOptions_AlwaysOnTop, &QAction::triggered, this,
            &frmTempoProbe::mnuOptions_AlwaysOnTop_Click);
    connect(mnuOptions_UseVUMeters, &QAction::triggered, this,
            [this](bool checked) { SetVUMetersVisible(checked); });
    connect(mnuOptions_AllowLVColResize, &QAction::triggered, this, [] {});
    connect(mnuOptions_AutoBPMConfig, &QAction::triggered, this,
            [this] { start::ShowAutoBPMConfig(this); });
    for (QAction* a : std::as_const(mnuSkin_SelectedSkin)) {
        connect(a, &QAction::triggered, this,
                [this, a] { mnuSkin_SelectedSkin_Click(a->data().toInt()); });
    }
    connect(mnuHelp_Help, &QAction::triggered, this, &frmTempoProbe::ShowHelpFile);
    connect(mnuHelp_Website, &QAction::triggered, this, &frmTempoProbe::mnuHelp_Website_Click);
    connect(mnuHelp_About, &QAction::triggered, this, &frmTempoProbe::mnuHelp_About_Click);
    connect(mnuFile_Exit, &QAction::triggered, this, &frmTempoProbe::mnuFile_Exit_Click);

    connect(sldrAccuracy, &QSlider::valueChanged, this, &frmTempoProbe::UpdateAccuracyLabel);
    connect(sldrAccuracy, &QSlider::sliderMoved, this, &frmTempoProbe::UpdateAccuracyLabel);
    connect(sldrTimeout, &QSlider::valueChanged, this, &frmTempoProbe::UpdateTimeoutLabel);
    connect(sldrTimeout, &QSlider::sliderMoved, this, &frmTempoProbe::UpdateTimeoutLabel);

    connect(lvFiles->header(), &QHeaderView::sectionClicked, this,
            &frmTempoProbe::SortListViewByColumn);
}

void frmTempoProbe::loadStatusIcons() {
    m_statusIcons.clear();
    const QStringList& keys = AllStatusKeys();
    for (int i = 0; i < keys.size(); ++i)
        m_statusIcons.insert(keys[i], QIcon(QStringLiteral(":/icons/%1.png").arg(101 + i)));
    m_listModel.setStatusIcons(m_statusIcons);
}

// ---- Load and layout ----

void frmTempoProbe::Form_Load() {
    m_bFormLoading = true;
    setCursor(Qt::WaitCursor);

    mnuSkin_SelectedSkin_Click(services::g_SkinIndex);
    if (services::g_Registry) services::g_Registry->RecalRegFormDimentions(this);

    const QString webAddress = QString::fromUtf8(buildvalues::kWebAddress);
    setWindowTitle(kCaption);
    mnuFile_Exit->setText(QStringLiteral("&Exit Tarnwell"));
    mnuHelp_Help->setText(QStringLiteral("Tarnwell Help"));
    mnuHelp_About->setText(QStringLiteral("About Tarnwell"));
    mnuSkin->setTitle(QStringLiteral("Tarnwell window skin"));
    mnuHelp_Website->setText(webAddress);

    loadStatusIcons();
    ShowEmptyListRow();

    fraAudioAnalysis->move(fraAddFiles->x(), fraAudioAnalysis->y());

    pbProgress->setValue(0);
    txtImmediateBPM->clear();
    sknlblBPM->setText(QStringLiteral("000.00 BPM"));
    skinlblAccuPercent->setText(QString::number(sldrAccuracy->value()) + QLatin1Char('%'));
    skinlblTimeout->setText(QString::number(sldrTimeout->value()) + QStringLiteral(" Minutes"));

    sbPanel1->clear();
    UpdateSelectedRowsStatus();
    sbPanel2->setText(kReady);
    sbPanel3->setText(QStringLiteral("Tarnwell v%1.%2")
                          .arg(buildvalues::kVersionMajor)
                          .arg(buildvalues::kVersionMinor));

    show();
    Form_Resize();
    repaint();

    if (m_hooks) m_hooks->InitSoundEngine();

    unsetCursor();
    m_bFormLoading = false;
}

void frmTempoProbe::Form_Resize() {
    const double dpi = services::LogicalDpi(this);
    auto twips = [dpi](int pixels) { return float(services::PixelsToTwips(pixels, dpi)); };
    auto px = [dpi](float t) { return services::TwipsToPixels(t, dpi); };

    const QSize outer = frameGeometry().size();
    m_layoutOuter = outer;
    LayoutInput in;
    in.width = twips(outer.width());
    in.height = twips(outer.height());
    in.frameLeft = twips(fraAddFiles->x());
    in.frameTop = twips(fraAddFiles->y());
    in.listLeft = twips(lvFiles->x());
    in.listTop = twips(lvFiles->y());
    in.progressHeight = twips(pbProgress->height());
    in.progressVisible = !pbProgress->isHidden();
    in.autoColumns = mnuOptions_AllowLVColResize->isChecked();

    const LayoutResult r = ComputeLayout(in);
    if (r.frameWidth) {
        fraAddFiles->resize(px(*r.frameWidth), fraAddFiles->height());
        lvFiles->resize(px(*r.listWidth), lvFiles->height());
        pbProgress->resize(px(*r.listWidth), pbProgress->height());
        QHeaderView* header = lvFiles->header();
        header->resizeSection(AnalysisListModel::ColIcon, px(*r.column1));
        if (r.columns2to5) {
            for (int i = 0; i < 4; ++i) header->resizeSection(i + 1, px((*r.columns2to5)[i]));
        }
        fraAudioAnalysis->resize(px(*r.frameWidth), fraAudioAnalysis->height());
    }
    if (r.upperFrameHeight) {
        fraAddFiles->resize(fraAddFiles->width(), px(*r.upperFrameHeight));
        pbProgress->move(pbProgress->x(), px(*r.progressTop));
        if (r.listHeight) lvFiles->resize(lvFiles->width(), px(*r.listHeight));
        fraAudioAnalysis->move(fraAudioAnalysis->x(), px(*r.lowerFrameTop));
    }
}

void frmTempoProbe::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

bool frmTempoProbe::event(QEvent* event) {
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
    Q_UNUSED(shift);
    if (key == Qt::Key_F1) ShowHelpFile();
}

void frmTempoProbe::PreviewKeys(QObject* receiver, QEvent* event) {
    // The application's filter sees an event once for every receiver it propagates to; the
    // pairing acts on the first delivery of a release only.
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* widget = qobject_cast<const QWidget*>(receiver);
            if (!widget || widget->window() != this) return;
            // A release whose press went to another window (a message box closed by it) or
            // to a shortcut does not act.
            if (m_keysDown.IsPairedRelease(event)) {
                const auto* key = static_cast<const QKeyEvent*>(event);
                Form_KeyUp(key->key(), key->modifiers());
            }
            return;
        }
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            if (receiver == this) m_keysDown.Clear();
            return;
        default:
            return;
    }
}

bool frmTempoProbe::SliderKeyDown(QSlider* slider, int key) {
    // The slider rule is written for a platform slider whose Up key lowers the value and whose
    // Down key raises it; the rule swaps the two, so Up raises the value by one small step and
    // Down lowers it. Other keys keep their usual effect.
    int keyCode = key == Qt::Key_Up ? kKeyCodeUp : key == Qt::Key_Down ? kKeyCodeDown : 0;
    if (keyCode == 0) return false;
    keyCode = keyCode == kKeyCodeUp ? kKeyCodeDown : kKeyCodeUp;
    const int step = slider->singleStep();
    slider->setValue(slider->value() + (keyCode == kKeyCodeUp ? -step : step));
    return true;
}

bool frmTempoProbe::eventFilter(QObject* watched, QEvent* event) {
    PreviewKeys(watched, event);
    // Every event of the application passes here: the sliders are found by address.
    if (watched == sldrAccuracy || watched == sldrTimeout) {
        auto* slider = static_cast<QSlider*>(watched);
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (SliderKeyDown(slider, key->key())) return true;
        } else if (event->type() == QEvent::MouseMove) {
            if (slider == sldrAccuracy)
                UpdateAccuracyLabel();
            else
                UpdateTimeoutLabel();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmTempoProbe::UpdateAccuracyLabel() {
    const QString text = QString::number(sldrAccuracy->value()) + QLatin1Char('%');
    if (skinlblAccuPercent->text() != text) skinlblAccuPercent->setText(text);
}

void frmTempoProbe::UpdateTimeoutLabel() {
    const QString text = TimeoutText(sldrTimeout->value());
    if (skinlblTimeout->text() != text) skinlblTimeout->setText(text);
}

// ---- Options, skins, help ----

void frmTempoProbe::mnuOptions_AlwaysOnTop_Click() {
    // The action has already toggled its mark: checked now means it was unchecked before.
    if (mnuOptions_AlwaysOnTop->isChecked()) {
        services::MakeWindowTopmost(this);
    } else {
        services::MakeWindowNotTopmost(this);
    }
}

void frmTempoProbe::SetVUMetersVisible(bool show) {
    mnuOptions_UseVUMeters->setChecked(show);
    skinlblPeakVU->setVisible(show);
    skinlblLeftVULbl->setVisible(show);
    skinlblRightVULbl->setVisible(show);
    for (LevelMeter* meter : picAudioMeter) meter->Cls();
    for (LevelMeter* meter : picAudioMeter) meter->setVisible(show);
}

void frmTempoProbe::mnuSkin_SelectedSkin_Click(int index) {
    for (QAction* a : std::as_const(mnuSkin_SelectedSkin)) a->setChecked(false);
    services::g_SkinIndex = static_cast<qint16>(index);
    start::ApplySkin(this, services::g_SkinIndex);
    placeControls();
    GrowToFitControls();
    Form_Resize();
    if (!m_bFormLoading) start::ApplySkinToServiceWindows(services::g_SkinIndex);
    if (QAction* a = mnuSkin_SelectedSkin.value(index)) a->setChecked(true);
}

QString frmTempoProbe::HelpFilePath() {
    return services::ProgramFolder() + QStringLiteral("/FlashHelp/Tarnwell.htm");
}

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
    if (m_hooks && !m_hooks->UnloadSoundEngine()) {
        event->ignore();
        return;
    }
    if (services::g_Registry) services::g_Registry->StoreRegFormDimentions(this);
    event->accept();
    start::EndProgram(true);
}

// ---- The list ----

void frmTempoProbe::ShowEmptyListRow() {
    m_listModel.showPlaceholder();
    m_selection->clearSelection();
    m_bListEmpty = true;
}

qint32 frmTempoProbe::CountSelectedItems() {
    return static_cast<qint32>(m_selection->selectedCount());
}

void frmTempoProbe::DeselectAll() {
    m_selection->clearSelection();
    m_selection->clearCurrentIndex();
}

void frmTempoProbe::UpdateSelectedRowsStatus() {
    if (m_bListEmpty) {
        sbPanel1->setText(kSelectedRows + QStringLiteral("0 / 0"));
        return;
    }
    sbPanel1->setText(kSelectedRows + QString::number(CountSelectedItems()) +
                      QStringLiteral(" / ") + QString::number(m_listModel.count()));
}

void frmTempoProbe::SortListViewByColumn(int column) {
    if (column < 0 || column >= AnalysisListModel::kColumnCount) return;
    // The model keeps the list's one sort order and places rows added later in it.
    const Qt::SortOrder order = m_listModel.sortByColumnFlipped(column);
    lvFiles->header()->setSortIndicatorShown(true);
    lvFiles->header()->setSortIndicator(column, order);
}

QVector<RowId> frmTempoProbe::SelectedRowIds() const {
    return m_selection->selectedRowIds();
}

// ---- Progress display ----

bool frmTempoProbe::ShowProgressBar(qint32 count) {
    if (!pbProgress->isHidden()) return false;
    pbProgress->setMinimum(0);
    pbProgress->setMaximum(count < 1 ? 1 : std::min(count, kProgressMaxSteps));
    pbProgress->setValue(0);
    pbProgress->show();
    Form_Resize();
    return true;
}

void frmTempoProbe::StepProgressBar() {
    if (pbProgress->value() >= pbProgress->maximum()) return;
    const qint64 now = services::NowMs();
    if (now - m_progressPaintableAt >= kProgressPaintIntervalMs) {
        m_progressCatchUp->stop();
        pbProgress->setUpdatesEnabled(true);
        m_progressPaintableAt = now;
    } else if (pbProgress->updatesEnabled()) {
        pbProgress->setUpdatesEnabled(false);
        m_progressCatchUp->start();
    }
    pbProgress->setValue(pbProgress->value() + 1);
}

void frmTempoProbe::HideProgressBar() {
    m_progressCatchUp->stop();
    pbProgress->setUpdatesEnabled(true);
    m_progressPaintableAt = 0;
    pbProgress->hide();
    sbPanel2->setText(kReady);
    Form_Resize();
}

void frmTempoProbe::SetProgressStatus(const QString& text) {
    sbPanel2->setText(text);
}

}  // namespace mainwindow
