// Main, the program's start-up sequence, and the end that follows it, on the real main window:
// the single-instance rule, the first start with its defaults, a stored skin outside the menu,
// a start-up error, and the session's end once the window has loaded. Runs on the offscreen
// platform in a home of its own (tarnwell_add_qtest); message boxes and the end of the process go
// through their hooks.

#include <QLockFile>
#include <QtTest>
#include <memory>

#include "clsregistry.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "modtarnwell.h"
#include "programmain.h"
#include "programstart.h"
#include "programvalues.h"
#include "qtestsupport.h"
#include "seams.h"
#include "sessionend.h"

using namespace services;
using testsupport::ProgramSettingsFile;
using testsupport::StoredProgramSettings;
using testsupport::StoreProgramSetting;

namespace {

using Harness = testsupport::ProgramEndRecorder;

}  // namespace

class TestProgram : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void secondInstanceIsRefusedWithoutTouchingSettings();
    void firstStartUsesDefaultsAndWritesOnlyTheProgramValuesAtTheEnd();
    void storedSkinOutsideTheMenuStaysForTheWholeRun();
    void startUpErrorShowsTheMessageAndEnds();
    void sessionEndAfterTheLoadIsTheWindowsWithoutAQuestion();

private:
    std::unique_ptr<mainwindow::frmTempoProbe> m_window;
};

void TestProgram::init() {
    testsupport::ResetProgramValues();
}

void TestProgram::cleanup() {
    // The session's end named the window, which goes now.
    start::SetSessionEnd({}, {});
    m_window.reset();
    testsupport::ReleaseProgramObjects();
}

void TestProgram::secondInstanceIsRefusedWithoutTouchingSettings() {
    // Another process's lock: a lock file naming a running process (ours, as another holder).
    QLockFile other(start::InstanceLock::LockFilePath());
    QVERIFY(other.tryLock(0));
    StoreProgramSetting(QStringLiteral("ProgramSkin"), QStringLiteral("105"));
    const QByteArray before = testsupport::ReadFile(ProgramSettingsFile());

    Harness h;
    g_SkinIndex = 77;
    m_window.reset(program::Main({}));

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
    QCOMPARE(testsupport::ReadFile(ProgramSettingsFile()), before);  // nothing written
    QVERIFY(other.isLocked());                                       // the running one unaffected
}

void TestProgram::firstStartUsesDefaultsAndWritesOnlyTheProgramValuesAtTheEnd() {
    Harness h;
    m_window.reset(program::Main({}));
    QVERIFY(m_window);
    QVERIFY(m_window->isVisible());
    QVERIFY(h.messages.shown.isEmpty());  // no upgrade notice, no library question
    QCOMPARE(g_SkinIndex, qint16(101));
    QCOMPARE(g_AutoBPMColor, 255);
    QVERIFY(!g_UserBaseFolder.isEmpty());
    QCOMPARE(g_LastFolder, start::WithTrailingSeparator(g_UserBaseFolder));
    QVERIFY(!QFileInfo::exists(ProgramSettingsFile()));  // nothing written by the start

    // The settings store refuses a second instance meanwhile.
    QVERIFY(!QLockFile(start::InstanceLock::LockFilePath()).tryLock(0));

    g_LastFolder = QStringLiteral("/music/");
    m_window->close();
    QCOMPARE(h.exits, 1);
    QVERIFY(g_ProgramEnding);
    QVERIFY(!g_Registry);

    const QMap<QString, QString> stored = StoredProgramSettings();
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

void TestProgram::storedSkinOutsideTheMenuStaysForTheWholeRun() {
    StoreProgramSetting(QStringLiteral("ProgramSkin"), QStringLiteral("5"));
    Harness h;
    m_window.reset(program::Main({}));
    QVERIFY(m_window);
    QCOMPARE(g_SkinIndex, qint16(5));
    for (QAction* a : std::as_const(m_window->controls().mnuSkin_SelectedSkin))
        QVERIFY(!a->isChecked());
    m_window->close();
    QCOMPARE(h.exits, 1);
    QCOMPARE(StoredProgramSettings().value("ProgramSkin"), QStringLiteral("5"));
}

void TestProgram::startUpErrorShowsTheMessageAndEnds() {
    Harness h;
    m_window.reset(program::Main({}, [](mainwindow::frmTempoProbe&) {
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
    QVERIFY(!QFileInfo::exists(ProgramSettingsFile()));
}

void TestProgram::sessionEndAfterTheLoadIsTheWindowsWithoutAQuestion() {
    Harness h;
    start::SessionEndWatch watch;
    m_window.reset(program::Main({}));
    QVERIFY(m_window);
    // During a run, where File > Exit would ask.
    m_window->setAnalysisInProgress(true);
    g_LastFolder = QStringLiteral("/music/");
    watch.End(start::SessionEndCause::Request);
    QVERIFY(h.messages.shown.isEmpty());
    QCOMPARE(h.exits, 1);
    QCOMPARE(h.lastExitCode, 0);
    const QMap<QString, QString> stored = StoredProgramSettings();
    QCOMPARE(stored.value("ProgramSkin"), QStringLiteral("101"));
    QCOMPARE(stored.value("AutoBPMColor"), QStringLiteral("255"));
    QCOMPARE(stored.value("LastFolderSelected"), QStringLiteral("/music/"));
    for (const char* g : {"Top", "Left", "Width", "Height"})
        QVERIFY2(stored.contains(QStringLiteral("frmTempoProbe") + g), g);
    QVERIFY(QLockFile(start::InstanceLock::LockFilePath()).tryLock(0));
}

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
