// The analysis list model: rows keep their ids through sorts and removals, the placeholder
// row, text sorting with the list's one flipping order, sorted insertion, many rows appended to
// a sorted list at once, removals of scattered rows, changes of many rows, icons; Qt's model
// checker watches every change.

#include <QAbstractItemModelTester>
#include <QCollator>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QtTest>
#include <numeric>
#include <random>

#include "analysislistmodel.h"
#include "listrows.h"

using namespace mainwindow;
using testsupport::Row;

namespace {

// Reads the display text of one column for every row, top to bottom, so a whole column's visible
// order can be compared as one list; an empty model gives an empty list.
QStringList Column(const AnalysisListModel& m, int column) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) out << m.index(r, column).data().toString();
    return out;
}

// Positions 0..n-1 picked by a pattern: "alternating" (even), "random" (about half, fixed
// seed), "blocks" (runs of 7 with gaps of 5), "all", "ends" (first and last).
QVector<int> Picked(const QString& pattern, int n) {
    // Positions are appended in increasing order, which the row-by-row removal loop relies on to
    // shift each later position by the number already removed.
    QVector<int> rows;
    // A fixed seed makes the "random" pattern pick the same positions on every run.
    std::mt19937 random(7);
    for (int r = 0; r < n; ++r) {
        // random() is only called when the pattern is "random", so the other patterns never
        // advance the generator; any name not listed falls through to first-and-last, which for n
        // of 1 picks the single row once.
        const bool take = pattern == "alternating" ? r % 2 == 0
                          : pattern == "random"    ? (random() & 1) != 0
                          : pattern == "blocks"    ? r % 12 < 7
                          : pattern == "all"       ? true
                                                   : r == 0 || r == n - 1;
        if (take) rows << r;
    }
    return rows;
}

// Rows named /m/0000.mp3 ... with BPM texts that repeat (so sorts meet equal texts).
QVector<ListRow> Numbered(int n, int first = 0) {
    // Paths are padded to four digits, so text order matches number order below 10000. BPM is 90 +
    // (i*7)%13, giving texts 90 to 102 that repeat every 13 rows; for example i=2 gives 90 + 14%13
    // = 91. The first argument lets Numbered(1, r) rebuild exactly the row that position r had.
    QVector<ListRow> rows;
    for (int i = first; i < first + n; ++i)
        rows << Row(QStringLiteral("/m/%1.mp3").arg(i, 4, 10, QLatin1Char('0')),
                    StatusKey::MusicFile, QString::number(90 + (i * 7) % 13));
    return rows;
}

// Counts maximal runs of consecutive positions in an increasing list, for example {0,1,2,5,6,9}
// gives 3 and an empty list gives 0; this is the number of rowsRemoved signals one removal call
// should send.
int RunsIn(const QVector<int>& rows) {
    int runs = 0;
    for (int i = 0; i < rows.size(); ++i)
        if (i == 0 || rows[i] != rows[i - 1] + 1) ++runs;
    return runs;
}

// A solid 16x16 pixmap lets a test tell icons apart by reading back the colour of one pixel.
QIcon ColourIcon(Qt::GlobalColor c) {
    QPixmap p(16, 16);
    p.fill(c);
    return QIcon(p);
}

}  // namespace

// Each private slot runs as one test; a slot ending in _data supplies named rows of arguments that
// the slot of the same name without the suffix fetches with QFETCH.
class TestAnalysisListModel : public QObject {
    Q_OBJECT
private slots:
    // Fixes the default locale for the whole run, so a QCollator built without a locale, like the
    // one in the long-list test, compares the same way on every machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Every kind of change under the model checker, ending with the ids still right.
    void checkerSeesConsistentChanges() {
        // Each test builds its own model, so no state carries between tests.
        AnalysisListModel m;
        // In QtTest mode the checker turns any inconsistent signal or index into a test failure at
        // the change that caused it; it must exist before the first change to see them all.
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The selection model holds persistent indexes, which is how the test sees whether rows
        // keep their identity through a sort.
        QItemSelectionModel selection(&m);

        // showPlaceholder returns the id of the single placeholder row, and clearRows must remove
        // it along with everything else.
        const RowId placeholder = m.showPlaceholder();
        QCOMPARE(m.count(), 1);
        m.clearRows();
        QVERIFY(!m.contains(placeholder));

        // Ids come back in input order: ids[0] is c.mp3, ids[1] a.mp3, ids[2] b.mp3, ids[3] d.mp3;
        // the list is not yet sorted, so rows sit in that order too.
        const QVector<RowId> ids = m.appendRows({Row("/m/c.mp3", StatusKey::MusicFile, "120"),
                                                 Row("/m/a.mp3", StatusKey::MusicFile, "95"),
                                                 Row("/m/b.mp3", StatusKey::MusicFile, "100"),
                                                 Row("/m/d.mp3", StatusKey::MusicFile, "7")});
        const RowId e = m.appendRow(Row("/m/e.mp3"));
        // Selects the whole row of a.mp3, which is row 1 before any sort.
        selection.select(m.index(m.rowOf(ids[1]), 0),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);

        // Each setter returns true for an id that is still in the list.
        QVERIFY(m.setBPM(ids[0], "128"));
        QVERIFY(m.setConfidence(ids[0], "88%"));
        QVERIFY(m.setStatusKey(ids[0], StatusKey::CompletedFile));
        // Changing the path also changes the file name shown, here from d.mp3 to z.wav.
        QVERIFY(m.setPath(ids[3], "/n/z.wav"));
        QCOMPARE(m.rowData(ids[3])->fileName, QStringLiteral("z.wav"));

        // Because d.mp3 is now z.wav, ascending name order is a, b, c, e, z.
        m.sort(AnalysisListModel::ColFileName, Qt::AscendingOrder);
        QCOMPARE(Column(m, AnalysisListModel::ColFileName),
                 QStringList({"a.mp3", "b.mp3", "c.mp3", "e.mp3", "z.wav"}));
        // The selection follows its row through the sort.
        QCOMPARE(selection.selectedRows().size(), 1);
        // a.mp3 moved from row 1 to row 0, and the selection must have moved with it.
        QCOMPARE(selection.selectedRows().first().row(), m.rowOf(ids[1]));

        // Non-adjacent removal, then ids still resolve to their rows.
        m.removeRowIds({ids[2], e, 9999});
        // Removing b.mp3 and e.mp3 leaves a, c, z; the unknown id 9999 in the same call must
        // change nothing.
        QCOMPARE(Column(m, AnalysisListModel::ColFileName),
                 QStringList({"a.mp3", "c.mp3", "z.wav"}));
        // A removed id is gone for good: setters return false and rowData gives null.
        QVERIFY(!m.contains(ids[2]));
        QVERIFY(!m.setBPM(e, "1"));
        QCOMPARE(m.rowData(e), nullptr);
        // c.mp3 (ids[0]) is now row 1 and z.wav (ids[3]) row 2; a position past the last row gives
        // kNoRow.
        QCOMPARE(m.rowOf(ids[0]), 1);
        QCOMPARE(m.idAt(2), ids[3]);
        QCOMPARE(m.idAt(3), kNoRow);
        // RowIdRole carries the row's id, so a view can map a clicked index back to an id.
        QCOMPARE(m.index(m.rowOf(ids[0]), 0).data(AnalysisListModel::RowIdRole).toULongLong(),
                 ids[0]);
        // Row 0 is a.mp3, which kept its MusicFile key; only ids[0] was changed to CompletedFile.
        QCOMPARE(m.index(0, 0).data(AnalysisListModel::StatusKeyRole).toString(),
                 StatusKey::MusicFile);

        // Sorted insertion, then a placeholder reset.
        m.appendRows({Row("/m/b2.mp3"), Row("/m/0.mp3")});
        // The list is still sorted ascending by name, so new rows go straight to their places:
        // 0.mp3 first, b2.mp3 between a.mp3 and c.mp3.
        QCOMPARE(Column(m, AnalysisListModel::ColFileName),
                 QStringList({"0.mp3", "a.mp3", "b2.mp3", "c.mp3", "z.wav"}));
        // zz.mp3 would sort last, yet the row stays at position 0, as the next check shows.
        m.setRow(m.idAt(0), Row("/q/zz.mp3"));  // texts change, the row stays where it is
        QCOMPARE(m.index(0, AnalysisListModel::ColFileName).data().toString(), "zz.mp3");
        // On a non-empty list the placeholder replaces every row, leaving a count of one.
        m.showPlaceholder();
        QCOMPARE(m.count(), 1);
    }

    void placeholderRow() {
        AnalysisListModel m;
        // A real row is added first so that showPlaceholder has a row to remove.
        m.appendRow(Row("/m/a.mp3"));
        const RowId id = m.showPlaceholder();
        QCOMPARE(m.count(), 1);
        QCOMPARE(m.idAt(0), id);
        const ListRow& r = m.at(0);
        QCOMPARE(r.statusKey, StatusKey::EmptyListView);
        // Only the path column carries the placeholder's message; the icon, name, BPM and
        // confidence columns show empty text.
        QCOMPARE(Column(m, AnalysisListModel::ColIcon), QStringList({""}));
        QCOMPARE(Column(m, AnalysisListModel::ColPath),
                 QStringList({"Add music files to the BPM analysis list to begin"}));
        for (int c : {AnalysisListModel::ColFileName, AnalysisListModel::ColBPM,
                      AnalysisListModel::ColConfidence})
            QCOMPARE(m.index(0, c).data().toString(), QString());
    }

    void headersAndAlignment() {
        AnalysisListModel m;
        // One header per column in index order: icon, folder, name, BPM, confidence.
        const QStringList expected = {"", "Folder Of Music File", "Music File Name", "BPM",
                                      "Confidence"};
        for (int c = 0; c < AnalysisListModel::kColumnCount; ++c)
            QCOMPARE(m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), expected[c]);
        m.appendRow(Row("/m/a.mp3"));
        QCOMPARE(m.index(0, AnalysisListModel::ColBPM).data(Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignCenter));
        QCOMPARE(m.index(0, AnalysisListModel::ColConfidence).data(Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignCenter));
        // Only the left bit is tested, so the path column may combine it with a vertical alignment
        // flag.
        QVERIFY(m.index(0, AnalysisListModel::ColPath).data(Qt::TextAlignmentRole).toInt() &
                Qt::AlignLeft);
    }

    // The icon column shows the icon of the row's key; both icon roles come from the one key.
    void iconsFollowStatusKey() {
        AnalysisListModel m;
        QHash<QString, QIcon> icons;
        icons.insert(StatusKey::MusicFile, ColourIcon(Qt::red));
        icons.insert(StatusKey::CompletedFile, ColourIcon(Qt::green));
        icons.insert(StatusKey::EmptyListView, ColourIcon(Qt::blue));
        m.showPlaceholder();
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        // Setting the icon map sends exactly one dataChanged, here for the placeholder row alone.
        m.setStatusIcons(icons);
        QCOMPARE(changed.size(), 1);
        // Samples the centre pixel of the column-0 decoration, which is enough to tell the solid
        // test icons apart.
        auto colourAt = [&](int row) {
            const QIcon icon = qvariant_cast<QIcon>(m.index(row, 0).data(Qt::DecorationRole));
            return icon.pixmap(16, 16).toImage().pixelColor(8, 8);
        };
        QCOMPARE(colourAt(0), QColor(Qt::blue));
        m.clearRows();
        const RowId id = m.appendRow(Row("/m/a.mp3"));
        QCOMPARE(colourAt(0), QColor(Qt::red));
        m.setStatusKey(id, StatusKey::CompletedFile);
        QCOMPARE(colourAt(0), QColor(Qt::green));
        // SaveInProg has no entry in the map, so no decoration is given in column 0 or in column
        // 1.
        m.setStatusKey(id, StatusKey::SaveInProg);  // no icon for that key here
        QVERIFY(!m.index(0, 0).data(Qt::DecorationRole).isValid());
        QVERIFY(!m.index(0, 1).data(Qt::DecorationRole).isValid());
    }

    // Header clicks: one order for the list, flipped by every click on any column; texts
    // compare as text, letter case ignored.
    void sortFlipsOneOrder_data() {
        // The header columns clicked, in order.
        QTest::addColumn<QList<int>>("clicks");
        // The BPM column top to bottom after the clicks.
        QTest::addColumn<QStringList>("bpmsAfter");
        QTest::addColumn<int>("orderAfter");
        // A first click sorts descending. Compared as text the first characters decide: S after 9
        // after 1 after -, giving Skipped, 95, 100, -.
        QTest::newRow("first click descending")
            << QList<int>{AnalysisListModel::ColBPM} << QStringList({"Skipped", "95", "100", "-"})
            << int(Qt::DescendingOrder);
        QTest::newRow("second click ascending: 100 before 95 as text")
            << QList<int>{AnalysisListModel::ColBPM, AnalysisListModel::ColBPM}
            << QStringList({"-", "100", "95", "Skipped"}) << int(Qt::AscendingOrder);
        // A click on the path column sets descending, then the BPM click flips the same order to
        // ascending.
        QTest::newRow("another column flips the same order")
            << QList<int>{AnalysisListModel::ColPath, AnalysisListModel::ColBPM}
            << QStringList({"-", "100", "95", "Skipped"}) << int(Qt::AscendingOrder);
        // A click on the icon column still flips the order to descending and becomes the sort
        // column, yet the rows stay in the order they were added.
        QTest::newRow("icon column keeps the order")
            << QList<int>{AnalysisListModel::ColIcon} << QStringList({"95", "100", "Skipped", "-"})
            << int(Qt::DescendingOrder);
    }
    void sortFlipsOneOrder() {
        QFETCH(QList<int>, clicks);
        QFETCH(QStringList, bpmsAfter);
        QFETCH(int, orderAfter);
        AnalysisListModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        m.appendRows(
            {Row("/m/b", StatusKey::MusicFile, "95"), Row("/m/a", StatusKey::MusicFile, "100"),
             Row("/m/C", StatusKey::MusicFile, "Skipped"), Row("/m/d", StatusKey::MusicFile, "-")});
        // Before any click there is no sort column, shown as -1.
        QCOMPARE(m.sortColumn(), -1);
        // Each call flips the list's one order, whichever column is clicked.
        for (int c : clicks) m.sortByColumnFlipped(c);
        QCOMPARE(Column(m, AnalysisListModel::ColBPM), bpmsAfter);
        QCOMPARE(int(m.sortOrder()), orderAfter);
        // The last column clicked becomes the sort column.
        QCOMPARE(m.sortColumn(), clicks.last());
    }

    void sortIgnoresLetterCaseAndKeepsEqualTextsInOrder() {
        AnalysisListModel m;
        // BPM texts x, y, z, w only tag the rows so their order can be read back.
        m.appendRows(
            {Row("/m/b", StatusKey::MusicFile, "x"), Row("/m/B", StatusKey::MusicFile, "y"),
             Row("/m/a", StatusKey::MusicFile, "z"), Row("/m/A", StatusKey::MusicFile, "w")});
        m.sort(AnalysisListModel::ColFileName, Qt::AscendingOrder);
        // Ascending with case ignored gives a, A, b, B; rows with equal names keep the order they
        // were added in.
        QCOMPARE(Column(m, AnalysisListModel::ColBPM), QStringList({"z", "w", "x", "y"}));
        m.sort(AnalysisListModel::ColFileName, Qt::DescendingOrder);
        // Descending puts b and B above a and A, but each equal pair stays in added order, b
        // before B and a before A, rather than being reversed.
        QCOMPARE(Column(m, AnalysisListModel::ColBPM), QStringList({"x", "y", "z", "w"}));
    }

    // Once sorted, a new row goes to its place (after equal texts), in either order.
    void sortedListPlacesNewRows_data() {
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("names");
        // B was in the list before b arrived, so b goes after B in both directions.
        QTest::newRow("ascending")
            << int(Qt::AscendingOrder) << QStringList({"a", "B", "b", "c", "d"});
        QTest::newRow("descending")
            << int(Qt::DescendingOrder) << QStringList({"d", "c", "B", "b", "a"});
    }
    void sortedListPlacesNewRows() {
        QFETCH(int, order);
        QFETCH(QStringList, names);
        AnalysisListModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Three rows, unsorted, before the sort takes effect.
        m.appendRows({Row("/m/c"), Row("/m/a"), Row("/m/B")});
        m.sort(AnalysisListModel::ColFileName, Qt::SortOrder(order));
        // Rows appended after sorting go to their sorted place, and the returned ids resolve to
        // those places.
        const RowId d = m.appendRow(Row("/m/d"));
        const RowId b = m.appendRow(Row("/m/b"));
        QCOMPARE(Column(m, AnalysisListModel::ColFileName), names);
        QCOMPARE(m.at(m.rowOf(d)).fileName, QStringLiteral("d"));
        QCOMPARE(m.at(m.rowOf(b)).fileName, QStringLiteral("b"));
    }

    // Scattered rows removed in one call (one removal per run as views see it), run by run down
    // the list as the remove command does, or by id: the others stay in order and every id still
    // finds its row.
    void removalsOfScatteredRows_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("how");
        // Five patterns crossed with three ways of removing give fifteen test rows.
        for (const char* pattern : {"alternating", "random", "blocks", "all", "ends"})
            for (const char* how : {"one call", "row by row", "by id"})
                QTest::newRow(QByteArray(pattern) + ", " + how) << pattern << how;
    }
    void removalsOfScatteredRows() {
        QFETCH(QString, pattern);
        QFETCH(QString, how);
        AnalysisListModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const int n = 300;
        // With no sort, rows keep the order of Numbered, so row r has path /m/r padded.
        const QVector<RowId> ids = m.appendRows(Numbered(n));
        // The positions to remove, always in increasing order.
        const QVector<int> gone = Picked(pattern, n);
        // The spy is attached after the rows are added, so it counts removals only.
        QSignalSpy removals(&m, &QAbstractItemModel::rowsRemoved);

        if (how == "one call") {
            m.removeRowsAt(gone);
        } else if (how == "row by row") {
            int removed = 0;
            // Each earlier removal moves later rows up by one, so position r is now r minus the
            // count already removed; for {0,2,4} the calls remove 0, then 1, then 2.
            for (int r : gone) m.removeRowsAt({r - removed++});
        } else {
            QVector<RowId> goneIds;
            for (int r : gone) goneIds << ids[r];
            // Shuffling with a fixed seed checks that removal by id does not depend on the order
            // the ids are given in.
            std::shuffle(goneIds.begin(), goneIds.end(), std::mt19937(3));
            m.removeRowIds(goneIds);
        }

        QStringList expected;
        QVector<RowId> kept;
        for (int r = 0; r < n; ++r) {
            if (gone.contains(r)) continue;
            // Numbered(1, r) rebuilds the path that row r had.
            expected << Numbered(1, r).front().path;
            kept << ids[r];
        }
        QCOMPARE(Column(m, AnalysisListModel::ColPath), expected);
        for (int r = 0; r < kept.size(); ++r) {
            QCOMPARE(m.idAt(r), kept[r]);
            QCOMPARE(m.rowOf(kept[r]), r);
        }
        for (int r : gone) QVERIFY(!m.contains(ids[r]));
        // One rowsRemoved per run: "all" gives 1, "ends" gives 2 (rows 0 and 299), "blocks" gives
        // 25, one per 12 positions over 300.
        if (how == "one call") QCOMPARE(removals.size(), RunsIn(gone));
        // New rows still go after the last one.
        const RowId added = m.appendRow(Row("/m/new.mp3"));
        QCOMPARE(m.rowOf(added), m.count() - 1);
        QCOMPARE(m.at(m.count() - 1).path, QStringLiteral("/m/new.mp3"));
    }

    // Removals, appends and changes in any order give what a plain list of rows gives.
    void mixedChangesMatchAPlainList_data() {
        QTest::addColumn<int>("seed");
        // Fixed seeds make each test row replay the same sequence of steps.
        for (int seed : {1, 2, 3, 4}) QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }
    void mixedChangesMatchAPlainList() {
        QFETCH(int, seed);
        std::mt19937 random(seed);
        AnalysisListModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A plain vector of id and row pairs, changed by ordinary vector operations, serves as the
        // expected state.
        QVector<QPair<RowId, ListRow>> plain;
        // Counts every row ever added, so each batch gets paths no earlier row used.
        int next = 0;
        for (int step = 0; step < 60; ++step) {
            const int what = int(random() % 5);
            // Below ten rows every step appends, so the steps that pick a row by random() %
            // plain.size() never divide by zero.
            if (what == 0 || plain.size() < 10) {
                // Batches of 1 to 40 rows.
                const QVector<ListRow> rows = Numbered(1 + int(random() % 40), next);
                next += rows.size();
                const QVector<RowId> ids = m.appendRows(rows);
                for (int i = 0; i < rows.size(); ++i) plain << qMakePair(ids[i], rows[i]);
            } else if (what == 1) {
                QVector<int> rows;
                for (int r = 0; r < plain.size(); ++r)
                    if (random() % 3 == 0) rows << r;
                m.removeRowsAt(rows);
                // Removing from the back keeps the earlier positions of the plain vector valid.
                for (int k = rows.size() - 1; k >= 0; --k) plain.remove(rows[k]);
            } else if (what == 2) {
                const int r = int(random() % plain.size());
                m.removeRowIds({plain[r].first});
                plain.remove(r);
            } else if (what == 3) {
                QVector<int> rows;
                for (int r = 0; r < plain.size(); ++r)
                    if (random() % 4 == 0) rows << r;
                const QString bpm = QString::number(step);
                // The step number becomes the BPM text, so each change step writes a text no
                // earlier step wrote.
                m.changeRows(rows, [&](ListRow& row) { row.bpm = bpm; });
                for (int r : rows) plain[r].second.bpm = bpm;
            } else {
                const int r = int(random() % plain.size());
                const QString confidence = QStringLiteral("%1%").arg(step);
                QVERIFY(m.setConfidence(plain[r].first, confidence));
                plain[r].second.confidence = confidence;
            }
            // After every step, count, ids, positions and texts must all match the plain vector.
            QCOMPARE(m.count(), plain.size());
            for (int r = 0; r < plain.size(); ++r) {
                QCOMPARE(m.idAt(r), plain[r].first);
                QCOMPARE(m.rowOf(plain[r].first), r);
                QCOMPARE(m.at(r).path, plain[r].second.path);
                QCOMPARE(m.at(r).bpm, plain[r].second.bpm);
                QCOMPARE(m.at(r).confidence, plain[r].second.confidence);
            }
        }
    }

    // Many rows changed at once: only those rows, and views are told once, for the span.
    void changeRowsTellsViewsOnce() {
        AnalysisListModel m;
        m.appendRows(Numbered(50));
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        // Rows 3, 8, 9 and 41 change; rows between them keep their BPM, as the loop below checks.
        m.changeRows({3, 8, 9, 41}, [](ListRow& row) { row.bpm = QStringLiteral("-"); });
        QCOMPARE(changed.size(), 1);
        // The one signal spans from the first changed row's first column to the last changed row's
        // last column, rows 3 to 41.
        QCOMPARE(changed[0][0].toModelIndex(), m.index(3, AnalysisListModel::ColIcon));
        QCOMPARE(changed[0][1].toModelIndex(), m.index(41, AnalysisListModel::ColConfidence));
        for (int r = 0; r < 50; ++r)
            QCOMPARE(m.at(r).bpm == QStringLiteral("-"), r == 3 || r == 8 || r == 9 || r == 41);
        // An empty list of rows sends no signal, so the count stays at one.
        m.changeRows({}, [](ListRow& row) { row.bpm.clear(); });
        QCOMPARE(changed.size(), 1);
    }

    // Rows appended to a sorted list all at once take the places that appending them one by one
    // gives, which is also where sorting the whole list afterwards puts them: equal texts in the
    // order they came, letter case ignored.
    void batchIntoSortedList_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        // 0 tests a batch into an empty list that was sorted while empty.
        QTest::addColumn<int>("before");  // rows in the list when the batch comes
        QTest::addColumn<int>("batch");
        for (int order : {int(Qt::AscendingOrder), int(Qt::DescendingOrder)}) {
            const QByteArray o = order == Qt::AscendingOrder ? "ascending" : "descending";
            QTest::newRow(o + " by BPM into 60 rows")
                << int(AnalysisListModel::ColBPM) << order << 60 << 45;
            QTest::newRow(o + " by BPM into an empty list")
                << int(AnalysisListModel::ColBPM) << order << 0 << 45;
            QTest::newRow(o + " by name into 1 row")
                << int(AnalysisListModel::ColFileName) << order << 1 << 30;
            QTest::newRow(o + " by folder") << int(AnalysisListModel::ColPath) << order << 25 << 25;
            QTest::newRow(o + " by the icon column")
                << int(AnalysisListModel::ColIcon) << order << 10 << 10;
        }
    }
    void batchIntoSortedList() {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(int, before);
        QFETCH(int, batch);
        // Names that differ in letter case only, and repeated BPM texts.
        auto rows = [](int n, int first) {
            QVector<ListRow> out;
            for (int i = first; i < first + n; ++i)
                out << Row(QStringLiteral("/m/%1/%2.mp3")
                                   .arg(i % 3 ? "A" : "a")
                                   .arg(i % 4 ? QStringLiteral("Track") : QStringLiteral("track")) +
                               QString::number(i % 5),
                           StatusKey::MusicFile, QString::number(100 - (i * 7) % 11));
            return out;
        };
        // The batch starts at i=1000, so its texts interleave with the old rows' texts.
        const QVector<ListRow> old = rows(before, 0), added = rows(batch, 1000);
        auto paths = [](const AnalysisListModel& m) {
            QStringList out;
            // Joining path and BPM shows the order of both sort keys in one string.
            for (int r = 0; r < m.count(); ++r) out << m.at(r).path + "|" + m.at(r).bpm;
            return out;
        };

        // Three routes to the same list: the batch in one call, the batch row by row, and a sort
        // of everything at the end.
        AnalysisListModel together, oneByOne, sortedAfter;
        QAbstractItemModelTester tester(&together,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (AnalysisListModel* m : {&together, &oneByOne}) {
            m->appendRows(old);
            // Both incremental models are sorted before any batch row arrives.
            m->sort(column, Qt::SortOrder(order));
        }
        const QVector<RowId> ids = together.appendRows(added);
        for (const ListRow& r : added) oneByOne.appendRow(r);
        // Old rows come before new ones here, so a stable sort keeps old rows ahead of new rows
        // with equal text, matching insertion after equal texts.
        sortedAfter.appendRows(old + added);
        sortedAfter.sort(column, Qt::SortOrder(order));

        QCOMPARE(paths(together), paths(oneByOne));
        QCOMPARE(paths(together), paths(sortedAfter));
        QCOMPARE(together.count(), before + batch);
        // Returned ids follow the batch's input order and name their own rows wherever they
        // landed.
        for (int i = 0; i < ids.size(); ++i)
            QCOMPARE(together.rowData(ids[i])->path, added[i].path);
    }

    // Lists long enough that the sort keys are made on several threads, both ways in: sorting
    // the whole list, and half of it loaded at once into the sorted other half. The order is a
    // stable sort by the collator's own comparison of the case-folded texts, and every id still
    // names its row.
    void longListsSortAsTheCollatorCompares_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::newRow("by name, ascending")
            << int(AnalysisListModel::ColFileName) << int(Qt::AscendingOrder);
        QTest::newRow("by BPM, descending")
            << int(AnalysisListModel::ColBPM) << int(Qt::DescendingOrder);
    }
    void longListsSortAsTheCollatorCompares() {
        QFETCH(int, column);
        QFETCH(int, order);
        constexpr int kRows = 40000;
        std::mt19937 random(11);
        QVector<ListRow> rows;
        for (int i = 0; i < kRows; ++i) {
            // T or t, a number from 0 to 996, and Mix or mix give many names equal once case is
            // ignored.
            const QString name = QStringLiteral("%1rack %2 %3.mp3")
                                     .arg(random() % 2 ? QLatin1Char('T') : QLatin1Char('t'))
                                     .arg(random() % 997)
                                     .arg(i % 3 ? QStringLiteral("Mix") : QStringLiteral("mix"));
            // The folder is the row number, so every path is distinct and identifies its row in
            // the expected list.
            rows << Row(QStringLiteral("/m/%1/").arg(i) + name, StatusKey::MusicFile,
                        QString::number(60 + random() % 120));
        }

        // Case-insensitive compare of texts that are also case-folded before comparing.
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        QStringList folded;
        for (const ListRow& r : rows)
            folded << (column == AnalysisListModel::ColBPM ? r.bpm : r.fileName).toCaseFolded();
        QVector<int> positions(kRows);
        std::iota(positions.begin(), positions.end(), 0);
        // Sorting positions with a stable sort keeps equal texts in load order; descending uses c
        // > 0 rather than reversing, so equal texts keep load order in both directions.
        std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) {
            const int c = collator.compare(folded[a], folded[b]);
            return order == Qt::AscendingOrder ? c < 0 : c > 0;
        });
        QStringList expected;
        for (int p : std::as_const(positions)) expected << rows[p].path;
        auto paths = [](const AnalysisListModel& m) {
            QStringList out;
            for (int r = 0; r < m.count(); ++r) out << m.at(r).path;
            return out;
        };

        AnalysisListModel whole;
        const QVector<RowId> ids = whole.appendRows(rows);
        whole.sort(column, Qt::SortOrder(order));
        QCOMPARE(paths(whole), expected);
        // After the sort each id from appendRows still resolves to the row it was given for.
        for (int i = 0; i < kRows; ++i) QCOMPARE(whole.rowData(ids[i])->path, rows[i].path);

        AnalysisListModel loaded;
        // Half the rows are loaded and sorted, then the other half arrives in one call and must
        // land exactly where a sort of the whole list puts it.
        loaded.appendRows(rows.mid(0, kRows / 2));
        loaded.sort(column, Qt::SortOrder(order));
        loaded.appendRows(rows.mid(kRows / 2));
        QCOMPARE(paths(loaded), expected);
    }
};

// Provides main, which builds the application object and runs every private slot of the test class
// in turn.
QTEST_MAIN(TestAnalysisListModel)
#include "tst_analysislistmodel.moc"
