// The analysis list model: rows keep their ids through sorts and removals, the placeholder
// row, text sorting with the list's one flipping order, sorted insertion, icons; Qt's model
// checker watches every change.

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QtTest>

#include "analysislistmodel.h"

using namespace mainwindow;

namespace {

// Builds a list row with the given status key, path and BPM; the file name is the text after the
// last '/', so "/m/c.mp3" gives "c.mp3" and "/m/b" gives "b". Other fields keep their defaults.
ListRow Row(const QString& path, const QString& bpm = QStringLiteral("-"),
            const QString& key = StatusKey::MusicFile) {
    ListRow r;
    r.statusKey = key;
    r.path = path;
    r.fileName = path.section(QLatin1Char('/'), -1);
    r.bpm = bpm;
    return r;
}

// Reads the display text of one column for every row, top to bottom, so a whole sort result can be
// compared as one list.
QStringList Column(const AnalysisListModel& m, int column) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) out << m.index(r, column).data().toString();
    return out;
}

// A 16x16 pixmap of one colour; the icon test tells icons apart by the colour of the centre pixel.
QIcon ColourIcon(Qt::GlobalColor c) {
    QPixmap p(16, 16);
    p.fill(c);
    return QIcon(p);
}

}  // namespace

class TestAnalysisListModel : public QObject {
    Q_OBJECT
private slots:
    // Every test runs with the C locale as the default, whatever the machine's locale is.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Every kind of change under the model checker, ending with the ids still right.
    void checkerSeesConsistentChanges() {
        AnalysisListModel m;
        // The tester checks every signal and answer of the model against Qt's model rules and
        // fails the running test on any breach.
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Lets the test check that a selected row stays selected through a sort.
        QItemSelectionModel selection(&m);

        // The placeholder replaces the rows and gets an id of its own; clearRows removes it, so
        // that id resolves no more.
        const RowId placeholder = m.showPlaceholder();
        QCOMPARE(m.count(), 1);
        m.clearRows();
        QVERIFY(!m.contains(placeholder));

        const QVector<RowId> ids = m.appendRows({Row("/m/c.mp3", "120"), Row("/m/a.mp3", "95"),
                                                 Row("/m/b.mp3", "100"), Row("/m/d.mp3", "7")});
        const RowId e = m.appendRow(Row("/m/e.mp3"));
        selection.select(m.index(m.rowOf(ids[1]), 0),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);

        QVERIFY(m.setBPM(ids[0], "128"));
        QVERIFY(m.setConfidence(ids[0], "88%"));
        QVERIFY(m.setStatusKey(ids[0], StatusKey::CompletedFile));
        // Changing the path also derives the file name again, as the next check shows.
        QVERIFY(m.setPath(ids[3], "/n/z.wav"));
        QCOMPARE(m.rowData(ids[3])->fileName, QStringLiteral("z.wav"));

        // Ascending by file name puts ids[3], now "z.wav", last.
        m.sort(AnalysisListModel::ColFileName, Qt::AscendingOrder);
        QCOMPARE(Column(m, AnalysisListModel::ColFileName),
                 QStringList({"a.mp3", "b.mp3", "c.mp3", "e.mp3", "z.wav"}));
        // The selection follows its row through the sort.
        QCOMPARE(selection.selectedRows().size(), 1);
        QCOMPARE(selection.selectedRows().first().row(), m.rowOf(ids[1]));

        // Non-adjacent removal, then ids still resolve to their rows.
        m.removeRowIds({ids[2], e, 9999});
        QCOMPARE(Column(m, AnalysisListModel::ColFileName),
                 QStringList({"a.mp3", "c.mp3", "z.wav"}));
        QVERIFY(!m.contains(ids[2]));
        // Setters given a removed id report false, and its row data is null.
        QVERIFY(!m.setBPM(e, "1"));
        QCOMPARE(m.rowData(e), nullptr);
        QCOMPARE(m.rowOf(ids[0]), 1);
        QCOMPARE(m.idAt(2), ids[3]);
        QCOMPARE(m.idAt(3), kNoRow);
        // The index carries the row's id and its status key in roles of their own.
        QCOMPARE(m.index(m.rowOf(ids[0]), 0).data(AnalysisListModel::RowIdRole).toULongLong(),
                 ids[0]);
        QCOMPARE(m.index(0, 0).data(AnalysisListModel::StatusKeyRole).toString(),
                 StatusKey::MusicFile);

        // Sorted insertion, then a placeholder reset.
        m.appendRows({Row("/m/b2.mp3"), Row("/m/0.mp3")});
        QCOMPARE(Column(m, AnalysisListModel::ColFileName),
                 QStringList({"0.mp3", "a.mp3", "b2.mp3", "c.mp3", "z.wav"}));
        // Replacing a row's texts in a sorted list does not sort again: "zz.mp3" stays at row 0.
        m.setRow(m.idAt(0), Row("/q/zz.mp3"));  // texts change, the row stays where it is
        QCOMPARE(m.index(0, AnalysisListModel::ColFileName).data().toString(), "zz.mp3");
        // On a full list, showing the placeholder leaves it as the only row.
        m.showPlaceholder();
        QCOMPARE(m.count(), 1);
    }

    void placeholderRow() {
        AnalysisListModel m;
        m.appendRow(Row("/m/a.mp3"));
        const RowId id = m.showPlaceholder();
        QCOMPARE(m.count(), 1);
        QCOMPARE(m.idAt(0), id);
        const ListRow& r = m.at(0);
        // The placeholder's key is EmptyListView; only the path column has text (the prompt), and
        // every other column is empty.
        QCOMPARE(r.statusKey, StatusKey::EmptyListView);
        QCOMPARE(Column(m, AnalysisListModel::ColIcon), QStringList({""}));
        QCOMPARE(Column(m, AnalysisListModel::ColPath),
                 QStringList({"Add music files to the BPM analysis list to begin"}));
        for (int c : {AnalysisListModel::ColFileName, AnalysisListModel::ColBPM,
                      AnalysisListModel::ColConfidence})
            QCOMPARE(m.index(0, c).data().toString(), QString());
    }

    void headersAndAlignment() {
        AnalysisListModel m;
        // Heading texts in column order; the icon column has none.
        const QStringList expected = {"", "Folder Of Music File", "Music File Name", "BPM",
                                      "Confidence"};
        for (int c = 0; c < AnalysisListModel::kColumnCount; ++c)
            QCOMPARE(m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), expected[c]);
        m.appendRow(Row("/m/a.mp3"));
        QCOMPARE(m.index(0, AnalysisListModel::ColBPM).data(Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignCenter));
        QCOMPARE(m.index(0, AnalysisListModel::ColConfidence).data(Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignCenter));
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
        // Setting the icon table emits exactly one dataChanged.
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        m.setStatusIcons(icons);
        QCOMPARE(changed.size(), 1);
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
        // A key with no entry in the icon table gives no decoration, in column 0 or column 1.
        m.setStatusKey(id, StatusKey::SaveInProg);  // no icon for that key here
        QVERIFY(!m.index(0, 0).data(Qt::DecorationRole).isValid());
        QVERIFY(!m.index(0, 1).data(Qt::DecorationRole).isValid());
    }

    // Header clicks: one order for the list, flipped by every click on any column; texts
    // compare as text, letter case ignored.
    void sortFlipsOneOrder_data() {
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QStringList>("bpmsAfter");
        QTest::addColumn<int>("orderAfter");
        // Initial BPM texts in row order are 95, 100, Skipped, -. The first click sorts
        // descending, and as text "Skipped" > "95" > "100" > "-".
        QTest::newRow("first click descending")
            << QList<int>{AnalysisListModel::ColBPM} << QStringList({"Skipped", "95", "100", "-"})
            << int(Qt::DescendingOrder);
        QTest::newRow("second click ascending: 100 before 95 as text")
            << QList<int>{AnalysisListModel::ColBPM, AnalysisListModel::ColBPM}
            << QStringList({"-", "100", "95", "Skipped"}) << int(Qt::AscendingOrder);
        // The path click takes the order to descending, so the BPM click after it flips it to
        // ascending.
        QTest::newRow("another column flips the same order")
            << QList<int>{AnalysisListModel::ColPath, AnalysisListModel::ColBPM}
            << QStringList({"-", "100", "95", "Skipped"}) << int(Qt::AscendingOrder);
        // The icon click leaves the rows in the order they were appended, yet the order still
        // flips to descending and the icon column becomes the sort column.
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
            {Row("/m/b", "95"), Row("/m/a", "100"), Row("/m/C", "Skipped"), Row("/m/d", "-")});
        // Before any click there is no sort column.
        QCOMPARE(m.sortColumn(), -1);
        for (int c : clicks) m.sortByColumnFlipped(c);
        QCOMPARE(Column(m, AnalysisListModel::ColBPM), bpmsAfter);
        QCOMPARE(int(m.sortOrder()), orderAfter);
        QCOMPARE(m.sortColumn(), clicks.last());
    }

    void sortIgnoresLetterCaseAndKeepsEqualTextsInOrder() {
        AnalysisListModel m;
        // "b"/"B" and "a"/"A" are equal when case is ignored; the BPM texts show which row of each
        // pair lands where.
        m.appendRows({Row("/m/b", "x"), Row("/m/B", "y"), Row("/m/a", "z"), Row("/m/A", "w")});
        m.sort(AnalysisListModel::ColFileName, Qt::AscendingOrder);
        // Ascending gives a, A, b, B: equal texts keep the order they were appended in.
        QCOMPARE(Column(m, AnalysisListModel::ColBPM), QStringList({"z", "w", "x", "y"}));
        m.sort(AnalysisListModel::ColFileName, Qt::DescendingOrder);
        // Descending gives b, B, a, A: equal texts keep their appended order here too, so the sort
        // does not just reverse the ascending result.
        QCOMPARE(Column(m, AnalysisListModel::ColBPM), QStringList({"x", "y", "z", "w"}));
    }

    // Once sorted, a new row goes to its place (after equal texts), in either order.
    void sortedListPlacesNewRows_data() {
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("names");
        // A new "b" goes after the equal "B" in both orders, and "d" goes to the end or the start.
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
        m.appendRows({Row("/m/c"), Row("/m/a"), Row("/m/B")});
        m.sort(AnalysisListModel::ColFileName, Qt::SortOrder(order));
        const RowId d = m.appendRow(Row("/m/d"));
        const RowId b = m.appendRow(Row("/m/b"));
        QCOMPARE(Column(m, AnalysisListModel::ColFileName), names);
        // The ids returned by appendRow resolve to the rows' sorted places.
        QCOMPARE(m.at(m.rowOf(d)).fileName, QStringLiteral("d"));
        QCOMPARE(m.at(m.rowOf(b)).fileName, QStringLiteral("b"));
    }
};

// Makes the main function that runs every private slot, each _data slot supplying rows to its
// test; the moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestAnalysisListModel)
#include "test_analysislistmodel.moc"
