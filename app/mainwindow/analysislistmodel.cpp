/*
 * Keeps the analysis list's rows as a table model for Qt views, each row tagged with a RowId taken
 * from m_nextId, which only grows. The rows sit in a gap buffer: removals move an empty gap over
 * the removed rows instead of shifting the whole tail, while sorting and sorted insertion first
 * close the gap so that storage index and row number agree. Lookups by id go through a hash of id
 * to row; any change that moves rows marks it dirty, and the next rowOf rebuilds it. Once a sort
 * column is set, appended rows go where the sort would put them, and every comparison uses a
 * case-insensitive collator on case-folded text, stably.
 */
#include "analysislistmodel.h"

#include <QThread>
#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "pathutils.h"

namespace mainwindow {

// Built once, on the first call; the order of the keys is fixed here.
const QStringList& AllStatusKeys() {
    static const QStringList keys = {StatusKey::EmptyListView,  StatusKey::Folder,
                                     StatusKey::MusicFile,      StatusKey::CompletedFile,
                                     StatusKey::ErrorFile,      StatusKey::AnalysisInProc,
                                     StatusKey::SaveFailure,    StatusKey::SaveInProg,
                                     StatusKey::SaveSuccessful, StatusKey::MusicFileWithBPM};
    return keys;
}

// The single row shown while the list is empty: the path column carries kEmptyListText and every
// other text column is empty.
ListRow PlaceholderRow() {
    ListRow row;
    row.statusKey = StatusKey::EmptyListView;
    row.path = kEmptyListText;
    row.fileName.clear();
    row.bpm.clear();
    row.confidence.clear();
    return row;
}

// Groups ascending row numbers into runs of consecutive rows: {2,3,4,7,9,10} gives (2,4), (7,7),
// (9,10). A repeated number ends a run, so callers pass sorted rows without duplicates.
QVector<RowRun> RowRuns(const QVector<int>& rows) {
    QVector<RowRun> runs;
    int i = 0;
    while (i < rows.size()) {
        int j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        runs.push_back({rows[i], rows[j]});
        i = j + 1;
    }
    return runs;
}

namespace {

// Case-insensitive and not numeric, so "file10" sorts before "file9". Worker threads build their
// own collator through this function, so every thread compares with the same settings.
QCollator ListCollator() {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    return collator;
}

}  // namespace

AnalysisListModel::AnalysisListModel(QObject* parent)
    : QAbstractTableModel(parent), m_collator(ListCollator()) {}

// Repaints only the icon column, and emits nothing while the list is empty.
void AnalysisListModel::setStatusIcons(const QHash<QString, QIcon>& icons) {
    m_icons = icons;
    if (count() > 0) emit dataChanged(index(0, ColIcon), index(count() - 1, ColIcon));
}

RowId AnalysisListModel::appendRow(const ListRow& row) {
    return appendRows({row}).value(0);
}

QVector<RowId> AnalysisListModel::appendRows(const QVector<ListRow>& rows) {
    QVector<RowId> ids;
    if (rows.isEmpty()) return ids;
    ids.reserve(rows.size());
    // A single row, while a sort column is set, goes straight to its sorted place; a batch is
    // appended in one insertion and then merged, which costs one layout change instead of one per
    // row.
    if (m_sortColumn >= 0 && rows.size() == 1) {
        const RowId id = m_nextId++;
        insertSorted(rows.front(), id);
        ids.push_back(id);
        return ids;
    }
    // Rows go after the last row, which stands at the end of the storage whatever the gap.
    const int first = count();
    beginInsertRows({}, first, first + rows.size() - 1);
    for (const ListRow& r : rows) {
        const RowId id = m_nextId++;
        m_store.push_back({id, r});
        // A dirty index is rebuilt whole on the next lookup, so entries are added only to an index
        // that is still current.
        if (!m_indexDirty) m_index.insert(id, count() - 1);
        ids.push_back(id);
    }
    endInsertRows();
    if (m_sortColumn >= 0) mergeAppendedRows(first);
    return ids;
}

void AnalysisListModel::insertSorted(const ListRow& row, RowId id) {
    // The sorted position and the direct insert into m_store both count on storage index being row
    // number.
    closeGap();
    const int at = sortedInsertPosition(row);
    beginInsertRows({}, at, at);
    m_store.insert(m_store.begin() + at, Entry{id, row});
    // Only an insert at the end leaves every other row where it was; anywhere else shifts the rows
    // below it, so the index must be rebuilt.
    if (at == m_store.size() - 1 && !m_indexDirty)
        m_index.insert(id, at);
    else
        m_indexDirty = true;
    m_gapBegin = m_gapEnd = int(m_store.size());
    endInsertRows();
}

// Rows firstNew to the end were just appended and the rows above them are already sorted. Example:
// old rows a, c, e and new rows d, b: the new rows sort to b, d; b's search stops before c, d's
// stops before e, so order becomes 0, 4, 1, 3, 2, that is a, b, c, d, e.
void AnalysisListModel::mergeAppendedRows(int firstNew) {
    if (m_sortColumn == ColIcon) return;  // every row's own text is empty: nothing moves
    const int total = count();
    const int added = total - firstNew;
    // The new rows among themselves: stable, so equal texts keep their arrival order.
    const QVector<QCollatorSortKey> newKeys = sortKeys(firstNew, total);
    QVector<int> newOrder(added);
    for (int i = 0; i < added; ++i) newOrder[i] = i;
    std::stable_sort(newOrder.begin(), newOrder.end(),
                     [&](int a, int b) { return keySortsBefore(newKeys[a], newKeys[b]); });

    // Each new row goes after every old row that does not sort after it, as appending it alone
    // would place it. Its place among the old rows is found by binary search from the place of
    // the previous one; the keys of the old rows are made only for the rows searched.
    std::vector<std::optional<QCollatorSortKey>> oldKeys(static_cast<size_t>(firstNew));
    auto oldKey = [&](int r) -> const QCollatorSortKey& {
        std::optional<QCollatorSortKey>& k = oldKeys[size_t(r)];
        // Each old row's key is made at most once and kept, so rows the searches never touch cost
        // nothing.
        if (!k) k = m_collator.sortKey(sortText(entry(r).data).toCaseFolded());
        return *k;
    };
    QVector<int> order;
    order.reserve(total);
    int lo = 0;
    // The new rows arrive in sorted order, so each search starts where the previous one ended and
    // lo only moves down the list.
    for (const int n : std::as_const(newOrder)) {
        int first = lo, length = firstNew - lo;
        while (length > 0) {
            const int half = length / 2;
            if (keySortsBefore(newKeys[n], oldKey(first + half))) {
                length = half;
            } else {
                first += half + 1;
                length -= half + 1;
            }
        }
        for (; lo < first; ++lo) order.push_back(lo);
        order.push_back(firstNew + n);
    }
    for (; lo < firstNew; ++lo) order.push_back(lo);
    applyOrder(order);
}

// order[i] is the current row that is to stand at position i, and must hold every row exactly
// once. Example of the cycle walk: order 2, 0, 1 holds row 0, moves row 2 into slot 0 and row 1
// into slot 2, then puts the held row 0 into slot 1.
void AnalysisListModel::applyOrder(const QVector<int>& order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    closeGap();
    QVector<int> newRowOf(order.size());
    for (int i = 0; i < order.size(); ++i) newRowOf[order[i]] = i;

    // In place, cycle by cycle: a second store of 100,000 rows costs more in fresh pages than
    // all the moves together.
    std::vector<bool> placed(static_cast<size_t>(order.size()));
    for (int start = 0; start < order.size(); ++start) {
        if (placed[size_t(start)]) continue;
        Entry held = std::move(m_store[start]);
        int to = start;
        for (;;) {
            placed[size_t(to)] = true;
            const int from = order[to];
            if (from == start) {
                m_store[to] = std::move(held);
                break;
            }
            m_store[to] = std::move(m_store[from]);
            to = from;
        }
    }
    m_gapBegin = m_gapEnd = int(m_store.size());
    m_indexDirty = true;

    // Views keep persistent indexes for selection and the current item; each is moved to the new
    // position of its row through newRowOf, the inverse of order.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before) after.push_back(index(newRowOf[i.row()], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Places the gap just before row `row`; the rows after the gap are stored from m_gapEnd on.
// Example: gap over slots 5 to 7 and row 2: rows 2 to 4 move to slots 5 to 7 and the gap covers 2
// to 4.
void AnalysisListModel::moveGapTo(int row) {
    if (row == m_gapBegin) return;
    if (gapLength() == 0) {
        m_gapBegin = m_gapEnd = row;
        return;
    }
    if (row < m_gapBegin) {
        // The rows row..m_gapBegin-1 move to the far side of the gap.
        std::move_backward(m_store.begin() + row, m_store.begin() + m_gapBegin,
                           m_store.begin() + m_gapEnd);
        m_gapEnd -= m_gapBegin - row;
        m_gapBegin = row;
    } else {
        // The rows m_gapBegin..row-1 (stored after the gap) move to its near side.
        const int moved = row - m_gapBegin;
        std::move(m_store.begin() + m_gapEnd, m_store.begin() + m_gapEnd + moved,
                  m_store.begin() + m_gapBegin);
        m_gapBegin = row;
        m_gapEnd += moved;
    }
}

// Afterwards the storage holds exactly the rows, with the empty gap at its end.
void AnalysisListModel::closeGap() {
    if (gapLength() == 0) {
        m_gapBegin = m_gapEnd = int(m_store.size());
        return;
    }
    std::move(m_store.begin() + m_gapEnd, m_store.end(), m_store.begin() + m_gapBegin);
    m_store.resize(m_store.size() - gapLength());
    m_gapBegin = m_gapEnd = int(m_store.size());
}

// Requires 0 <= first <= last < count(). After the gap moves to first, the removed rows are the
// entries just past the gap; they are reset to empty entries, which releases their strings, and
// then absorbed into the gap.
void AnalysisListModel::removeRun(int first, int last) {
    beginRemoveRows({}, first, last);
    moveGapTo(first);
    for (int i = m_gapEnd; i <= m_gapEnd + (last - first); ++i) m_store[i] = Entry{};
    m_gapEnd += last - first + 1;
    m_indexDirty = true;
    endRemoveRows();
}

// Ids that name no row, kNoRow among them, are passed over; duplicates are dropped, and sorting
// gives RowRuns the ascending rows it needs.
void AnalysisListModel::removeRowIds(const QVector<RowId>& ids) {
    QVector<int> rows;
    rows.reserve(ids.size());
    for (RowId id : ids) {
        const int r = rowOf(id);
        if (r >= 0) rows.push_back(r);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    removeRowsAt(rows);
}

// Rows must be ascending and unique. Example: rows 2, 3, 7: run (2,3) goes first, so 7 has become
// 5 when its run is removed. A run that reaches outside the list is skipped whole.
void AnalysisListModel::removeRowsAt(const QVector<int>& rows) {
    // Top down, each run at its position after the runs above it went: the gap follows the
    // runs down the list, so the rows between them move once.
    int removed = 0;
    for (const RowRun& run : RowRuns(rows)) {
        const int first = run.first - removed, last = run.last - removed;
        if (first >= 0 && last < count()) {
            removeRun(first, last);
            removed += last - first + 1;
        }
    }
    // A gap longer than the rows costs more memory than moving them once.
    if (gapLength() > count()) closeGap();
}

// Rows out of range are passed over. One change notice covers every column from the lowest to the
// highest row changed, rows in between included; rows stay where they are even when the sort
// column's text changes.
void AnalysisListModel::changeRows(const QVector<int>& rows,
                                   const std::function<void(ListRow&)>& change) {
    int first = -1, last = -1;
    for (const int r : rows) {
        if (r < 0 || r >= count()) continue;
        change(entry(r).data);
        if (first < 0 || r < first) first = r;
        last = std::max(last, r);
    }
    if (first >= 0) emit dataChanged(index(first, ColIcon), index(last, ColConfidence));
}

// Row ids are not reset, so ids from before the clear never name a new row.
void AnalysisListModel::clearRows() {
    if (count() == 0) return;
    beginResetModel();
    m_store.clear();
    m_gapBegin = m_gapEnd = 0;
    m_index.clear();
    m_indexDirty = false;
    endResetModel();
}

// Resets even an empty list; the placeholder gets a fresh id and the gap lies empty after it.
RowId AnalysisListModel::showPlaceholder() {
    beginResetModel();
    m_store.clear();
    m_index.clear();
    m_indexDirty = false;
    const RowId id = m_nextId++;
    m_store.push_back({id, PlaceholderRow()});
    m_gapBegin = m_gapEnd = 1;
    m_index.insert(id, 0);
    endResetModel();
    return id;
}

RowId AnalysisListModel::idAt(int row) const {
    return (row >= 0 && row < count()) ? entry(row).id : kNoRow;
}

// Const so that lookups can rebuild it; one pass over all rows, paid once after any number of
// moves.
void AnalysisListModel::rebuildIndex() const {
    m_index.clear();
    m_index.reserve(count());
    for (int r = 0; r < count(); ++r) m_index.insert(entry(r).id, r);
    m_indexDirty = false;
}

int AnalysisListModel::rowOf(RowId id) const {
    if (id == kNoRow) return -1;
    if (m_indexDirty) rebuildIndex();
    const auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? -1 : it.value();
}

// The pointer leads into the storage, so it holds only until the rows next change.
const ListRow* AnalysisListModel::rowData(RowId id) const {
    const int r = rowOf(id);
    return r < 0 ? nullptr : &entry(r).data;
}

void AnalysisListModel::emitRowChanged(int row, int firstColumn, int lastColumn) {
    emit dataChanged(index(row, firstColumn), index(row, lastColumn));
}

// Each setter returns false for an unknown id and notifies only the columns it changed; none of
// them re-sorts the row.
bool AnalysisListModel::setStatusKey(RowId id, const QString& key) {
    const int r = rowOf(id);
    if (r < 0) return false;
    entry(r).data.statusKey = key;
    emitRowChanged(r, ColIcon, ColIcon);
    return true;
}

bool AnalysisListModel::setBPM(RowId id, const QString& text) {
    const int r = rowOf(id);
    if (r < 0) return false;
    entry(r).data.bpm = text;
    emitRowChanged(r, ColBPM, ColBPM);
    return true;
}

bool AnalysisListModel::setConfidence(RowId id, const QString& text) {
    const int r = rowOf(id);
    if (r < 0) return false;
    entry(r).data.confidence = text;
    emitRowChanged(r, ColConfidence, ColConfidence);
    return true;
}

bool AnalysisListModel::setPath(RowId id, const QString& path) {
    const int r = rowOf(id);
    if (r < 0) return false;
    entry(r).data.path = path;
    // The file name is derived from the path again, so the two columns always agree; both are
    // notified.
    entry(r).data.fileName = services::GetFileName(path);
    emitRowChanged(r, ColPath, ColFileName);
    return true;
}

bool AnalysisListModel::setRow(RowId id, const ListRow& row) {
    const int r = rowOf(id);
    if (r < 0) return false;
    entry(r).data = row;
    emitRowChanged(r, ColIcon, ColConfidence);
    return true;
}

int AnalysisListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int AnalysisListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

// The icon column shows no text; its icon comes from the status key, and a key without an icon
// shows none. RowIdRole gives views the row's id as a quint64.
QVariant AnalysisListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const ListRow& row = entry(index.row()).data;
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
            case ColPath:
                return row.path;
            case ColFileName:
                return row.fileName;
            case ColBPM:
                return row.bpm;
            case ColConfidence:
                return row.confidence;
            default:
                return QString();
        }
    }
    if (role == Qt::DecorationRole && index.column() == ColIcon) {
        const auto it = m_icons.constFind(row.statusKey);
        return it == m_icons.constEnd() ? QVariant() : QVariant(it.value());
    }
    if (role == Qt::TextAlignmentRole) {
        if (index.column() == ColBPM || index.column() == ColConfidence)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role == Qt::ToolTipRole && index.column() == ColIcon) return row.statusKey;
    if (role == StatusKeyRole) return row.statusKey;
    if (role == RowIdRole) return QVariant::fromValue<quint64>(entry(index.row()).id);
    return {};
}

QVariant AnalysisListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
            case ColPath:
                return QStringLiteral("Folder Of Music File");
            case ColFileName:
                return QStringLiteral("Music File Name");
            case ColBPM:
                return QStringLiteral("BPM");
            case ColConfidence:
                return QStringLiteral("Confidence");
            default:
                return QString();
        }
    }
    if (role == Qt::TextAlignmentRole) {
        if (section == ColBPM || section == ColConfidence) return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

// Only the space outside the rows accepts drops; rows can be selected but neither edited nor
// dropped onto.
Qt::ItemFlags AnalysisListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

Qt::DropActions AnalysisListModel::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

// Returns a reference; the function-local empty string serves the icon column and the unsorted
// state.
const QString& AnalysisListModel::sortText(const ListRow& r) const {
    static const QString empty;
    switch (m_sortColumn) {
        case ColPath:
            return r.path;
        case ColFileName:
            return r.fileName;
        case ColBPM:
            return r.bpm;
        case ColConfidence:
            return r.confidence;
        default:
            return empty;  // the row's own text, always empty
    }
}

// Makes the keys of rows first to end-1, in row order. The part count is n / 8192, kept between 1
// and the ideal thread count: 100,000 rows on 8 threads give 8 parts of 12,500 each, and anything
// below 16,384 rows stays on this thread.
QVector<QCollatorSortKey> AnalysisListModel::sortKeys(int first, int end) const {
    // Making the keys is most of a sort's time (a first sort of 100,000 names took 80 ms of its
    // 130), so a long list shares the work among threads while this thread waits for them: the
    // rows cannot change meanwhile. A collator is not shared between threads; each has its own.
    // Texts are case-folded first: the collator of the C locale compares letter cases apart.
    constexpr int kRowsPerThread = 8192;
    const int n = std::max(0, end - first);
    const int parts = std::clamp(n / kRowsPerThread, 1, std::max(1, QThread::idealThreadCount()));
    std::vector<QVector<QCollatorSortKey>> made(static_cast<size_t>(parts));
    std::vector<std::exception_ptr> failures(static_cast<size_t>(parts));
    auto make = [&](int part, const QCollator& collator) {
        try {
            // 64-bit products keep n * part from overflowing before the division.
            const int from = first + int(qint64(n) * part / parts);
            const int to = first + int(qint64(n) * (part + 1) / parts);
            QVector<QCollatorSortKey>& keys = made[size_t(part)];
            keys.reserve(to - from);
            for (int r = from; r < to; ++r)
                keys.push_back(collator.sortKey(sortText(entry(r).data).toCaseFolded()));
        } catch (...) {
            failures[size_t(part)] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    int part = 1;
    try {
        for (; part < parts; ++part)
            workers.emplace_back([&make, part] { make(part, ListCollator()); });
    } catch (const std::system_error&) {
        // No thread to be had: this thread makes the rest itself.
    }
    make(0, m_collator);
    // Parts whose thread could not be started are made here, in turn, with this thread's collator.
    for (int rest = part; rest < parts; ++rest) make(rest, m_collator);
    for (std::thread& worker : workers) worker.join();
    // Every thread is joined before any failure is raised again, so no worker still refers to this
    // frame's data; the failure of the lowest part is the one raised.
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);

    QVector<QCollatorSortKey> keys;
    keys.reserve(n);
    for (QVector<QCollatorSortKey>& some : made)
        for (QCollatorSortKey& key : some) keys.push_back(std::move(key));
    return keys;
}

// Equal keys sort before each other in neither direction, so stable sorts keep arrival order in
// descending order too.
bool AnalysisListModel::keySortsBefore(const QCollatorSortKey& a, const QCollatorSortKey& b) const {
    const int c = a.compare(b);
    return m_sortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
}

// Compares the texts directly, for single inserts, where making keys for every row would cost more
// than the few comparisons of one binary search.
bool AnalysisListModel::sortsBefore(const ListRow& a, const ListRow& b) const {
    const int c = m_collator.compare(sortText(a).toCaseFolded(), sortText(b).toCaseFolded());
    return m_sortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
}

int AnalysisListModel::sortedInsertPosition(const ListRow& row) const {
    // After every row that does not sort after the new one: equal texts keep arrival order.
    // The gap is closed, so the store holds exactly the rows, in order.
    const auto it = std::upper_bound(
        m_store.begin(), m_store.end(), row,
        [this](const ListRow& r, const Entry& e) { return sortsBefore(r, e.data); });
    return int(it - m_store.begin());
}

// An out-of-range column changes nothing, not even the stored order; the icon column is stored but
// moves no row.
void AnalysisListModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= kColumnCount) return;
    m_sortColumn = column;
    m_sortOrder = order;
    if (column == ColIcon) return;  // every row's own text is empty: nothing moves

    // The collator's sort keys make the comparisons cheap for long lists.
    const int n = count();
    const QVector<QCollatorSortKey> keys = sortKeys(0, n);
    QVector<int> positions(n);
    for (int r = 0; r < n; ++r) positions[r] = r;
    std::stable_sort(positions.begin(), positions.end(),
                     [&](int a, int b) { return keySortsBefore(keys[a], keys[b]); });
    // positions[i] is the row that is to stand at i, the form applyOrder expects.
    applyOrder(positions);
}

// With a column out of range only the stored direction flips and no row moves; the new direction
// is returned either way.
Qt::SortOrder AnalysisListModel::sortByColumnFlipped(int column) {
    const Qt::SortOrder flipped =
        m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (column < 0 || column >= kColumnCount) {
        m_sortOrder = flipped;
        return m_sortOrder;
    }
    sort(column, flipped);
    return m_sortOrder;
}

}  // namespace mainwindow
