// The program's start and end below the windows: the stale single-instance lock, the settings
// load with the upgrade notice, the base folder chain, the command line, EndProgram with what it
// writes and the scratch files it removes, and the session's end (signals, the display's
// connection breaking, the session manager's quit and commit). Main, which strings them
// together, is tested with the program's composition. Runs on the offscreen platform in a home
// of its own (tarnwell_add_qtest); message boxes and the end of the process go through their
// hooks.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <memory>
#include <thread>

#include "clsregistry.h"
#include "frmabout.h"
#include "frmconfigautobpm.h"
#include "frmdirectory.h"
#include "modtarnwell.h"
#include "programstart.h"
#include "programvalues.h"
#include "qtestsupport.h"
#include "seams.h"
#include "sessionend.h"

using namespace services;
using start::EndProgram;

namespace {

using testsupport::ProgramSettingsFile;
using testsupport::StoredProgramSettings;
using testsupport::StoreProgramSetting;

using Harness = testsupport::ProgramEndRecorder;

// What the session's end and commit did, set as the ones the watch runs for the length of a
// test.
struct SessionEndRecorder {
    int ends = 0;
    int commits = 0;
    start::SessionEndCause cause = start::SessionEndCause::Request;
    QThread* thread = nullptr;
    std::function<void()> duringEnd;
    SessionEndRecorder() {
        start::SetSessionEnd(
            [this](start::SessionEndCause c) {
                ++ends;
                cause = c;
                thread = QThread::currentThread();
                if (duringEnd) duringEnd();
            },
            [this] { ++commits; });
    }
    ~SessionEndRecorder() { start::SetSessionEnd({}, {}); }
    SessionEndRecorder(const SessionEndRecorder&) = delete;
    SessionEndRecorder& operator=(const SessionEndRecorder&) = delete;
};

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
    void sessionEndSignalsEndOnceOnTheWindowsThread_data();
    void sessionEndSignalsEndOnceOnTheWindowsThread();
    void signalIgnoredAtStartStaysIgnored();
    void displayConnectionReportEndsTheSession_data();
    void displayConnectionReportEndsTheSession();
    void sessionManagersQuitEndsAndItsCommitDoesNot();
    void sessionEndBeforeTheWindowEndsTheStartWithoutSaving_data();
    void sessionEndBeforeTheWindowEndsTheStartWithoutSaving();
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

void TestStart::sessionEndSignalsEndOnceOnTheWindowsThread_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM (shut-down, logout)") << int(SIGTERM);
    QTest::newRow("SIGHUP (the terminal or session gone)") << int(SIGHUP);
}

void TestStart::sessionEndSignalsEndOnceOnTheWindowsThread() {
    QFETCH(int, signalNumber);
    start::CatchSessionEndSignals();
    start::SessionEndWatch watch;
    SessionEndRecorder record;
    // A second signal while the end runs is taken from the pipe, and ends nothing more.
    record.duringEnd = [&] {
        const int taken = watch.signalsTaken();
        ::raise(signalNumber);
        QTRY_VERIFY(watch.signalsTaken() > taken);
    };

    // Two signals from another thread, before the window's thread turns: one end, on the
    // window's thread.
    std::thread([signalNumber] {
        ::kill(::getpid(), signalNumber);
        ::kill(::getpid(), signalNumber);
    }).join();
    QTRY_COMPARE(record.ends, 1);
    QCOMPARE(record.thread, QThread::currentThread());
    QCOMPARE(int(record.cause), int(start::SessionEndCause::Request));
    QVERIFY(watch.ending());
    QVERIFY(watch.signalsTaken() >= 2);
    QCOMPARE(record.ends, 1);
    QCOMPARE(record.commits, 0);
}

void TestStart::signalIgnoredAtStartStaysIgnored() {
    // Started with SIGHUP ignored (nohup): a hang-up does not end the program; SIGTERM still
    // does. Seen in a child process, whose signals are its own.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::signal(SIGHUP, SIG_IGN);
        start::CatchSessionEndSignals();
        struct sigaction hup {
        }, term{};
        ::sigaction(SIGHUP, nullptr, &hup);
        ::sigaction(SIGTERM, nullptr, &term);
        const bool ok =
            hup.sa_handler == SIG_IGN && term.sa_handler != SIG_DFL && term.sa_handler != SIG_IGN;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void TestStart::displayConnectionReportEndsTheSession_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("otherThread");
    QTest::addColumn<bool>("ends");
    QTest::newRow("the connection's reader finds it broken")
        << "The X11 connection broke (error 1). Did the X11 server die?" << false << true;
    QTest::newRow("Xlib finds it broken")
        << "The X11 connection broke: I/O error (code 1)" << false << true;
    QTest::newRow("another warning")
        << "QXcbConnection: XCB error: 3 (BadWindow)" << false << false;
    QTest::newRow("reported on another thread")
        << "The X11 connection broke (error 1). Did the X11 server die?" << true << false;
}

void TestStart::displayConnectionReportEndsTheSession() {
    QFETCH(QString, message);
    QFETCH(bool, otherThread);
    QFETCH(bool, ends);
    start::SessionEndWatch watch;
    SessionEndRecorder record;
    // The report still reaches the handler that was there before (here the test's own, which
    // fails the test when the message does not come).
    QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
    if (otherThread)
        std::thread([&] { qWarning("%s", qPrintable(message)); }).join();
    else
        qWarning("%s", qPrintable(message));
    QCOMPARE(record.ends, ends ? 1 : 0);
    if (ends) QCOMPARE(int(record.cause), int(start::SessionEndCause::DisplayGone));
}

void TestStart::sessionManagersQuitEndsAndItsCommitDoesNot() {
    start::SessionEndWatch watch;
    SessionEndRecorder record;
    // The commit stores and the program goes on.
    watch.Commit();
    QCOMPARE(record.commits, 1);
    QCOMPARE(record.ends, 0);
    // The manager's quit reaches the application as a Quit event.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    QCOMPARE(record.ends, 1);
    QCOMPARE(int(record.cause), int(start::SessionEndCause::Request));
    // Once ending, neither commits nor ends again.
    watch.Commit();
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    QCOMPARE(record.commits, 1);
    QCOMPARE(record.ends, 1);
}

void TestStart::sessionEndBeforeTheWindowEndsTheStartWithoutSaving_data() {
    QTest::addColumn<int>("cause");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("requested") << int(start::SessionEndCause::Request) << 0;
    QTest::newRow("display gone") << int(start::SessionEndCause::DisplayGone) << 1;
}

void TestStart::sessionEndBeforeTheWindowEndsTheStartWithoutSaving() {
    QFETCH(int, cause);
    QFETCH(int, exitCode);
    start::SetSessionEnd({}, {});
    Harness h;
    g_Registry = new clsRegistry;
    start::SessionEndWatch watch;
    watch.Commit();  // nothing to commit yet
    watch.End(start::SessionEndCause(cause));
    QCOMPARE(h.exits, 1);
    QCOMPARE(h.lastExitCode, exitCode);
    QVERIFY(g_ProgramEnding);
    QVERIFY(!QFileInfo::exists(ProgramSettingsFile()));
}

QTEST_MAIN(TestStart)
#include "tst_start.moc"
