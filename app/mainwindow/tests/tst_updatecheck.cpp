// The update check against a real HTTP server on 127.0.0.1 serving the version file.

#include <QAction>
#include <QApplication>
#include <QTest>
#include <memory>

#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "httpserver.h"
#include "qtestsupport.h"
#include "updatecheck.h"

using namespace mainwindow;
using testsupport::HttpServer;
using testsupport::MessageRecorder;
using testsupport::ShellRecorder;

namespace {

// Expected message box titles, compared in order against the titles the message recorder captured.
const QString kTitleNew = QStringLiteral("New Version Of Tarnwell Available!");
const QString kTitleDeclined = QStringLiteral("Visit The Tarnwell Website For More Information");
const QString kTitleUpToDate = QStringLiteral("No Tarnwell Update Available");
const QString kTitleUnreadable = QStringLiteral("Can't Access Tarnwell Website");

// Builds the shared opening of both "new version" texts from the version the server reports; the
// running version written into this text is what the rows with a same-version body match.
QString NewHead(const QString& latest) {
    return QStringLiteral(
               "A new version of Tarnwell is available!\n\nYou are running version 2.2.61\nThe "
               "latest version is ") +
           latest + QStringLiteral("\n\n");
}

}  // namespace

// Each slot drives CheckForProgramUpdates against a local HttpServer and observes it only through
// the message and shell recorders, so no real dialog opens and nothing is launched.
class TestUpdateCheck : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data();
    void outcomes();
    void unreachableSite();
    void defaultAddressIsTheBuildSetting();
    void fromTheHelpMenu();
};

// Each row gives the server's body and status line, whether the result is shown, and the first
// button the recorder answers with, followed by what must come of it. Rows that expect no message
// put 0 in firstButtons and an empty firstText, since those are only checked when titles is
// non-empty.
void TestUpdateCheck::outcomes_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("showResult");
    QTest::addColumn<int>("answer");
    // Expected messages as title|text pairs; "%W" stands for the web address.
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<int>("firstButtons");
    QTest::addColumn<QString>("opened");

    // The button sets are held as plain ints because the firstButtons and answer columns are int.
    const int ok = QMessageBox::Ok;
    const int yesNo = QMessageBox::Yes | QMessageBox::No;
    const QString upToDate = QStringLiteral(
        "You are currently running the latest version of Tarnwell!   \nPlease visit %W for more "
        "information.    ");
    const QString unreadable = QStringLiteral(
        "The latest Tarnwell program version could not be read from the Internet.  \nMake sure "
        "that you are connected to the Internet and try again.  \n\nAll information about the "
        "latest version of Tarnwell is available at: \n%W");
    const QString visit = NewHead("2.3.0") + QStringLiteral(
                                                 "Please visit %W to download the latest Tarnwell "
                                                 "update   ");
    const QString ask =
        NewHead("2.3.0") + QStringLiteral("Would you like to download the latest version now?   ");

    QTest::newRow("same version") << QByteArray("2.2.61\r\n") << QByteArray("200 OK") << true << ok
                                  << QStringList{kTitleUpToDate} << upToDate << ok << QString();
    // Quiet mode suppresses the up-to-date notice entirely.
    QTest::newRow("same version, quiet")
        << QByteArray("2.2.61\r\n") << QByteArray("200 OK") << false << ok << QStringList{}
        << QString() << 0 << QString();
    QTest::newRow("older version") << QByteArray("2.1.99\r\n") << QByteArray("200 OK") << true << ok
                                   << QStringList{kTitleUpToDate} << upToDate << ok << QString();
    QTest::newRow("newer, no address") << QByteArray("2.3.0\r\n") << QByteArray("200 OK") << true
                                       << ok << QStringList{kTitleNew} << visit << ok << QString();
    // A newer version is still announced when showResult is false; only the other outcomes are
    // silenced.
    QTest::newRow("newer, no address, quiet")
        << QByteArray("2.3.0\r\n") << QByteArray("200 OK") << false << ok << QStringList{kTitleNew}
        << visit << ok << QString();
    QTest::newRow("newer, address, yes")
        << QByteArray("2.3.0\r\nhttp://dl.kestrova.example/tarnwell.zip\r\n")
        << QByteArray("200 OK") << true << int(QMessageBox::Yes) << QStringList{kTitleNew} << ask
        << yesNo << QStringLiteral("http://dl.kestrova.example/tarnwell.zip");
    // Declining the download brings a second notice and opens nothing, even with showResult false.
    QTest::newRow("newer, address, no")
        << QByteArray("2.3.0\r\nhttps://dl.kestrova.example/t.zip\r\n") << QByteArray("200 OK")
        << false << int(QMessageBox::No) << QStringList{kTitleNew, kTitleDeclined} << ask << yesNo
        << QString();
    QTest::newRow("address over lines 2 and 3")
        << QByteArray("2.3.0\r\nhttps://dl.kestrova.example/\r\ntarnwell-2.3.0.zip\r\n")
        << QByteArray("200 OK") << true << int(QMessageBox::Yes) << QStringList{kTitleNew} << ask
        << yesNo << QStringLiteral("https://dl.kestrova.example/tarnwell-2.3.0.zip");
    // A second line that is not an http or https address is not offered: the plain "please visit"
    // text with Ok only.
    QTest::newRow("second line a file path")
        << QByteArray("2.3.0\r\n/usr/local/bin/setup\r\n") << QByteArray("200 OK") << true << ok
        << QStringList{kTitleNew} << visit << ok << QString();
    // Another scheme is treated the same as a file path: no Yes/No prompt and nothing opened.
    QTest::newRow("second line another scheme")
        << QByteArray("2.3.0\r\nfile:///etc/passwd\r\n") << QByteArray("200 OK") << true << ok
        << QStringList{kTitleNew} << visit << ok << QString();
    // A body without any CR LF counts as unreadable rather than as a version.
    QTest::newRow("no CR LF") << QByteArray("2.3.0") << QByteArray("200 OK") << true << ok
                              << QStringList{kTitleUnreadable} << unreadable << ok << QString();
    QTest::newRow("no CR LF, quiet") << QByteArray("2.3.0") << QByteArray("200 OK") << false << ok
                                     << QStringList{} << QString() << 0 << QString();
    // An empty or blank first line yields no message at all, even though a version follows and
    // showResult is true.
    QTest::newRow("begins with CR LF")
        << QByteArray("\r\n2.3.0\r\n") << QByteArray("200 OK") << true << ok << QStringList{}
        << QString() << 0 << QString();
    QTest::newRow("blank first line") << QByteArray("   \r\n2.3.0\r\n") << QByteArray("200 OK")
                                      << true << ok << QStringList{} << QString() << 0 << QString();
    // An HTTP error status is reported like an unreachable site, whatever the body holds.
    QTest::newRow("missing file") << QByteArray("Not Found") << QByteArray("404 Not Found") << true
                                  << ok << QStringList{kTitleUnreadable} << unreadable << ok
                                  << QString();
    // A first line that is no version number compares as not newer, so the up-to-date notice
    // appears.
    QTest::newRow("not a version")
        << QByteArray("<html>\r\n</html>\r\n") << QByteArray("200 OK") << true << ok
        << QStringList{kTitleUpToDate} << upToDate << ok << QString();
}

void TestUpdateCheck::outcomes() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, status);
    QFETCH(bool, showResult);
    QFETCH(int, answer);
    QFETCH(QStringList, titles);
    QFETCH(QString, firstText);
    QFETCH(int, firstButtons);
    QFETCH(QString, opened);

    HttpServer server;
    QVERIFY(server.listening());
    server.Serve(body, status);
    MessageRecorder messages;
    // The first message gets the row's answer; the following Ok answers the second notice that
    // only appears after No.
    messages.answers = {QMessageBox::StandardButton(answer), QMessageBox::Ok};
    ShellRecorder shell;

    // A null parent is passed; the check runs to completion and all messages are shown before it
    // returns.
    CheckForProgramUpdates(nullptr, showResult, server.base());

    QCOMPARE(server.requests.size(), 1);
    // Exactly one request, for the version file under the base address.
    QVERIFY(server.requests[0].startsWith("GET /Tarnwell/ProgVersion.txt HTTP/1.1\r\n"));
    QCOMPARE(messages.titles(), titles);
    if (!titles.isEmpty()) {
        // "%W" is replaced with the server's base, since the texts quote the address handed to the
        // check.
        QCOMPARE(messages.shown[0].text, QString(firstText).replace("%W", server.base()));
        QCOMPARE(int(messages.shown[0].buttons), firstButtons);
        QCOMPARE(messages.shown[0].icon, QMessageBox::Information);
    }
    // Only the declined row expects two messages.
    if (titles.size() == 2)  // declined
        QCOMPARE(messages.shown[1].text,
                 QStringLiteral("No Tarnwell update will be downloaded.   \nYou can always "
                                "visit ") +
                     server.base() + QStringLiteral(" for all Tarnwell program information.   "));
    if (opened.isEmpty()) {
        QVERIFY(shell.seen.isEmpty());
    } else {
        QCOMPARE(shell.seen.size(), 1);
        QCOMPARE(shell.seen[0].verb, QStringLiteral("open"));
        QCOMPARE(shell.seen[0].file, opened);
        // The exact show-command value is checked along with the verb and the address.
        QCOMPARE(shell.seen[0].showCommand, 1);
    }
}

void TestUpdateCheck::unreachableSite() {
    // A port that was just free: nobody listens there.
    QString base;
    {
        // The server is destroyed at the end of this block, so its port is closed but its address
        // stays well formed.
        HttpServer gone;
        base = gone.base();
    }
    // Both modes are tried: only showResult decides whether the unreadable notice is shown.
    for (bool showResult : {true, false}) {
        MessageRecorder messages;
        ShellRecorder shell;
        CheckForProgramUpdates(nullptr, showResult, base);
        QCOMPARE(messages.titles(), showResult ? QStringList{kTitleUnreadable} : QStringList{});
        QVERIFY(shell.seen.isEmpty());
    }
}

void TestUpdateCheck::defaultAddressIsTheBuildSetting() {
    // The default must come from the build setting and never be empty.
    QCOMPARE(DefaultWebAddress(), QString::fromUtf8(buildvalues::kWebAddress));
    QVERIFY(!DefaultWebAddress().isEmpty());
}

void TestUpdateCheck::fromTheHelpMenu() {
    HttpServer server;
    server.Serve("2.3.0\r\nhttps://dl.kestrova.example/t.zip\r\n");
    // UpdateCheckWebAddress returns an assignable reference; the menu command reads it, so it is
    // pointed at the local server here.
    const QString saved = UpdateCheckWebAddress();
    UpdateCheckWebAddress() = server.base();
    auto window = std::make_unique<frmTempoProbe>();
    window->Form_Load();

    MessageRecorder messages;
    messages.answers = {QMessageBox::No, QMessageBox::Ok};
    QList<Qt::CursorShape> cursors;
    // Runs while each message box is open: records the window's cursor then and checks the box is
    // parented to the main window.
    messages.whileOpen = [&](const services::MessageBoxRequest& r) {
        cursors << window->cursor().shape();
        QCOMPARE(r.parent, window.get());
    };
    ShellRecorder shell;
    // Triggering the menu action runs the whole check synchronously, message answers included.
    window->controls().mnuHelp_CheckProgUpdates->trigger();
    // Restored before the comparisons below, so a failing one, which returns early, still leaves
    // the shared address as it was.
    UpdateCheckWebAddress() = saved;

    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(messages.titles(), (QStringList{kTitleNew, kTitleDeclined}));
    // The hourglass stays on until the last message is closed.
    QCOMPARE(cursors, (QList<Qt::CursorShape>{Qt::WaitCursor, Qt::WaitCursor}));
    // After the last message closes the cursor is back to the arrow.
    QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(shell.seen.isEmpty());
}

QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
