#include "topmost.h"

#include <QWidget>

namespace services {

namespace {

void SetStaysOnTop(QWidget* window, bool on) {
    if (!window || window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
    // Changing window flags re-creates the native window and hides it; put it back where it was.
    const bool visible = window->isVisible();
    const QRect geometry = window->geometry();
    const Qt::WindowStates state = window->windowState();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) {
        if (state == Qt::WindowNoState) window->setGeometry(geometry);
        window->setWindowState(state);
        window->show();
    }
}

}  // namespace

void MakeWindowTopmost(QWidget* window) {
    SetStaysOnTop(window, true);
}

void MakeWindowNotTopmost(QWidget* window) {
    SetStaysOnTop(window, false);
}

}  // namespace services
