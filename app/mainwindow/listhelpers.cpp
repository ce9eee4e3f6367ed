#include "listhelpers.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QWidget>

namespace mainwindow {

namespace {

// Swallows the timer events of the object it watches: an item view's deferred relayout and
// its other deferred work wait until the filter goes (their timers keep running).
class TimerHold : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Timer; }
};

}  // namespace

RedrawLock::RedrawLock(QWidget* widget) : m_widget(widget) {
    Lock();
}

RedrawLock::~RedrawLock() {
    Unlock();
}

void RedrawLock::Lock() {
    if (m_locked || !m_widget) return;
    m_widget->setUpdatesEnabled(false);
    if (qobject_cast<QAbstractItemView*>(m_widget)) {
        m_holdTimers = std::make_unique<TimerHold>();
        m_widget->installEventFilter(m_holdTimers.get());
    }
    m_locked = true;
}

void RedrawLock::Unlock() {
    if (!m_locked || !m_widget) return;
    m_holdTimers.reset();  // removes the filter
    m_widget->setUpdatesEnabled(true);
    m_locked = false;
}

BusyPointer::BusyPointer(QWidget* window, Qt::CursorShape shape) : m_window(window) {
    if (m_window) m_window->setCursor(shape);
}

BusyPointer::~BusyPointer() {
    Restore();
}

void BusyPointer::Restore() {
    if (!m_set) return;
    m_set = false;
    if (m_window) m_window->unsetCursor();
}

}  // namespace mainwindow
