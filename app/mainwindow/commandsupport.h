#pragma once

// What the main window's commands share while they work: the list's redraw lock, the busy
// mouse pointer, and the message boxes they show most (an information, a warning, an OK/Cancel
// question). The commands of the list, the list files, tag saving, the spreadsheet export, the
// update check and the analysis run use these rather than their own. User-interface thread
// only.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QObject;

namespace mainwindow {

// Locks a widget against redrawing until unlocked or destroyed; unlocking twice is harmless,
// and so is a widget that has gone meanwhile. A locked item view also holds back its deferred
// relayouts, which it would otherwise redo for every row added between two yields (anything
// that needs the layout, such as painting after the unlock, still lays it out first).
class RedrawLock {
public:
    explicit RedrawLock(QWidget* widget);
    ~RedrawLock();
    RedrawLock(const RedrawLock&) = delete;
    RedrawLock& operator=(const RedrawLock&) = delete;
    void Lock();
    void Unlock();

private:
    QPointer<QWidget> m_widget;
    bool m_locked = false;
    std::unique_ptr<QObject> m_holdTimers;
};

// A busy mouse pointer over one window while a command works: set when made, and the window's
// own pointer back on Restore() (a command that gives it back before its last message) or when
// destroyed, whichever comes first.
class BusyPointer {
public:
    BusyPointer(QWidget& window, Qt::CursorShape shape);
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
    void Restore();

private:
    QPointer<QWidget> m_window;
};

// An information message with an OK button, owned by `owner` (none: the application's).
void Inform(QWidget* owner, const QString& title, const QString& text);
// A warning message with an OK button.
void Report(QWidget* owner, const QString& title, const QString& text);
// A question with OK (the default) and Cancel; true when the user answers OK.
bool AskOk(QWidget* owner, const QString& title, const QString& text);

}  // namespace mainwindow
