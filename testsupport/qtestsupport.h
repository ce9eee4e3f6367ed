#pragma once

// Support shared by the program's Qt tests: a recorder for message boxes and a helper that acts
// on the next modal window. Each test program runs under QTEST_MAIN; tarnwell_add_qtest gives it
// its own home and the offscreen platform.

#include <QApplication>
#include <QFile>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "mp3fixtures.h"  // ReadFile, WriteFile
#include "seams.h"

namespace testsupport {

// Records every message box and answers with a scripted button (OK unless set).
struct MessageRecorder {
    struct Shown {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    };
    QList<Shown> shown;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    services::ScopedOverride<services::Seams::MessageBoxFn> guard{
        services::Seams::messageBoxHook(), [this](const services::MessageBoxRequest& r) {
            shown.push_back({r.icon, r.title, r.text, r.buttons});
            return answer;
        }};
    QStringList titles() const {
        QStringList t;
        for (const Shown& s : shown) t << s.title;
        return t;
    }
};

// Acts on the next modal window that opens (polling, since exec() opens it inside its own event
// loop), so tests of modal windows never wait for a person. Gives up after about five seconds.
inline void OnNextModal(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal && ++*tries < 500) return;
        timer->stop();
        timer->deleteLater();
        if (modal) act(modal);
    });
    timer->start(10);
}

}  // namespace testsupport
