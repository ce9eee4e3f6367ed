#pragma once

// The analysis list's rows. This model is the only writer of rows: the list commands, list
// files, tag saving and the analysis run change rows through it, never through the view.
//
// A row has a status key (shown as its icon), the full path, the file name, a BPM text and a
// confidence text; "-" marks a value not determined yet. Column 0 shows only the icon.
//
// Rows are addressed by RowId, a number that stays with the row for its whole life (sorting and
// removals move rows, never ids). Code that yields to the event loop between two accesses keeps
// the RowId, never a row position: rowOf() of a removed row is -1 and every setter on a removed
// row does nothing and returns false.
//
// Selection is not kept here: it is the view's selection model (ListSelectionModel), as in any
// list control.
//
// Sorting: the list has one sort order of its own, and once a column has been sorted it stays
// sorted by that column: rows appended later go to their place in that order (after rows with
// equal text), as a sorted list control does. Texts compare as text in the user's locale,
// without regard to letter case, never as numbers ("100" before "95" ascending). Changing a
// row's texts does not move it.
//
// Cost: reading a row by position or id is constant time (ids through an index rebuilt once
// after rows moved). Many rows appended to a sorted list at once take their places in one merge
// pass; removing runs of rows one after another down the list costs, all together, one pass
// over the rows below the first of them (the storage keeps a gap where rows were taken out and
// moves it along); changing many rows at once tells views once.

#include <QAbstractTableModel>
#include <QCollator>
#include <QIcon>
#include <QString>
#include <QVector>
#include <functional>

namespace mainwindow {

// Status keys, in the order of the status icons (resources 101 to 110).
namespace StatusKey {
inline const QString EmptyListView = QStringLiteral("EmptyListView");
inline const QString Folder = QStringLiteral("Folder");
inline const QString MusicFile = QStringLiteral("MusicFile");
inline const QString CompletedFile = QStringLiteral("CompletedFile");
inline const QString ErrorFile = QStringLiteral("ErrorFile");
inline const QString AnalysisInProc = QStringLiteral("AnalysisInProc");
inline const QString SaveFailure = QStringLiteral("SaveFailure");
inline const QString SaveInProg = QStringLiteral("SaveInProg");
inline const QString SaveSuccessful = QStringLiteral("SaveSuccessful");
inline const QString MusicFileWithBPM = QStringLiteral("MusicFileWithBPM");
}  // namespace StatusKey

// The ten keys in icon order; index + 101 is the icon's resource id.
const QStringList& AllStatusKeys();

using RowId = quint64;
constexpr RowId kNoRow = 0;

struct ListRow {
    QString statusKey;
    QString path;      // full path, file name included
    QString fileName;  // the file name part of path
    QString bpm = QStringLiteral("-");
    QString confidence = QStringLiteral("-");
};

// Rows first to last of the list, both included.
struct RowRun {
    int first;
    int last;
};

// The runs of consecutive positions among `rows` (ascending, each once).
QVector<RowRun> RowRuns(const QVector<int>& rows);

// Column 1's text on the placeholder row of an empty list.
inline const QString kEmptyListText =
    QStringLiteral("Add music files to the BPM analysis list to begin");

// The one row an empty list shows: key "EmptyListView", the hint in the path column, every
// other text empty.
ListRow PlaceholderRow();

class AnalysisListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColIcon = 0, ColPath = 1, ColFileName = 2, ColBPM = 3, ColConfidence = 4 };
    static constexpr int kColumnCount = 5;
    // data() roles beyond Qt's: the row's status key (QString) and its RowId (quint64).
    enum Role { StatusKeyRole = Qt::UserRole + 1, RowIdRole };

    explicit AnalysisListModel(QObject* parent = nullptr);

    // Icons for the status keys (key -> 16x16 icon). Rows whose key has no icon show none.
    void setStatusIcons(const QHash<QString, QIcon>& icons);

    // Appends a row and returns its id.
    RowId appendRow(const ListRow& row);
    // Appends many rows at once; returns their ids in order. Views see one insertion at the end;
    // in a sorted list the rows then take their places, in one layout change, exactly where
    // appending them one by one would have put them.
    QVector<RowId> appendRows(const QVector<ListRow>& rows);
    // Removes the rows with these ids (ids no longer present are ignored).
    void removeRowIds(const QVector<RowId>& ids);
    // Removes the rows at these positions (ascending, each once), one removal per contiguous
    // run as views see it.
    void removeRowsAt(const QVector<int>& rows);
    // Applies `change` to the rows at these positions (ascending) and tells views once, for the
    // span from the first to the last of them. A row keeps its place.
    void changeRows(const QVector<int>& rows, const std::function<void(ListRow&)>& change);
    // Removes every row.
    void clearRows();
    // Replaces every row by the placeholder row (one model reset); returns its id.
    RowId showPlaceholder();

    int count() const { return int(m_store.size()) - gapLength(); }
    RowId idAt(int row) const;  // kNoRow when out of range
    int rowOf(RowId id) const;  // -1 when the row is gone
    bool contains(RowId id) const { return rowOf(id) >= 0; }
    const ListRow* rowData(RowId id) const;  // nullptr when gone
    const ListRow& at(int row) const { return entry(row).data; }

    // Setters by id; false (and nothing written) when the row is gone.
    bool setStatusKey(RowId id, const QString& key);
    bool setBPM(RowId id, const QString& text);
    bool setConfidence(RowId id, const QString& text);
    bool setPath(RowId id, const QString& path);  // sets the file name from the path too
    bool setRow(RowId id, const ListRow& row);

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Orders rows by the texts of one column compared as text (column 0: the empty row text,
    // which leaves the order as it is), and keeps the list sorted that way from now on.
    void sort(int column, Qt::SortOrder order) override;
    // The list's sort order, flipped and then applied to `column`: what a click on a column
    // header does. Returns the order now in force.
    Qt::SortOrder sortByColumnFlipped(int column);
    // The sort order a header click flips; it starts ascending, as a list control's does, so
    // the first click sorts descending and the second ascending.
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    // The column the list is kept sorted by, or -1 while it is unsorted.
    int sortColumn() const { return m_sortColumn; }
    Qt::DropActions supportedDropActions() const override;

private:
    struct Entry {
        RowId id = kNoRow;
        ListRow data;
    };
    // The rows in order, with a gap of unused entries at [m_gapBegin, m_gapEnd) of m_store: a
    // row's entry is at its position before the gap and further by the gap's length after it.
    int gapLength() const { return m_gapEnd - m_gapBegin; }
    int storeIndex(int row) const { return row < m_gapBegin ? row : row + gapLength(); }
    const Entry& entry(int row) const { return m_store[storeIndex(row)]; }
    Entry& entry(int row) { return m_store[storeIndex(row)]; }
    // Moves the gap so that it begins before row `row`.
    void moveGapTo(int row);
    // Closes the gap up: the entries are the rows again.
    void closeGap();
    // Removes the rows first..last (tells views) by widening the gap over them.
    void removeRun(int first, int last);
    void insertSorted(const ListRow& row, RowId id);
    void mergeAppendedRows(int firstNew);
    // Applies a new order (`order[i]` = the position whose row goes to position i) in one
    // layout change that keeps persistent indexes on their rows.
    void applyOrder(const QVector<int>& order);

    void emitRowChanged(int row, int firstColumn, int lastColumn);
    void rebuildIndex() const;
    const QString& sortText(const ListRow& row) const;
    QVector<QCollatorSortKey> sortKeys(int first, int end) const;  // rows [first, end)
    bool keySortsBefore(const QCollatorSortKey& a, const QCollatorSortKey& b) const;
    bool sortsBefore(const ListRow& a, const ListRow& b) const;
    int sortedInsertPosition(const ListRow& row) const;

    QVector<Entry> m_store;
    int m_gapBegin = 0;
    int m_gapEnd = 0;
    RowId m_nextId = 1;
    QHash<QString, QIcon> m_icons;
    mutable QHash<RowId, int> m_index;  // id -> row, rebuilt lazily after moves
    mutable bool m_indexDirty = false;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    int m_sortColumn = -1;
    QCollator m_collator;
};

}  // namespace mainwindow
