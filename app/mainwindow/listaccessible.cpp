/*
 * Builds the list's accessible tree from three interfaces: ListAccessible for the view,
 * HeadingCell for each column heading and RowCell for each cell. Each of them reads the view, its
 * model and its selection through a short-lived ListParts made per call, so nothing is cached but
 * the cell objects themselves. ListAccessible creates cells lazily in cell(), registers each one
 * with QAccessible and keeps its id in m_cells, keyed by RowId and column, so repeated queries for
 * the same cell return the same object. A RowCell works out its row position from its RowId on
 * every call. modelChange unregisters the cells of rows that have gone, and the destructor
 * unregisters the rest.
 */
#include "listaccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QWindow>
#include <utility>

#include "analysislistmodel.h"
#include "listselectionmodel.h"
#include "listview.h"

namespace mainwindow {

namespace {

// What the list's interface and its cells read: the view, its rows, its selection.
struct ListParts {
    // The view every helper below reads; marks(), selectRow and unselectRow dereference it.
    ListView* view = nullptr;
    AnalysisListModel* rows = nullptr;

    // rows stays null when the view is null or its model is not an AnalysisListModel; the count
    // and index helpers then answer 0 or an invalid index.
    explicit ListParts(ListView* v)
        : view(v), rows(v ? qobject_cast<AnalysisListModel*>(v->model()) : nullptr) {}

    int rowCount() const { return rows ? rows->count() : 0; }
    int columnCount() const { return rows ? rows->columnCount() : 0; }
    QModelIndex index(int row, int column) const {
        return rows ? rows->index(row, column) : QModelIndex();
    }
    // Null when the view's selection model is of another kind; the readers below then fall back to
    // QItemSelectionModel.
    ListSelectionModel* marks() const {
        return qobject_cast<ListSelectionModel*>(view->selectionModel());
    }
    bool isRowSelected(int row) const {
        // Rows out of range, including the -1 of a cell whose row has left the list, read as
        // unselected.
        if (!rows || row < 0 || row >= rows->count()) return false;
        if (const ListSelectionModel* m = marks()) return m->isRowSelected(row);
        const QItemSelectionModel* s = view->selectionModel();
        // Asks Qt's reader with the root index as the parent, since the list's rows are top-level.
        return s && s->isRowSelected(row, {});
    }
    int selectedRowCount() const {
        if (!rows) return 0;
        if (const ListSelectionModel* m = marks()) return m->selectedCount();
        // Without a ListSelectionModel the count comes from scanning every row once.
        return int(selectedRows().size());
    }
    QVector<int> selectedRows() const {
        if (!rows) return {};
        if (const ListSelectionModel* m = marks()) return m->selectedPositions();
        QVector<int> out;
        for (int r = 0; r < rows->count(); ++r)
            if (isRowSelected(r)) out.push_back(r);
        return out;
    }
    // As Qt answers for a view that selects whole rows: a column is selected when every row is.
    bool everyRowSelected() const {
        const int n = rowCount();
        // An empty list reports no selected column, even though "all 0 of 0 rows" would otherwise
        // count as every row selected.
        return n > 0 && selectedRowCount() == n;
    }
    // Child number of a cell, or of a heading for row -1.
    int childIndex(int row, int column) const { return (row + 1) * columnCount() + column; }

    // The selection commands of a view that selects rows.
    bool selectRow(int row) const {
        // Rows outside the list, or a view without a selection model, refuse the command.
        if (row < 0 || row >= rowCount() || !view->selectionModel()) return false;
        // A view that cannot select, or one that selects columns, has no row to select.
        if (view->selectionMode() == QAbstractItemView::NoSelection ||
            view->selectionBehavior() == QAbstractItemView::SelectColumns)
            return false;
        // Under single selection the old row is cleared first, so the new row replaces it rather
        // than joining it.
        if (view->selectionMode() == QAbstractItemView::SingleSelection) view->clearSelection();
        // The Rows flag extends the selection from column 0 across the whole row.
        view->selectionModel()->select(index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return true;
    }
    bool unselectRow(int row) const {
        if (row < 0 || row >= rowCount() || !view->selectionModel()) return false;
        // When the selection holds one row, that row is refused here; with more than one selected
        // row the deselection goes through.
        if (view->selectionMode() == QAbstractItemView::SingleSelection && selectedRowCount() == 1)
            return false;  // a single selection cannot be emptied by the user either
        view->selectionModel()->select(index(row, 0),
                                       QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        return true;
    }
};

// A null rect stays empty instead of being moved to the widget's screen position; any other rect
// is shifted by the widget's top-left on screen.
QRect GlobalRect(const QWidget* widget, const QRect& local) {
    if (local.isNull()) return {};
    return local.translated(widget->mapToGlobal(QPoint(0, 0)));
}

// A heading of a column.
class HeadingCell : public QAccessibleInterface {
public:
    HeadingCell(ListView* view, int column) : m_view(view), m_column(column) {}

    // A heading is valid while its view is alive and its column is still below the model's column
    // count.
    bool isValid() const override { return m_view && m_column < ListParts(m_view).columnCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        // The heading's parent is whatever interface Qt gives for the view, which for a ListView
        // comes from this file's factory.
        return QAccessible::queryAccessibleInterface(m_view.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        const ListParts list(m_view);
        if (!isValid() || !list.rows) return {};
        if (t == QAccessible::Name) {
            // The model's accessible text is preferred, and its display text is used when the
            // accessible text is empty.
            const QString name =
                list.rows->headerData(m_column, Qt::Horizontal, Qt::AccessibleTextRole).toString();
            return name.isEmpty()
                       ? list.rows->headerData(m_column, Qt::Horizontal, Qt::DisplayRole).toString()
                       : name;
        }
        if (t == QAccessible::Description)
            return list.rows->headerData(m_column, Qt::Horizontal, Qt::AccessibleDescriptionRole)
                .toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QHeaderView* header = m_view->header();
        // Works in the header viewport's coordinates, where the section position already includes
        // scrolling: a section at x 120 and 80 wide gives 120..199 across the viewport's full
        // height, which is then moved to screen coordinates.
        return GlobalRect(header->viewport(),
                          QRect(header->sectionViewportPosition(m_column), 0,
                                header->sectionSize(m_column), header->viewport()->height()));
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) return s;
        // The heading follows the header widget: a hidden header makes every heading invisible.
        s.invisible = !m_view->header()->isVisible();
        s.disabled = !m_view->header()->isEnabled();
        return s;
    }

    int column() const { return m_column; }

private:
    // QPointer becomes null when the view is destroyed, which turns isValid and window() false and
    // null.
    QPointer<ListView> m_view;
    int m_column;
};

// A cell of a row, which it follows wherever the row moves.
class RowCell : public QAccessibleInterface,
                public QAccessibleTableCellInterface,
                public QAccessibleActionInterface {
public:
    // Keeps the row's RowId rather than its position; the position is looked up again on every
    // call.
    RowCell(ListView* view, RowId row, int column) : m_view(view), m_row(row), m_column(column) {}

    RowId rowId() const { return m_row; }
    int column() const { return m_column; }

    // Valid while the view is alive and rowIndex finds the row, so a cell whose row was removed
    // stops being valid before modelChange drops it.
    bool isValid() const override { return m_view && rowIndex() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return table(); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        const QModelIndex i = modelIndex();
        if (!i.isValid()) return {};
        if (t == QAccessible::Name) {
            const QString name = i.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? i.data(Qt::DisplayRole).toString() : name;
        }
        if (t == QAccessible::Description) return i.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}  // the list is not edited here
    QRect rect() const override {
        const QModelIndex i = modelIndex();
        if (!i.isValid()) return {};
        return GlobalRect(m_view->viewport(), m_view->visualRect(i));
    }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const QModelIndex i = modelIndex();
        if (!i.isValid()) return s;
        // A cell scrolled out of the view's on-screen rectangle is reported invisible.
        const QRect shown = GlobalRect(m_view, m_view->rect());
        if (!shown.intersects(rect())) s.invisible = true;
        s.selected = isSelected();
        // Focused means this exact cell is the view's current index, not just any cell of its row.
        s.focused = m_view->currentIndex() == i;
        // The selectable and focusable flags are set only for items whose model flags allow
        // selection.
        if (i.flags() & Qt::ItemIsSelectable) {
            s.selectable = true;
            s.focusable = true;
            s.multiSelectable = m_view->selectionMode() == QAbstractItemView::MultiSelection;
            s.extSelectable = m_view->selectionMode() == QAbstractItemView::ExtendedSelection;
        }
        return s;
    }
    // Hands out the table-cell and action interfaces from this one object; every other interface
    // type gets null.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (t == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override {
        // Selection is per row, so every cell of a selected row reports itself selected.
        return m_view && ListParts(m_view).isRowSelected(rowIndex());
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        QList<QAccessibleInterface*> cells;
        // Headings are the table's first children, so child(m_column) is this cell's own column
        // heading.
        if (QAccessibleInterface* t = table())
            if (QAccessibleInterface* heading = t->child(m_column)) cells.append(heading);
        return cells;
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    // Returns -1 when the view has no AnalysisListModel or the column is past the current count;
    // otherwise it returns the row's present position from rowOf, with a negative value taken as
    // the row having left.
    int rowIndex() const override {
        const ListParts list(m_view);
        return list.rows && m_column < list.columnCount() ? list.rows->rowOf(m_row) : -1;
    }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }

    // QAccessibleActionInterface: toggling a cell selects or deselects its row.
    QStringList actionNames() const override { return {toggleAction()}; }
    // The action looks at the current state: a selected row is deselected and any other row is
    // selected; a refusal from either command is ignored.
    void doAction(const QString& actionName) override {
        if (actionName != toggleAction() || !isValid()) return;
        const ListParts list(m_view);
        if (isSelected())
            list.unselectRow(rowIndex());
        else
            list.selectRow(rowIndex());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Resolved afresh on each call, so text, rect and state follow the row after a sort.
    QModelIndex modelIndex() const {
        const int r = rowIndex();
        return r < 0 ? QModelIndex() : ListParts(m_view).index(r, m_column);
    }

    QPointer<ListView> m_view;
    RowId m_row;
    int m_column;
};

class ListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    // Describes the view with the Tree role, the role Qt's own tree view interface uses.
    explicit ListAccessible(ListView* view) : QAccessibleWidget(view, QAccessible::Tree) {}

    // Each cell was registered with QAccessible, so it is deleted through its id rather than
    // directly.
    ~ListAccessible() override {
        for (const QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
    }

    // ---- The children: the headings, then the cells row by row ----
    int childCount() const override {
        const ListParts list(view());
        // One extra row stands for the headings: 3 rows and 5 columns give (3 + 1) × 5 = 20
        // children.
        return (list.rowCount() + 1) * list.columnCount();
    }
    QAccessibleInterface* child(int index) const override {
        const ListParts list(view());
        const int columns = list.columnCount();
        if (index < 0 || columns == 0 || index >= childCount()) return nullptr;
        // Indices below the column count map to row -1, the headings: with 5 columns index 3 is
        // heading 3, and index 7 is row 0, column 2.
        const int row = index / columns - 1;
        return cell(row < 0 ? kNoRow : list.rows->idAt(row), index % columns);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const ListParts list(view());
        // dynamic_cast tells this file's two cell types apart; a cell that belongs to another
        // table gets -1.
        if (const auto* c = dynamic_cast<const RowCell*>(child)) {
            const int row = c->rowIndex();
            return row < 0 || c->table() != this ? -1 : list.childIndex(row, c->column());
        }
        if (const auto* h = dynamic_cast<const HeadingCell*>(child))
            return h->isValid() && h->parent() == this ? h->column() : -1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        ListView* v = view();
        const ListParts list(v);
        const QPoint global(x, y);
        QHeaderView* header = v->header();
        // A point over the visible header maps to a heading before the rows are tried.
        if (header->isVisible() && header->rect().contains(header->mapFromGlobal(global))) {
            // logicalIndexAt gives the model's column even when header sections have been moved.
            const int column = header->logicalIndexAt(header->mapFromGlobal(global));
            return column < 0 ? nullptr : child(column);
        }
        const QModelIndex at = v->indexAt(v->viewport()->mapFromGlobal(global));
        // Points in the view's frame or scroll bars, outside the viewport, fall through to null.
        if (!at.isValid() || !v->viewport()->rect().contains(v->viewport()->mapFromGlobal(global)))
            return nullptr;
        return child(list.childIndex(at.row(), at.column()));
    }
    QAccessibleInterface* focusChild() const override {
        ListView* v = view();
        const QModelIndex current = v->currentIndex();
        // A focus child exists only while the view itself has keyboard focus and a current index.
        if (!v->hasFocus() || !current.isValid()) return nullptr;
        return child(ListParts(v).childIndex(current.row(), current.column()));
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // ---- QAccessibleTableInterface ----
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        const ListParts list(view());
        if (row < 0 || row >= list.rowCount() || column < 0 || column >= list.columnCount())
            return nullptr;
        return cell(list.rows->idAt(row), column);
    }
    int selectedCellCount() const override {
        const ListParts list(view());
        // Rows are selected whole, so 2 selected rows of 5 columns give 10 cells.
        return list.selectedRowCount() * list.columnCount();
    }
    QList<QAccessibleInterface*> selectedCells() const override {
        const ListParts list(view());
        const int columns = list.columnCount();
        QList<QAccessibleInterface*> cells;
        const QVector<int> rows = list.selectedRows();
        cells.reserve(rows.size() * columns);
        for (const int r : rows)
            for (int c = 0; c < columns; ++c) cells.append(cell(list.rows->idAt(r), c));
        return cells;
    }
    QString columnDescription(int column) const override {
        const ListParts list(view());
        // Only the display text is used here, unlike a heading's name, which prefers the
        // accessible text.
        return list.rows ? list.rows->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()
                         : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override {
        const ListParts list(view());
        return list.everyRowSelected() ? list.columnCount() : 0;
    }
    int selectedRowCount() const override { return ListParts(view()).selectedRowCount(); }
    int columnCount() const override { return ListParts(view()).columnCount(); }
    int rowCount() const override { return ListParts(view()).rowCount(); }
    QList<int> selectedColumns() const override {
        const ListParts list(view());
        QList<int> columns;
        if (list.everyRowSelected())
            for (int c = 0; c < list.columnCount(); ++c) columns.append(c);
        return columns;
    }
    QList<int> selectedRows() const override {
        const QVector<int> rows = ListParts(view()).selectedRows();
        return QList<int>(rows.begin(), rows.end());
    }
    bool isColumnSelected(int column) const override {
        const ListParts list(view());
        return column >= 0 && column < list.columnCount() && list.everyRowSelected();
    }
    bool isRowSelected(int row) const override { return ListParts(view()).isRowSelected(row); }
    bool selectRow(int row) override { return ListParts(view()).selectRow(row); }
    // The list selects rows only, so the column commands always refuse.
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override { return ListParts(view()).unselectRow(row); }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override {
        // Cells follow their rows through moves and insertions; only rows that went take
        // theirs with them.
        const auto type = event->modelChangeType();
        // Inserts and moves leave every cell valid, because cells find their rows by RowId.
        if (type != QAccessibleTableModelChangeEvent::RowsRemoved &&
            type != QAccessibleTableModelChangeEvent::ModelReset)
            return;
        const ListParts list(view());
        for (auto it = m_cells.begin(); it != m_cells.end();) {
            const RowId row = it.key().first;
            // A heading is gone when its column is at or past the current column count; a row cell
            // is gone when its RowId is no longer in the model, or when there is no model.
            const bool gone = row == kNoRow ? it.key().second >= list.columnCount()
                                            : !list.rows || !list.rows->contains(row);
            if (gone) {
                // The registered interface is deleted before its entry is erased; erase returns
                // the next entry, so the loop continues without skipping one.
                QAccessible::deleteAccessibleInterface(it.value());
                it = m_cells.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    // widget() is the ListView this interface was built for in the factory.
    ListView* view() const { return static_cast<ListView*>(widget()); }

    // The cell of a row (a heading for kNoRow) and column, made once and kept until its row
    // goes.
    QAccessibleInterface* cell(RowId row, int column) const {
        const std::pair<RowId, int> key(row, column);
        const auto known = m_cells.constFind(key);
        // Returns the interface already registered under the stored id, so a cell keeps one
        // identity across queries.
        if (known != m_cells.constEnd()) return QAccessible::accessibleInterface(known.value());
        QAccessibleInterface* made =
            row == kNoRow ? static_cast<QAccessibleInterface*>(new HeadingCell(view(), column))
                          : new RowCell(view(), row, column);
        // The registry id is kept so the destructor and modelChange can delete the interface
        // later.
        m_cells.insert(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    // mutable because cells are created on demand from const queries such as child().
    mutable QHash<std::pair<RowId, int>, QAccessible::Id> m_cells;
};

// Answers only for ListView widgets; returning null lets Qt fall back to its other factories and
// its own interfaces.
QAccessibleInterface* ListAccessibleFactory(const QString& className, QObject* object) {
    if (object && object->isWidgetType() &&
        className == QLatin1String(ListView::staticMetaObject.className()))
        return new ListAccessible(static_cast<ListView*>(object));
    return nullptr;
}

}  // namespace

void InstallListAccessibility() {
    // A function-local static is initialised once, so the factory is installed on the first call
    // only.
    static const bool installed = [] {
        QAccessible::installFactory(ListAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace mainwindow
