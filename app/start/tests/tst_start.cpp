// The program's start and end below the windows: the stale single-instance lock, the settings
// load with the upgrade notice, the base folder chain, the command line, and EndProgram with
// what it writes and the scratch files it removes. Main, which strings them together, is tested
// with the program's composition. Runs on the offscreen platform in a home of its own
// (tarnwell_add_qtest); message boxes and the end of the process go through their hooks.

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
#include "modtarnwell.h"
#include "programstart.h"
#include "programvalues.h"
#include "qtestsupport.h"
#include "seams.h"

using namespace services;
using start::EndProgram;

namespace {

using testsupport::ProgramSettingsFile;
using testsupport::StoredProgramSettings;
using testsupport::StoreProgramSetting;

using Harness = testsupport::ProgramEndRecorder;

}  // namespace

class TestStart : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void staleLockOfAGoneProcessIsTakenOver();
    void upgradeNoticeShowsOnceAndRecordsTheVersion_data();
    void upgradeNoticeShowsOnceAndRecordsTheVersion();
    void storedValuesAreReadOnlyWhenUsable_data();
    void storedValuesAreReadOnlyWhenUsable();
    void baseFolderTakesTheFirstFolderThePlatformTells_data();
    void baseFolderTakesTheFirstFolderThePlatformTells();
    void baseFolderFallsBackWhenDocumentsIsMissing();
    void commandLineNamesAListFile_data();
    void commandLineNamesAListFile();
    void endWithoutSaveWritesNothing();
    void endRemovesTheScratchFilesStillListed();
};

void TestStart::init() {
    testsupport::ResetProgramValues();
}

void TestStart::cleanup() {
    testsupport::ReleaseProgramObjects();
}

void TestStart::staleLockOfAGoneProcessIsTakenOver() {
    // A lock file left by a process that no longer runs.
    QFile stale(start::InstanceLock::LockFilePath());
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("2147483646\ntarnwell\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    QVERIFY(start::InstanceLock::Acquire());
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
    if (!stored.isEmpty()) StoreProgramSetting(QStringLiteral("LASTPROGVERSION"), stored);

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
    QCOMPARE(StoredProgramSettings().value("LASTPROGVERSION"), afterwards);
    QCOMPARE(StoredProgramSettings().contains("LASTPROGVERSION"), !afterwards.isEmpty());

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
    if (!skinText.isEmpty()) StoreProgramSetting(QStringLiteral("ProgramSkin"), skinText);
    if (!colorText.isEmpty()) StoreProgramSetting(QStringLiteral("AutoBPMColor"), colorText);
    if (!folderText.isEmpty())
        StoreProgramSetting(QStringLiteral("LastFolderSelected"), folderText);

    Harness h;
    g_Registry = new clsRegistry;
    g_UserBaseFolder = QStringLiteral("/home/someone/Documents");
    start::LoadProgramSettings();
    QCOMPARE(int(g_SkinIndex), skin);
    QCOMPARE(int(g_AutoBPMColor), color);
    QCOMPARE(g_LastFolder,
             folder == "<base>" ? QStringLiteral("/home/someone/Documents/") : folder);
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
    for (const QString& key : StoredProgramSettings().keys())
        QVERIFY2(key.startsWith("frmDirectory") || key.startsWith("frmConfigAutoBPM"),
                 qPrintable(key));
    QFile::remove(ProgramSettingsFile());

    // With save: exactly the three program values, in the settings store.
    g_Registry = new clsRegistry;
    g_ProgramEnding = false;
    g_AutoBPMColor = 0x00FF00;
    g_LastFolder = QStringLiteral("/x/");
    EndProgram(true);
    QCOMPARE(h.exits, 2);
    QCOMPARE(StoredProgramSettings(), (QMap<QString, QString>{{"ProgramSkin", "104"},
                                                              {"AutoBPMColor", "65280"},
                                                              {"LastFolderSelected", "/x/"}}));
}

void TestStart::endRemovesTheScratchFilesStillListed() {
    // The end of the process runs no destructor: the scratch files still listed are gone by the
    // time it comes. One that its owner published or removed is no longer the end's.
    QTemporaryDir dir;
    const QString listed = dir.filePath(".listed.part");
    const QString published = dir.filePath(".published.part");
    const QString alreadyGone = dir.filePath(".gone.part");
    for (const QString& path : {listed, published}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    start::ScratchFiles::Add(listed);
    start::ScratchFiles::Add(published);
    start::ScratchFiles::Add(alreadyGone);
    start::ScratchFiles::Forget(published);

    QStringList leftAtTheEnd;
    ScopedOverride<start::ExitFn> exit(start::exitHook(), [&](int) {
        leftAtTheEnd = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    });
    EndProgram(false);
    QCOMPARE(leftAtTheEnd, QStringList{".published.part"});

    // Each is removed once: a file made under a listed name after the end is not the next one's.
    QFile again(listed);
    QVERIFY(again.open(QIODevice::WriteOnly));
    again.close();
    g_ProgramEnding = false;
    EndProgram(false);
    QVERIFY(QFileInfo::exists(listed));
}

QTEST_MAIN(TestStart)
#include "tst_start.moc"
