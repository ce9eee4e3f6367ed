#pragma once

// Small pieces the list commands share: selecting rows in few ranges, the list's redraw lock
// and the window's busy pointer. User-interface thread only.

#include <QItemSelection>
#include <QVector>
#include <memory>

class QItemSelectionModel;
class QWidget;

namespace mainwindow {

// Selects row `row` (all columns). A selected block right above or below it is selected again
// together with it as one range: selecting thousands of rows one by one keeps the selection a
// handful of ranges instead of one per row, which the selection model handles in linear time.
void SelectRowJoiningBlocks(QItemSelectionModel& selection, int row);

// The rows `rows` (ascending positions) as one selection of whole rows, one range per run of
// consecutive rows.
QItemSelection RowRunsSelection(const QAbstractItemModel& model, const QVector<int>& rows);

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
