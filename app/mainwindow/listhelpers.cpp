#include "listhelpers.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QWidget>
#include <algorithm>

namespace mainwindow {

namespace {

// Swallows the timer events of the object it watches: an item view's deferred relayout and
// its other deferred work wait until the filter goes (their timers keep running).
class TimerHold : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Timer; }
};

}  // namespace

void SelectRowJoiningBlocks(QItemSelectionModel& selection, int row) {
    const QAbstractItemModel* model = selection.model();
    if (!model || row < 0 || row >= model->rowCount()) return;
    int top = row, bottom = row;
    const QItemSelection current = selection.selection();
    for (const QItemSelectionRange& range : current) {
        if (range.bottom() == row - 1) top = std::min(top, range.top());
        if (range.top() == row + 1) bottom = std::max(bottom, range.bottom());
    }
    // Only blocks that really are whole selected rows may be joined: the rows between them and
    // the new row are selected already, so selecting the joined range changes nothing else.
    if (top < row && !selection.isRowSelected(row - 1, {})) top = row;
    if (bottom > row && !selection.isRowSelected(row + 1, {})) bottom = row;
    const int lastColumn = model->columnCount() - 1;
    selection.select(QItemSelection(model->index(top, 0), model->index(bottom, lastColumn)),
                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QItemSelection RowRunsSelection(const QAbstractItemModel& model, const QVector<int>& rows) {
    QItemSelection result;
    const int lastColumn = model.columnCount() - 1;
    int i = 0;
    while (i < rows.size()) {
        int j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        result.select(model.index(rows[i], 0), model.index(rows[j], lastColumn));
        i = j + 1;
    }
    return result;
}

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
