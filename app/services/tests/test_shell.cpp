#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

// GLib names members "signals", which Qt's keyword macro would rewrite.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#pragma pop_macro("signals")

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>

#include "desktopapplications.h"
#include "desktopapps.h"
#include "launcher.h"
#include "launchrecords.h"
#include "sandbox.h"
#include "seamrecorders.h"
#include "shell.h"
#include "topmost.h"

using namespace services;
using namespace testsupport;

TEST(ShellExecuteChecked, ErrorMessages) {
    struct Case {
        int result;
        const char* text;
    } const cases[] = {
        {0, "Out of System Resources: "},
        {2, "File Not Found: /m/help.htm"},
        {3, "Path Not Found: /srv/music"},  // names the working directory, not the file
        {5, "Access to File Denied: /m/help.htm"},
        {8, "Out of Memory Error: /m/help.htm"},
        {11, "Bad Executable File: /m/help.htm"},
        {31, "No Application Associated with Given File Extension: /m/help.htm"},
        {26, "Shell Execute - Unknown Error: 26"},
    };
    for (const Case& c : cases) {
        ShellRecorder shell;
        shell.result = c.result;
        MessageRecorder rec;
        EXPECT_EQ(
            ShellExecuteChecked(nullptr, QStringLiteral("open"), QStringLiteral("/m/help.htm"),
                                QStringLiteral("-x"), QStringLiteral("/srv/music"), 1, true),
            c.result);
        ASSERT_EQ(rec.shown.size(), 1) << c.result;
        EXPECT_EQ(rec.shown[0].icon, QMessageBox::Warning);
        EXPECT_EQ(rec.shown[0].title, QStringLiteral("File Execution Error"));
        EXPECT_EQ(rec.shown[0].text, QString::fromUtf8(c.text));
        ASSERT_EQ(shell.seen.size(), 1);
        EXPECT_EQ(shell.seen[0].verb, QStringLiteral("open"));
        EXPECT_EQ(shell.seen[0].parameters, QStringLiteral("-x"));
        EXPECT_EQ(shell.seen[0].directory, QStringLiteral("/srv/music"));
    }
}

TEST(ShellExecuteChecked, SilentOnSuccessOrWhenNotAsked) {
    for (const auto& [result, showErrors] :
         {std::pair{42, true}, std::pair{32, true}, std::pair{31, false}}) {
        ShellRecorder shell;
        shell.result = result;
        MessageRecorder rec;
        EXPECT_EQ(ShellExecuteChecked(nullptr, QStringLiteral("open"), QStringLiteral("f"),
                                      QString(), QString(), 1, showErrors),
                  result);
        EXPECT_TRUE(rec.shown.isEmpty());
    }
}

TEST(ShellOpenFile, TrueFromThirtyTwoUp) {
    for (const auto& [result, want] :
         {std::pair{31, false}, std::pair{32, true}, std::pair{42, true}, std::pair{0, false}}) {
        ShellRecorder shell;
        shell.result = result;
        MessageRecorder rec;
        EXPECT_EQ(ShellOpenFile(nullptr, QStringLiteral("/p/FlashHelp/Tarnwell.htm"), QString(),
                                QString(), 1, false),
                  want);
        EXPECT_EQ(shell.seen[0].verb, QStringLiteral("open"));
    }
    ShellRecorder shell;
    shell.fail = true;
    EXPECT_FALSE(ShellOpenFile(nullptr, QStringLiteral("x"), QString(), QString(), 1, true));
}

TEST(OpenWebAddress, AddsHttpOnlyWhenNoMarkerIsPresent) {
    struct Case {
        const char* in;
        const char* out;
    } const cases[] = {
        {"www.kestrova.example", "www.kestrova.example"},
        {"kestrova.example/Tarnwell", "http://kestrova.example/Tarnwell"},
        {"HTTPS://kestrova.example/get",
         "HTTPS://kestrova.example/get"},  // not "http://HTTPS://..."
        {"Http://kestrova.example", "Http://kestrova.example"},
        {"see http://x", "see http://x"},
        {"FTP://files.example", "FTP://files.example"},
        {"mailto:someone@kestrova.example", "mailto:someone@kestrova.example"},
        {"a.WwW.b", "a.WwW.b"},
        {"", "http://"},
    };
    for (const Case& c : cases) {
        ShellRecorder shell;
        shell.result = ShellResult::NoAssociation;  // never reported
        MessageRecorder rec;
        QString address = QString::fromUtf8(c.in);
        EXPECT_EQ(OpenWebAddress(nullptr, address, 1), ShellResult::NoAssociation);
        EXPECT_EQ(address, QString::fromUtf8(c.out)) << c.in;
        ASSERT_EQ(shell.seen.size(), 1);
        EXPECT_EQ(shell.seen[0].file, QString::fromUtf8(c.out));
        EXPECT_EQ(shell.seen[0].parameters, QString());
        EXPECT_EQ(shell.seen[0].directory, QString());
        EXPECT_TRUE(rec.shown.isEmpty());
    }
}

TEST(OpenWebAddress, FailureToAskTheShellShowsTheBrowserMessage) {
    ShellRecorder shell;
    shell.fail = true;
    MessageRecorder rec;
    QString address = QStringLiteral("http://kestrova.example");
    EXPECT_EQ(OpenWebAddress(nullptr, address, 1), -1);
    ASSERT_EQ(rec.shown.size(), 1);
    EXPECT_EQ(rec.shown[0].title, QStringLiteral("Error Starting Web Browser"));
    EXPECT_EQ(rec.shown[0].text,
              QStringLiteral("An error occurred while opening your default web browser   "));
}

TEST(DefaultShell, ReportsWhatCannotBeOpened) {
    // The cases that start nothing; the ones that start a program follow below.
    const QString missing = TestRoot() + QStringLiteral("/no-such-file.htm");
    const QString sheet = QStringLiteral("org.tarnwell.TestSheet.desktop");
    struct Case {
        ShellRequest request;
        int want;
    } const cases[] = {
        {{nullptr, QStringLiteral("open"), missing, QString(), QString(), 1, QString()},
         ShellResult::FileNotFound},
        {{nullptr, QStringLiteral("open"), QStringLiteral("a.htm"), QString(),
          TestRoot() + QStringLiteral("/nodir"), 1, QString()},
         ShellResult::PathNotFound},
        {{nullptr, QStringLiteral("open"), QStringLiteral("no-such-file.htm"), QString(),
          TestRoot(), 1, QString()},
         ShellResult::FileNotFound},
        {{nullptr, QStringLiteral("print"), missing, QString(), QString(), 1, QString()},
         ShellResult::NoAssociation},
        {{nullptr, QStringLiteral("open"), QString(), QString(), QString(), 1, QString()},
         ShellResult::FileNotFound},
        // With the application chosen, the file is checked all the same.
        {{nullptr, QStringLiteral("open"), missing, QString(), QString(), 1, sheet},
         ShellResult::FileNotFound},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Seams::DefaultShell(c.request), c.want) << c.request.file.toStdString();
}

// --- Starting programs ---------------------------------------------------------------------------

namespace {

// Descriptors of ours that a started program must not get: a file and both ends of a pipe,
// none of them closed on exec, one far above the others.
class OpenDescriptors {
public:
    OpenDescriptors() {
        m_fds[0] = ::open(QFile::encodeName(TestRoot() + QStringLiteral("/held")).constData(),
                          O_WRONLY | O_CREAT, 0600);
        if (::pipe(m_fds + 1) != 0) m_fds[1] = m_fds[2] = -1;
        m_fds[3] = ::dup2(m_fds[0], 900);
    }
    ~OpenDescriptors() {
        for (int fd : m_fds)
            if (fd >= 0) ::close(fd);
    }
    bool ok() const {
        return std::all_of(std::begin(m_fds), std::end(m_fds), [](int fd) { return fd >= 3; });
    }

private:
    int m_fds[4] = {-1, -1, -1, -1};
};

// Writes a desktop entry into the user's applications folder, as a user puts one in place;
// returns its path, "" when it could not be written.
QString InstallDesktopEntry(const QString& id, const QByteArray& lines) {
    return WriteDesktopEntry(TestRoot() + QStringLiteral("/data/applications"),
                             {.id = id, .lines = lines, .listed = false, .name = "Test Sheet"});
}

// Whether GIO takes the desktop entry `id` as an application (it refuses one whose program,
// as the Exec line writes it, is not installed).
bool GioTakes(const QString& id) {
    GDesktopAppInfo* app = g_desktop_app_info_new(id.toUtf8().constData());
    if (app) g_object_unref(app);
    return app != nullptr;
}

QList<LaunchRecord> WaitForRuns(const LaunchRecords& launched, int runs) {
    // A run is written down a moment after the program has started.
    (void)QTest::qWaitFor([&] { return launched.read().size() >= runs; }, 30'000);
    return launched.read();
}

}  // namespace

TEST(LaunchDetached, TheProgramGetsOnlyTheStandardDescriptors) {
    LaunchRecords launched;
    OpenDescriptors ours;
    ASSERT_TRUE(ours.ok());
    const QString folder = TestRoot() + QStringLiteral("/home");
    ASSERT_EQ(LaunchDetached(kOpenerStandIn, {QStringLiteral("two words"), QString()}, folder), 0);
    const QList<LaunchRecord> runs = WaitForRuns(launched, 1);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].descriptors, (QList<int>{0, 1, 2}))
        << runs[0].targets.join("; ").toStdString();
    EXPECT_EQ(runs[0].arguments, (QStringList{QStringLiteral("two words"), QString()}));
    EXPECT_EQ(runs[0].folder, QFileInfo(folder).canonicalFilePath());
    // Detached: in a session of its own, and reaped once it has ended (no zombie is left).
    EXPECT_EQ(runs[0].session, runs[0].process);
    EXPECT_NE(runs[0].session, qint64(::getsid(0)));
    const QString process = QStringLiteral("/proc/%1").arg(runs[0].process);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(process); }, 30'000));
}

TEST(LaunchDetached, SaysWhyTheProgramCannotStart) {
    LaunchRecords launched;
    const QString notExecutable = TestRoot() + QStringLiteral("/plain.txt");
    const QString notAProgram = TestRoot() + QStringLiteral("/not-a-program");
    for (const QString& path : {notExecutable, notAProgram}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("neither a program nor a script\n");
    }
    ASSERT_TRUE(QFile::setPermissions(notAProgram, QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ExeOwner | QFile::ExeGroup |
                                                       QFile::ExeOther));
    struct Case {
        QString program;
        QString folder;
        int error;
    } const cases[] = {
        {TestRoot() + QStringLiteral("/no-such-program"), QString(), ENOENT},
        {QStringLiteral("no-such-program-in-path"), QString(), ENOENT},
        {kOpenerStandIn, TestRoot() + QStringLiteral("/no-such-folder"), ENOENT},
        {notExecutable, QString(), EACCES},
        {notAProgram, QString(), ENOEXEC},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LaunchDetached(c.program, {}, c.folder), c.error) << c.program.toStdString();
    // Nothing started, not even for a moment.
    EXPECT_TRUE(launched.allRecorded());
    EXPECT_TRUE(launched.read().isEmpty());
}

TEST(DefaultShell, ResultOfAStartThatFailed) {
    const QString missingFolder = TestRoot() + QStringLiteral("/no-such-folder");
    struct Case {
        int error;
        QString folder;
        int result;
    } const cases[] = {
        {0, QString(), ShellResult::Success},
        {ENOENT, QString(), ShellResult::FileNotFound},
        {ENOENT, TestRoot(), ShellResult::FileNotFound},  // the folder is there: the program is not
        {ENOENT, missingFolder, ShellResult::PathNotFound},
        {ENOTDIR, missingFolder, ShellResult::PathNotFound},
        {EACCES, QString(), ShellResult::AccessDenied},
        {EPERM, QString(), ShellResult::AccessDenied},
        {ENOMEM, QString(), ShellResult::OutOfMemory},
        {EAGAIN, QString(), ShellResult::OutOfMemory},
        {ENOEXEC, QString(), ShellResult::BadFormat},
        {EIO, QString(), ShellResult::OutOfResources},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Seams::ShellResultOfStart(c.error, c.folder), c.result) << c.error;
}

TEST(DefaultShell, OpensWithTheDesktopsOpener) {
    // Files and addresses go to xdg-open, which gets nothing of ours but the standard
    // descriptors either.
    LaunchRecords launched;
    StandInPrograms programs({QStringLiteral("xdg-open")});
    OpenDescriptors ours;
    ASSERT_TRUE(ours.ok());
    const QString file = TestRoot() + QStringLiteral("/home/Tarnwell Help.htm");
    QFile(file).open(QIODevice::WriteOnly);
    const ShellRequest requests[] = {
        {nullptr, QStringLiteral("open"), file, QString(), QString(), 1, QString()},
        {nullptr, QStringLiteral("open"), QStringLiteral("Tarnwell Help.htm"), QString(),
         TestRoot() + QStringLiteral("/home"), 1, QString()},
        {nullptr, QStringLiteral("open"), QStringLiteral("https://www.kestrova.example/a b"),
         QString(), QString(), 1, QString()},
        {nullptr, QStringLiteral("open"), QStringLiteral("www.kestrova.example"), QString(),
         QString(), 1, QString()},
    };
    const QStringList opened = {file, file, QStringLiteral("https://www.kestrova.example/a%20b"),
                                QStringLiteral("http://www.kestrova.example")};
    for (int i = 0; i < int(std::size(requests)); ++i) {
        ASSERT_EQ(Seams::DefaultShell(requests[i]), ShellResult::Success) << i;
        const QList<LaunchRecord> runs = WaitForRuns(launched, i + 1);
        ASSERT_EQ(runs.size(), i + 1);
        EXPECT_EQ(runs[i].program, programs.path(QStringLiteral("xdg-open")));
        EXPECT_EQ(runs[i].arguments, QStringList{opened[i]}) << i;
        EXPECT_EQ(runs[i].descriptors, (QList<int>{0, 1, 2}))
            << runs[i].targets.join("; ").toStdString();
    }
}

TEST(DefaultShell, OpensWithTheChosenApplication) {
    LaunchRecords launched;
    OpenDescriptors ours;
    ASSERT_TRUE(ours.ok());
    // The desktop's opener is not asked. A program named "sheet%%" is installed; the Exec line
    // "sheet%% %f" names the program "sheet%" (a doubled percent stands for one), which is not.
    StandInPrograms programs({QStringLiteral("xdg-open"), QStringLiteral("sheet%%")});
    const QString folder = TestRoot() + QStringLiteral("/home");
    const QString missingFolder = TestRoot() + QStringLiteral("/no-such-folder");
    const QString sheet = QStringLiteral("org.tarnwell.TestSheet.desktop");
    const QString inMissingFolder = QStringLiteral("org.tarnwell.MissingFolder.desktop");
    const QString notInstalled = QStringLiteral("org.tarnwell.NotInstalled.desktop");
    ASSERT_FALSE(
        InstallDesktopEntry(inMissingFolder, "Exec=" + kOpenerStandIn.toUtf8() +
                                                 " %f\nPath=" + QFile::encodeName(missingFolder))
            .isEmpty());
    ASSERT_FALSE(InstallDesktopEntry(notInstalled, "Exec=sheet%% %f").isEmpty());
    ASSERT_FALSE(InstallDesktopEntry(sheet, "Exec=" + kOpenerStandIn.toUtf8() +
                                                " --sheet %f\nPath=" + QFile::encodeName(folder))
                     .isEmpty());
    // The desktop's database takes in new entries a moment after they are written: all of them
    // once it knows the one written last. It takes every one of them as an application.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return DesktopApplicationCommand(sheet, QStringLiteral("/x")).has_value(); },
        30'000));
    for (const QString& id : {inMissingFolder, notInstalled}) ASSERT_TRUE(GioTakes(id));

    const QString file = TestRoot() + QStringLiteral("/home/Exported List.xlsx");
    QFile(file).open(QIODevice::WriteOnly);
    ShellRequest request{nullptr, QStringLiteral("open"), file, QString(), QString(), 1, sheet};
    ASSERT_EQ(Seams::DefaultShell(request), ShellResult::Success);
    const QList<LaunchRecord> runs = WaitForRuns(launched, 1);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].program, kOpenerStandIn);
    EXPECT_EQ(runs[0].arguments, (QStringList{QStringLiteral("--sheet"), file}));
    EXPECT_EQ(runs[0].folder, QFileInfo(folder).canonicalFilePath());
    EXPECT_EQ(runs[0].descriptors, (QList<int>{0, 1, 2}))
        << runs[0].targets.join("; ").toStdString();

    // An application that cannot open the file opens nothing, and nothing else opens the file
    // instead; the result says why.
    const struct {
        QString application;
        int result;
    } refusals[] = {
        {QStringLiteral("org.tarnwell.NoSuchSheet.desktop"), ShellResult::NoAssociation},
        {notInstalled, ShellResult::NoAssociation},
        {inMissingFolder, ShellResult::PathNotFound},
    };
    for (const auto& refusal : refusals) {
        request.application = refusal.application;
        EXPECT_EQ(Seams::DefaultShell(request), refusal.result)
            << refusal.application.toStdString();
    }
    EXPECT_TRUE(launched.allRecorded());
    EXPECT_EQ(launched.read().size(), 1);
}

TEST(DesktopApplicationCommand, MadeFromTheExecLine) {
    // Exec lines as desktop entries write them; the stand-in program stands for any
    // installed one.
    StandInPrograms programs({QStringLiteral("sheet"), QStringLiteral("x-terminal-emulator"),
                              QStringLiteral("sheet%%"), QStringLiteral("percent%%sheet"),
                              QStringLiteral("percent%sheet")});
    const QString sheet = programs.path(QStringLiteral("sheet"));
    const QString file = QStringLiteral("/srv/music/Exported List 1.xlsx");
    const QString address = QStringLiteral("file:///srv/music/Exported%20List%201.xlsx");
    const QString location = TestRoot() + QStringLiteral("/data/applications/org.tarnwell.Case");
    struct Case {
        QByteArray lines;
        QStringList command;  // the program first; empty: none can be made
    };
    const QList<Case> cases = {
        {"Exec=sheet %f", {sheet, file}},
        {"Exec=sheet %F --new", {sheet, file, "--new"}},
        {"Exec=sheet --open=%u", {sheet, "--open=" + address}},
        {"Exec=sheet %U", {sheet, address}},
        {"Exec=sheet", {sheet, file}},  // names no document: it goes at the end
        {"Exec=\"sheet\" \"two words\" 'single' %f", {sheet, "two words", "single", file}},
        {"Exec=sheet \"a \\\\\"quoted\\\\\" word\" %f", {sheet, "a \"quoted\" word", file}},
        {"Exec=sheet %i %c %k 100%% %d %m %f\nIcon=sheet-icon",
         {sheet, "--icon", "sheet-icon", "Test Sheet", location + "7.desktop", "100%", file}},
        {"Exec=sheet %i %f", {sheet, file}},  // no icon: no --icon either
        {"Exec=sheet %f\nTerminal=true",
         {programs.path(QStringLiteral("x-terminal-emulator")), "-e", sheet, file}},
        {"Exec=" + QFile::encodeName(sheet) + " %f\nPath=/srv/music", {sheet, file}},
        {"Exec=no-such-sheet %f", {}},
        {"Exec=%f", {}},
        {"NoDisplay=true", {}},
        // The program is the first word with its field codes replaced, as desktops start it:
        // "percent%sheet", installed; "sheet%", not installed (GIO looks for the word as
        // written, which is).
        {"Exec=percent%%sheet %f", {programs.path(QStringLiteral("percent%sheet")), file}},
        {"Exec=sheet%% %f", {}},
    };
    // The database takes in new entries a moment after they are written: all of them once it
    // knows the one written last.
    for (int i = 0; i < cases.size(); ++i)
        ASSERT_FALSE(InstallDesktopEntry(QStringLiteral("org.tarnwell.Case%1.desktop").arg(i),
                                         cases[i].lines)
                         .isEmpty());
    ASSERT_FALSE(
        InstallDesktopEntry(QStringLiteral("org.tarnwell.Last.desktop"), "Exec=sheet\n").isEmpty());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return DesktopApplicationCommand("org.tarnwell.Last.desktop", file).has_value(); },
        30'000));
    // GIO takes the last entry as an application: only our own check refuses its program.
    ASSERT_TRUE(GioTakes(QStringLiteral("org.tarnwell.Case%1.desktop").arg(cases.size() - 1)));
    for (int i = 0; i < cases.size(); ++i) {
        const std::optional<LaunchCommand> command =
            DesktopApplicationCommand(QStringLiteral("org.tarnwell.Case%1.desktop").arg(i), file);
        const std::string what = cases[i].lines.toStdString();
        if (cases[i].command.isEmpty()) {
            EXPECT_FALSE(command.has_value()) << what;
            continue;
        }
        ASSERT_TRUE(command.has_value()) << what;
        EXPECT_EQ(QStringList(command->program) + command->arguments, cases[i].command) << what;
        EXPECT_EQ(command->workingDirectory,
                  cases[i].lines.contains("Path=") ? QStringLiteral("/srv/music") : QString())
            << what;
    }

    // Where no terminal is installed, an entry that needs one can open nothing.
    qputenv("PATH", QFile::encodeName(QFileInfo(sheet).path()));
    QFile::remove(programs.path(QStringLiteral("x-terminal-emulator")));
    EXPECT_TRUE(DesktopApplicationCommand("org.tarnwell.Case0.desktop", file).has_value());
    EXPECT_FALSE(DesktopApplicationCommand("org.tarnwell.Case9.desktop", file).has_value());
}

TEST(Topmost, TogglesTheStayOnTopFlagInPlace) {
    QWidget window;
    window.resize(320, 200);
    window.move(30, 40);
    window.show();
    const QRect before = window.geometry();
    MakeWindowTopmost(&window);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.geometry(), before);
    MakeWindowTopmost(&window);  // again: no change
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    MakeWindowNotTopmost(&window);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.geometry(), before);

    QWidget hidden;
    MakeWindowTopmost(&hidden);
    EXPECT_TRUE(hidden.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(hidden.isVisible());
    MakeWindowTopmost(nullptr);
}
