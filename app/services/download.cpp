/*
 * Fetches the body at an address as text. It sends a GET that bypasses caches through a
 * QNetworkAccessManager, then drains the reply in ReadInternetHandle. That function spins a local
 * event loop until the reply finishes or one of two single-shot timers fires. The idle timer
 * restarts on each readyRead and metadata change; the total timer never restarts. A time-out
 * aborts the reply and gives an empty string, and so does an error with no HTTP status.
 */
#include "download.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "buildvalues.h"

namespace services {

const QString kDownloadUserAgent =
    QStringLiteral("Tarnwell-TextDownload/") + QLatin1String(buildvalues::kVersionText);

namespace {

constexpr qint64 kReadChunkBytes = 2048;

// The desktop's proxy settings, except for the loopback host, which no proxy can reach.
class PreconfiguredProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const QString host = query.peerHostName();
        const QHostAddress address(host);
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
            (!address.isNull() && address.isLoopback()))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return systemProxyForQuery(query);
    }
};

}  // namespace

QString ReadInternetHandle(QNetworkReply* reply, int idleTimeoutMs, int totalTimeoutMs) {
    if (!reply) return QString();
    QByteArray data;
    bool timedOut = false;
    auto readChunks = [&] {
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kReadChunkBytes);
            // Without this break, an empty read while bytes are still reported available would
            // keep the while loop spinning.
            if (chunk.isEmpty()) break;
            data += chunk;
        }
    };

    // A reply that has already finished skips the loop entirely; its bytes are taken by the
    // readChunks after it.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QTimer idle;
        idle.setSingleShot(true);
        idle.setInterval(idleTimeoutMs);
        QTimer total;
        total.setSingleShot(true);
        total.setInterval(totalTimeoutMs);
        auto giveUp = [&] {
            timedOut = true;
            reply->abort();
            loop.quit();
        };
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
            readChunks();
            idle.start();
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &idle,
                         qOverload<>(&QTimer::start));
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&idle, &QTimer::timeout, &loop, giveUp);
        QObject::connect(&total, &QTimer::timeout, &loop, giveUp);
        idle.start();
        total.start();
        // Checked again because the reply may finish while the timers and connections are set up.
        // exec would then wait for a finished signal that already came and sit until a timer
        // fires.
        if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
        QObject::disconnect(reply, nullptr, &loop, nullptr);
        QObject::disconnect(reply, nullptr, &idle, nullptr);
    }
    // Takes any bytes still buffered: those that arrived with the finished signal, or before the
    // loop began.
    readChunks();

    if (timedOut) return QString();
    // No HTTP answer at all (refused, unknown host, bad address): nothing was opened.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // An error after a status arrived, such as a 404 or a connection dropped mid-body, still
    // returns the bytes received so far.
    if (reply->error() != QNetworkReply::NoError && !answered) return QString();
    return QString::fromLocal8Bit(data);
}

QString DownloadText(const QString& address) {
    return DownloadText(address, kDownloadIdleTimeoutMs, kDownloadTotalTimeoutMs);
}

QString DownloadText(const QString& address, int idleTimeoutMs, int totalTimeoutMs) {
    // The blocking wait is an event loop, which needs the application object.
    if (!QCoreApplication::instance()) return QString();
    const QUrl url(address);
    if (!url.isValid() || url.isRelative()) return QString();

    QNetworkAccessManager manager;
    manager.setProxyFactory(new PreconfiguredProxyFactory);  // the manager owns it
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    request.setHeader(QNetworkRequest::UserAgentHeader, kDownloadUserAgent);

    QNetworkReply* reply = manager.get(request);
    const QString text = ReadInternetHandle(reply, idleTimeoutMs, totalTimeoutMs);
    delete reply;
    return text;
}

}  // namespace services
