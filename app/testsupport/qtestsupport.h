#pragma once

// Support shared by the program's Qt tests: a recorder for message boxes, file reading, and a
// main that runs the test class in a QApplication (tarnwell_add_qtest gives each test its own
// home and the offscreen platform).

#include <QApplication>
#include <QFile>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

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

// The whole file, or an empty array when it cannot be read.
inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace testsupport

// Qt and GLib are not built with ThreadSanitizer, so it cannot see the locks with which they
// hand work to their own threads and reports those hand-overs as races. Our window code runs
// on the user-interface thread only.
#define TARNWELL_TSAN_QT_SUPPRESSIONS                                                             \
    extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() { \
        return "race:libQt6Core.so\nrace:libQt6Network.so\nrace:libQt6Gui.so\n"                   \
               "race:libQt6Widgets.so\nrace:libglib-2.0.so\nrace:libfontconfig.so\n";             \
    }

#define TARNWELL_QTEST_MAIN(TestClass) \
    TARNWELL_TSAN_QT_SUPPRESSIONS      \
    QTEST_MAIN(TestClass)
