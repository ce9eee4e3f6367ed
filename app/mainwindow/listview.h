#pragma once

// The analysis list's view: a QTreeView over a list without children whose selection is a
// ListSelectionModel.
//
// QTreeView asks its selection model whether each cell it paints is selected, and a mouse press
// asks whether the row under the pointer is, through QItemSelectionModel's own (non-virtual)
// readers. Those see none of a ListSelectionModel's rows, so this view takes both answers from
// the ListSelectionModel's marks: it paints selected rows as selected, and its clicks follow
// QAbstractItemView's extended selection (a plain press on a selected row waits for the release
// before selecting only that row, Ctrl+press and Ctrl+drag select or deselect by the state of
// the row pressed, Shift extends from the anchor).
//
// Assistive technology sees the list through the interface of listaccessible.h, which answers
// from the same marks.
//
// With any other selection model it behaves as QTreeView. User-interface thread only.

#include <QPersistentModelIndex>
#include <QTreeView>

namespace mainwindow {

class ListSelectionModel;

class ListView : public QTreeView {
    Q_OBJECT
public:
    explicit ListView(QWidget* parent = nullptr);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    QItemSelectionModel::SelectionFlags selectionCommand(
        const QModelIndex& index, const QEvent* event = nullptr) const override;
    void mousePressEvent(QMouseEvent* event) override;
    // The rows from the one at the rectangle's top to the one at its bottom, as QTreeView takes
    // them for a list without children, passed on as one run (QTreeView builds a range for
    // each row in between).
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QModelIndexList selectedIndexes() const override;

private:
    ListSelectionModel* rowSelection() const;

    QPersistentModelIndex m_pressedIndex;
    // What a Ctrl+press did to its row, which a Ctrl+drag goes on doing to the rows it reaches.
    QItemSelectionModel::SelectionFlags m_ctrlPressCommand = QItemSelectionModel::Select;
};

}  // namespace mainwindow
