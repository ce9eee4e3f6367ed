/*
 * ListView takes its selection state from a ListSelectionModel's row marks instead of
 * QItemSelectionModel's ranges. mousePressEvent notes the pressed row and its state before
 * QTreeView handles the press. QTreeView then calls selectionCommand, which adjusts the base
 * answer by that state, and setSelection, which hands the rows on as one run. The release case of
 * selectionCommand compares against the noted row. When rowSelection() is null, every method here
 * falls back to QTreeView's own behaviour.
 */
#include "listview.h"

#include <QMouseEvent>
#include <QStyleOptionViewItem>
#include <algorithm>

#include "listaccessible.h"
#include "listselectionmodel.h"

namespace mainwindow {

ListView::ListView(QWidget* parent) : QTreeView(parent) {
    InstallListAccessibility();
}

ListSelectionModel* ListView::rowSelection() const {
    // qobject_cast gives null for any other selection model, which is what sends each method below
    // to the QTreeView fallback.
    return qobject_cast<ListSelectionModel*>(selectionModel());
}

void ListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                       const QModelIndex& index) const {
    const ListSelectionModel* selection = rowSelection();
    if (selection && selection->isRowSelected(index.row(), index.parent())) {
        // QTreeView starts every cell of the row from this state.
        QStyleOptionViewItem selected = option;
        selected.state |= QStyle::State_Selected;
        QTreeView::drawRow(painter, selected, index);
        return;
    }
    QTreeView::drawRow(painter, option, index);
}

void ListView::mousePressEvent(QMouseEvent* event) {
    // Taken before QTreeView::mousePressEvent runs, because that call goes through
    // selectionCommand and setSelection and may change the row's state. The release and a later
    // Ctrl+drag both need the state the press found.
    m_pressedIndex = indexAt(event->position().toPoint());
    if (const ListSelectionModel* selection = rowSelection()) {
        m_ctrlPressCommand =
            m_pressedIndex.isValid() &&
                    selection->isRowSelected(m_pressedIndex.row(), m_pressedIndex.parent())
                ? QItemSelectionModel::Deselect
                : QItemSelectionModel::Select;
    }
    QTreeView::mousePressEvent(event);
}

QItemSelectionModel::SelectionFlags ListView::selectionCommand(const QModelIndex& index,
                                                               const QEvent* event) const {
    using Flags = QItemSelectionModel::SelectionFlags;
    const Flags command = QTreeView::selectionCommand(index, event);
    const ListSelectionModel* selection = rowSelection();
    if (!selection || !event || selectionMode() != ExtendedSelection) return command;

    // The base class answered as if no row were selected; these are the answers that depend on
    // the row's state.
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<const QMouseEvent*>(event);
            const Qt::KeyboardModifiers mods = mouse->modifiers();
            const bool shift = mods & Qt::ShiftModifier;
            const bool ctrl = mods & Qt::ControlModifier;
            // Without a row, with Shift (extend from the anchor) or with Ctrl+right button, the
            // base answer already holds.
            if (!index.isValid() || shift || (mouse->button() == Qt::RightButton && ctrl))
                return command;
            const bool selected = selection->isRowSelected(index.row(), index.parent());
            // A plain press on a selected row leaves the selection alone, so a drag can start from
            // it. The release case below then selects the row by itself.
            if (!ctrl) return selected ? Flags(QItemSelectionModel::NoUpdate) : command;
            // Toggle would be turned into Select or Deselect by QItemSelectionModel's readers.
            return (command & ~Flags(QItemSelectionModel::Toggle)) |
                   (selected ? QItemSelectionModel::Deselect : QItemSelectionModel::Select);
        }
        case QEvent::MouseMove:
            // For a Ctrl+drag the base answers Toggle; it is replaced by what the press did. For
            // example, a press that deselected its row makes the drag deselect every row it
            // reaches.
            if (command & QItemSelectionModel::Toggle)
                return (command & ~Flags(QItemSelectionModel::Toggle)) | m_ctrlPressCommand;
            return command;
        case QEvent::MouseButtonRelease: {
            // A plain click on a selected row selects that row alone once the button is up.
            const auto* mouse = static_cast<const QMouseEvent*>(event);
            if (command != QItemSelectionModel::NoUpdate || !index.isValid()) return command;
            if (mouse->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) return command;
            // A drag selection that has just ended keeps the selection it made.
            if (mouse->button() == Qt::RightButton || state() == DragSelectingState) return command;
            if (index == m_pressedIndex && selection->isRowSelected(index.row(), index.parent()))
                return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
            return command;
        }
        default:
            return command;
    }
}

void ListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    ListSelectionModel* selection = rowSelection();
    if (!selection || rect.isNull()) {
        QTreeView::setSelection(rect, command);
        return;
    }
    const QModelIndex topLeft =
        indexAt(QPoint(std::min(rect.left(), rect.right()), std::min(rect.top(), rect.bottom())));
    const QModelIndex bottomRight =
        indexAt(QPoint(std::max(rect.left(), rect.right()), std::max(rect.top(), rect.bottom())));
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    // A rectangle lying entirely outside the rows selects nothing; only a Clear in the command
    // takes effect.
    if (!topLeft.isValid() && !bottomRight.isValid()) {
        if (command & QItemSelectionModel::Clear) selection->clear();
        return;
    }
    // A corner beyond the rows stands for the end on its side. For example, a rectangle from row 3
    // down past the last of 10 rows gives the run 3 to 9.
    const int first = topLeft.isValid() ? topLeft.row() : 0;
    const int last = bottomRight.isValid() ? bottomRight.row() : rows - 1;
    selection->selectRows({{std::min(first, last), std::max(first, last)}}, command);
}

QModelIndexList ListView::selectedIndexes() const {
    // QTreeView's version would read QItemSelectionModel's ranges, which are always empty here.
    if (const ListSelectionModel* selection = rowSelection()) return selection->selectedIndexes();
    return QTreeView::selectedIndexes();
}

}  // namespace mainwindow
