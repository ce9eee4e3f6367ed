// The list as assistive technology reads it, through QAccessible on the real main window: rows
// selected by a person with clicks, keys and heading clicks, read back as a screen reader reads
// a table, beside a plain QTreeView over Qt's own selection model that holds the same rows with
// the same selection (the oracle); rows selected and deselected through the interface; cells
// that stay with their rows.

#include <QAccessible>
#include <QPushButton>
#include <QtTest>

#include "windowfixture.h"

using namespace mainwindow;
using namespace listtest;

namespace {

QPoint CellCentre(QTreeView* view, int row, int column = AnalysisListModel::ColPath) {
    return view->visualRect(view->model()->index(row, column)).center();
}

void ClickRow(WindowFixture& f, int row, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(f.list()->viewport(), Qt::LeftButton, modifiers, CellCentre(f.list(), row));
}

QString Bool(bool b) {
    return b ? QStringLiteral("yes") : QStringLiteral("no");
}

QString Ints(const QList<int>& numbers) {
    QStringList out;
    for (int n : numbers) out << QString::number(n);
    return out.join(',');
}

// Everything a screen reader asks of a table about its rows, cells and selection, one answer a
// line (what depends on the view's geometry and focus left out).
QStringList Read(QAccessibleInterface* table) {
    QStringList out;
    QAccessibleTableInterface* t = table->tableInterface();
    if (!t) return {QStringLiteral("no table interface")};
    const int rows = t->rowCount();
    const int columns = t->columnCount();
    out << QStringLiteral("role %1, %2 rows, %3 columns, %4 children")
               .arg(table->role())
               .arg(rows)
               .arg(columns)
               .arg(table->childCount());
    out << QStringLiteral("selected rows %1: %2")
               .arg(t->selectedRowCount())
               .arg(Ints(t->selectedRows()));
    out << QStringLiteral("selected cells %1, listed %2")
               .arg(t->selectedCellCount())
               .arg(t->selectedCells().size());
    out << QStringLiteral("selected columns %1: %2")
               .arg(t->selectedColumnCount())
               .arg(Ints(t->selectedColumns()));
    for (int c = 0; c < columns; ++c) {
        QAccessibleInterface* heading = table->child(c);
        out << QStringLiteral("heading %1: %2 role %3, column selected %4")
                   .arg(c)
                   .arg(heading ? heading->text(QAccessible::Name) : QStringLiteral("none"))
                   .arg(heading ? heading->role() : -1)
                   .arg(Bool(t->isColumnSelected(c)));
    }
    for (int r = 0; r < rows; ++r) {
        out << QStringLiteral("row %1 selected %2").arg(r).arg(Bool(t->isRowSelected(r)));
        for (int c = 0; c < columns; ++c) {
            QAccessibleInterface* cell = t->cellAt(r, c);
            if (!cell) {
                out << QStringLiteral("  cell %1,%2 missing").arg(r).arg(c);
                continue;
            }
            QAccessibleTableCellInterface* ci = cell->tableCellInterface();
            const QAccessible::State s = cell->state();
            out << QStringLiteral(
                       "  cell %1,%2 '%3' role %4 child %5 at %6,%7 selected %8/%9 "
                       "selectable %10 ext %11 parent %12")
                       .arg(r)
                       .arg(c)
                       .arg(cell->text(QAccessible::Name))
                       .arg(cell->role())
                       .arg(table->indexOfChild(cell))
                       .arg(ci ? ci->rowIndex() : -1)
                       .arg(ci ? ci->columnIndex() : -1)
                       .arg(Bool(s.selected))
                       .arg(Bool(ci && ci->isSelected()))
                       .arg(Bool(s.selectable))
                       .arg(Bool(s.extSelectable))
                       .arg(Bool(cell->parent() == table));
            QAccessibleInterface* same = table->child(table->indexOfChild(cell));
            if (!same || same->tableCellInterface()->rowIndex() != r)
                out << QStringLiteral("  child %1 is not cell %2,%3")
                           .arg(table->indexOfChild(cell))
                           .arg(r)
                           .arg(c);
        }
    }
    return out;
}

// A plain tree view over Qt's own selection model, set up as the window sets up its list.
struct Oracle {
    AnalysisListModel rows;
    QTreeView view;

    // The window's rows in their order, the same ones selected, the same current cell.
    explicit Oracle(WindowFixture& f) {
        QVector<ListRow> same;
        for (int r = 0; r < f.model().count(); ++r) same << f.model().at(r);
        rows.appendRows(same);
        view.setModel(&rows);
        view.setRootIsDecorated(false);
        view.setUniformRowHeights(true);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.resize(600, 400);
        view.show();
        for (int r : f.SelectedRows())
            view.selectionModel()->select(rows.index(r, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const QModelIndex current = f.list()->currentIndex();
        if (current.isValid())
            view.selectionModel()->setCurrentIndex(rows.index(current.row(), current.column()),
                                                   QItemSelectionModel::NoUpdate);
    }
    QAccessibleInterface* table() { return QAccessible::queryAccessibleInterface(&view); }
};

QVector<ListRow> Songs(int n) {
    QVector<ListRow> rows;
    for (int i = 0; i < n; ++i)
        rows << Row(QStringLiteral("/music/%1/Song %2.mp3").arg(QChar('A' + (i * 7) % 5)).arg(i),
                    i % 3 ? StatusKey::MusicFile : StatusKey::CompletedFile,
                    i % 3 ? QStringLiteral("-") : QString::number(90 + i),
                    i % 3 ? QStringLiteral("-") : QStringLiteral("80%"));
    return rows;
}

}  // namespace

class TestListAccessible : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // What a screen reader reads of the list after a person's clicks and keys, against what it
    // reads of a plain tree view holding the same rows with the same selection.
    void readsTheSelectionAsQtDoes_data() {
        // "a" Ctrl+A, "n" the Select None button, "3" a click on row 3 ("c" with Ctrl, "s" with
        // Shift), "h2" a click on the heading of column 2.
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("actions");
        QTest::newRow("30 of 30 rows, Ctrl+A") << 30 << "a";
        QTest::newRow("clicks, Shift and Ctrl") << 30 << "3 9s 12c 5c";
        QTest::newRow("sorted by name, then a Shift range") << 30 << "h2 1 7s 20c";
        QTest::newRow("all, then none") << 30 << "a n";
        QTest::newRow("one row, selected") << 1 << "0";
        QTest::newRow("the empty list's placeholder") << 0 << "";
    }
    void readsTheSelectionAsQtDoes() {
        QFETCH(int, rows);
        QFETCH(QString, actions);
        WindowFixture f;
        f.window->resize(900, 900);
        if (rows > 0) f.Fill(Songs(rows));
        for (const QString& a : actions.split(' ', Qt::SkipEmptyParts)) {
            if (a == "a") {
                f.list()->setFocus();
                QTest::keyClick(f.list(), Qt::Key_A, Qt::ControlModifier);
            } else if (a == "n") {
                QTest::mouseClick(f.window->controls().cmdSelectNone, Qt::LeftButton);
            } else if (a.startsWith('h')) {
                f.ClickHeading(a.mid(1).toInt());
            } else {
                Qt::KeyboardModifiers mods;
                if (a.contains('c')) mods |= Qt::ControlModifier;
                if (a.contains('s')) mods |= Qt::ShiftModifier;
                ClickRow(f, QString(a).remove('c').remove('s').toInt(), mods);
            }
        }
        if (actions == "a") QCOMPARE(f.SelectedRows().size(), 30);
        Oracle oracle(f);
        QVERIFY(QTest::qWaitForWindowExposed(&oracle.view));
        QAccessibleInterface* ours = QAccessible::queryAccessibleInterface(f.list());
        QVERIFY(ours);
        const QStringList read = Read(ours);
        QCOMPARE(read, Read(oracle.table()));
        if (actions == "a")
            QCOMPARE(read[1], QStringLiteral("selected rows 30: 0,1,2,3,4,5,6,7,8,9,10,11,12,13,"
                                             "14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29"));
    }

    // Rows selected and deselected through the interface, and through a cell's toggle action,
    // are the list's own selection; cells stay with their rows through a sort and are no longer
    // valid once their row is removed; the cell at a point and the focused cell.
    void actsOnTheListsSelection() {
        WindowFixture f;
        f.window->resize(900, 700);
        f.Fill(Songs(6));
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(f.list());
        QAccessibleTableInterface* t = table->tableInterface();
        QVERIFY(t->selectRow(2));
        QVERIFY(t->selectRow(4));
        QCOMPARE(f.SelectedRows(), QVector<int>({2, 4}));
        QVERIFY(t->unselectRow(2));
        QCOMPARE(f.SelectedRows(), QVector<int>({4}));
        QVERIFY(!t->selectColumn(1));  // the list selects whole rows
        QVERIFY(!t->selectRow(6));

        QAccessibleInterface* cell = t->cellAt(1, AnalysisListModel::ColFileName);
        QAccessibleActionInterface* action = cell->actionInterface();
        QVERIFY(action);
        QCOMPARE(action->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});
        action->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(f.SelectedRows(), QVector<int>({1, 4}));
        QVERIFY(cell->state().selected);
        action->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(f.SelectedRows(), QVector<int>({4}));
        QVERIFY(!cell->state().selected);

        // The cell of "Song 1.mp3" after a sort by name (descending at the first click).
        const QString name = cell->text(QAccessible::Name);
        QCOMPARE(name, QStringLiteral("Song 1.mp3"));
        f.ClickHeading(AnalysisListModel::ColFileName);
        const int moved = f.Names().indexOf(name);
        QVERIFY(moved != 1);
        QVERIFY(cell->isValid());
        QCOMPARE(cell->text(QAccessible::Name), name);
        QCOMPARE(cell->tableCellInterface()->rowIndex(), moved);
        QCOMPARE(table->indexOfChild(cell), (moved + 1) * 5 + AnalysisListModel::ColFileName);
        QCOMPARE(t->cellAt(moved, AnalysisListModel::ColFileName), cell);

        // The cell under a point of the screen, and the focused one.
        const QPoint centre = f.list()->viewport()->mapToGlobal(CellCentre(f.list(), 3));
        QAccessibleInterface* under = table->childAt(centre.x(), centre.y());
        QVERIFY(under);
        QCOMPARE(under->tableCellInterface()->rowIndex(), 3);
        QCOMPARE(under->tableCellInterface()->columnIndex(), int(AnalysisListModel::ColPath));
        ClickRow(f, 3);
        f.list()->setFocus();
        QVERIFY(table->focusChild());
        QCOMPARE(table->focusChild()->tableCellInterface()->rowIndex(), 3);
        QVERIFY(table->focusChild()->state().focused);
        QVERIFY(table->focusChild()->state().selected);

        // Del removes the selected row: its cells are gone with it.
        QAccessibleInterface* removed = t->cellAt(3, AnalysisListModel::ColBPM);
        const QAccessible::Id removedId = QAccessible::uniqueId(removed);
        QTest::keyClick(f.list(), Qt::Key_Delete);
        QCOMPARE(f.model().count(), 5);
        QCOMPARE(table->childCount(), 6 * 5);
        QAccessibleInterface* still = QAccessible::accessibleInterface(removedId);
        QVERIFY(!still || !still->isValid());
        QCOMPARE(t->selectedRowCount(), 0);
    }
};

QTEST_MAIN(TestListAccessible)
#include "tst_listaccessible.moc"
