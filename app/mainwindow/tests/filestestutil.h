#pragma once

// Helpers shared by the list-file, tag-saving, export and update-check tests: a recorder for
// message boxes and shell requests, and a small HTTP server on 127.0.0.1.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>

#include "seams.h"

namespace filestest {

// The whole file, or an empty array when it cannot be read.
inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Records every message box and answers with scripted buttons (the last one repeats).
struct MessageRecorder {
    struct Shown {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };
    QList<Shown> shown;
    QList<QMessageBox::StandardButton> answers{QMessageBox::Ok};
    // Runs while a message is "open" (the real box runs an event loop meanwhile).
    std::function<void(const services::MessageBoxRequest&)> whileOpen;
    services::ScopedOverride<services::Seams::MessageBoxFn> guard{
        services::Seams::messageBoxHook(), [this](const services::MessageBoxRequest& r) {
            shown.push_back({r.icon, r.title, r.text, r.buttons, r.defaultButton});
            if (whileOpen) whileOpen(r);
            const auto answer = answers.size() > 1 ? answers.takeFirst() : answers.front();
            return answer;
        }};
    QStringList titles() const {
        QStringList t;
        for (const Shown& s : shown) t << s.title;
        return t;
    }
};

// Records shell requests and answers with a fixed result.
struct ShellRecorder {
    QList<services::ShellRequest> seen;
    int result = services::ShellResult::Success;
    services::ScopedOverride<services::Seams::ShellFn> guard{
        services::Seams::shellHook(), [this](const services::ShellRequest& r) {
            seen << r;
            return result;
        }};
};

// Records file dialog requests and answers with scripted choices (cancel when none is left).
struct FileDialogRecorder {
    QList<services::FileDialogRequest> seen;
    QList<QStringList> choices;  // one entry per dialog; an empty list cancels
    services::ScopedOverride<services::Seams::FileDialogFn> guard{
        services::Seams::fileDialogHook(), [this](const services::FileDialogRequest& r) {
            seen << r;
            services::FileDialogResult result;
            if (!choices.isEmpty()) result.files = choices.takeFirst();
            result.accepted = !result.files.isEmpty();
            return result;
        }};
};

// Serves one canned answer to every request on 127.0.0.1; runs in the test's thread (the
// download's own event loop serves it).
class HttpServer {
public:
    HttpServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { Accept(); });
    }
    bool listening() const { return m_server.isListening(); }
    QString base() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }
    // Sets the answer: a status line and a body.
    void serve(const QByteArray& body, const QByteArray& status = "200 OK") {
        answer = "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    QByteArray answer;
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
                socket->write(answer);
                socket->disconnectFromHost();
            });
        }
    }
    QTcpServer m_server;
};

}  // namespace filestest
