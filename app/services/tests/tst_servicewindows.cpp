// The services' own windows on real widgets: the about box, the folder picker (through
// ShowFolderPicker with no hook, as the program calls it) and the level-meter colour window.
// Renders of each go to the build folder's renders/.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "buildvalues.h"
#include "clsregistry.h"
#include "frmabout.h"
#include "frmconfigautobpm.h"
#include "frmdirectory.h"
#include "modalhelper.h"
#include "programsettings.h"
#include "programvalues.h"
#include "samplewindow.h"
#include "seamrecorders.h"
#include "seams.h"
#include "skins.h"
#include "twips.h"

using namespace services;
using testsupport::OnNextModal;

namespace {

// Lets windows closed with deleteLater() go.
void FlushDeletes() {
    // Delivers only the deferred-delete events already posted, so a window that called
    // deleteLater() on closing is destroyed now. Without this, the Loaded() checks and QPointer
    // isNull() checks right after a close would still see the old object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Tells whether the program's settings key for the current user holds a value of this name. The
// value read is thrown away, so the tests only learn whether a window stored its position or not.
bool HasSetting(const QString& name) {
    QString value;
    return g_Registry->GetApplicationKey(clsRegistry::RootKey::CurrentUser,
                                         clsRegistry::kProgramSubkey, name, value);
}

// Removes a window's four geometry values, each named as the window name plus a side
// (frmDirectoryTop, frmDirectoryLeft and so on). A test then starts from a store with no position
// and can tell whether closing writes one.
void ForgetPosition(const QString& window) {
    for (const char* side : {"Top", "Left", "Height", "Width"})
        g_Registry->DeleteApplicationValue(clsRegistry::RootKey::CurrentUser,
                                           clsRegistry::kProgramSubkey,
                                           window + QLatin1String(side));
}

// Presses a button of the next modal window once it is up.
void ClickOnNextModal(const char* buttonName) {
    // Copied into a QString so the lambda owns the name after the caller's pointer is gone.
    const QString name = QString::fromLatin1(buttonName);
    OnNextModal([name](QWidget* modal) {
        // If the modal has no button of that object name, nothing is clicked and the modal stays
        // up.
        if (auto* button = modal->findChild<QPushButton*>(name)) button->click();
    });
}

}  // namespace

// Each private slot is one test. QtTest runs them in the order declared and calls cleanup after
// each one. A slot ending in _data supplies the rows, and its namesake runs once for each row.
class TestServiceWindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void aboutBoxLabels();
    void aboutBoxCopyrightFollowsTheClock();
    void aboutBoxBuildDateIsLowerCase();
    void aboutBoxUnloadsOnOkAndCloseBox();
    void aboutBoxTakesTheSelectedSkin();

    void folderPickerCancelAndCloseBox_data();
    void folderPickerCancelAndCloseBox();
    void folderPickerOkGivesTheStartFolder_data();
    void folderPickerOkGivesTheStartFolder();
    void folderPickerOkGivesTheChosenFolder();
    void folderPickerConfirmThenCancel();
    void folderPickerUnpreparedListsGiveTheCancelMarker();
    void folderPickerDrives();
    void folderPickerPosition_data();
    void folderPickerPosition();

    void colourWindowSwatchAtLoad_data();
    void colourWindowSwatchAtLoad();
    void colourWindowChange_data();
    void colourWindowChange();
    void colourWindowHidesUntilTheProgramEnds();
    void colourWindowPosition();

    void renderWindows();

private:
    // A temporary folder tree that stands in for the user's folders. It is removed when the test
    // object is destroyed.
    QTemporaryDir m_root;
    // The settings store that the windows read and write. g_Registry points at it for the whole
    // run.
    clsRegistry m_registry;
};

void TestServiceWindows::initTestCase() {
    // If the temporary folder could not be made, every path below would be wrong, so the run stops
    // here.
    QVERIFY(m_root.isValid());
    // A fresh settings store in this test's own config folder.
    QFile::remove(testsupport::ProgramSettingsFile());
    // Set before any window loads, because the windows read and store their positions through
    // g_Registry.
    g_Registry = &m_registry;
    // The base folder is where the picker opens when the start folder cannot be used (see the
    // empty and missing rows of folderPickerOkGivesTheStartFolder).
    g_UserBaseFolder = m_root.path() + QStringLiteral("/base");
    QVERIFY(QDir().mkpath(g_UserBaseFolder));
    // The folders the picker tests use: music with rock/70s and jazz below it, and a folder whose
    // name begins with a dot.
    QVERIFY(QDir().mkpath(m_root.path() + QStringLiteral("/music/rock/70s")));
    QVERIFY(QDir().mkpath(m_root.path() + QStringLiteral("/music/jazz")));
    QVERIFY(QDir().mkpath(m_root.path() + QStringLiteral("/.hidden/inside")));
}

// Runs after every test. It leaves no window loaded, skin 101, colour 255, the real clock and the
// system locale, so no test depends on the one before.
void TestServiceWindows::cleanup() {
    // While g_ProgramEnding is false, Unload only hides the colour window (see
    // colourWindowHidesUntilTheProgramEnds). The flag is raised for the unloads and lowered again
    // once the deferred deletes have run.
    g_ProgramEnding = true;  // so that the colour window really unloads
    frmAbout::Unload();
    frmDirectory::Unload();
    frmConfigAutoBPM::Unload();
    FlushDeletes();
    g_ProgramEnding = false;
    // colourWindowPosition expects skinId 101, which it gets from this reset.
    g_SkinIndex = 101;
    g_AutoBPMColor = 255;
    g_UserBaseFolder = m_root.path() + QStringLiteral("/base");
    Seams::localTimeHook() = nullptr;
    QLocale::setDefault(QLocale::system());
    // A window left loaded here would hand the next test a stale instance from Instance().
    QVERIFY(!frmAbout::Loaded() && !frmDirectory::Loaded() && !frmConfigAutoBPM::Loaded());
}

// ---- about box ---------------------------------------------------------------------------

void TestServiceWindows::aboutBoxLabels() {
    // Instance() loads the box if it is not loaded and returns the single loaded instance.
    frmAbout* about = frmAbout::Instance();
    QCOMPARE(about->windowTitle(), QStringLiteral("About Tarnwell"));
    QCOMPARE(about->skinlblVersion->text(), QStringLiteral("Tarnwell v2.2"));
    QCOMPARE(about->skinlblBuildNumber->text(), QStringLiteral("Build number 61"));
    QCOMPARE(about->skinlblWebAddress->text(), QString::fromUtf8(buildvalues::kWebAddress));
    QCOMPARE(about->skinlblAllLables->text(), QString::fromUtf8(buildvalues::kCreditLine));
    QCOMPARE(about->cmdOK->text(), QStringLiteral("&Groovy"));
    QCOMPARE(about->cmdOK->toolTip(), QStringLiteral("Close window"));
    // Fixed single border, no minimize or maximize button.
    QCOMPARE(about->minimumSize(), about->maximumSize());
    // Equal minimum and maximum sizes make the box impossible to resize, and the window flags ask
    // for neither a minimize nor a maximize button.
    QVERIFY(!(about->windowFlags() & Qt::WindowMinMaxButtonsHint));
    QVERIFY(!about->picIcon->pixmap().isNull());
}

void TestServiceWindows::aboutBoxCopyrightFollowsTheClock() {
    // Each showing loads the box anew, so a new year shows without a rebuild.
    for (int year : {2031, 2032}) {
        // The hook replaces the clock the box reads. With 2031 the label must end "-2031". The
        // second pass checks 2032 on a box loaded afresh.
        Seams::localTimeHook() = [year] { return QDateTime(QDate(year, 1, 1), QTime(0, 0, 5)); };
        frmAbout* about = frmAbout::Instance();
        const QString expected = QStringLiteral("Copyright \u00A9 %1-%2 %3")
                                     .arg(buildvalues::kCopyrightFirstYear)
                                     .arg(year)
                                     .arg(QString::fromUtf8(buildvalues::kCopyrightHolder));
        QCOMPARE(about->sknlblCopyright->text(), expected);
        // OK unloads the box, and the flush deletes it, so the next Instance() builds a new box
        // that reads the clock again.
        about->cmdOK->click();
        FlushDeletes();
        QVERIFY(!frmAbout::Loaded());
    }
}

void TestServiceWindows::aboutBoxBuildDateIsLowerCase() {
    // A twelve-hour format puts "AM"/"PM" into the date; the label shows them in lower case.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The label's date comes from the program file's modification time, so the test reads that
    // same time to predict the date part.
    const QDateTime built = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
    const QString text = frmAbout::Instance()->skinlblBuildDate->text();
    QVERIFY2(text.startsWith(QStringLiteral("Built on ")), qPrintable(text));
    // Skips the nine characters of "Built on ".
    const QString date = text.mid(9);
    // Passes only if lower-casing changes nothing, that is, if no capital letter is left in the
    // date.
    QCOMPARE(date, date.toLower());
    QVERIFY2(date.contains(QStringLiteral(" am")) || date.contains(QStringLiteral(" pm")),
             qPrintable(text));
    // Only the start is compared, as the short date in the default locale. The time part is
    // covered by the am/pm check above.
    QVERIFY2(date.startsWith(QLocale().toString(built.date(), QLocale::ShortFormat)),
             qPrintable(text));
}

void TestServiceWindows::aboutBoxUnloadsOnOkAndCloseBox() {
    // Shown modally by the Help menu; OK ends the showing and unloads the box.
    QPointer<frmAbout> about = frmAbout::Instance();
    // Armed before exec(), because exec() blocks in its own event loop until the button is pressed
    // from inside that loop.
    ClickOnNextModal("cmdOK");
    // Returns once OK is pressed. about is a QPointer, so it reads null once the box has been
    // deleted.
    about->exec();
    FlushDeletes();
    QVERIFY(about.isNull());
    QVERIFY(!frmAbout::Loaded());

    // The close box unloads it as well.
    about = frmAbout::Instance();
    // ShowMe shows the box without exec(), so close() below goes the close-box way.
    about->ShowMe();
    QVERIFY(about->isVisible());
    about->close();
    FlushDeletes();
    QVERIFY(about.isNull());
    // It keeps no geometry.
    QVERIFY(!HasSetting(QStringLiteral("frmAboutTop")));
    // Neither Top nor Left is stored, so the about box does not remember where it was.
    QVERIFY(!HasSetting(QStringLiteral("frmAboutLeft")));
}

void TestServiceWindows::aboutBoxTakesTheSelectedSkin() {
    g_SkinIndex = 107;
    frmAbout* about = frmAbout::Instance();
    // ApplySkin records the applied id in the window's skinId property (tst_skins checks this
    // too).
    QCOMPARE(about->property("skinId").toInt(), 107);
    QCOMPARE(about->styleSheet(), SkinStyleSheet(107));
    g_SkinIndex = 110;
    // ShowMe applies the skin selected at that moment, so a skin chosen while the box is loaded
    // still reaches it.
    about->ShowMe();
    QCOMPARE(about->styleSheet(), SkinStyleSheet(110));
    about->close();
    FlushDeletes();

    // A selected skin that names none leaves the box in the plain look, without a message.
    testsupport::MessageRecorder messages;
    // 5 lies outside 101–113, so SkinStyleSheet gives an empty sheet and the box keeps no style
    // sheet.
    g_SkinIndex = 5;
    about = frmAbout::Instance();
    QCOMPARE(about->styleSheet(), QString());
    about->ShowMe();
    // The recorder catches every message box. Zero means the unknown skin reported nothing.
    QCOMPARE(messages.shown.size(), 0);
}

// ---- folder picker -----------------------------------------------------------------------

void TestServiceWindows::folderPickerCancelAndCloseBox_data() {
    // how: 0 clicks Cancel, 1 presses Escape, 2 closes the window with its close box.
    QTest::addColumn<int>("how");
    QTest::addRow("Cancel button") << 0;
    QTest::addRow("Escape") << 1;
    QTest::addRow("close box") << 2;
}

void TestServiceWindows::folderPickerCancelAndCloseBox() {
    QFETCH(int, how);
    // Clears any stored place so the checks below can tell whether this closing stored one.
    ForgetPosition(QStringLiteral("frmDirectory"));
    const QString start = m_root.path() + QStringLiteral("/music");
    QPointer<frmDirectory> shown;
    // Runs once a modal is up. Any modal that is not the picker is left alone.
    OnNextModal([&shown, how](QWidget* modal) {
        shown = qobject_cast<frmDirectory*>(modal);
        if (!shown) return;
        if (how == 0) shown->cmdCancel->click();
        if (how == 1) QTest::keyClick(modal, Qt::Key_Escape);
        if (how == 2) modal->close();
    });
    // Whatever way the picker is left, other than OK, ShowFolderPicker returns the kUserCanceled
    // marker.
    QCOMPARE(ShowFolderPicker(nullptr, start), kUserCanceled);
    FlushDeletes();
    if (how == 2) {
        // Unloaded, its position stored; the next reading loads it afresh.
        QVERIFY(shown.isNull());
        QVERIFY(HasSetting(QStringLiteral("frmDirectoryTop")));
        QVERIFY(HasSetting(QStringLiteral("frmDirectoryLeft")));
        // Only the two position values are written, not the size.
        QVERIFY(!HasSetting(QStringLiteral("frmDirectoryWidth")));
    } else {
        // Only hidden: still loaded, nothing stored.
        QVERIFY(!shown.isNull());
        QVERIFY(!shown->isVisible());
        // Loaded() returns the loaded instance, and it is still the one that was shown.
        QCOMPARE(frmDirectory::Loaded(), shown.data());
        QVERIFY(!HasSetting(QStringLiteral("frmDirectoryTop")));
    }
}

void TestServiceWindows::folderPickerOkGivesTheStartFolder_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("expected");
    // The rows are built from the temporary folder, which QtTest has already created because it
    // runs initTestCase before any _data function.
    const QString root = m_root.path();
    const QString base = root + QStringLiteral("/base");
    QTest::addRow("a folder") << root + "/music/rock" << root + "/music/rock";
    QTest::addRow("trailing slash") << root + "/music/jazz/" << root + "/music/jazz";
    // The result is a clean absolute path. A trailing slash is dropped and "." and ".." parts are
    // resolved, so music/./rock/../jazz gives music/jazz.
    QTest::addRow("dot parts") << root + "/music/./rock/../jazz" << root + "/music/jazz";
    // An empty, missing or non-folder start falls back to g_UserBaseFolder, which cleanup resets
    // to root/base.
    QTest::addRow("empty") << QString() << base;
    QTest::addRow("missing folder") << root + "/no/such/folder" << base;
    QTest::addRow("a file, not a folder") << QCoreApplication::applicationFilePath() << base;
    // A start folder whose name begins with a dot is still accepted as it is.
    QTest::addRow("hidden folder") << root + "/.hidden/inside" << root + "/.hidden/inside";
    // The root keeps its single slash, unlike the trailing-slash row.
    QTest::addRow("the root") << QStringLiteral("/") << QStringLiteral("/");
}

void TestServiceWindows::folderPickerOkGivesTheStartFolder() {
    QFETCH(QString, start);
    QFETCH(QString, expected);
    // OK pressed without touching the tree must return the folder the picker opened on.
    ClickOnNextModal("cmdOK");
    QCOMPARE(ShowFolderPicker(nullptr, start), expected);
}

void TestServiceWindows::folderPickerOkGivesTheChosenFolder() {
    const QString target = m_root.path() + QStringLiteral("/music/rock/70s");
    OnNextModal([target](QWidget* modal) {
        auto* picker = qobject_cast<frmDirectory*>(modal);
        if (!picker) return;
        // The tree's model is a QFileSystemModel, whose index(path) gives the row for a path. This
        // lets the test select a folder without clicking through the tree.
        auto* model = qobject_cast<QFileSystemModel*>(picker->dirDirectory->model());
        picker->dirDirectory->setCurrentIndex(model->index(target));
        picker->cmdOK->click();
    });
    // The picker opens on music, the test selects music/rock/70s, and OK returns the selection,
    // not the start.
    QCOMPARE(ShowFolderPicker(nullptr, m_root.path() + QStringLiteral("/music")), target);
}

void TestServiceWindows::folderPickerConfirmThenCancel() {
    const QString start = m_root.path() + QStringLiteral("/music/jazz");
    ClickOnNextModal("cmdOK");
    // A Cancel between two confirmations must not stick. The third showing returns start again, so
    // each result comes from its own showing alone.
    QCOMPARE(ShowFolderPicker(nullptr, start), start);
    ClickOnNextModal("cmdCancel");
    QCOMPARE(ShowFolderPicker(nullptr, start), kUserCanceled);
    ClickOnNextModal("cmdOK");
    QCOMPARE(ShowFolderPicker(nullptr, start), start);
}

void TestServiceWindows::folderPickerUnpreparedListsGiveTheCancelMarker() {
    // Confirm a folder, then ask again with neither the start folder nor the base folder
    // there: the window is not shown, and the earlier folder is not handed out again.
    const QString start = m_root.path() + QStringLiteral("/music/jazz");
    ClickOnNextModal("cmdOK");
    QCOMPARE(ShowFolderPicker(nullptr, start), start);
    // Neither the empty start below nor this missing base folder can be used, so the picker has
    // nowhere to open.
    g_UserBaseFolder = m_root.path() + QStringLiteral("/gone");
    int shown = 0;
    QTimer watch;  // closes the window should it come up after all
    // Polls every 20 ms for a modal. If one comes up, it is counted and closed, so the call below
    // cannot block forever.
    connect(&watch, &QTimer::timeout, [&shown] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++shown;
            modal->close();
        }
    });
    watch.start(20);
    // Returns at once, without any user answer.
    QCOMPARE(ShowFolderPicker(nullptr, QString()), kUserCanceled);
    QCOMPARE(shown, 0);
    QVERIFY(!frmDirectory::Instance()->isVisible());
    // GetPath returns the result the picker holds. It must be the cancel marker, not the jazz
    // folder confirmed above.
    QCOMPARE(frmDirectory::Instance()->GetPath(), kUserCanceled);
}

void TestServiceWindows::folderPickerDrives() {
    frmDirectory* picker = frmDirectory::Instance();
    QComboBox* drives = picker->driveAvailableDrives;
    // Each item's data holds a volume's root path, and "/" must be among them.
    QVERIFY(drives->count() >= 1);
    QStringList roots;
    for (int i = 0; i < drives->count(); ++i) roots << drives->itemData(i).toString();
    QVERIFY(roots.contains(QStringLiteral("/")));

    // Opened on a folder, the drive list shows the volume that holds it.
    const QString start = m_root.path() + QStringLiteral("/music");
    picker->ShowMe(start, false);
    // The current item is the volume that holds start, so start begins with that root, for example
    // "/" when the temporary folder sits on the root volume.
    const QString shownRoot = drives->currentData().toString();
    QVERIFY2(start.startsWith(shownRoot), qPrintable(shownRoot));

    // Choosing the root volume moves the directory list there.
    const int slash = int(roots.indexOf(QStringLiteral("/")));
    // Runs only when start is on another volume, because choosing "/" when it is already current
    // would change nothing.
    if (drives->currentIndex() != slash) {
        drives->setCurrentIndex(slash);
        // setCurrentIndex does not emit activated, which is the signal for a user's choice, so the
        // test emits it to run the picker's handler.
        emit drives->activated(slash);
        QCOMPARE(picker->DirectoryPath(), QStringLiteral("/"));
    }

    // A drive that cannot be read leaves the directory list where it was.
    picker->ShowMe(start, false);
    // A fake entry whose root path does not exist.
    drives->addItem(QStringLiteral("/unreadable"), QStringLiteral("/no-such-volume"));
    const int before = drives->currentIndex();
    drives->setCurrentIndex(drives->count() - 1);
    emit drives->activated(drives->count() - 1);
    // Choosing the unreadable entry leaves the tree on start and puts the drive list back on the
    // entry it had before.
    QCOMPARE(picker->DirectoryPath(), start);
    QCOMPARE(drives->currentIndex(), before);
    picker->cmdOK->click();
    // OK after the failed drive change still confirms start.
    QCOMPARE(picker->GetPath(), start);
}

void TestServiceWindows::folderPickerPosition_data() {
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("left");
    QTest::addColumn<QPoint>("expected");  // pixels at 96 dpi
    // Stored values are in twips, and at 96 dpi 15 twips make one pixel, so left 3000 and top 1500
    // give x 200, y 100.
    QTest::addRow("stored") << 1500 << 3000 << QPoint(200, 100);
    // Negative stored values put the window at 0,0 instead of off the screen.
    QTest::addRow("negative") << -4500 << -150 << QPoint(0, 0);
}

void TestServiceWindows::folderPickerPosition() {
    QFETCH(int, top);
    QFETCH(int, left);
    QFETCH(QPoint, expected);
    g_Registry->SaveFormPositionTop(QStringLiteral("frmDirectory"), top);
    g_Registry->SaveFormPositionLeft(QStringLiteral("frmDirectory"), left);
    frmDirectory* picker = frmDirectory::Instance();
    const double dpi = LogicalDpi(picker);
    // Turns the 96-dpi pixels back into twips (x*15) and converts them at the window's own dpi, so
    // the check also holds on other screens.
    const QPoint want(TwipsToPixels(expected.x() * 15, dpi), TwipsToPixels(expected.y() * 15, dpi));
    QCOMPARE(picker->pos(), want);

    // Moved by the user and closed with the close box: the new place is stored.
    picker->ShowMe(m_root.path(), false);
    // Moves the window by 30 and 40 pixels so the stored place must differ from the loaded one.
    picker->move(want + QPoint(30, 40));
    // Taken before closing. It is the frame's corner, title bar included, that must be stored,
    // converted to twips.
    const QRect frame = picker->frameGeometry();
    picker->close();
    FlushDeletes();
    QVERIFY(!frmDirectory::Loaded());
    // The -1 default shows up if nothing was stored.
    QCOMPARE(g_Registry->GetFormPositionLeft(QStringLiteral("frmDirectory"), -1),
             PixelsToTwips(frame.x(), dpi));
    QCOMPARE(g_Registry->GetFormPositionTop(QStringLiteral("frmDirectory"), -1),
             PixelsToTwips(frame.y(), dpi));
}

// ---- colour window -----------------------------------------------------------------------

void TestServiceWindows::colourWindowSwatchAtLoad_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<QColor>("swatch");
    QTest::addRow("red") << 255 << QColor(255, 0, 0);
    // The stored value holds red in its lowest byte, then green, then blue, so 0x00FF8010 is red
    // 0x10, green 0x80, blue 0xFF.
    QTest::addRow("blue-green-red order") << 0x00FF8010 << QColor(0x10, 0x80, 0xFF);
    QTest::addRow("white") << 0xFFFFFF << QColor(255, 255, 255);
    // 0 and -1 leave the swatch white, and g_AutoBPMColor keeps the value it had (checked below).
    QTest::addRow("0 keeps the design colour") << 0 << QColor(255, 255, 255);
    QTest::addRow("not a colour keeps it too") << -1 << QColor(255, 255, 255);
}

void TestServiceWindows::colourWindowSwatchAtLoad() {
    QFETCH(int, stored);
    QFETCH(QColor, swatch);
    g_AutoBPMColor = stored;
    frmConfigAutoBPM* window = frmConfigAutoBPM::Instance();
    QCOMPARE(window->SwatchColor(), swatch);
    // The swatch is drawn as the base colour of the txtABDColor line edit.
    QCOMPARE(window->txtABDColor->palette().color(QPalette::Base), swatch);
    QCOMPARE(g_AutoBPMColor, stored);
    QCOMPARE(window->windowTitle(), QStringLiteral("A.T.D. Configuration"));
    QCOMPARE(window->sknlblAllFormLabels->text(),
             QStringLiteral("Select a color for the Automatic Tempo Detection VU meters"));
    QCOMPARE(window->cmdChange->text(), QStringLiteral("Change"));
    QCOMPARE(window->cmdChange->toolTip(),
             QStringLiteral("Change the color displayed for this beat"));
    QCOMPARE(window->cmdOK->text(), QStringLiteral("Ok"));
    QCOMPARE(window->cmdOK->toolTip(),
             QStringLiteral("Accept the selected Automatic BPM Detection colors"));
}

void TestServiceWindows::colourWindowChange_data() {
    QTest::addColumn<QColor>("answer");  // invalid: the picker was cancelled
    QTest::addColumn<bool>("fileDialogBefore");
    QTest::addColumn<int>("expected");  // the colour value afterwards
    // 10 | 20<<8 | 30<<16 is 1971210 (0x1E140A), with red in the lowest byte.
    QTest::addRow("a colour") << QColor(10, 20, 30) << false << (10 | 20 << 8 | 30 << 16);
    // Blue 1 alone gives 65536, so a colour just above black is accepted.
    QTest::addRow("almost black") << QColor(0, 0, 1) << false << (1 << 16);
    // A picked black counts as no change, and the value stays at the 0x00FF8010 set before the
    // click.
    QTest::addRow("black is refused") << QColor(0, 0, 0) << false << 0x00FF8010;
    QTest::addRow("cancel") << QColor() << false << 0x00FF8010;
    // A file dialog shown and dismissed first must not make a later cancel or black look like a
    // choice.
    QTest::addRow("cancel after a file dialog") << QColor() << true << 0x00FF8010;
    QTest::addRow("black after a file dialog") << QColor(Qt::black) << true << 0x00FF8010;
}

void TestServiceWindows::colourWindowChange() {
    QFETCH(QColor, answer);
    QFETCH(bool, fileDialogBefore);
    QFETCH(int, expected);
    testsupport::MessageRecorder messages;
    // One file dialog goes through the FileDialogRecorder named cancelled. The recorder is dropped
    // at the closing brace, before the colour window is used.
    if (fileDialogBefore) {
        testsupport::FileDialogRecorder cancelled;
        ShowFileDialog(FileDialogRequest{});
    }
    // Set before Instance(), so the window loads with this swatch.
    g_AutoBPMColor = 0x00FF8010;
    frmConfigAutoBPM* window = frmConfigAutoBPM::Instance();
    window->ShowMe();

    QWidget* askedParent = nullptr;
    QColor askedInitial;
    QString askedTitle;
    // Stands in for the colour picker. It records what it was asked and returns the row's answer,
    // where an invalid colour means cancelled.
    ScopedOverride<Seams::ColorDialogFn> picker(
        Seams::colorDialogHook(), [&](QWidget* parent, const QColor& initial, const QString& t) {
            askedParent = parent;
            askedInitial = initial;
            askedTitle = t;
            return answer;
        });
    window->cmdChange->click();

    QCOMPARE(askedParent, window);
    // The picker starts from the swatch, 0x00FF8010 read as red 0x10, green 0x80, blue 0xFF.
    QCOMPARE(askedInitial, QColor(0x10, 0x80, 0xFF));
    QCOMPARE(askedTitle, QStringLiteral("Select a new color for Automatic Beat Detection"));
    QCOMPARE(g_AutoBPMColor, expected);
    // ColorFromColorValue reads the same byte order, so the swatch and the stored value agree.
    QCOMPARE(window->SwatchColor(), ColorFromColorValue(expected));
    QCOMPARE(messages.shown.size(), 0);
    QVERIFY(window->isVisible());

    // The next change starts from the swatch as it is now.
    window->cmdChange->click();
    // A second click offers the colour now shown, for example (10, 20, 30) after the first row.
    QCOMPARE(askedInitial, ColorFromColorValue(expected));
}

void TestServiceWindows::colourWindowHidesUntilTheProgramEnds() {
    // Clears the stored place so the checks below can tell when one is written.
    ForgetPosition(QStringLiteral("frmConfigAutoBPM"));
    g_AutoBPMColor = 255;
    QPointer<frmConfigAutoBPM> window = frmConfigAutoBPM::Instance();
    window->ShowMe();
    ScopedOverride<Seams::ColorDialogFn> picker(
        Seams::colorDialogHook(),
        [](QWidget*, const QColor&, const QString&) { return QColor(0, 200, 0); });
    // The hook answers green 200, so the stored value becomes 200<<8 = 51200, checked at the end.
    window->cmdChange->click();

    // OK hides it and stores nothing.
    window->cmdOK->click();
    FlushDeletes();
    // The flush finds no deletion posted: OK only hid the window.
    QVERIFY(!window.isNull());
    QVERIFY(!window->isVisible());
    QVERIFY(!HasSetting(QStringLiteral("frmConfigAutoBPMTop")));

    // The close box stores the position but only hides it; the menu shows the same window.
    window->ShowMe();
    window->close();
    FlushDeletes();
    QVERIFY(!window.isNull());
    QVERIFY(!window->isVisible());
    QVERIFY(HasSetting(QStringLiteral("frmConfigAutoBPMTop")));
    QVERIFY(HasSetting(QStringLiteral("frmConfigAutoBPMLeft")));
    QVERIFY(!HasSetting(QStringLiteral("frmConfigAutoBPMWidth")));
    // Instance() hands back the same object rather than loading a new one.
    QCOMPARE(frmConfigAutoBPM::Instance(), window.data());
    window->ShowMe();
    // The green chosen before the hide is still there, because the window was never rebuilt.
    QCOMPARE(window->SwatchColor(), QColor(0, 200, 0));

    // Escape hides it too.
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!window->isVisible());
    QVERIFY(!window.isNull());

    // Unloading before the end only hides it.
    frmConfigAutoBPM::Unload();
    FlushDeletes();
    QVERIFY(!window.isNull());

    // At the end it really goes, storing its position once more.
    ForgetPosition(QStringLiteral("frmConfigAutoBPM"));
    // With g_ProgramEnding set, Unload deletes the window instead of hiding it.
    g_ProgramEnding = true;
    frmConfigAutoBPM::Unload();
    FlushDeletes();
    QVERIFY(window.isNull());
    QVERIFY(HasSetting(QStringLiteral("frmConfigAutoBPMTop")));
    // The colour picked earlier, 51200, is still stored after the window is gone.
    QCOMPARE(g_AutoBPMColor, 200 << 8);
}

void TestServiceWindows::colourWindowPosition() {
    // A top of -30 twips is placed at y 0. A left of 1500 twips is 100 pixels at 96 dpi.
    g_Registry->SaveFormPositionTop(QStringLiteral("frmConfigAutoBPM"), -30);
    g_Registry->SaveFormPositionLeft(QStringLiteral("frmConfigAutoBPM"), 1500);
    frmConfigAutoBPM* window = frmConfigAutoBPM::Instance();
    QCOMPARE(window->pos(), QPoint(TwipsToPixels(1500, LogicalDpi(window)), 0));
    // Equal minimum and maximum sizes: the colour window cannot be resized.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    // skinId 101 comes from g_SkinIndex as cleanup left it.
    QCOMPARE(window->property("skinId").toInt(), 101);
}

// ---- renders -----------------------------------------------------------------------------

void TestServiceWindows::renderWindows() {
    Seams::localTimeHook() = [] { return QDateTime(QDate(2026, 5, 1), QTime(9, 30)); };
    // Each window is rendered in skins 101 and 109, and the files get the suffixes -101 and -109.
    for (qint16 skin : {qint16(101), qint16(109)}) {
        g_SkinIndex = skin;
        const QString suffix = QStringLiteral("-%1").arg(skin);

        frmAbout* about = frmAbout::Instance();
        testsupport::ShowActive(about);
        about->cmdOK->setFocus();
        // Only a non-empty result from SavePng is checked, not the image itself.
        QVERIFY(!testsupport::SavePng(about->grab().toImage(), "about" + suffix).isEmpty());
        about->close();

        frmDirectory* picker = frmDirectory::Instance();
        picker->ShowMe(m_root.path() + QStringLiteral("/music/rock"), false);
        testsupport::ShowActive(picker);
        picker->dirDirectory->setFocus();
        // The folder model fills the tree on its own thread; the start folder stays in view.
        QTreeView* tree = picker->dirDirectory;
        // Checked before and after a 100 ms pause, so a late model update that moves the current
        // row out of view fails the test before the grab.
        QTRY_VERIFY_WITH_TIMEOUT(
            tree->viewport()->rect().contains(tree->visualRect(tree->currentIndex())), 5000);
        QTest::qWait(100);
        QTRY_VERIFY_WITH_TIMEOUT(
            tree->viewport()->rect().contains(tree->visualRect(tree->currentIndex())), 5000);
        QVERIFY(!testsupport::SavePng(picker->grab().toImage(), "folderpicker" + suffix).isEmpty());
        picker->cmdCancel->click();

        g_AutoBPMColor = 0x3C84E8;  // an orange
        frmConfigAutoBPM* colours = frmConfigAutoBPM::Instance();
        colours->ShowMe();
        testsupport::ShowActive(colours);
        colours->cmdChange->setFocus();
        QVERIFY(
            !testsupport::SavePng(colours->grab().toImage(), "colourdialog" + suffix).isEmpty());
        // Unloads all three windows and resets the globals, so the second skin's pass builds every
        // window afresh.
        cleanup();
    }
}

// QTEST_MAIN builds a QApplication for the run, which the widgets need.
QTEST_MAIN(TestServiceWindows)
#include "tst_servicewindows.moc"
