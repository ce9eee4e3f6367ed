/*
 * Implements the shared command helpers. RedrawLock turns a widget's updates off and, for an item
 * view, also installs a filter that swallows its timer events until Unlock. BusyPointer sets a
 * window's cursor and unsets it once. ProgressScope forwards to the main window's progress bar and
 * panel 2, but only while it owns the display. The three message helpers call services::MsgBox
 * with a fixed icon and fixed buttons.
 */
#include "commandsupport.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QProgressBar>

#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "seams.h"

namespace mainwindow {

namespace {

// Swallows the timer events of the object it watches: an item view's deferred relayout and
// its other deferred work wait until the filter goes (their timers keep running).
class TimerHold : public QObject {
public:
    // Returning true for each Timer event keeps it from reaching the view; every other event
    // passes, so input and painting still arrive.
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
    // This guard stops a second Lock from stacking a second filter. It also stops a call on a
    // widget already destroyed, which the QPointer reads as null.
    if (m_locked || !m_widget) return;
    m_widget->setUpdatesEnabled(false);
    if (qobject_cast<QAbstractItemView*>(m_widget)) {
        m_holdTimers = std::make_unique<TimerHold>();
        m_widget->installEventFilter(m_holdTimers.get());
    }
    m_locked = true;
}

void RedrawLock::Unlock() {
    if (!m_locked) return;
    // The flag is cleared first, so a second Unlock returns at once. This includes the
    // destructor's call after an explicit Unlock.
    m_locked = false;
    m_holdTimers.reset();  // removes the filter
    if (m_widget) m_widget->setUpdatesEnabled(true);
}

BusyPointer::BusyPointer(QWidget& window, Qt::CursorShape shape) : m_window(&window) {
    window.setCursor(shape);
}

BusyPointer::~BusyPointer() {
    Restore();
}

void BusyPointer::Restore() {
    if (m_window) m_window->unsetCursor();
    m_window = nullptr;
}

ProgressScope::ProgressScope(frmTempoProbe& window, const QString& operation)
    : m_window(window), m_operation(operation) {}

ProgressScope::~ProgressScope() {
    Hide();
}

bool ProgressScope::Show(qint32 steps, const QString& startText) {
    Adopt(m_window.ShowProgressBar(steps), startText);
    return m_owned;
}

void ProgressScope::Adopt(bool granted, const QString& startText) {
    m_owned = granted;
    // -1 matches no percentage, so the first Step after the start text always rewrites panel 2.
    m_percentShown = -1;
    if (m_owned) m_window.SetProgressStatus(m_operation + startText);
}

void ProgressScope::Step(qint64 done, qint64 total) {
    if (!m_owned) return;
    m_window.StepProgressBar();
    const qint64 percent = ProgressPercent(done, total);
    // Panel 2 is written only when the rounded percentage moves. Example: a run of 1,000 items
    // rewrites it about 100 times rather than 1,000.
    if (percent == m_percentShown) return;
    m_percentShown = percent;
    m_window.SetProgressStatus(ProgressPercentText(m_operation, done, total));
}

void ProgressScope::Complete() {
    if (!m_owned) return;
    m_window.controls().pbProgress->setValue(m_window.controls().pbProgress->maximum());
    m_percentShown = 100;
    m_window.SetProgressStatus(ProgressPercentText(m_operation, 1, 1));
}

void ProgressScope::Hide() {
    if (!m_owned) return;
    // The flag is cleared before hiding, so the destructor's Hide after an explicit one does
    // nothing.
    m_owned = false;
    m_window.HideProgressBar();
}

void Inform(QWidget* owner, const QString& title, const QString& text) {
    services::MsgBox(QMessageBox::Information, title, text, QMessageBox::Ok, owner);
}

void Report(QWidget* owner, const QString& title, const QString& text) {
    services::MsgBox(QMessageBox::Warning, title, text, QMessageBox::Ok, owner);
}

bool AskOk(QWidget* owner, const QString& title, const QString& text) {
    return services::MsgBox(QMessageBox::Question, title, text,
                            QMessageBox::Ok | QMessageBox::Cancel, owner,
                            QMessageBox::Ok) == QMessageBox::Ok;
}

}  // namespace mainwindow
