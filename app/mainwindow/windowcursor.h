#pragma once

// Shows a busy mouse pointer over one window for the length of a scope and puts the window's
// own pointer back on every way out (the hourglass of the list-file, tag and export commands).
// User-interface thread only.

#include <QCursor>
#include <QPointer>
#include <QWidget>

namespace mainwindow {

class ScopedWindowCursor {
public:
    ScopedWindowCursor(QWidget& window, Qt::CursorShape shape) : m_window(&window) {
        window.setCursor(shape);
    }
    ~ScopedWindowCursor() { restore(); }
    // Puts the default pointer back now (a command that restores it before its last message).
    void restore() {
        if (m_window) m_window->unsetCursor();
        m_window = nullptr;
    }
    ScopedWindowCursor(const ScopedWindowCursor&) = delete;
    ScopedWindowCursor& operator=(const ScopedWindowCursor&) = delete;

private:
    QPointer<QWidget> m_window;
};

}  // namespace mainwindow
