#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

#include "download.h"

using namespace services;

namespace {

// A tiny HTTP server on 127.0.0.1 in the test's own thread: the download's local event loop
// serves it. Each connection gets the same canned answer once its request head has arrived.
class HttpServer {
public:
    enum class Mode { Answer, Silent, Delayed };

    HttpServer() {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { Accept(); });
    }

    QString Url(const char* path = "/Tarnwell/ProgVersion.txt") const {
        return QStringLiteral("http://127.0.0.1:%1%2")
            .arg(m_server.serverPort())
            .arg(QString::fromUtf8(path));
    }

    static QByteArray Http(const char* status, const QByteArray& body, qsizetype announced = -1) {
        return QByteArray("HTTP/1.1 ") + status +
               "\r\nContent-Type: text/plain\r\nContent-Length: " +
               QByteArray::number(announced < 0 ? body.size() : announced) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

    Mode mode = Mode::Answer;
    int delayMs = 0;
    QByteArray answer;
    QList<QByteArray> requests;

private:
    void Accept() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            auto head = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                *head += socket->readAll();
                if (!head->contains("\r\n\r\n")) return;
                requests << *head;
                head->clear();
                if (mode == Mode::Silent) return;
                QTimer::singleShot(mode == Mode::Delayed ? delayMs : 0, socket, [this, socket] {
                    socket->write(answer);
                    socket->disconnectFromHost();
                });
            });
        }
    }

    QTcpServer m_server;
};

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
        server.answer = HttpServer::Http("200 OK", c.body);
        const QString got = DownloadText(server.Url());
        EXPECT_EQ(got.size(), c.body.size()) << c.what;
        EXPECT_EQ(got, QString::fromLatin1(c.body)) << c.what;
    }
}

TEST(DownloadText, ErrorPageIsReturnedAsText) {
    HttpServer server;
    const QByteArray page("<html><body>404 Not Found</body></html>\r\n");
    server.answer = HttpServer::Http("404 Not Found", page);
    EXPECT_EQ(DownloadText(server.Url()), QString::fromLatin1(page));
    server.answer = HttpServer::Http("500 Internal Server Error", "oops");
    EXPECT_EQ(DownloadText(server.Url()), QStringLiteral("oops"));
}

TEST(DownloadText, TextIsDecodedAsReceived) {
    HttpServer server;
    server.answer = HttpServer::Http("200 OK", QStringLiteral("Caf\u00e9 \u266b\r\n").toUtf8());
    EXPECT_EQ(DownloadText(server.Url()), QStringLiteral("Caf\u00e9 \u266b\r\n"));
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
    server.answer = HttpServer::Http("200 OK", "x");
    ASSERT_EQ(DownloadText(server.Url()), QStringLiteral("x"));
    ASSERT_EQ(DownloadText(server.Url()), QStringLiteral("x"));
    ASSERT_EQ(server.requests.size(), 2);  // the second fetch reached the server too
    const QByteArray head = server.requests[0].toLower();
    EXPECT_TRUE(head.startsWith("get /tarnwell/progversion.txt http/1.1\r\n"));
    EXPECT_TRUE(
        head.contains(("\r\nuser-agent: " + kDownloadUserAgent + "\r\n").toLower().toUtf8()));
    EXPECT_TRUE(kDownloadUserAgent.startsWith(QStringLiteral("Tarnwell")));
    EXPECT_TRUE(head.contains("\r\ncache-control: no-cache\r\n"));
    EXPECT_TRUE(head.contains("\r\npragma: no-cache\r\n"));
}

TEST(DownloadText, SilentServerTimesOut) {
    HttpServer server;
    server.mode = HttpServer::Mode::Silent;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(DownloadText(server.Url(), 1'000, 30'000), QString());
    EXPECT_LT(clock.elapsed(), 8'000);

    HttpServer slow;  // answers, but only after the overall limit
    slow.mode = HttpServer::Mode::Delayed;
    slow.delayMs = 6'000;
    slow.answer = HttpServer::Http("200 OK", "late");
    clock.restart();
    EXPECT_EQ(DownloadText(slow.Url(), 10'000, 300), QString());
    EXPECT_LT(clock.elapsed(), 5'000);
}

TEST(DownloadText, BrokenConnectionKeepsThePartReceived) {
    HttpServer server;
    const QByteArray part = Pattern(3000);
    server.answer = HttpServer::Http("200 OK", part, 10000);  // announces more than it sends
    EXPECT_EQ(DownloadText(server.Url()), QString::fromLatin1(part));
}

TEST(DownloadText, TimersRunWhileItWaits) {
    HttpServer server;
    server.mode = HttpServer::Mode::Delayed;
    server.delayMs = 200;
    server.answer = HttpServer::Http("200 OK", "2.2.61\r\n");
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    EXPECT_EQ(DownloadText(server.Url()), QStringLiteral("2.2.61\r\n"));
    EXPECT_GT(ticks, 2);
}
