// Start-up and end of the program: Main with the single-instance rule, the settings load with
// the upgrade notice, the base folder chain, the command line, and EndProgram with what it
// writes. Runs on the offscreen platform in a home of its own (tarnwell_add_qtest); message
// boxes and the end of the process go through their hooks.

#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "clsregistry.h"
#include "frmabout.h"
#include "frmconfigautobpm.h"
#include "frmdirectory.h"
#include "frmtempoprobe.h"
#include "modtarnwell.h"
#include "programmain.h"
#include "programvalues.h"
#include "qtestsupport.h"
#include "seams.h"

using namespace services;
using start::EndProgram;

namespace {

QString SettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Kestrova/Tarnwell.conf");
}

// The values stored in the program's settings file, by name.
QMap<QString, QString> StoredValues() {
    QSettings file(SettingsFile(), QSettings::IniFormat);
    QMap<QString, QString> values;
    for (const QString& key : file.allKeys()) values.insert(key, file.value(key).toString());
    return values;
}

void Store(const QString& name, const QString& value) {
    clsRegistry().SaveUserSetting(name, value);
}

// Records message boxes and the program's end for the length of a test.
struct Harness {
    testsupport::MessageRecorder messages;
    int exits = 0;
    ScopedOverride<start::ExitFn> exitGuard{start::exitHook(), [this](int) { ++exits; }};
};

}  // namespace

class TestStart : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void secondInstanceIsRefusedWithoutTouchingSettings();
    void staleLockOfAGoneProcessIsTakenOver();
    void firstStartUsesDefaultsAndWritesOnlyTheProgramValuesAtTheEnd();
    void upgradeNoticeShowsOnceAndRecordsTheVersion_data();
    void upgradeNoticeShowsOnceAndRecordsTheVersion();
    void storedValuesAreReadOnlyWhenUsable_data();
    void storedValuesAreReadOnlyWhenUsable();
    void storedSkinOutsideTheMenuStaysForTheWholeRun();
    void baseFolderTakesTheFirstFolderThePlatformTells_data();
    void baseFolderTakesTheFirstFolderThePlatformTells();
    void baseFolderFallsBackWhenDocumentsIsMissing();
    void commandLineNamesAListFile_data();
    void commandLineNamesAListFile();
    void startUpErrorShowsTheMessageAndEnds();
    void endWithoutSaveWritesNothing();

private:
    std::unique_ptr<mainwindow::frmTempoProbe> m_window;
};

void TestStart::init() {
    QFile::remove(SettingsFile());
    g_ProgramEnding = false;
    g_SkinIndex = 101;
    g_AutoBPMColor = 255;
    g_LastFolder.clear();
    g_UserBaseFolder.clear();
}

void TestStart::cleanup() {
    m_window.reset();
    delete g_Registry;
    g_Registry = nullptr;
    start::InstanceLock::Release();
}

void TestStart::secondInstanceIsRefusedWithoutTouchingSettings() {
    // Another process's lock: a lock file naming a running process (ours, as another holder).
    QLockFile other(start::InstanceLock::LockFilePath());
    QVERIFY(other.tryLock(0));
    Store(QStringLiteral("ProgramSkin"), QStringLiteral("105"));
    const QByteArray before = testsupport::ReadFile(SettingsFile());

    Harness h;
    g_SkinIndex = 77;
    m_window.reset(start::Main({}));

    QVERIFY(!m_window);
    QCOMPARE(h.exits, 1);
    QCOMPARE(h.messages.shown.size(), 1);
    QCOMPARE(h.messages.shown[0].title, QStringLiteral("Application Already Running"));
    QCOMPARE(h.messages.shown[0].icon, QMessageBox::Warning);
    QCOMPARE(h.messages.shown[0].text,
             QStringLiteral("Only one instance of Tarnwell can be run at a time.  \n\nIf you "
                            "don't see a window for the application, try pressing "
                            "Ctrl+Alt+Delete and ending the process in the 'Applications' "
                            "tab.   "));
    QCOMPARE(g_SkinIndex, qint16(77));  // nothing read
    QVERIFY(!g_Registry);
    QCOMPARE(testsupport::ReadFile(SettingsFile()), before);  // nothing written
    QVERIFY(other.isLocked());                                // the running one unaffected
}

void TestStart::staleLockOfAGoneProcessIsTakenOver() {
    // A lock file left by a process that no longer runs.
    QFile stale(start::InstanceLock::LockFilePath());
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("2147483646\ntarnwell\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    QVERIFY(start::InstanceLock::Acquire());
}

void TestStart::firstStartUsesDefaultsAndWritesOnlyTheProgramValuesAtTheEnd() {
    Harness h;
    m_window.reset(start::Main({}));
    QVERIFY(m_window);
    QVERIFY(m_window->isVisible());
    QVERIFY(h.messages.shown.isEmpty());  // no upgrade notice, no library question
    QCOMPARE(g_SkinIndex, qint16(101));
    QCOMPARE(g_AutoBPMColor, 255);
    QVERIFY(!g_UserBaseFolder.isEmpty());
    QCOMPARE(g_LastFolder, start::WithTrailingSeparator(g_UserBaseFolder));
    QVERIFY(!QFileInfo::exists(SettingsFile()));  // nothing written by the start

    // The settings store refuses a second instance meanwhile.
    QVERIFY(!QLockFile(start::InstanceLock::LockFilePath()).tryLock(0));

    g_LastFolder = QStringLiteral("/music/");
    m_window->close();
    QCOMPARE(h.exits, 1);
    QVERIFY(g_ProgramEnding);
    QVERIFY(!g_Registry);

    const QMap<QString, QString> stored = StoredValues();
    QCOMPARE(stored.value("ProgramSkin"), QStringLiteral("101"));
    QCOMPARE(stored.value("AutoBPMColor"), QStringLiteral("255"));
    QCOMPARE(stored.value("LastFolderSelected"), QStringLiteral("/music/"));
    QStringList others;
    for (const QString& key : stored.keys()) {
        if (key == "ProgramSkin" || key == "AutoBPMColor" || key == "LastFolderSelected") continue;
        if (key.startsWith("frmTempoProbe")) continue;  // the window's own geometry
        others << key;
    }
    QCOMPARE(others, QStringList());
    for (const char* g : {"Top", "Left", "Width", "Height"})
        QVERIFY2(stored.contains(QStringLiteral("frmTempoProbe") + g), g);
    QVERIFY(!stored.contains("LASTPROGVERSION"));

    // The lock is given back at the end: a new start is possible.
    QVERIFY(QLockFile(start::InstanceLock::LockFilePath()).tryLock(0));
}

void TestStart::upgradeNoticeShowsOnceAndRecordsTheVersion_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("notice");
    QTest::addColumn<QString>("afterwards");
    QTest::newRow("older 2.1.10") << "2.1.10" << true << "2.2.61";
    QTest::newRow("older revision 2.2.9") << "2.2.9" << true << "2.2.61";
    QTest::newRow("same") << "2.2.61" << false << "2.2.61";
    QTest::newRow("later") << "3.0.0" << false << "3.0.0";
    QTest::newRow("blanks around same") << "  2.2.61 " << false << "  2.2.61 ";
    QTest::newRow("not a version") << "abc" << false << "abc";
    QTest::newRow("missing") << "" << false << "";
}

void TestStart::upgradeNoticeShowsOnceAndRecordsTheVersion() {
    QFETCH(QString, stored);
    QFETCH(bool, notice);
    QFETCH(QString, afterwards);
    if (!stored.isEmpty()) Store(QStringLiteral("LASTPROGVERSION"), stored);

    Harness h;
    g_Registry = new clsRegistry;
    start::LoadProgramSettings();
    QCOMPARE(h.messages.shown.size(), notice ? 1 : 0);
    if (notice) {
        QCOMPARE(h.messages.shown[0].title, QStringLiteral("Tarnwell Program Upgraded"));
        QCOMPARE(h.messages.shown[0].icon, QMessageBox::Information);
        QCOMPARE(h.messages.shown[0].text,
                 QStringLiteral("Congratulations - Your Tarnwell program has successfully been "
                                "upgraded!   \n\nThe previous version was  ") +
                     stored + QStringLiteral("\nThe current version is  2.2.61"));
    }
    QCOMPARE(StoredValues().value("LASTPROGVERSION"), afterwards);
    QCOMPARE(StoredValues().contains("LASTPROGVERSION"), !afterwards.isEmpty());

    // The next start shows nothing.
    h.messages.shown.clear();
    start::LoadProgramSettings();
    QCOMPARE(h.messages.shown.size(), 0);
}

void TestStart::storedValuesAreReadOnlyWhenUsable_data() {
    QTest::addColumn<QString>("skinText");
    QTest::addColumn<QString>("colorText");
    QTest::addColumn<QString>("folderText");
    QTest::addColumn<int>("skin");
    QTest::addColumn<int>("color");
    QTest::addColumn<QString>("folder");  // "<base>" = the base folder with a separator
    QTest::newRow("usable") << "107"
                            << "65280"
                            << "/srv/music" << 107 << 65280 << "/srv/music";
    QTest::newRow("skin abc") << "abc"
                              << ""
                              << "" << 101 << 255 << "<base>";
    QTest::newRow("skin 5 no range check") << "5"
                                           << "0"
                                           << "" << 5 << 0 << "<base>";
    QTest::newRow("skin halves to even") << "102.5"
                                         << ""
                                         << "" << 102 << 255 << "<base>";
    QTest::newRow("skin too wide for 16 bits") << "40000"
                                               << ""
                                               << "" << 101 << 255 << "<base>";
    QTest::newRow("colour not numeric") << ""
                                        << "red"
                                        << "" << 101 << 255 << "<base>";
    QTest::newRow("colour too wide for 32 bits") << ""
                                                 << "4294967296"
                                                 << "" << 101 << 255 << "<base>";
    QTest::newRow("colour negative") << ""
                                     << "-1"
                                     << "" << 101 << -1 << "<base>";
    QTest::newRow("folder blank only") << ""
                                       << ""
                                       << "   " << 101 << 255 << "<base>";
}

void TestStart::storedValuesAreReadOnlyWhenUsable() {
    QFETCH(QString, skinText);
    QFETCH(QString, colorText);
    QFETCH(QString, folderText);
    QFETCH(int, skin);
    QFETCH(int, color);
    QFETCH(QString, folder);
    if (!skinText.isEmpty()) Store(QStringLiteral("ProgramSkin"), skinText);
    if (!colorText.isEmpty()) Store(QStringLiteral("AutoBPMColor"), colorText);
    if (!folderText.isEmpty()) Store(QStringLiteral("LastFolderSelected"), folderText);

    Harness h;
    g_Registry = new clsRegistry;
    g_UserBaseFolder = QStringLiteral("/home/someone/Documents");
    start::LoadProgramSettings();
    QCOMPARE(int(g_SkinIndex), skin);
    QCOMPARE(int(g_AutoBPMColor), color);
    QCOMPARE(g_LastFolder,
             folder == "<base>" ? QStringLiteral("/home/someone/Documents/") : folder);
}

void TestStart::storedSkinOutsideTheMenuStaysForTheWholeRun() {
    Store(QStringLiteral("ProgramSkin"), QStringLiteral("5"));
    Harness h;
    m_window.reset(start::Main({}));
    QVERIFY(m_window);
    QCOMPARE(g_SkinIndex, qint16(5));
    for (QAction* a : std::as_const(m_window->mnuSkin_SelectedSkin)) QVERIFY(!a->isChecked());
    m_window->close();
    QCOMPARE(h.exits, 1);
    QCOMPARE(StoredValues().value("ProgramSkin"), QStringLiteral("5"));
}

void TestStart::baseFolderTakesTheFirstFolderThePlatformTells_data() {
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QString>("expected");
    QTest::newRow("documents") << QStringList{"/d", "/l", "/t/", "/p"} << "/d";
    QTest::newRow("local data") << QStringList{"", "/l", "/t/", "/p"} << "/l";
    QTest::newRow("temporary") << QStringList{"", "", "/t/", "/p"} << "/t/";
    QTest::newRow("program") << QStringList{"", "", "", "/p"} << "/p";
    QTest::newRow("root") << QStringList{"", "", "", ""} << "/";
}

void TestStart::baseFolderTakesTheFirstFolderThePlatformTells() {
    QFETCH(QStringList, candidates);
    QFETCH(QString, expected);
    QCOMPARE(start::FirstNonEmptyFolder(candidates), expected);
    // The last folder default never doubles the separator.
    QCOMPARE(start::WithTrailingSeparator(expected),
             expected.endsWith('/') ? expected : expected + '/');
}

void TestStart::baseFolderFallsBackWhenDocumentsIsMissing() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(QDir(documents).exists());
    QCOMPARE(start::ChooseUserBaseFolder(), QDir::cleanPath(documents));

    QVERIFY(QDir().rename(documents, documents + ".away"));
    const QString base = start::ChooseUserBaseFolder();
    QVERIFY(QDir().rename(documents + ".away", documents));
    QCOMPARE(base, QDir::cleanPath(
                       QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
}

void TestStart::commandLineNamesAListFile_data() {
    QTest::addColumn<QStringList>("arguments");  // "<dir>" stands for the test folder
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("opened");
    QTest::newRow("none") << QStringList{} << "" << false;
    QTest::newRow("quoted lower-case .tal")
        << QStringList{"\"<dir>/my list.tal\""} << "<dir>/my list.tal" << true;
    QTest::newRow("path split by the shell")
        << QStringList{"<dir>/my", "list.tal"} << "<dir>/my list.tal" << true;
    QTest::newRow(".TAL inside a folder name")
        << QStringList{"<dir>/x.talk/list.txt"} << "<dir>/x.talk/list.txt" << true;
    QTest::newRow("missing list file")
        << QStringList{"<dir>/gone.tal"} << "<dir>/gone.tal" << false;
    QTest::newRow("two paths make one that does not exist")
        << QStringList{"<dir>/a.tal", "<dir>/b.tal"} << "<dir>/a.tal <dir>/b.tal" << false;
    QTest::newRow("not a list file") << QStringList{"<dir>/a.txt"} << "<dir>/a.txt" << false;
    QTest::newRow("a folder") << QStringList{"<dir>/x.talk"} << "<dir>/x.talk" << false;
}

void TestStart::commandLineNamesAListFile() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, path);
    QFETCH(bool, opened);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("x.talk"));
    for (const char* f : {"my list.tal", "a.tal", "b.tal", "a.txt", "x.talk/list.txt"}) {
        QFile file(dir.filePath(f));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    for (QString& a : arguments) a.replace("<dir>", dir.path());
    path.replace("<dir>", dir.path());
    QCOMPARE(start::CommandLinePath(arguments), path);
    QCOMPARE(start::IsCommandLineListFile(start::CommandLinePath(arguments)), opened);
}

void TestStart::startUpErrorShowsTheMessageAndEnds() {
    Harness h;
    m_window.reset(start::Main({}, [](mainwindow::frmTempoProbe&) {
        throw std::runtime_error("the window's part is missing");
    }));
    QVERIFY(!m_window);
    QCOMPARE(h.exits, 1);
    QCOMPARE(h.messages.shown.size(), 1);
    QCOMPARE(h.messages.shown[0].title, QStringLiteral("Error Starting Program"));
    QCOMPARE(h.messages.shown[0].icon, QMessageBox::Critical);
    QCOMPARE(h.messages.shown[0].text,
             QStringLiteral("An error occurred while starting Tarnwell: \nDescription: the "
                            "window's part is missing"));
    QVERIFY(!QFileInfo::exists(SettingsFile()));
}

void TestStart::endWithoutSaveWritesNothing() {
    Harness h;
    g_Registry = new clsRegistry;
    g_SkinIndex = 104;
    // The end unloads the small windows, shown or not; the colour window really closes then.
    services::frmAbout::Instance();
    services::frmDirectory::Instance();
    services::frmConfigAutoBPM::Instance()->ShowMe();
    EndProgram(false);
    QCOMPARE(h.exits, 1);
    QTRY_VERIFY(!services::frmAbout::Loaded());
    QTRY_VERIFY(!services::frmConfigAutoBPM::Loaded());
    QTRY_VERIFY(!services::frmDirectory::Loaded());
    QVERIFY(g_ProgramEnding);
    QVERIFY(!g_Registry);
    // No program value; only the windows' own positions, stored as they unload.
    for (const QString& key : StoredValues().keys())
        QVERIFY2(key.startsWith("frmDirectory") || key.startsWith("frmConfigAutoBPM"),
                 qPrintable(key));
    QFile::remove(SettingsFile());

    // With save: exactly the three program values, in the settings store.
    g_Registry = new clsRegistry;
    g_ProgramEnding = false;
    g_AutoBPMColor = 0x00FF00;
    g_LastFolder = QStringLiteral("/x/");
    EndProgram(true);
    QCOMPARE(h.exits, 2);
    QCOMPARE(StoredValues(), (QMap<QString, QString>{{"ProgramSkin", "104"},
                                                     {"AutoBPMColor", "65280"},
                                                     {"LastFolderSelected", "/x/"}}));
}

QTEST_MAIN(TestStart)
#include "tst_start.moc"
