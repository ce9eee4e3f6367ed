// A small HTTP server on 127.0.0.1 for tests of downloads: it runs in the test's own thread, so
// the event loop that a download runs while it waits serves it. Needs Qt Network.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <utility>

namespace testsupport {

// Listens on a free port of 127.0.0.1 while it lives. Every connection gets the same answer
// once its request head has come in, and is closed after it; each head is kept in `requests`.
class HttpServer {
public:
    enum class Mode {
        Answer,   // at once
        Silent,   // never
        Delayed,  // after delayMs
        Held,     // when the test calls Release()
    };

    HttpServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { Accept(); });
    }
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool listening() const { return m_server.isListening(); }
    // "http://127.0.0.1:<port>", the address without a path.
    QString base() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }
    // The address of `path` on this server; by default the version file's.
    QString url(const QString& path = QStringLiteral("/Tarnwell/ProgVersion.txt")) const {
        return base() + path;
    }

    // The answer: a status line and a plain-text body whose length the head announces
    // (`announced`, when not negative, in place of the body's true length).
    void Serve(const QByteArray& body, const QByteArray& status = "200 OK",
               qsizetype announced = -1) {
        m_answer = "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                   QByteArray::number(announced < 0 ? body.size() : announced) +
                   "\r\nConnection: close\r\n\r\n" + body;
    }

    // Answers every connection held so far (Mode::Held) that is still open.
    void Release() {
        const QList<QPointer<QTcpSocket>> held = std::exchange(m_held, {});
        for (const QPointer<QTcpSocket>& socket : held)
            if (socket) Answer(socket);
    }

    Mode mode = Mode::Answer;
    int delayMs = 0;
    QList<QByteArray> requests;

private:
    void Accept() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            auto head = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                *head += socket->readAll();
                if (!head->contains("\r\n\r\n")) return;
                requests << *head;
                head->clear();
                if (mode == Mode::Answer) Answer(socket);
                if (mode == Mode::Delayed)
                    QTimer::singleShot(delayMs, socket, [this, socket] { Answer(socket); });
                if (mode == Mode::Held) m_held << socket;
            });
        }
    }
    void Answer(QTcpSocket* socket) {
        socket->write(m_answer);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_answer;
    QList<QPointer<QTcpSocket>> m_held;
};

}  // namespace testsupport
