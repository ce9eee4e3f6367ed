#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

#include "download.h"
#include "httpserver.h"

using namespace services;
using testsupport::HttpServer;

namespace {

QByteArray Pattern(qsizetype n) {
    QByteArray b;
    b.reserve(n);
    for (qsizetype i = 0; i < n; ++i) b += (i % 61 == 60) ? '\n' : char('0' + (i * 7) % 75);
    return b;
}

}  // namespace

TEST(DownloadText, BodiesComeBackWhole) {
    struct Case {
        const char* what;
        QByteArray body;
    } const cases[] = {
        {"exactly one chunk", Pattern(2048)},
        {"one byte over a chunk", Pattern(2049)},
        {"many chunks", Pattern(50000)},
        {"version file", QByteArray("2.2.62\r\nhttps://www.kestrova.example/get\r\n")},
        {"empty", QByteArray()},
    };
    for (const Case& c : cases) {
        HttpServer server;
        ASSERT_TRUE(server.listening());
        server.Serve(c.body);
        const QString got = DownloadText(server.url());
        EXPECT_EQ(got.size(), c.body.size()) << c.what;
        EXPECT_EQ(got, QString::fromLatin1(c.body)) << c.what;
    }
}

TEST(DownloadText, ErrorPageIsReturnedAsText) {
    HttpServer server;
    ASSERT_TRUE(server.listening());
    const QByteArray page("<html><body>404 Not Found</body></html>\r\n");
    server.Serve(page, "404 Not Found");
    EXPECT_EQ(DownloadText(server.url()), QString::fromLatin1(page));
    server.Serve("oops", "500 Internal Server Error");
    EXPECT_EQ(DownloadText(server.url()), QStringLiteral("oops"));
}

TEST(DownloadText, TextIsDecodedAsReceived) {
    HttpServer server;
    ASSERT_TRUE(server.listening());
    server.Serve(QStringLiteral("Caf\u00e9 \u266b\r\n").toUtf8());
    EXPECT_EQ(DownloadText(server.url()), QStringLiteral("Caf\u00e9 \u266b\r\n"));
}

TEST(DownloadText, UnreachableOrBadAddressesGiveEmptyText) {
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    EXPECT_EQ(DownloadText(
                  QStringLiteral("http://127.0.0.1:%1/Tarnwell/ProgVersion.txt").arg(closedPort)),
              QString());
    EXPECT_EQ(DownloadText(QString()), QString());
    EXPECT_EQ(DownloadText(QStringLiteral("not an address")), QString());
    EXPECT_EQ(DownloadText(QStringLiteral("www.kestrova.example/Tarnwell/ProgVersion.txt")),
              QString());
}

TEST(DownloadText, SendsAFixedAgentAndBypassesCaches) {
    HttpServer server;
    ASSERT_TRUE(server.listening());
    server.Serve("x");
    ASSERT_EQ(DownloadText(server.url()), QStringLiteral("x"));
    ASSERT_EQ(DownloadText(server.url()), QStringLiteral("x"));
    ASSERT_EQ(server.requests.size(), 2);  // the second fetch reached the server too
    const QByteArray head = server.requests[0].toLower();
    EXPECT_TRUE(head.startsWith("get /tarnwell/progversion.txt http/1.1\r\n"));
    EXPECT_TRUE(
        head.contains(("\r\nuser-agent: " + kDownloadUserAgent + "\r\n").toLower().toUtf8()));
    EXPECT_TRUE(kDownloadUserAgent.startsWith(QStringLiteral("Tarnwell")));
    EXPECT_TRUE(head.contains("\r\ncache-control: no-cache\r\n"));
    EXPECT_TRUE(head.contains("\r\npragma: no-cache\r\n"));
}

// Each limit ends a wait on its own. The other limit (and the slow server's answer) is so long
// that a wait that ended well before it was ended by the limit under test, however slow the
// machine is: how long the wait took beyond that says nothing.
TEST(DownloadText, SilentServerTimesOut) {
    constexpr int kLongMs = 100'000;
    constexpr qint64 kEndedBeforeTheLongOneMs = kLongMs * 9 / 10;  // a long timer may fire early
    HttpServer server;
    ASSERT_TRUE(server.listening());
    server.mode = HttpServer::Mode::Silent;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(DownloadText(server.url(), 1'000, kLongMs), QString());
    EXPECT_LT(clock.elapsed(), kEndedBeforeTheLongOneMs) << "the idle limit ends the wait";

    HttpServer slow;  // answers, but only after the overall limit
    ASSERT_TRUE(slow.listening());
    slow.mode = HttpServer::Mode::Delayed;
    slow.delayMs = kLongMs;
    slow.Serve("late");
    clock.restart();
    EXPECT_EQ(DownloadText(slow.url(), kLongMs, 300), QString());
    EXPECT_LT(clock.elapsed(), kEndedBeforeTheLongOneMs) << "the overall limit ends the wait";
}

TEST(DownloadText, BrokenConnectionKeepsThePartReceived) {
    HttpServer server;
    ASSERT_TRUE(server.listening());
    const QByteArray part = Pattern(3000);
    server.Serve(part, "200 OK", 10000);  // announces more than it sends
    EXPECT_EQ(DownloadText(server.url()), QString::fromLatin1(part));
}

// The server answers only once a timer of the test's own has ticked three times after the
// request came in: the download gets its text only if timers run while it waits.
TEST(DownloadText, TimersRunWhileItWaits) {
    HttpServer server;
    ASSERT_TRUE(server.listening());
    server.mode = HttpServer::Mode::Held;
    server.Serve("2.2.61\r\n");
    int ticksWhileAsked = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (server.requests.isEmpty()) return;
        if (++ticksWhileAsked == 3) server.Release();
    });
    ticker.start(20);
    EXPECT_EQ(DownloadText(server.url()), QStringLiteral("2.2.61\r\n"));
    EXPECT_GE(ticksWhileAsked, 3);
}
