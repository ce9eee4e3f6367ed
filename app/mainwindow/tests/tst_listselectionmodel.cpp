// The list's selection model: its commands against Qt's own QItemSelectionModel on an equal
// list (the oracle), its marks following their rows through sorts, insertions, removals and
// resets, what selectionChanged() names, and the readers it answers by Qt's names.

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QtTest>
#include <random>

#include "analysislistmodel.h"
#include "listrows.h"
#include "listselectionmodel.h"

using namespace mainwindow;

namespace {

using Flags = QItemSelectionModel::SelectionFlags;

// Row i of a list whose files are numbered, with BPMs in no order.
ListRow NumberedRow(int i) {
    return testsupport::Row(QStringLiteral("/m/%1.mp3").arg(i, 3, 10, QLatin1Char('0')),
                            StatusKey::MusicFile, QString::number(100 + (i * 37) % 23));
}

QVector<ListRow> Rows(int n) {
    QVector<ListRow> rows;
    for (int i = 0; i < n; ++i) rows << NumberedRow(i);
    return rows;
}

// One command: rows first..last (or none when first < 0) with flags.
struct Step {
    int first;
    int last;
    Flags flags;
};

const Flags kSelect = QItemSelectionModel::Select | QItemSelectionModel::Rows;
const Flags kDeselect = QItemSelectionModel::Deselect | QItemSelectionModel::Rows;
const Flags kToggle = QItemSelectionModel::Toggle | QItemSelectionModel::Rows;
const Flags kClearAndSelect = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
const Flags kSelectCurrent = QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows;
const Flags kToggleCurrent = QItemSelectionModel::ToggleCurrent | QItemSelectionModel::Rows;
const Flags kDeselectCurrent =
    QItemSelectionModel::Deselect | QItemSelectionModel::Current | QItemSelectionModel::Rows;

QItemSelection RangeOf(const QAbstractItemModel& m, int first, int last) {
    if (first < 0) return {};
    return QItemSelection(m.index(first, 0), m.index(last, m.columnCount() - 1));
}

QVector<int> QtSelected(const QItemSelectionModel& s, int n) {
    QVector<int> rows;
    for (int r = 0; r < n; ++r)
        if (s.isRowSelected(r, {})) rows << r;
    return rows;
}

// A row for the random sessions: few distinct texts in every column, so that sorts meet equal
// texts, and letter cases that only a case-blind comparison puts together.
ListRow RandomRow(std::mt19937& random) {
    static const char* const names[] = {"alpha", "Beta", "beta", "gamma", "Delta", "epsilon"};
    static const char* const bpms[] = {"-", "100", "95", "128", "Timeout", "Skipped"};
    static const char* const confidences[] = {"-", "Entered", "93%", "100%", "7%"};
    const QString path = QStringLiteral("/m/%1/%2.mp3")
                             .arg(QLatin1String(names[random() % 6]))
                             .arg(QLatin1String(names[random() % 6]));
    ListRow row = testsupport::Row(path, StatusKey::MusicFile, QLatin1String(bpms[random() % 6]));
    row.confidence = QLatin1String(confidences[random() % 5]);
    return row;
}

// Every row's texts, to check that both lists hold the same rows in the same order.
QStringList Texts(const AnalysisListModel& m) {
    QStringList out;
    for (int r = 0; r < m.count(); ++r) {
        const ListRow& row = m.at(r);
        out << QStringList{row.path, row.bpm, row.confidence}.join('|');
    }
    return out;
}

// The rows a selectionChanged() argument names, spans included.
QVector<int> Named(const QItemSelection& selection) {
    QVector<int> rows;
    for (const QItemSelectionRange& r : selection)
        for (int row = r.top(); row <= r.bottom(); ++row) rows << row;
    return rows;
}

}  // namespace

Q_DECLARE_METATYPE(QVector<Step>)

class TestListSelectionModel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Every command leaves exactly the rows that Qt's selection model leaves.
    void commandsAsQtDoes_data() {
        QTest::addColumn<QVector<Step>>("steps");
        QTest::newRow("select runs, then more")
            << QVector<Step>{{2, 4, kSelect}, {10, 10, kSelect}, {3, 12, kSelect}};
        QTest::newRow("deselect inside a run")
            << QVector<Step>{{0, 19, kSelect}, {5, 7, kDeselect}, {15, 15, kDeselect}};
        QTest::newRow("toggle across selected and not")
            << QVector<Step>{{2, 6, kSelect}, {4, 9, kToggle}, {0, 19, kToggle}};
        QTest::newRow("clear and select")
            << QVector<Step>{{1, 3, kSelect}, {8, 9, kSelect}, {5, 6, kClearAndSelect}};
        QTest::newRow("clear alone")
            << QVector<Step>{{1, 3, kSelect}, {-1, -1, Flags(QItemSelectionModel::Clear)}};
        // Shift+click: the anchor's selection is replaced by each extension.
        QTest::newRow("extend, extend back, then keep") << QVector<Step>{{2, 2, kClearAndSelect},
                                                                         {2, 9, kSelectCurrent},
                                                                         {2, 5, kSelectCurrent},
                                                                         {12, 12, kSelect},
                                                                         {12, 15, kSelectCurrent}};
        QTest::newRow("extend over a scattered selection") << QVector<Step>{
            {0, 0, kSelect},   {4, 4, kSelect},         {8, 8, kSelect},       {11, 11, kSelect},
            {3, 3, kDeselect}, {3, 14, kSelectCurrent}, {3, 6, kSelectCurrent}};
        QTest::newRow("ctrl+drag deselecting") << QVector<Step>{{0, 19, kSelect},
                                                                {6, 6, kDeselect},
                                                                {6, 9, kDeselectCurrent},
                                                                {6, 7, kDeselectCurrent}};
        QTest::newRow("toggle current") << QVector<Step>{
            {0, 9, kSelect}, {5, 5, kToggle}, {5, 12, kToggleCurrent}, {5, 7, kToggleCurrent}};
        QTest::newRow("current without a change of its own keeps the current selection")
            << QVector<Step>{{1, 1, kSelect},
                             {1, 6, kSelectCurrent},
                             {-1, -1, Flags(QItemSelectionModel::Current)},
                             {9, 9, kSelect}};
        QTest::newRow("rows past the end are left out")
            << QVector<Step>{{15, 40, kSelect}, {18, 25, kToggle}};
        QTest::newRow("no update") << QVector<Step>{{1, 5, kSelect}, {0, 19, Flags()}};
    }
    void commandsAsQtDoes() {
        QFETCH(QVector<Step>, steps);
        const int n = 20;
        AnalysisListModel ours, theirs;
        ours.appendRows(Rows(n));
        theirs.appendRows(Rows(n));
        ListSelectionModel selection(&ours);
        QItemSelectionModel oracle(&theirs);
        int i = 0;
        for (const Step& s : steps) {
            selection.select(RangeOf(ours, s.first, s.last), s.flags);
            oracle.select(RangeOf(theirs, s.first, s.last), s.flags);
            const QVector<int> expected = QtSelected(oracle, n);
            QVERIFY2(selection.selectedPositions() == expected, qPrintable(QString::number(i)));
            QCOMPARE(selection.selectedCount(), expected.size());
            QCOMPARE(QtSelected(selection, n), QVector<int>());  // Qt's own ranges stay empty
            ++i;
        }
    }

    // Random sessions on two equal lists, one with this selection model and one with Qt's:
    // heading clicks sorting the list by a column (the list's one order flipped each time),
    // plain clicks, Ctrl+clicks (selecting or deselecting by the row's state, as a view turns
    // them), Shift+clicks and Ctrl+Shift+clicks from the anchor, removals of the selected rows
    // (Del) and of scattered rows, rows added one at a time into their sorted places and
    // selected, and list files loaded into lists sorted either way (the list cleared, then the
    // rows appended in batches and each batch selected). After every step both select the same
    // rows.
    void randomSessionsAsQtDoes_data() {
        QTest::addColumn<int>("seed");
        for (int seed = 1; seed <= 40; ++seed) QTest::addRow("seed %d", seed) << seed;
    }
    void randomSessionsAsQtDoes() {
        QFETCH(int, seed);
        std::mt19937 random(seed);
        AnalysisListModel ours, theirs;
        ListSelectionModel selection(&ours);
        QItemSelectionModel oracle(&theirs);
        QVector<ListRow> start;
        for (int i = 0; i < 16; ++i) start << RandomRow(random);
        ours.appendRows(start);
        theirs.appendRows(start);
        // The anchor of Shift+clicks, as a view keeps it: it follows its row.
        QPersistentModelIndex anchor, oracleAnchor;

        auto row = [&](int r) { return ours.index(r, 0); };
        auto oracleRange = [&](int first, int last) { return RangeOf(theirs, first, last); };
        auto selectLoaded = [&](const QVector<RowId>& ids, const QVector<RowId>& oracleIds) {
            QVector<int> at, oracleAt;
            for (RowId id : ids) at << ours.rowOf(id);
            for (RowId id : oracleIds) oracleAt << theirs.rowOf(id);
            std::sort(at.begin(), at.end());
            std::sort(oracleAt.begin(), oracleAt.end());
            selection.selectRows(RowRuns(at), QItemSelectionModel::Select);
            QItemSelection loaded;
            for (const RowRun& r : RowRuns(oracleAt))
                loaded.merge(oracleRange(r.first, r.last), QItemSelectionModel::Select);
            oracle.select(loaded, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        };

        QStringList steps;
        for (int step = 0; step < 150; ++step) {
            const int n = ours.count();
            const int pick = int(random() % 12);
            const int r = n > 0 ? int(random() % n) : -1;
            if (pick <= 1 || n == 0) {
                const int column = 1 + int(random() % 4);
                steps << QStringLiteral("heading %1").arg(column);
                ours.sortByColumnFlipped(column);
                theirs.sortByColumnFlipped(column);
            } else if (pick == 2) {
                steps << QStringLiteral("click %1").arg(r);
                selection.select(row(r), kClearAndSelect);
                oracle.select(theirs.index(r, 0), kClearAndSelect);
                anchor = row(r);
                oracleAnchor = theirs.index(r, 0);
            } else if (pick <= 4) {
                steps << QStringLiteral("ctrl+click %1").arg(r);
                selection.select(row(r), selection.isRowSelected(r) ? kDeselect : kSelect);
                oracle.select(theirs.index(r, 0),
                              oracle.isRowSelected(r, {}) ? kDeselect : kSelect);
                anchor = row(r);
                oracleAnchor = theirs.index(r, 0);
            } else if (pick <= 7) {
                // Shift+click and Ctrl+Shift+click give the same command; without an anchor
                // (its row removed) the click's own row is the anchor.
                steps << QStringLiteral("shift+click %1").arg(r);
                if (!anchor.isValid() || !oracleAnchor.isValid()) {
                    anchor = row(r);
                    oracleAnchor = theirs.index(r, 0);
                }
                selection.select(
                    RangeOf(ours, std::min(anchor.row(), r), std::max(anchor.row(), r)),
                    kSelectCurrent);
                oracle.select(
                    oracleRange(std::min(oracleAnchor.row(), r), std::max(oracleAnchor.row(), r)),
                    kSelectCurrent);
            } else if (pick == 8) {
                steps << QStringLiteral("del");
                const QVector<int> gone = selection.selectedPositions();
                ours.removeRowsAt(gone);
                theirs.removeRowsAt(gone);
            } else if (pick == 9) {
                QVector<int> gone;
                for (int k = 0; k < n; ++k)
                    if (random() % 4 == 0) gone << k;
                steps << QStringLiteral("remove %1 rows").arg(gone.size());
                ours.removeRowsAt(gone);
                theirs.removeRowsAt(gone);
            } else if (pick == 10) {
                steps << QStringLiteral("add one");
                const ListRow added = RandomRow(random);
                selectLoaded({ours.appendRow(added)}, {theirs.appendRow(added)});
            } else {
                if (ours.sortColumn() < 0) {
                    ours.sortByColumnFlipped(AnalysisListModel::ColFileName);
                    theirs.sortByColumnFlipped(AnalysisListModel::ColFileName);
                }
                QVector<ListRow> file;
                const int lines = 1 + int(random() % 30);
                for (int k = 0; k < lines; ++k) file << RandomRow(random);
                steps << QStringLiteral("load %1 rows, order %2").arg(lines).arg(ours.sortOrder());
                ours.clearRows();
                theirs.clearRows();
                int done = 0;
                while (done < lines) {
                    const int batch = done == 0 ? 1 : 1 + int(random() % (lines - done));
                    const QVector<ListRow> rows = file.mid(done, batch);
                    selectLoaded(ours.appendRows(rows), theirs.appendRows(rows));
                    done += batch;
                }
            }
            QCOMPARE(Texts(ours), Texts(theirs));
            QVERIFY2(selection.selectedPositions() == QtSelected(oracle, theirs.count()),
                     qPrintable(steps.join(", ")));
            QCOMPARE(selection.selectedCount(), QtSelected(oracle, theirs.count()).size());
        }
    }

    // The same through selectRows(), which takes runs of rows: one pass, one signal.
    void runsOfRows() {
        AnalysisListModel m;
        m.appendRows(Rows(30));
        ListSelectionModel selection(&m);
        QSignalSpy changed(&selection, &QItemSelectionModel::selectionChanged);
        selection.selectRows({{20, 25}, {1, 3}, {2, 5}, {28, 40}}, QItemSelectionModel::Select);
        QCOMPARE(selection.selectedPositions(),
                 QVector<int>({1, 2, 3, 4, 5, 20, 21, 22, 23, 24, 25, 28, 29}));
        QCOMPARE(changed.size(), 1);
        selection.selectRows({{0, 29}}, QItemSelectionModel::Toggle);
        QCOMPARE(selection.selectedCount(), 30 - 13);
        QVERIFY(!selection.isRowSelected(1));
        QVERIFY(selection.isRowSelected(0));
    }

    // The marks stay with their rows, by identity, whatever moves the rows.
    void marksFollowTheirRows() {
        AnalysisListModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QVector<RowId> ids = m.appendRows(Rows(40));
        ListSelectionModel selection(&m);
        QSet<RowId> chosen;
        std::mt19937 random(11);
        QVector<RowRun> runs;
        for (int r = 0; r < 40; ++r) {
            if (random() & 1) {
                runs << RowRun{r, r};
                chosen.insert(ids[r]);
            }
        }
        selection.selectRows(runs, QItemSelectionModel::Select);
        auto check = [&] {
            QVector<RowId> expected;
            for (int r = 0; r < m.count(); ++r)
                if (chosen.contains(m.idAt(r))) expected << m.idAt(r);
            QCOMPARE(selection.selectedRowIds(), expected);
            QCOMPARE(selection.selectedCount(), expected.size());
            for (int r = 0; r < m.count(); ++r)
                QCOMPARE(selection.isRowSelected(r), chosen.contains(m.idAt(r)));
        };
        check();
        m.sort(AnalysisListModel::ColBPM, Qt::DescendingOrder);
        check();
        // Removing selected and unselected rows, scattered.
        QVector<int> gone;
        for (int r = 0; r < m.count(); r += 3) {
            gone << r;
            chosen.remove(m.idAt(r));
        }
        m.removeRowsAt(gone);
        check();
        // New rows, one into its sorted place and a batch merged in, come unselected.
        m.appendRow(NumberedRow(500));
        m.appendRows({NumberedRow(501), NumberedRow(502), NumberedRow(503)});
        check();
        m.clearRows();
        QCOMPARE(selection.selectedCount(), 0);
        m.appendRows(Rows(5));
        QCOMPARE(selection.selectedPositions(), QVector<int>());
    }

    // Rows inserted end the current selection where it stands: a later extension adds to it
    // instead of replacing it. A sort keeps it on its rows: the extension replaces them.
    void structuralChangeEndsTheCurrentSelection() {
        AnalysisListModel m;
        m.appendRows(Rows(10));
        ListSelectionModel selection(&m);
        selection.select(RangeOf(m, 2, 6), kSelectCurrent);
        m.appendRow(NumberedRow(50));
        selection.select(RangeOf(m, 8, 8), kSelectCurrent);
        QCOMPARE(selection.selectedPositions(), QVector<int>({2, 3, 4, 5, 6, 8}));
    }
    void sortKeepsTheCurrentSelection() {
        AnalysisListModel m;
        const QVector<RowId> ids = m.appendRows(Rows(10));
        ListSelectionModel selection(&m);
        selection.select(RangeOf(m, 0, 0), kClearAndSelect);
        selection.select(RangeOf(m, 3, 3), kSelect);  // Ctrl+click: the anchor
        selection.select(RangeOf(m, 3, 6), kSelectCurrent);
        m.sort(AnalysisListModel::ColPath, Qt::DescendingOrder);  // row r goes to 9 - r
        QCOMPARE(selection.selectedPositions(), QVector<int>({3, 4, 5, 6, 9}));
        selection.select(RangeOf(m, 6, 8), kSelectCurrent);  // from the anchor, now at 6
        QCOMPARE(selection.selectedRowIds(), QVector<RowId>({ids[3], ids[2], ids[1], ids[0]}));
    }

    // What selectionChanged() names: the changed rows run by run, or for many runs the span
    // from the first to the last changed row on each side; nothing when nothing changed.
    void announcements() {
        AnalysisListModel m;
        m.appendRows(Rows(200));
        ListSelectionModel selection(&m);
        QSignalSpy changed(&selection, &QItemSelectionModel::selectionChanged);
        auto last = [&](int side) { return Named(changed.last()[side].value<QItemSelection>()); };

        selection.selectRows({{3, 5}, {9, 9}}, QItemSelectionModel::Select);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(last(0), QVector<int>({3, 4, 5, 9}));
        QCOMPARE(last(1), QVector<int>());

        selection.selectRows({{3, 9}}, QItemSelectionModel::Select);  // 6, 7, 8 are new
        QCOMPARE(last(0), QVector<int>({6, 7, 8}));

        selection.selectRows({{4, 6}}, QItemSelectionModel::Select);  // nothing new
        QCOMPARE(changed.size(), 2);

        QVector<RowRun> every3rd;
        for (int r = 100; r < 200; r += 3) every3rd << RowRun{r, r};
        selection.selectRows(every3rd, QItemSelectionModel::ClearAndSelect);
        QCOMPARE(changed.size(), 3);
        const QVector<int> on = last(0), off = last(1);
        QCOMPARE(on.front(), 100);
        QCOMPARE(on.back(), 199);
        QCOMPARE(off, QVector<int>({3, 4, 5, 6, 7, 8, 9}));

        // An extension replaced by an equal one changes nothing.
        selection.select(RangeOf(m, 0, 0), kSelect);
        selection.select(RangeOf(m, 0, 4), kSelectCurrent);
        const int before = changed.size();
        selection.select(RangeOf(m, 0, 4), kSelectCurrent);
        QCOMPARE(changed.size(), before);
    }

    // Qt's readers, answered by the same names through this class.
    void readersByQtsNames() {
        AnalysisListModel m;
        m.appendRows(Rows(12));
        ListSelectionModel selection(&m);
        QVERIFY(!selection.hasSelection());
        selection.selectRows({{1, 2}, {5, 5}, {9, 11}}, QItemSelectionModel::Select);
        QVERIFY(selection.hasSelection());
        QCOMPARE(selection.selection().size(), 3);
        QCOMPARE(selection.selection()[2].top(), 9);
        QCOMPARE(selection.selection()[2].bottom(), 11);
        QCOMPARE(selection.selection()[2].right(), AnalysisListModel::kColumnCount - 1);
        const QModelIndexList rows = selection.selectedRows(AnalysisListModel::ColBPM);
        QCOMPARE(rows.size(), 6);
        QCOMPARE(rows[2], m.index(5, AnalysisListModel::ColBPM));
        QCOMPARE(selection.selectedIndexes().size(), 6 * AnalysisListModel::kColumnCount);
        QVERIFY(selection.isSelected(m.index(10, AnalysisListModel::ColPath)));
        QVERIFY(!selection.isSelected(m.index(4, AnalysisListModel::ColPath)));
        QVERIFY(!selection.isRowSelected(10, m.index(1, 0)));  // the list has no children

        selection.setCurrentIndex(m.index(3, 0), QItemSelectionModel::NoUpdate);
        selection.clearSelection();
        QCOMPARE(selection.selectedCount(), 0);
        QCOMPARE(selection.currentIndex(), m.index(3, 0));
        selection.selectRows({{1, 2}}, QItemSelectionModel::Select);
        selection.clear();
        QCOMPARE(selection.selectedCount(), 0);
        QVERIFY(!selection.currentIndex().isValid());
    }
};

QTEST_MAIN(TestListSelectionModel)
#include "tst_listselectionmodel.moc"
