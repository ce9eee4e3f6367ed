// The main window on the offscreen platform: its controls and menus as the user meets them, the
// load, the layout rule, the sliders, the options, the skin menu, help, the progress display and
// closing. Message boxes, shell calls and the program's end go through their hooks. Renders go
// to $TARNWELL_RENDER_DIR for a person to look at.

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <cmath>
#include <memory>

#include "buildvalues.h"
#include "clsregistry.h"
#include "frmabout.h"
#include "frmconfigautobpm.h"
#include "frmdirectory.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "layout.h"
#include "listediting.h"
#include "listrows.h"
#include "modtarnwell.h"
#include "programstart.h"
#include "programvalues.h"
#include "qtestsupport.h"
#include "sessionend.h"
#include "twips.h"

using namespace mainwindow;

namespace {

// The maker's web address as the build supplies it. The Website menu caption, the missing-help
// message and the shell request of the Website item are all compared against this one value.
const QString kWeb = QString::fromUtf8(buildvalues::kWebAddress);

// Logical DPI of the screen the widget is on. Twips convert to pixels through it, so the expected
// sizes follow the offscreen platform's DPI rather than a fixed scale.
double Dpi(const QWidget* w) {
    return services::LogicalDpi(w);
}

// Converts a length in twips to whole pixels at the widget's DPI. It sizes the window and also
// predicts control geometry, so both sides of each comparison round the same way.
int Px(const QWidget* w, double twips) {
    return services::TwipsToPixels(twips, Dpi(w));
}

// Hooks of an analysis run that record what the window asks of them.
struct FakeRun : AnalysisHooks {
    // Set by Loaded before Form_Load, so that InitSoundEngine can record the window's state at the
    // moment the window calls it.
    frmTempoProbe* window = nullptr;
    int inits = 0;
    // These two flags record the order of the load. The load test expects the window to be shown
    // already, and still inside Form_Load, when the audio starts.
    bool visibleAtInit = false;
    bool loadingAtInit = false;
    int unloads = 0;
    // The answer given when the window asks before closing. False stands for a user who keeps the
    // window open during a run.
    bool allowClose = true;
    void InitSoundEngine() override {
        ++inits;
        visibleAtInit = window && window->isVisible();
        loadingAtInit = window && window->isFormLoading();
    }
    bool lastAskFirst = false;
    // When askFirst is false the fake always agrees, whatever allowClose says. The session-end
    // tests set allowClose to false and still expect the program to end, which proves that no
    // question was asked.
    bool UnloadSoundEngine(bool askFirst) override {
        ++unloads;
        lastAskFirst = askFirst;
        return allowClose || !askFirst;
    }
    // Stopping the engine is not observed here, so the fake does nothing.
    void StopAnalysisEngine(bool) override {}
};

// A help file of the test's own in the program folder (cleanup removes it).
bool WriteHelpFile() {
    // The path comes from the window class itself, so the file lands exactly where the Help item
    // looks for it.
    const QString path = frmTempoProbe::HelpFilePath();
    // The program folder may not exist on the test machine, so it is created before the file is
    // written. A false result fails the calling QVERIFY.
    return QDir().mkpath(QFileInfo(path).path()) && testsupport::WriteFile(path, "<html></html>");
}

// Makes a control claim F1 for itself, as an event filter: it takes the key's shortcut
// override, so no shortcut takes the press.
struct ClaimsF1 : QObject {
    // Accepting the ShortcutOverride event tells Qt that the widget wants the key itself. The F1
    // press then reaches the control as a normal KeyPress instead of firing the Help action's
    // shortcut.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride ||
            static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1)
            return false;
        // Returning true as well stops the override from reaching the control's own handling.
        event->accept();
        return true;
    }
};

// Turns a menu into a list of object names, with "-" for each separator, so that order and
// separators can be checked in one comparison.
QStringList MenuItemNames(const QMenu* menu) {
    QStringList names;
    for (const QAction* a : menu->actions())
        names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return names;
}

}  // namespace

// Drives frmTempoProbe through its public slots, its menu actions and synthetic key and mouse
// events. It watches the results through the controls() accessors, FakeRun and the recorders in
// testsupport.
class TestFrmTempoProbe : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void controlsHaveTheirCaptionsTipsAndStartValues_data();
    void controlsHaveTheirCaptionsTipsAndStartValues();
    void loadSetsLabelsStatusBarAndPlaceholderThenStartsTheAudio();
    void menuTreeHasEveryItemInOrder();
    void menuItemsHaveCaptionsShortcutsAndChecks_data();
    void menuItemsHaveCaptionsShortcutsAndChecks();
    void optionTogglesInvertOnlyTheirMark();
    void alwaysOnTopFollowsItsMark();
    void skinMenuChecksTheChosenSkin();
    void skinOutsideTheMenuChecksNothing();
    void skinReachesTheServiceWindowsBeforeTheyShow();
    void aboutBoxShowsModally();
    void colourWindowShowsWithoutWaiting();
    void layoutRule_data();
    void layoutRule();
    void windowFollowsTheLayoutRule();
    void noLayoutBelowTheMinimumSize();
    void columnsKeepUserWidthsWithoutAutoResize();
    void progressBarShortensTheListWhileShown();
    void sliderLabelsFollowTheValues();
    void sliderUpAndDownAreReversed_data();
    void sliderUpAndDownAreReversed();
    void vuMeterOptionShowsAndHidesTheMeters();
    void helpFileMissingNamesTheWebAddress();
    void helpFilePresentOpensItOncePerF1();
    void f1OpensTheHelpOncePerPressFromAnyFocus_data();
    void f1OpensTheHelpOncePerPressFromAnyFocus();
    void heldF1OpensTheHelpOnce_data();
    void heldF1OpensTheHelpOnce();
    void webSiteOpensTheMakersAddress();
    void progressText_data();
    void progressText();
    void progressBarOwnershipAndLimits();
    void closingAsksTheRunThenStoresAndEnds();
    void sessionEndUnloadsWithoutAskingThenStoresAndEnds_data();
    void sessionEndUnloadsWithoutAskingThenStoresAndEnds();
    void sessionCommitStoresAndGoesOn();
    void listHelpers();
    void statusIconsAreTenDistinct16x16Images();

    void cleanupTestCase();

private:
    // The window for the current test. cleanup() destroys it, so no state carries over from one
    // test to the next.
    std::unique_ptr<frmTempoProbe> m_w;
    // Owned here and not by the window: it must outlive m_w, because cleanup resets m_w first.
    std::unique_ptr<FakeRun> m_run;
    // Builds a fresh window, gives it the fake hooks and runs the load. A new call replaces any
    // window an earlier call built.
    frmTempoProbe& Loaded();
    // A loaded, active window with the help file in place and the focus on the control named
    // `focus` ("txtEdit": the list's BPM editor, opened on a row as a double-click opens it).
    void FocusForHelpKey(const QString& focus, QWidget*& target);
    // One loaded window for the tests that only look at it (the table rows share it).
    std::unique_ptr<frmTempoProbe> m_untouched;
    // Creates the shared window on first use. cleanup leaves it alone, so read-only tests reuse
    // it; tests that change state must use Loaded instead.
    frmTempoProbe& Untouched();
};

// Each test starts with skin 101, the first key of the skin menu's 101 to 113 range, and with the
// ending flag cleared. A test that ended the program would otherwise leave the flag set, and
// EndSession would then do nothing in the next test. A fresh FakeRun means every count starts at
// zero.
void TestFrmTempoProbe::init() {
    services::g_SkinIndex = 101;
    services::g_ProgramEnding = false;
    m_run = std::make_unique<FakeRun>();
}

// The window goes before the hooks it points to. The help file is removed so that the test which
// expects no help file finds none.
void TestFrmTempoProbe::cleanup() {
    m_w.reset();
    m_run.reset();
    QFile::remove(frmTempoProbe::HelpFilePath());
}

// The shared window lives across all tests and is released only here, after the last one.
void TestFrmTempoProbe::cleanupTestCase() {
    m_untouched.reset();
}

// The shared window gets no analysis hooks. It is only inspected and never closed, so nothing
// calls them.
frmTempoProbe& TestFrmTempoProbe::Untouched() {
    if (!m_untouched) {
        m_untouched = std::make_unique<frmTempoProbe>();
        m_untouched->Form_Load();
    }
    return *m_untouched;
}

// The hooks must be in place before Form_Load, because the load is what starts the audio through
// InitSoundEngine.
frmTempoProbe& TestFrmTempoProbe::Loaded() {
    m_w = std::make_unique<frmTempoProbe>();
    m_run->window = m_w.get();
    m_w->setAnalysisHooks(m_run.get());
    m_w->Form_Load();
    return *m_w;
}

// QVERIFY returns from this helper on failure without failing the caller's flow, so target is
// cleared first. Callers check it for null before they go on.
void TestFrmTempoProbe::FocusForHelpKey(const QString& focus, QWidget*& target) {
    target = nullptr;
    QVERIFY(WriteHelpFile());
    frmTempoProbe& w = Loaded();
    // Application shortcuts fire only for the active window. Without this step F1 would never
    // reach the Help action.
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    if (focus == "txtEdit") {
        // The editor opens only on a real row; the empty-list placeholder would not do. One
        // completed row with a BPM gives it something to edit.
        testsupport::FillList(
            w, {testsupport::Row(QStringLiteral("/m/a.mp3"), StatusKey::CompletedFile, "120")});
        w.controls().lvFiles->setCurrentIndex(w.listModel().index(0, 0));
        auto* editing = w.findChild<ListEditing*>();
        QVERIFY(editing);
        // Opens the in-place BPM editor the way a double-click does. This makes txtEdit visible so
        // that it can take focus.
        editing->lvFiles_DblClick();
        QVERIFY(editing->isEditorOpen());
    }
    auto* control = w.findChild<QWidget*>(focus);
    QVERIFY(control);
    control->setFocus();
    // Focus can arrive only after events are processed, so the check is retried until it holds.
    QTRY_VERIFY(control->hasFocus());
    target = control;
}

void TestFrmTempoProbe::controlsHaveTheirCaptionsTipsAndStartValues_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tip");
    // The row is named after the control, so a failing row shows which widget is wrong.
    auto row = [](const char* name, const char* caption, const char* tip) {
        QTest::newRow(name) << name << caption << tip;
    };
    row("cmdAddFile", "Add F&iles", "Add a specific music file to the list");
    row("cmdAddFolder", "Add F&older", "Add all music files from a selected folder to the list");
    row("chkAddSubDirs", "Add Subfolders",
        "Add all files, and files within subfolders from the selected top level folder");
    row("cmdRemoveSelected", "Remove S&elected", "Remove the selected files from the list  (Del)");
    row("cmdSelectAll", "Select &All", "Selects all files in the list  (Ctrl+A)");
    row("cmdSelectNone", "Select &None", "Deselects all files in the list");
    row("cmdSaveBPMToID3", "&Save BPMs", "Save all calculated BPM values to MP3 ID3 tags!");
    row("chkAutoSaveID3", "Automatically save BPM to ID3",
        "Automatically write to the MP3's ID3 tag when a BPM is successfully determined or "
        "entered");
    // Some controls have no tooltip. The comparison checks that the tip is really empty, not
    // merely that it is absent from the table.
    row("cmdStartAnalysis", "Start Analysis", "");
    row("cmdStopAnalysis", "Stop Analysis", "");
    row("cmdSkipToNext", "Skip Track",
        "Stop performing analysis on current track and go to the next one in the list");
    row("cmdAcceptBPMVal", "Accept BPM",
        "Accept the BPM value even if the confidence value is below the threshold");
    row("cmdAcceptAtHalfBPM", "Accept At Half BPM",
        "Accept the current BPM at HALF the suggested tempo");
    row("cmdAcceptAtTwiceBPM", "Accept At Twice BPM",
        "Accept the current BPM at TWICE the suggested tempo");
    // The line edit starts empty. Its row checks both the empty start text and the tip.
    row("txtImmediateBPM", "",
        "Enter a numeric BPM value to immediately use for the music file currently in BPM "
        "analysis");
    row("cmdUseBPMImmediately", "Use",
        "Use the entered BPM value and continue BPM analysis on next file");
    row("sknlblBPM", "000.00 BPM", "Beats Per Minute detected for the input audio stream");
    row("sknlblAccuracy", "0% Confidence", "BPM calculation accuracy");
    row("skinlblPeakVU", "0.0% Peak VU", "BPM calculation accuracy");
    row("skinlblLeftVULbl", "L:", "");
    row("skinlblRightVULbl", "R:", "");
    // A slider has no text. None of the casts below match, so the caption stays empty and only the
    // tip is really compared.
    row("sldrAccuracy", "",
        "Accept a calculated BPM value once the confidence percentage is over this percentage "
        "threshold");
    row("sldrTimeout", "",
        "Number of minutes analysis is performed before a timeout occurs and the next file is "
        "examined");
    row("skinlblAllFormLabels0",
        "Require confidence percentage:", "Select the accuracy required before reporting a BPM ");
    row("skinlblAllFormLabels1",
        "Minutes until analysis timeout:", "Select the accuracy required before reporting a BPM ");
    row("skinlblAllFormLabels2",
        "Immediately use BPM:", "Select the accuracy required before reporting a BPM ");
    row("skinlblAllFormLabels3",
        "BPM Acceptance Controls:", "Select the accuracy required before reporting a BPM ");
    row("fraAddFiles", "Add Files To The Analysis List", "");
    row("fraAudioAnalysis", "Music File BPM Analysis", "");
}

// Reads the shared loaded window.
void TestFrmTempoProbe::controlsHaveTheirCaptionsTipsAndStartValues() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, tip);
    frmTempoProbe& w = Untouched();
    auto* widget = w.findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    QString text;
    // Only one of these casts succeeds for a given widget; each picks the property that holds
    // visible text for its type. QGroupBox is not a QAbstractButton, so its title is read on its
    // own.
    if (auto* b = qobject_cast<QAbstractButton*>(widget)) text = b->text();
    if (auto* l = qobject_cast<QLabel*>(widget)) text = l->text();
    if (auto* e = qobject_cast<QLineEdit*>(widget)) text = e->text();
    if (auto* g = qobject_cast<QGroupBox*>(widget)) text = g->title();
    QCOMPARE(text, caption);
    QCOMPARE(widget->toolTip(), tip);
}

void TestFrmTempoProbe::loadSetsLabelsStatusBarAndPlaceholderThenStartsTheAudio() {
    // Loads a fresh window, so that FakeRun sees this window's own load.
    frmTempoProbe& w = Loaded();
    QCOMPARE(w.windowTitle(), QStringLiteral("Tarnwell  -  Music File BPM Analysis"));
    QVERIFY(!w.isFormLoading());
    // The audio must start exactly once per load.
    QCOMPARE(m_run->inits, 1);
    QVERIFY(m_run->visibleAtInit);  // the audio starts after the window shows
    QVERIFY(m_run->loadingAtInit);

    QVERIFY(w.controls().chkAddSubDirs->isChecked());
    QVERIFY(!w.controls().chkAutoSaveID3->isChecked());
    QVERIFY(w.controls().pbProgress->isHidden());
    QVERIFY(w.controls().txtEdit->isHidden());
    // Range 20 to 100 with a start value of 75, and range 1 to 20 starting at 2. The page steps of
    // 10 and 5 are the large steps that the slider key test expects from PageUp.
    QCOMPARE(w.controls().sldrAccuracy->minimum(), 20);
    QCOMPARE(w.controls().sldrAccuracy->maximum(), 100);
    QCOMPARE(w.controls().sldrAccuracy->value(), 75);
    QCOMPARE(w.controls().sldrAccuracy->singleStep(), 1);
    QCOMPARE(w.controls().sldrAccuracy->pageStep(), 10);
    QCOMPARE(w.controls().sldrAccuracy->tickInterval(), 10);
    QCOMPARE(w.controls().sldrTimeout->minimum(), 1);
    QCOMPARE(w.controls().sldrTimeout->maximum(), 20);
    QCOMPARE(w.controls().sldrTimeout->value(), 2);
    QCOMPARE(w.controls().sldrTimeout->singleStep(), 1);
    QCOMPARE(w.controls().sldrTimeout->pageStep(), 5);
    QCOMPARE(w.controls().sldrTimeout->tickInterval(), 1);
    QCOMPARE(w.controls().skinlblAccuPercent->text(), QStringLiteral("75%"));
    QCOMPARE(w.controls().skinlblTimeout->text(), QStringLiteral("2 Minutes"));
    // The audio timer is set up by the load but not started; starting it is left to something
    // other than the load.
    QCOMPARE(w.controls().oAudioInTimer->interval(), 300);
    QVERIFY(!w.controls().oAudioInTimer->isActive());
    // Both frames share one left edge; the layout rule depends on this.
    QCOMPARE(w.controls().fraAudioAnalysis->x(), w.controls().fraAddFiles->x());

    QCOMPARE(w.controls().sbPanel1->text(), QStringLiteral("Selected Rows:  0 / 0"));
    QCOMPARE(w.controls().sbPanel2->text(), QStringLiteral("Ready"));
    QCOMPARE(w.controls().sbPanel3->text(), QStringLiteral("Tarnwell v2.2"));

    // The list shows one placeholder row, yet counts as empty. The placeholder is never counted as
    // a selected file.
    QVERIFY(w.isListEmpty());
    QCOMPARE(w.listModel().count(), 1);
    const ListRow& placeholder = w.listModel().at(0);
    // The placeholder carries its own status key and puts its hint text in the path column; every
    // other column is left empty.
    QCOMPARE(placeholder.statusKey, QStringLiteral("EmptyListView"));
    QCOMPARE(placeholder.path, QStringLiteral("Add music files to the BPM analysis list to begin"));
    QCOMPARE(placeholder.fileName, QString());
    QCOMPARE(placeholder.bpm, QString());
    QCOMPARE(placeholder.confidence, QString());
    QCOMPARE(w.CountSelectedItems(), 0);

    QHeaderView* header = w.controls().lvFiles->header();
    QCOMPARE(w.listModel().columnCount(), 5);
    QCOMPARE(header->count(), 5);
    // Five columns and no tree decoration, because the list is flat. Extended selection allows
    // Ctrl and Shift ranges, which the selection helpers depend on.
    QVERIFY(!w.controls().lvFiles->rootIsDecorated());
    QCOMPARE(w.controls().lvFiles->selectionMode(), QAbstractItemView::ExtendedSelection);
}

void TestFrmTempoProbe::menuTreeHasEveryItemInOrder() {
    frmTempoProbe& w = Loaded();
    // File, Tools, Options and Help are the only top-level menus.
    QCOMPARE(w.menuBar()->actions().size(), 4);
    QCOMPARE(w.controls().MNU_File->title(), QStringLiteral("&File"));
    QCOMPARE(w.controls().MNU_Tools->title(), QStringLiteral("&Tools"));
    QCOMPARE(w.controls().MNU_Options->title(), QStringLiteral("&Options"));
    QCOMPARE(w.controls().MNU_Help->title(), QStringLiteral("&Help"));
    QCOMPARE(MenuItemNames(w.controls().MNU_File),
             (QStringList{"mnuFile_AddFiles", "mnuFile_AddFolder", "-", "mnuFile_StartAnalysis",
                          "mnuFile_StopAnalysis", "mnuFile_SaveBPMsToID3Tags", "-",
                          "mnuFile_OpenAnalysisList", "mnuFile_SaveAnalysisList", "-",
                          "mnuFile_ExportToExcel", "-", "mnuFile_Exit"}));
    // Tools has exactly three entries: the List Selection submenu, a separator and Reset.
    QCOMPARE(w.controls().MNU_Tools->actions().first()->menu(),
             w.controls().MNU_Tools_ListSelection);
    QCOMPARE(w.controls().MNU_Tools_ListSelection->title(), QStringLiteral("List Selection"));
    QCOMPARE(w.controls().MNU_Tools->actions().size(), 3);
    QVERIFY(w.controls().MNU_Tools->actions()[1]->isSeparator());
    QCOMPARE(w.controls().MNU_Tools->actions()[2], w.controls().mnuTools_ResetFileStatuses);
    QCOMPARE(MenuItemNames(w.controls().MNU_Tools_ListSelection),
             (QStringList{"mnuTools_SelectAllUnAnalyzed", "mnuTools_SelectAllErrors",
                          "mnuTools_SelectAllPreExistingBPMs", "mnuTools_SelectAllCompleted",
                          "mnuTools_SelectAllSuccessSaved", "-", "mnuTools_SelectAll",
                          "mnuTools_SelectNone", "mnuTools_InvertSelection",
                          "mnuTools_RemoveSelected"}));
    // The skin submenu comes first in Options. Its name is dropped before the comparison, because
    // it is checked through mnuSkin instead.
    QCOMPARE(w.controls().MNU_Options->actions().first()->menu(), w.controls().mnuSkin);
    QStringList options = MenuItemNames(w.controls().MNU_Options);
    options.removeFirst();
    QCOMPARE(options,
             (QStringList{"-", "mnuOptions_SkipCompletedFiles", "mnuOptions_SkipExistingBPMFiles",
                          "mnuOptions_AllowLVColResize", "mnuOptions_AlwaysOnTop", "-",
                          "mnuOptions_UseVUMeters", "mnuOptions_AutoBPMConfig"}));
    QCOMPARE(MenuItemNames(w.controls().MNU_Help),
             (QStringList{"mnuHelp_Help", "mnuHelp_CheckProgUpdates", "-", "mnuHelp_Website", "-",
                          "mnuHelp_About"}));
}

// Each row gives a caption, an optional shortcut, and a check state coded as an int (-1 for no
// check mark).
void TestFrmTempoProbe::menuItemsHaveCaptionsShortcutsAndChecks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<int>("check");  // -1 not checkable, 0 unchecked, 1 checked
    // By default there is no shortcut and the item cannot be checked, so plain command items need
    // only a name and a caption.
    auto row = [](const char* name, const QString& caption, QKeySequence keys = {},
                  int check = -1) { QTest::newRow(name) << name << caption << keys << check; };
    row("mnuFile_AddFiles", "Add F&iles to analysis list...");
    row("mnuFile_AddFolder", "Add a Fo&lder to analysis list...");
    row("mnuFile_StartAnalysis", "St&art BPM analysis");
    row("mnuFile_StopAnalysis", "S&top BPM analysis");
    row("mnuFile_SaveBPMsToID3Tags", "Sa&ve BPM values to ID3 tags");
    row("mnuFile_OpenAnalysisList", "&Open analysis list file...", QKeySequence("Ctrl+O"));
    row("mnuFile_SaveAnalysisList", "&Save current analysis list as...", QKeySequence("Ctrl+S"));
    row("mnuFile_ExportToExcel", "Export analysis list to Exc&el");
    row("mnuFile_Exit", "&Exit Tarnwell");
    row("mnuTools_SelectAllUnAnalyzed", "Select all &Un-Analyzed files");
    row("mnuTools_SelectAllErrors", "Select all files with &Errors");
    row("mnuTools_SelectAllPreExistingBPMs", "Select all files with P&re-existing BPMs");
    row("mnuTools_SelectAllCompleted", "Select all &Completed files");
    row("mnuTools_SelectAllSuccessSaved", "Select all files that have been &Saved");
    row("mnuTools_SelectAll", "Select all files", QKeySequence("Ctrl+A"));
    row("mnuTools_SelectNone", "Select no files");
    row("mnuTools_InvertSelection", "Invert selected &items");
    row("mnuTools_RemoveSelected", "Remove selected files", QKeySequence(Qt::Key_Delete));
    row("mnuTools_ResetFileStatuses", "&Reset BPM analysis for all selected");
    row("mnuOptions_SkipCompletedFiles", "Skip analysis on &completed files", {}, 1);
    row("mnuOptions_SkipExistingBPMFiles", "Skip &analysis on files with BPMs", {}, 1);
    row("mnuOptions_AllowLVColResize", "Auto &resize file list columns", {}, 1);
    row("mnuOptions_AlwaysOnTop", "Al&ways on top", {}, 0);
    row("mnuOptions_UseVUMeters", "Use VU &meters", {}, 0);
    row("mnuOptions_AutoBPMConfig", "&Auto BPM detection configuration...");
    row("mnuHelp_Help", "Tarnwell Help", QKeySequence(Qt::Key_F1));
    row("mnuHelp_CheckProgUpdates", "Check &Internet for program updates");
    // The Website item shows the web address itself as its caption.
    row("mnuHelp_Website", kWeb);
    row("mnuHelp_About", "About Tarnwell");
}

void TestFrmTempoProbe::menuItemsHaveCaptionsShortcutsAndChecks() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, shortcut);
    QFETCH(int, check);
    // Reads the shared window. Only starting values are compared, so an untouched window is
    // required.
    frmTempoProbe& w = Untouched();
    auto* action = w.findChild<QAction*>(name);
    QVERIFY2(action, qPrintable(name));
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->shortcut(), shortcut);
    QCOMPARE(action->isCheckable(), check >= 0);
    // The checked state is compared only for checkable items, because it means nothing for the
    // others.
    if (check >= 0) QCOMPARE(action->isChecked(), check == 1);
}

void TestFrmTempoProbe::optionTogglesInvertOnlyTheirMark() {
    frmTempoProbe& w = Loaded();
    // These three options only flip their check mark. Two triggers must bring each one back to
    // where it started.
    for (QAction* a :
         {w.controls().mnuOptions_SkipCompletedFiles, w.controls().mnuOptions_SkipExistingBPMFiles,
          w.controls().mnuOptions_AllowLVColResize}) {
        const bool before = a->isChecked();
        a->trigger();
        QCOMPARE(a->isChecked(), !before);
        a->trigger();
        QCOMPARE(a->isChecked(), before);
    }
}

void TestFrmTempoProbe::alwaysOnTopFollowsItsMark() {
    frmTempoProbe& w = Loaded();
    // The window starts without the stay-on-top flag, which matches the item's unchecked start.
    QVERIFY(!w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    w.controls().mnuOptions_AlwaysOnTop->trigger();
    QVERIFY(w.controls().mnuOptions_AlwaysOnTop->isChecked());
    QVERIFY(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // In Qt, changing window flags hides a widget. The window must show itself again after each
    // toggle, or the user would lose it.
    QVERIFY(w.isVisible());
    w.controls().mnuOptions_AlwaysOnTop->trigger();
    QVERIFY(!w.controls().mnuOptions_AlwaysOnTop->isChecked());
    QVERIFY(!w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(w.isVisible());
}

void TestFrmTempoProbe::skinMenuChecksTheChosenSkin() {
    // 106 is inside the menu's range, so the load must check that item and no other.
    services::g_SkinIndex = 106;
    frmTempoProbe& w = Loaded();
    QCOMPARE(w.controls().mnuSkin->title(), QStringLiteral("Tarnwell window skin"));
    const QStringList names = {"B-Studio", "Chizh",    "Galaxy",   "Geek-Superhero", "Green",
                               "Max",      "Media",    "Metallic", "Paper",          "Top Secret",
                               "Web II",   "Win Aqua", "Zhelezo"};
    // Skin ids run from 101 to 113 in menu order. Item i must be the action stored under key 101 +
    // i, and its caption must be the matching name.
    QCOMPARE(w.controls().mnuSkin->actions().size(), 13);
    for (int i = 0; i < 13; ++i) {
        QAction* a = w.controls().mnuSkin->actions()[i];
        QCOMPARE(a, w.controls().mnuSkin_SelectedSkin.value(101 + i));
        QCOMPARE(a->text(), names[i]);
        QCOMPARE(a->isChecked(), 101 + i == 106);
    }
    // Choosing 112 stores it in the global and moves the single check mark to it.
    w.controls().mnuSkin_SelectedSkin.value(112)->trigger();
    QCOMPARE(services::g_SkinIndex, qint16(112));
    for (int id = 101; id <= 113; ++id)
        QCOMPARE(w.controls().mnuSkin_SelectedSkin.value(id)->isChecked(), id == 112);
    // Choosing the checked skin again keeps it checked.
    w.controls().mnuSkin_SelectedSkin.value(112)->trigger();
    QVERIFY(w.controls().mnuSkin_SelectedSkin.value(112)->isChecked());
}

void TestFrmTempoProbe::skinOutsideTheMenuChecksNothing() {
    // 5 matches no menu key. The load must keep it unchanged and leave every skin item unchecked
    // rather than falling back to one.
    services::g_SkinIndex = 5;
    frmTempoProbe& w = Loaded();
    QCOMPARE(services::g_SkinIndex, qint16(5));
    for (QAction* a : std::as_const(w.controls().mnuSkin_SelectedSkin)) QVERIFY(!a->isChecked());
}

void TestFrmTempoProbe::skinReachesTheServiceWindowsBeforeTheyShow() {
    frmTempoProbe& w = Loaded();
    // Starts with no About window, so that whatever Loaded() finds afterwards was created by the
    // skin change.
    services::frmAbout::Unload();
    QVERIFY(!services::frmAbout::Loaded());
    // A skin change loads the About, auto-BPM configuration and directory windows hidden, each
    // holding the new skin id. They will show with it when opened later.
    w.controls().mnuSkin_SelectedSkin.value(108)->trigger();
    for (QWidget* other : {static_cast<QWidget*>(services::frmAbout::Loaded()),
                           static_cast<QWidget*>(services::frmConfigAutoBPM::Loaded()),
                           static_cast<QWidget*>(services::frmDirectory::Loaded())}) {
        QVERIFY(other);
        QVERIFY(!other->isVisible());
        QCOMPARE(other->property("skinId").toInt(), 108);
    }
    // The load of the main window skins only itself.
    services::frmAbout::Unload();
    // A fresh load with skin 110 must skin the main window but must not create the About window.
    services::g_SkinIndex = 110;
    Loaded();
    QVERIFY(!services::frmAbout::Loaded());
    QCOMPARE(m_w->property("skinId").toInt(), 110);
}

void TestFrmTempoProbe::aboutBoxShowsModally() {
    frmTempoProbe& w = Loaded();
    // Picks a skin first, so the About box can be checked to carry the current choice and not the
    // default.
    w.controls().mnuSkin_SelectedSkin.value(103)->trigger();
    QString shown;
    int skin = 0;
    // The callback runs when the modal dialog appears. Closing it ends the nested event loop, so
    // trigger() returns and the checks below can run.
    testsupport::OnNextModal([&](QWidget* modal) {
        if (auto* about = qobject_cast<services::frmAbout*>(modal)) {
            shown = about->windowTitle();
            skin = about->property("skinId").toInt();
            // The dialog must be owned by the main window, so that it is modal over it.
            QVERIFY(about->parentWidget() == &w);
        }
        modal->close();
    });
    w.controls().mnuHelp_About->trigger();
    // A non-empty title proves that the callback saw an About window, not some other modal.
    QVERIFY(!shown.isEmpty());
    QCOMPARE(skin, 103);
}

void TestFrmTempoProbe::colourWindowShowsWithoutWaiting() {
    frmTempoProbe& w = Loaded();
    // The configuration window opens non-modally, so trigger returns at once with the window still
    // visible.
    w.controls().mnuOptions_AutoBPMConfig->trigger();
    services::frmConfigAutoBPM* colours = services::frmConfigAutoBPM::Loaded();
    QVERIFY(colours);
    QVERIFY(colours->isVisible());
    QVERIFY(!colours->isModal());
    // Hidden here because the window is shared; other tests expect it not to be visible.
    colours->hide();
}

void TestFrmTempoProbe::layoutRule_data() {
    // The layout rule is tested as a pure function of twip values, without any widgets.
    QTest::addColumn<float>("width");
    QTest::addColumn<float>("height");
    QTest::addColumn<bool>("progress");
    QTest::addColumn<bool>("autoColumns");
    // Across: frame width, list width, then the five column widths. A -1 for columns 2 to 5 means
    // the rule leaves them as they are.
    QTest::addColumn<QList<float>>("across");  // frame, list, col1..col5 (-1: kept)
    // An empty across or down list means the rule returns no result for that direction.
    QTest::addColumn<QList<float>>("down");    // upper frame, progress top, list, lower top
    // Frame left 240, top 315; list left 150, top 1080 in the frame; bar 240 high.
    // A window 10880 wide gives a list of 10000.
    const QList<float> columns = {10300, 10000, 250, 4450, 3000, 1000, 900};
    // In every row with widths, the frame is the width minus 580 and the list is the frame minus
    // 300. For example 10880 gives 10300 and then 10000, and 1501 gives 921 and then 621.
    const QList<float> down9000 = {4285, 3935, 2955, 4900};
    QTest::newRow("10000-twip list") << 10880.f << 9000.f << false << true << columns << down9000;
    // The shown bar takes its 240-twip height off the list: 2955 becomes 2715, and the other
    // heights stay as they were.
    QTest::newRow("bar shown shortens the list")
        << 10880.f << 9000.f << true << true << columns << QList<float>{4285, 3935, 2715, 4900};
    QTest::newRow("auto columns off")
        << 10880.f << 9000.f << false << false << QList<float>{10300, 10000, 250, -1, -1, -1, -1}
        << down9000;
    // Columns 2 to 5 are sized only for a list wider than 4500 twips. At exactly 4500 they are
    // kept, and column 1 is still set to 250.
    QTest::newRow("list of exactly 4500 keeps columns 2 to 5")
        << 5380.f << 9000.f << false << true << QList<float>{4800, 4500, 250, -1, -1, -1, -1}
        << down9000;
    // 1500 wide gives no widths, but 1501 does, so the width limit is exclusive. Heights are
    // computed separately from widths.
    QTest::newRow("width 1500 not laid out across")
        << 1500.f << 9000.f << false << true << QList<float>{} << down9000;
    QTest::newRow("height 7300 not laid out down")
        << 10880.f << 7300.f << false << true << columns << QList<float>{};
    // The 7301 heights are the 9000 ones less 1699 each (for example 4285 - 1699 = 2586), so every
    // height grows one for one with the window.
    QTest::newRow("lowest laid out height")
        << 1501.f << 7301.f << false << true << QList<float>{921, 621, 250, -1, -1, -1, -1}
        << QList<float>{2586, 2236, 1256, 3201};
}

void TestFrmTempoProbe::layoutRule() {
    QFETCH(float, width);
    QFETCH(float, height);
    QFETCH(bool, progress);
    QFETCH(bool, autoColumns);
    QFETCH(QList<float>, across);
    QFETCH(QList<float>, down);
    LayoutInput in;
    in.width = width;
    in.height = height;
    in.frameLeft = 240;
    in.frameTop = 315;
    in.listLeft = 150;
    in.listTop = 1080;
    in.progressHeight = 240;
    in.progressVisible = progress;
    in.autoColumns = autoColumns;
    const LayoutResult r = ComputeLayout(in);
    // Float results are compared with a small tolerance rather than exactly.
    auto same = [](float a, float b) { return std::fabs(a - b) < 0.01f; };

    QCOMPARE(r.frameWidth.has_value(), !across.isEmpty());
    if (!across.isEmpty()) {
        QVERIFY(same(*r.frameWidth, across[0]));
        QVERIFY(same(*r.listWidth, across[1]));
        QVERIFY(same(*r.column1, across[2]));
        // Columns 2 to 5 appear only when the row expects them, so -1 rows check that the rule
        // really leaves them out.
        QCOMPARE(r.columns2to5.has_value(), across[3] >= 0);
        if (r.columns2to5) {
            for (int i = 0; i < 4; ++i)
                QVERIFY2(same((*r.columns2to5)[i], across[3 + i]),
                         qPrintable(QString::number((*r.columns2to5)[i])));
        }
    }
    QCOMPARE(r.upperFrameHeight.has_value(), !down.isEmpty());
    if (!down.isEmpty()) {
        QVERIFY(same(*r.upperFrameHeight, down[0]));
        QVERIFY(same(*r.progressTop, down[1]));
        // List height is optional inside a vertical result. The table always expects it, but it is
        // checked on its own before it is read.
        QCOMPARE(r.listHeight.has_value(), down[2] >= 0);
        if (r.listHeight) QVERIFY(same(*r.listHeight, down[2]));
        QVERIFY(same(*r.lowerFrameTop, down[3]));
    }
}

void TestFrmTempoProbe::windowFollowsTheLayoutRule() {
    frmTempoProbe& w = Loaded();
    // A size well above both limits, so that every part of the rule applies.
    w.resize(Px(&w, 16000), Px(&w, 11000));
    QTRY_COMPARE(w.size(), QSize(Px(&w, 16000), Px(&w, 11000)));
    // Runs the resize handler explicitly, so the geometry is settled before it is measured,
    // whatever the timing of the platform's resize event.
    w.Form_Resize();

    const double dpi = Dpi(&w);
    // The window's real pixel geometry is converted back into twips and passed through
    // ComputeLayout. The window is then checked against the rule's own answer, not against
    // hand-written pixels.
    auto twips = [dpi](int px) { return float(services::PixelsToTwips(px, dpi)); };
    LayoutInput in;
    // The outer frame size is used, not the client size, so the rule works from the window's full
    // size.
    in.width = twips(w.frameGeometry().width());
    in.height = twips(w.frameGeometry().height());
    in.frameLeft = twips(w.controls().fraAddFiles->x());
    in.frameTop = twips(w.controls().fraAddFiles->y());
    in.listLeft = twips(w.controls().lvFiles->x());
    in.listTop = twips(w.controls().lvFiles->y());
    in.progressHeight = twips(w.controls().pbProgress->height());
    const LayoutResult r = ComputeLayout(in);
    // The window is large, so every optional result must be present before it is dereferenced.
    QVERIFY(r.frameWidth && r.columns2to5 && r.listHeight);

    QCOMPARE(w.controls().fraAddFiles->width(), Px(&w, *r.frameWidth));
    QCOMPARE(w.controls().fraAudioAnalysis->width(), Px(&w, *r.frameWidth));
    QCOMPARE(w.controls().lvFiles->width(), Px(&w, *r.listWidth));
    QCOMPARE(w.controls().pbProgress->width(), Px(&w, *r.listWidth));
    QHeaderView* header = w.controls().lvFiles->header();
    // Column 1 is always 250 twips, as in the pure rule.
    QCOMPARE(header->sectionSize(0), Px(&w, 250));
    for (int i = 0; i < 4; ++i) QCOMPARE(header->sectionSize(i + 1), Px(&w, (*r.columns2to5)[i]));
    QCOMPARE(w.controls().fraAddFiles->height(), Px(&w, *r.upperFrameHeight));
    QCOMPARE(w.controls().lvFiles->height(), Px(&w, *r.listHeight));
    QCOMPARE(w.controls().pbProgress->y(), Px(&w, *r.progressTop));
    QCOMPARE(w.controls().fraAudioAnalysis->y(), Px(&w, *r.lowerFrameTop));
    // The lower frame stays inside the window above the status bar.
    QVERIFY(w.controls().fraAudioAnalysis->geometry().bottom() < w.centralWidget()->height());
}

void TestFrmTempoProbe::noLayoutBelowTheMinimumSize() {
    frmTempoProbe& w = Loaded();
    // Lays the window out once at a large size and keeps that geometry as the reference.
    w.resize(Px(&w, 14000), Px(&w, 10000));
    QTRY_COMPARE(w.width(), Px(&w, 14000));
    const QRect upper = w.controls().fraAddFiles->geometry();
    const QRect lower = w.controls().fraAudioAnalysis->geometry();
    const QRect list = w.controls().lvFiles->geometry();
    const int col2 = w.controls().lvFiles->header()->sectionSize(1);

    // Lower than 7300 twips: the heights stay, the widths follow.
    w.resize(Px(&w, 12000), Px(&w, 7000));
    QTRY_COMPARE(w.height(), Px(&w, 7000));
    QCOMPARE(w.controls().fraAddFiles->height(), upper.height());
    QCOMPARE(w.controls().lvFiles->height(), list.height());
    QCOMPARE(w.controls().fraAudioAnalysis->y(), lower.y());
    QVERIFY(w.controls().fraAddFiles->width() < upper.width());

    // Narrower than 1500 twips: the widths and columns stay too.
    const int widthBefore = w.controls().fraAddFiles->width();
    const int col2Before = w.controls().lvFiles->header()->sectionSize(1);
    // The 12000-twip width was still laid out across, so column 2 has already shrunk. This proves
    // that the next step keeps a laid-out value rather than the starting one.
    QVERIFY(col2Before < col2);
    // 1400 twips is under the width limit: neither the frame width nor column 2 may change.
    w.resize(Px(&w, 1400), Px(&w, 7000));
    QTRY_COMPARE(w.width(), Px(&w, 1400));
    QCOMPARE(w.controls().fraAddFiles->width(), widthBefore);
    QCOMPARE(w.controls().lvFiles->header()->sectionSize(1), col2Before);
}

void TestFrmTempoProbe::columnsKeepUserWidthsWithoutAutoResize() {
    frmTempoProbe& w = Loaded();
    QHeaderView* header = w.controls().lvFiles->header();
    // The item starts checked, so one trigger turns automatic column sizing off.
    w.controls().mnuOptions_AllowLVColResize->trigger();  // unchecked now
    QVERIFY(!w.controls().mnuOptions_AllowLVColResize->isChecked());
    // User widths in pixels, set the way dragging a header divider would set them.
    header->resizeSection(1, 40);
    header->resizeSection(0, 60);
    w.resize(w.width() + 50, w.height());
    // Column 1 is reset to 250 twips even without auto sizing, while column 2 keeps the user's 40
    // pixels.
    QTRY_COMPARE(header->sectionSize(0), Px(&w, 250));  // column 1 is always set
    QCOMPARE(header->sectionSize(1), 40);

    // Checking it again changes nothing until the next resize.
    w.controls().mnuOptions_AllowLVColResize->trigger();
    QCOMPARE(header->sectionSize(1), 40);
    w.resize(w.width() + 50, w.height());
    QTRY_VERIFY(header->sectionSize(1) > 40);
}

void TestFrmTempoProbe::progressBarShortensTheListWhileShown() {
    frmTempoProbe& w = Loaded();
    const int full = w.controls().lvFiles->height();
    // Shows the bar for five items. True means this caller now owns the bar.
    QVERIFY(w.ShowProgressBar(5));
    QVERIFY(!w.controls().pbProgress->isHidden());
    // The expected height is worked out in twips, as the window does it, and then converted back
    // to pixels. A one-pixel difference from rounding is allowed.
    const int expected =
        Px(&w, services::PixelsToTwips(full, Dpi(&w)) -
                   services::PixelsToTwips(w.controls().pbProgress->height(), Dpi(&w)));
    QVERIFY(std::abs(w.controls().lvFiles->height() - expected) <= 1);
    // The list's bottom must sit above the bar, not under it.
    QVERIFY(w.controls().lvFiles->geometry().bottom() < w.controls().pbProgress->geometry().top());
    w.HideProgressBar();
    // Hiding the bar gives the list back its full height exactly.
    QCOMPARE(w.controls().lvFiles->height(), full);
    QVERIFY(w.controls().pbProgress->isHidden());
}

void TestFrmTempoProbe::sliderLabelsFollowTheValues() {
    frmTempoProbe& w = Loaded();
    QCOMPARE(w.controls().skinlblTimeout->text(), QStringLiteral("2 Minutes"));
    w.controls().sldrTimeout->setValue(1);
    // Singular for one minute, plural otherwise; the accuracy label is the value followed by a
    // percent sign.
    QCOMPARE(w.controls().skinlblTimeout->text(), QStringLiteral("1 Minute"));
    w.controls().sldrTimeout->setValue(2);
    QCOMPARE(w.controls().skinlblTimeout->text(), QStringLiteral("2 Minutes"));
    w.controls().sldrTimeout->setValue(20);
    QCOMPARE(w.controls().skinlblTimeout->text(), QStringLiteral("20 Minutes"));
    w.controls().sldrAccuracy->setValue(20);
    QCOMPARE(w.controls().skinlblAccuPercent->text(), QStringLiteral("20%"));
    w.controls().sldrAccuracy->setValue(100);
    QCOMPARE(w.controls().skinlblAccuPercent->text(), QStringLiteral("100%"));

    // The load writes "<value> Minutes" whatever the value.
    m_w = std::make_unique<frmTempoProbe>();
    m_w->controls().sldrTimeout->setValue(1);
    m_w->Form_Load();
    // The load writes the plural form even for a value of 1. Only a later update corrects it.
    QCOMPARE(m_w->controls().skinlblTimeout->text(), QStringLiteral("1 Minutes"));
    // Moving the mouse over the slider writes the proper text.
    QMouseEvent move(QEvent::MouseMove, QPointF(4, 4), QPointF(4, 4), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(m_w->controls().sldrTimeout, &move);
    QCOMPARE(m_w->controls().skinlblTimeout->text(), QStringLiteral("1 Minute"));
}

void TestFrmTempoProbe::sliderUpAndDownAreReversed_data() {
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("delta");
    // Up and Right raise by one single step, Down and Left lower by one. Each slider gets all four
    // rows.
    for (const char* s : {"sldrAccuracy", "sldrTimeout"}) {
        QTest::newRow(qPrintable(QString(s) + " Up raises")) << s << int(Qt::Key_Up) << 1;
        QTest::newRow(qPrintable(QString(s) + " Down lowers")) << s << int(Qt::Key_Down) << -1;
        QTest::newRow(qPrintable(QString(s) + " Right raises")) << s << int(Qt::Key_Right) << 1;
        QTest::newRow(qPrintable(QString(s) + " Left lowers")) << s << int(Qt::Key_Left) << -1;
    }
    // PageUp raises by each slider's page step: 10 for accuracy and 5 for timeout.
    QTest::newRow("sldrAccuracy PageUp large step") << "sldrAccuracy" << int(Qt::Key_PageUp) << 10;
    QTest::newRow("sldrTimeout PageUp large step") << "sldrTimeout" << int(Qt::Key_PageUp) << 5;
}

void TestFrmTempoProbe::sliderUpAndDownAreReversed() {
    QFETCH(QString, slider);
    QFETCH(int, key);
    QFETCH(int, delta);
    frmTempoProbe& w = Loaded();
    auto* s = w.findChild<QSlider*>(slider);
    // Minimum plus 9 gives 29 in the 20 to 100 range and 10 in the 1 to 20 range. A single step or
    // a page step then stays inside both ends, so the full delta shows.
    s->setValue(s->minimum() + 9);  // away from both ends
    s->setFocus();
    const int before = s->value();
    QTest::keyClick(s, Qt::Key(key));
    QCOMPARE(s->value(), before + delta);
    // Each slider has its own label. The label must start with the new number, whether its unit is
    // a percent sign or minutes.
    QLabel* label = s == w.controls().sldrAccuracy
                        ? static_cast<QLabel*>(w.controls().skinlblAccuPercent)
                        : static_cast<QLabel*>(w.controls().skinlblTimeout);
    QVERIFY(label->text().startsWith(QString::number(before + delta)));
}

void TestFrmTempoProbe::vuMeterOptionShowsAndHidesTheMeters() {
    frmTempoProbe& w = Loaded();
    // The peak label, both channel labels and both meter pictures are shown and hidden together.
    const QList<QWidget*> parts = {w.controls().skinlblPeakVU, w.controls().skinlblLeftVULbl,
                                   w.controls().skinlblRightVULbl, w.controls().picAudioMeter[0],
                                   w.controls().picAudioMeter[1]};
    // The meters start hidden, which matches the unchecked item.
    for (QWidget* p : parts) QVERIFY(!p->isVisible());
    // Draws into the meter while it is hidden, so the next check can prove that showing the meters
    // clears it.
    w.controls().picAudioMeter[0]->DrawBar(0.5, Qt::red);
    w.controls().mnuOptions_UseVUMeters->trigger();
    QVERIFY(w.controls().mnuOptions_UseVUMeters->isChecked());
    for (QWidget* p : parts) QVERIFY2(p->isVisible(), qPrintable(p->objectName()));
    // Showing the meters resets them: no fill and no colour set.
    QCOMPARE(w.controls().picAudioMeter[0]->barFraction(), 0.0);  // shown empty
    QVERIFY(!w.controls().picAudioMeter[0]->barColor().isValid());
    w.controls().mnuOptions_UseVUMeters->trigger();
    QVERIFY(!w.controls().mnuOptions_UseVUMeters->isChecked());
    for (QWidget* p : parts) QVERIFY(!p->isVisible());
    // Turning the meters on from code must also check the menu item, so the mark and the meters
    // never disagree.
    w.SetVUMetersVisible(true);
    QVERIFY(w.controls().mnuOptions_UseVUMeters->isChecked());
    for (QWidget* p : parts) QVERIFY(p->isVisible());
}

void TestFrmTempoProbe::helpFileMissingNamesTheWebAddress() {
    // cleanup removes the help file, so no earlier test can leave one here.
    QVERIFY(!QFileInfo::exists(frmTempoProbe::HelpFilePath()));
    frmTempoProbe& w = Loaded();
    // The recorders capture message boxes and shell requests. No dialog blocks, and nothing is
    // really launched.
    testsupport::MessageRecorder messages;
    testsupport::ShellRecorder shell;
    w.controls().mnuHelp_Help->trigger();
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown[0].title, QStringLiteral("Help File Not Found"));
    QCOMPARE(messages.shown[0].icon, QMessageBox::Warning);
    // The message names the web address, so the user knows where to get the help file.
    QCOMPARE(messages.shown[0].text,
             "The Tarnwell Help file does not exist.  You must download it from " + kWeb + ".");
    // Without a help file nothing is handed to the shell.
    QVERIFY(shell.seen.isEmpty());
}

void TestFrmTempoProbe::helpFilePresentOpensItOncePerF1() {
    const QString path = frmTempoProbe::HelpFilePath();
    QVERIFY(WriteHelpFile());

    frmTempoProbe& w = Loaded();
    testsupport::MessageRecorder messages;
    testsupport::ShellRecorder shell;
    w.controls().lvFiles->setFocus();
    // A single press and release of F1 must open the file once, with the focus in the list.
    QTest::keyClick(w.controls().lvFiles, Qt::Key_F1);  // press and release
    QCOMPARE(shell.seen.size(), 1);
    QCOMPARE(shell.seen[0].file, path);
    QCOMPARE(shell.seen[0].verb, QStringLiteral("open"));
    QCOMPARE(shell.seen[0].directory, QString());  // no working folder
    QCOMPARE(shell.seen[0].parameters, QString());
    // Show command 1, no parameters and no working folder: the file is opened plainly with the
    // "open" verb.
    QCOMPARE(shell.seen[0].showCommand, 1);
    // The menu item and the F1 key share one path; each opens the file again.
    w.controls().mnuHelp_Help->trigger();
    QCOMPARE(shell.seen.size(), 2);
    QVERIFY(messages.shown.isEmpty());
}

void TestFrmTempoProbe::f1OpensTheHelpOncePerPressFromAnyFocus_data() {
    QTest::addColumn<QString>("focus");
    // Covers list, line edits, the editor inside the list, sliders, buttons and a check box. Any
    // of them might take F1 for itself.
    for (const char* name : {"lvFiles", "txtImmediateBPM", "txtEdit", "sldrAccuracy", "sldrTimeout",
                             "cmdStartAnalysis", "cmdUseBPMImmediately", "chkAutoSaveID3"})
        QTest::newRow(name) << name;
}

void TestFrmTempoProbe::f1OpensTheHelpOncePerPressFromAnyFocus() {
    QFETCH(QString, focus);
    QWidget* target = nullptr;
    // Loads the window, makes it active and focuses the named control.
    FocusForHelpKey(focus, target);
    QVERIFY(target);
    testsupport::MessageRecorder messages;
    testsupport::ShellRecorder shell;

    // As the window system delivers a key: the press goes through the shortcuts first.
    QTest::keyClick(target, Qt::Key_F1);
    QCOMPARE(shell.seen.size(), 1);
    QTest::keyClick(target, Qt::Key_F1);
    QCOMPARE(shell.seen.size(), 2);
    // Handed straight to the control: Qt still offers the press to the shortcuts first, and the
    // window's filter sees both keys.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    QCOMPARE(shell.seen.size(), 3);
    // A release alone, its press taken by another window, opens nothing.
    QKeyEvent lone(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(target, &lone);
    QCOMPARE(shell.seen.size(), 3);
    for (const services::ShellRequest& r : std::as_const(shell.seen))
        QCOMPARE(r.file, frmTempoProbe::HelpFilePath());
    QVERIFY(messages.shown.isEmpty());
    // Opening the help must not move the focus away from the control.
    QVERIFY(target->hasFocus());
}

void TestFrmTempoProbe::heldF1OpensTheHelpOnce_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("shortcut");
    // How the repeats of a held key reach the program: marked as repeats; unmarked, each
    // repeat a release and a press with one time stamp (Qt on X, when the press is not yet
    // queued as it reads the release); or presses alone, with no release between them.
    const char* forms[] = {"marked", "unmarked", "presses only"};
    for (const char* focus : {"lvFiles", "txtImmediateBPM", "txtEdit", "sldrAccuracy"})
        for (const char* form : forms)
            QTest::addRow("%s, %s", focus, form) << focus << form << true;
    // A control that claims F1 for itself: no shortcut takes the presses, they reach the
    // control, and a release opens the help.
    for (const char* form : forms)
        QTest::addRow("claimed by the control, %s", form) << "lvFiles" << form << false;
}

// F1 held down for two seconds: half a second, then fifty repeats, then the release. The help
// opens once; a press after the release opens it again.
void TestFrmTempoProbe::heldF1OpensTheHelpOnce() {
    QFETCH(QString, focus);
    QFETCH(QString, form);
    QFETCH(bool, shortcut);
    QWidget* target = nullptr;
    FocusForHelpKey(focus, target);
    QVERIFY(target);
    ClaimsF1 claim;
    // The filter is installed only for the claimed rows; the others leave F1 to the shortcut.
    if (!shortcut) target->installEventFilter(&claim);
    testsupport::MessageRecorder messages;
    testsupport::ShellRecorder shell;

    // As the window system hands a key over: a press goes to the shortcuts first, and to the
    // control when none takes it. Time stamps in milliseconds.
    auto key = [&](QEvent::Type type, ulong at, bool repeat) {
        if (type == QEvent::KeyPress &&
            qt_sendShortcutOverrideEvent(target, at, Qt::Key_F1, Qt::NoModifier, QString(), repeat))
            return;
        QKeyEvent event(type, Qt::Key_F1, Qt::NoModifier, QString(), repeat);
        event.setTimestamp(at);
        // Marks the event as coming from the window system, so the window handles it as real
        // keyboard input rather than a synthetic one.
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::sendEvent(target, &event);
    };
    // The first press comes at 100000 ms. After a 660 ms delay, 50 repeats 27 ms apart add 1350
    // ms, so the final release falls at 102010 ms, about two seconds later.
    ulong at = 100000;
    key(QEvent::KeyPress, at, false);
    at += 660;
    for (int repeat = 0; repeat < 50; ++repeat, at += 27) {
        if (form == "marked") {
            key(QEvent::KeyRelease, at, true);
            key(QEvent::KeyPress, at, true);
        } else if (form == "unmarked") {
            key(QEvent::KeyRelease, at, false);
            key(QEvent::KeyPress, at, false);
        } else {
            key(QEvent::KeyPress, at, false);
        }
    }
    key(QEvent::KeyRelease, at, false);
    // However the repeats arrived, one press and hold must open the help only once.
    QCOMPARE(shell.seen.size(), 1);

    // The next press, a moment later.
    key(QEvent::KeyPress, at + 150, false);
    key(QEvent::KeyRelease, at + 230, false);
    QCOMPARE(shell.seen.size(), 2);
    for (const services::ShellRequest& r : std::as_const(shell.seen))
        QCOMPARE(r.file, frmTempoProbe::HelpFilePath());
    QVERIFY(messages.shown.isEmpty());
    QVERIFY(target->hasFocus());
}

void TestFrmTempoProbe::webSiteOpensTheMakersAddress() {
    frmTempoProbe& w = Loaded();
    testsupport::ShellRecorder shell;
    testsupport::MessageRecorder messages;
    w.controls().mnuHelp_Website->trigger();
    QCOMPARE(shell.seen.size(), 1);
    QCOMPARE(shell.seen[0].file, kWeb);
    // The web address goes to the shell as the file, opened with show command 1 and with no
    // message shown.
    QCOMPARE(shell.seen[0].showCommand, 1);
    QVERIFY(messages.shown.isEmpty());
}

void TestFrmTempoProbe::progressText_data() {
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("percent");
    // Each row gives done and total and the expected whole percent. Halves go to the even
    // neighbour: 12.5 gives 12, 37.5 gives 38 and 0.5 gives 0.
    QTest::newRow("start") << qint64(0) << qint64(5) << "0";
    QTest::newRow("2 of 5") << qint64(2) << qint64(5) << "40";
    QTest::newRow("1 of 3") << qint64(1) << qint64(3) << "33";
    QTest::newRow("2 of 3") << qint64(2) << qint64(3) << "67";
    QTest::newRow("3 of 3") << qint64(3) << qint64(3) << "100";
    QTest::newRow("1 of 8: 12.5 to even") << qint64(1) << qint64(8) << "12";
    QTest::newRow("3 of 8: 37.5 to even") << qint64(3) << qint64(8) << "38";
    QTest::newRow("5 of 8: 62.5 to even") << qint64(5) << qint64(8) << "62";
    QTest::newRow("1 of 200: 0.5 to even") << qint64(1) << qint64(200) << "0";
    QTest::newRow("3 of 200: 1.5 to even") << qint64(3) << qint64(200) << "2";
    // A total of zero or less counts as one item. So 0 of 0 gives 0, and 1 of -4 works out as 1 of
    // 1, which is 100.
    QTest::newRow("no items counts as one") << qint64(0) << qint64(0) << "0";
    QTest::newRow("negative total counts as one") << qint64(1) << qint64(-4) << "100";
    // 64-bit counts allow totals above 32767: 20000 of 40000 is 50.
    QTest::newRow("past 32767 items") << qint64(20000) << qint64(40000) << "50";
}

void TestFrmTempoProbe::progressText() {
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(QString, percent);
    const QString op = QStringLiteral("Saving BPMs to selected MP3 ID3 tags...");
    // The text is the operation, two spaces, the percent and "% complete".
    QCOMPARE(ProgressPercentText(op, done, total), op + "  " + percent + "% complete");
}

void TestFrmTempoProbe::progressBarOwnershipAndLimits() {
    frmTempoProbe& w = Loaded();
    struct Case {
        qint32 count;
        int maximum;
    };
    // The maximum is the count clamped to 1 to 32767. So 0 and -3 give 1, and 40000 gives 32767.
    // Every showing starts at 0.
    for (const Case c : {Case{0, 1}, Case{-3, 1}, Case{1, 1}, Case{5, 5}, Case{32767, 32767},
                         Case{40000, 32767}}) {
        QVERIFY(w.ShowProgressBar(c.count));
        QCOMPARE(w.controls().pbProgress->minimum(), 0);
        QCOMPARE(w.controls().pbProgress->maximum(), c.maximum);
        QCOMPARE(w.controls().pbProgress->value(), 0);
        w.HideProgressBar();
    }

    // A second owner is refused and changes nothing.
    QVERIFY(w.ShowProgressBar(3));
    w.StepProgressBar();
    w.SetProgressStatus(ProgressPercentText("Adding music files into analysis list...", 1, 3));
    QVERIFY(!w.ShowProgressBar(100));
    QCOMPARE(w.controls().pbProgress->maximum(), 3);
    QCOMPARE(w.controls().pbProgress->value(), 1);
    QCOMPARE(w.controls().sbPanel2->text(),
             QStringLiteral("Adding music files into analysis list...  33% complete"));
    w.StepProgressBar();
    w.StepProgressBar();
    // Steps past the maximum are ignored, so the bar cannot overflow.
    w.StepProgressBar();  // at the maximum it stays there
    QCOMPARE(w.controls().pbProgress->value(), 3);
    w.HideProgressBar();
    // Hiding the bar puts "Ready" back in the status panel, in place of the progress text.
    QCOMPARE(w.controls().sbPanel2->text(), QStringLiteral("Ready"));
    QVERIFY(w.controls().pbProgress->isHidden());

    // 40000 items: the bar fills after 32767 steps and stays full.
    QVERIFY(w.ShowProgressBar(40000));
    for (int i = 0; i < 32767; ++i) w.StepProgressBar();
    QCOMPARE(w.controls().pbProgress->value(), 32767);
    w.StepProgressBar();
    QCOMPARE(w.controls().pbProgress->value(), 32767);
    w.HideProgressBar();
}

void TestFrmTempoProbe::closingAsksTheRunThenStoresAndEnds() {
    frmTempoProbe& w = Loaded();
    testsupport::ExitRecorder exits;
    // The run refuses to close, so Exit must ask once, not end the program, and leave the window
    // open.
    m_run->allowClose = false;
    w.controls().mnuFile_Exit->trigger();
    QCOMPARE(m_run->unloads, 1);
    QCOMPARE(exits.exits, 0);
    QVERIFY(w.isVisible());

    // With the run agreeing, closing the window asks again, ends the program once and marks it as
    // ending.
    m_run->allowClose = true;
    w.close();
    QCOMPARE(m_run->unloads, 2);
    QCOMPARE(exits.exits, 1);
    QVERIFY(services::g_ProgramEnding);
}

void TestFrmTempoProbe::sessionEndUnloadsWithoutAskingThenStoresAndEnds_data() {
    QTest::addColumn<int>("cause");
    QTest::addColumn<int>("exitCode");
    // A requested end exits with code 0 and a lost display with code 1.
    QTest::newRow("requested (a signal, the session manager)")
        << int(start::SessionEndCause::Request) << 0;
    QTest::newRow("display gone") << int(start::SessionEndCause::DisplayGone) << 1;
}

void TestFrmTempoProbe::sessionEndUnloadsWithoutAskingThenStoresAndEnds() {
    QFETCH(int, cause);
    QFETCH(int, exitCode);
    // The settings file is removed, so that every key found afterwards was written by this session
    // end.
    QFile::remove(testsupport::ProgramSettingsFile());
    frmTempoProbe& w = Loaded();
    // The registry is created only after the load, so nothing from the load is stored. The guard
    // deletes it and clears the global even when a check fails early.
    services::g_Registry = new services::clsRegistry;
    const auto releaseRegistry = qScopeGuard([] {
        delete services::g_Registry;
        services::g_Registry = nullptr;
    });
    testsupport::ExitRecorder exits;
    // During a run, where closing the window asks; the user would keep the window.
    w.setAnalysisInProgress(true);
    m_run->allowClose = false;

    w.EndSession(start::SessionEndCause(cause));
    QCOMPARE(m_run->unloads, 1);
    // A session end unloads without asking. FakeRun then allows the unload even though allowClose
    // is false.
    QVERIFY(!m_run->lastAskFirst);
    QCOMPARE(exits.exits, 1);
    QCOMPARE(exits.lastExitCode, exitCode);
    QVERIFY(services::g_ProgramEnding);
    const QMap<QString, QString> stored = testsupport::StoredProgramSettings();
    // The skin, the colour, the last folder and the window's place and size are all stored before
    // the exit.
    for (const char* key : {"ProgramSkin", "AutoBPMColor", "LastFolderSelected", "frmTempoProbeTop",
                            "frmTempoProbeLeft", "frmTempoProbeWidth", "frmTempoProbeHeight"})
        QVERIFY2(stored.contains(QLatin1String(key)), key);

    // A second end (a second signal) finds the program ending and does nothing.
    w.EndSession(start::SessionEndCause(cause));
    QCOMPARE(m_run->unloads, 1);
    QCOMPARE(exits.exits, 1);
}

void TestFrmTempoProbe::sessionCommitStoresAndGoesOn() {
    // Starts from an empty settings file, so the stored skin can only come from the commit.
    QFile::remove(testsupport::ProgramSettingsFile());
    frmTempoProbe& w = Loaded();
    services::g_Registry = new services::clsRegistry;
    const auto releaseRegistry = qScopeGuard([] {
        delete services::g_Registry;
        services::g_Registry = nullptr;
    });
    testsupport::ExitRecorder exits;
    services::g_SkinIndex = 104;
    // Committing the session stores the settings but does not end anything; the window stays shown
    // and the run is not unloaded.
    w.CommitSession();
    QCOMPARE(exits.exits, 0);
    QCOMPARE(m_run->unloads, 0);
    QVERIFY(!services::g_ProgramEnding);
    QVERIFY(w.isVisible());
    const QMap<QString, QString> stored = testsupport::StoredProgramSettings();
    // The skin id is stored as its decimal text.
    QCOMPARE(stored.value("ProgramSkin"), QStringLiteral("104"));
    QVERIFY(stored.contains("frmTempoProbeWidth"));
}

void TestFrmTempoProbe::listHelpers() {
    frmTempoProbe& w = Loaded();
    AnalysisListModel& model = w.listModel();
    const QVector<RowId> ids =
        testsupport::FillList(w, {{StatusKey::MusicFile, "/m/b.mp3", "b.mp3"},
                                  {StatusKey::CompletedFile, "/m/a.mp3", "a.mp3", "120", "90%"},
                                  {StatusKey::MusicFile, "/m/c.mp3", "c.mp3"}});
    const RowId b = ids[0], a = ids[1], c = ids[2];
    // Rows 2 and then 0 are selected. SelectedRowIds returns them in row order, b before c, not in
    // the order they were selected.
    w.selectionModel()->select(model.index(2, 0),
                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w.selectionModel()->select(model.index(0, 0),
                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(w.CountSelectedItems(), 2);
    QCOMPARE(w.SelectedRowIds(), (QVector<RowId>{b, c}));
    w.UpdateSelectedRowsStatus();
    QCOMPARE(w.controls().sbPanel1->text(), QStringLiteral("Selected Rows:  2 / 3"));

    // Each header click flips the one sort order; the selection stays with its rows.
    w.SortListViewByColumn(AnalysisListModel::ColFileName);
    // The first sort is descending, so the file names run c, b, a. The selection moves with its
    // rows, and c now comes first.
    QCOMPARE(model.at(0).fileName, QStringLiteral("c.mp3"));  // first flip: descending
    QCOMPARE(w.SelectedRowIds(), (QVector<RowId>{c, b}));
    // A header click goes through the same sort and flips the order, so the paths now run
    // ascending and /m/a.mp3 comes first.
    w.controls().lvFiles->header()->sectionClicked(AnalysisListModel::ColPath);
    QCOMPARE(model.at(0).path, QStringLiteral("/m/a.mp3"));  // second flip: ascending
    // A sorted list puts new rows in their place.
    model.appendRow({StatusKey::MusicFile, "/m/0.mp3", "0.mp3"});
    QTRY_COMPARE(model.at(0).path, QStringLiteral("/m/0.mp3"));
    Q_UNUSED(a);

    // Sets a current index without selecting anything, so the next check can show that DeselectAll
    // clears the current index too.
    w.selectionModel()->setCurrentIndex(model.index(1, 0), QItemSelectionModel::NoUpdate);
    w.DeselectAll();
    QCOMPARE(w.CountSelectedItems(), 0);
    QVERIFY(!w.selectionModel()->currentIndex().isValid());

    // Putting the placeholder back makes the list count as empty, with one model row; the status
    // then shows 0 of 0.
    w.ShowEmptyListRow();
    QVERIFY(w.isListEmpty());
    QCOMPARE(model.count(), 1);
    w.UpdateSelectedRowsStatus();
    QCOMPARE(w.controls().sbPanel1->text(), QStringLiteral("Selected Rows:  0 / 0"));
}

void TestFrmTempoProbe::statusIconsAreTenDistinct16x16Images() {
    frmTempoProbe& w = Loaded();
    // Keys and icon resources go in the same order: key i matches the resource numbered 101 + i.
    const QStringList& keys = AllStatusKeys();
    QCOMPARE(w.statusIcons().size(), 10);
    QSet<QByteArray> seen;
    // The sheet has one 72-pixel tile per icon. Each tile holds a 64x64 enlargement at the top and
    // the true 16x16 size at y 74, so a person can compare the icons by eye.
    QImage sheet(10 * 72, 96, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (int i = 0; i < keys.size(); ++i) {
        const QImage image(QStringLiteral(":/icons/%1.png").arg(101 + i));
        QCOMPARE(image.size(), QSize(16, 16));
        QVERIFY2(!w.statusIcons().value(keys[i]).isNull(), qPrintable(keys[i]));
        // Raw pixel bytes are compared, so two icons whose files differ but whose pixels are the
        // same still count as duplicates.
        const QByteArray bits(reinterpret_cast<const char*>(image.constBits()),
                              image.sizeInBytes());
        QVERIFY2(!seen.contains(bits), qPrintable(keys[i] + " looks like another icon"));
        seen.insert(bits);
        painter.drawImage(QRect(i * 72 + 4, 4, 64, 64), image);
        painter.drawImage(QPoint(i * 72 + 28, 74), image);
    }
    painter.end();
    // The sheet goes to the render folder for a person to look at; it is not compared
    // automatically.
    QVERIFY(sheet.save(testsupport::RenderDir() + "/status-icons.png"));
    // The program's own icon must load from the resources as well.
    QVERIFY(!QImage(":/icons/tarnwell.png").isNull());
}

QTEST_MAIN(TestFrmTempoProbe)
#include "tst_frmtempoprobe.moc"
