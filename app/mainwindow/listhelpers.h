#pragma once

// Small pieces the list commands share: the list's redraw lock and the window's busy pointer.
// User-interface thread only.

#include <QObject>
#include <memory>

class QWidget;

namespace mainwindow {

// Locks a widget against redrawing until unlocked or destroyed; unlocking twice is harmless.
// A locked item view also holds back its deferred relayouts, which it would otherwise redo for
// every row added between two yields (anything that needs the layout, such as painting after
// the unlock, still lays it out first).
class RedrawLock {
public:
    explicit RedrawLock(QWidget* widget);
    ~RedrawLock();
    RedrawLock(const RedrawLock&) = delete;
    RedrawLock& operator=(const RedrawLock&) = delete;
    void Lock();
    void Unlock();

private:
    QWidget* m_widget;
    bool m_locked = false;
    std::unique_ptr<QObject> m_holdTimers;
};

// The window's mouse pointer while a command works; back to the default on Restore() or when
// destroyed.
class BusyPointer {
public:
    BusyPointer(QWidget* window, Qt::CursorShape shape);
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
    void Restore();

private:
    QWidget* m_window;
    bool m_set = true;
};

}  // namespace mainwindow
