// Real dialogs in tests: acts on the next modal window the code under test opens (a file
// dialog, the folder picker), the way a person would, without waiting for one.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace testsupport {

// Acts on the next modal window that opens (polling, as exec() opens it inside its own loop),
// so tests of the real dialogs never wait for a person. Stops looking after about five seconds
// when no modal window appears (a loaded machine under a sanitizer opens dialogs slowly).
inline void OnNextModal(std::function<void(QWidget*)> act) {
    // Owned by the application: its deferred deletion, posted inside the dialog's own loop, may
    // never be delivered when the test ends straight after the dialog.
    auto* timer = new QTimer(qApp);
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
