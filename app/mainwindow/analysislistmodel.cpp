#include "analysislistmodel.h"

#include <algorithm>

#include "pathutils.h"

namespace mainwindow {

const QStringList& AllStatusKeys() {
    static const QStringList keys = {StatusKey::EmptyListView,  StatusKey::Folder,
                                     StatusKey::MusicFile,      StatusKey::CompletedFile,
                                     StatusKey::ErrorFile,      StatusKey::AnalysisInProc,
                                     StatusKey::SaveFailure,    StatusKey::SaveInProg,
                                     StatusKey::SaveSuccessful, StatusKey::MusicFileWithBPM};
    return keys;
}

ListRow PlaceholderRow() {
    ListRow row;
    row.statusKey = StatusKey::EmptyListView;
    row.path = kEmptyListText;
    row.fileName.clear();
    row.bpm.clear();
    row.confidence.clear();
    return row;
}

AnalysisListModel::AnalysisListModel(QObject* parent) : QAbstractTableModel(parent) {
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_collator.setNumericMode(false);
}

void AnalysisListModel::setStatusIcons(const QHash<QString, QIcon>& icons) {
    m_icons = icons;
    if (!m_rows.isEmpty()) emit dataChanged(index(0, ColIcon), index(m_rows.size() - 1, ColIcon));
}

RowId AnalysisListModel::appendRow(const ListRow& row) {
    return appendRows({row}).value(0);
}

QVector<RowId> AnalysisListModel::appendRows(const QVector<ListRow>& rows) {
    QVector<RowId> ids;
    if (rows.isEmpty()) return ids;
    ids.reserve(rows.size());
    if (m_sortColumn >= 0) {
        // A sorted list places each new row in its order; one insert per row.
        for (const ListRow& r : rows) {
            const int at = sortedInsertPosition(r);
            const RowId id = m_nextId++;
            beginInsertRows({}, at, at);
            m_rows.insert(m_rows.begin() + at, Entry{id, r});
            if (at == m_rows.size() - 1 && !m_indexDirty)
                m_index.insert(id, at);
            else
                m_indexDirty = true;
            endInsertRows();
            ids.push_back(id);
        }
        return ids;
    }
    const int first = m_rows.size();
    beginInsertRows({}, first, first + rows.size() - 1);
    for (const ListRow& r : rows) {
        const RowId id = m_nextId++;
        m_rows.push_back({id, r});
        if (!m_indexDirty) m_index.insert(id, m_rows.size() - 1);
        ids.push_back(id);
    }
    endInsertRows();
    return ids;
}

void AnalysisListModel::removeRowIds(const QVector<RowId>& ids) {
    // Remove from the bottom up, one contiguous run at a time, so views keep their other rows.
    QVector<int> rows;
    rows.reserve(ids.size());
    for (RowId id : ids) {
        const int r = rowOf(id);
        if (r >= 0) rows.push_back(r);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    int i = rows.size() - 1;
    while (i >= 0) {
        int last = rows[i];
        int first = last;
        while (i > 0 && rows[i - 1] == first - 1) first = rows[--i];
        --i;
        beginRemoveRows({}, first, last);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
        endRemoveRows();
    }
    if (!rows.isEmpty()) m_indexDirty = true;
}

void AnalysisListModel::clearRows() {
    if (m_rows.isEmpty()) return;
    beginResetModel();
    m_rows.clear();
    m_index.clear();
    m_indexDirty = false;
    endResetModel();
}

RowId AnalysisListModel::showPlaceholder() {
    beginResetModel();
    m_rows.clear();
    m_index.clear();
    m_indexDirty = false;
    const RowId id = m_nextId++;
    m_rows.push_back({id, PlaceholderRow()});
    m_index.insert(id, 0);
    endResetModel();
    return id;
}

RowId AnalysisListModel::idAt(int row) const {
    return (row >= 0 && row < m_rows.size()) ? m_rows[row].id : kNoRow;
}

void AnalysisListModel::rebuildIndex() const {
    m_index.clear();
    m_index.reserve(m_rows.size());
    for (int r = 0; r < m_rows.size(); ++r) m_index.insert(m_rows[r].id, r);
    m_indexDirty = false;
}

int AnalysisListModel::rowOf(RowId id) const {
    if (id == kNoRow) return -1;
    if (m_indexDirty) rebuildIndex();
    const auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? -1 : it.value();
}

const ListRow* AnalysisListModel::rowData(RowId id) const {
    const int r = rowOf(id);
    return r < 0 ? nullptr : &m_rows[r].data;
}

void AnalysisListModel::emitRowChanged(int row, int firstColumn, int lastColumn) {
    emit dataChanged(index(row, firstColumn), index(row, lastColumn));
}

bool AnalysisListModel::setStatusKey(RowId id, const QString& key) {
    const int r = rowOf(id);
    if (r < 0) return false;
    m_rows[r].data.statusKey = key;
    emitRowChanged(r, ColIcon, ColIcon);
    return true;
}

bool AnalysisListModel::setBPM(RowId id, const QString& text) {
    const int r = rowOf(id);
    if (r < 0) return false;
    m_rows[r].data.bpm = text;
    emitRowChanged(r, ColBPM, ColBPM);
    return true;
}

bool AnalysisListModel::setConfidence(RowId id, const QString& text) {
    const int r = rowOf(id);
    if (r < 0) return false;
    m_rows[r].data.confidence = text;
    emitRowChanged(r, ColConfidence, ColConfidence);
    return true;
}

bool AnalysisListModel::setPath(RowId id, const QString& path) {
    const int r = rowOf(id);
    if (r < 0) return false;
    m_rows[r].data.path = path;
    m_rows[r].data.fileName = services::GetFileName(path);
    emitRowChanged(r, ColPath, ColFileName);
    return true;
}

bool AnalysisListModel::setRow(RowId id, const ListRow& row) {
    const int r = rowOf(id);
    if (r < 0) return false;
    m_rows[r].data = row;
    emitRowChanged(r, ColIcon, ColConfidence);
    return true;
}

int AnalysisListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows.size();
}

int AnalysisListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant AnalysisListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const ListRow& row = m_rows[index.row()].data;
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
    if (role == RowIdRole) return QVariant::fromValue<quint64>(m_rows[index.row()].id);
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

Qt::ItemFlags AnalysisListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

Qt::DropActions AnalysisListModel::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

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

bool AnalysisListModel::sortsBefore(const ListRow& a, const ListRow& b) const {
    const int c = m_collator.compare(sortText(a).toCaseFolded(), sortText(b).toCaseFolded());
    return m_sortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
}

int AnalysisListModel::sortedInsertPosition(const ListRow& row) const {
    // After every row that does not sort after the new one: equal texts keep arrival order.
    const auto it = std::upper_bound(
        m_rows.begin(), m_rows.end(), row,
        [this](const ListRow& r, const Entry& e) { return sortsBefore(r, e.data); });
    return int(it - m_rows.begin());
}

void AnalysisListModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= kColumnCount) return;
    m_sortColumn = column;
    m_sortOrder = order;
    if (column == ColIcon) return;  // every row's own text is empty: nothing moves

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QVector<RowId> beforeIds;
    beforeIds.reserve(before.size());
    for (const QModelIndex& i : before) beforeIds.push_back(m_rows[i.row()].id);

    // The collator's sort keys make the comparisons cheap for long lists. Texts are case-folded
    // first: the collator of the C locale compares letter cases apart.
    QVector<QCollatorSortKey> keys;
    keys.reserve(m_rows.size());
    QVector<int> positions;
    positions.reserve(m_rows.size());
    for (int r = 0; r < m_rows.size(); ++r) {
        keys.push_back(m_collator.sortKey(sortText(m_rows[r].data).toCaseFolded()));
        positions.push_back(r);
    }
    std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) {
        const int c = keys[a].compare(keys[b]);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    QVector<Entry> sorted;
    sorted.reserve(m_rows.size());
    for (int r : positions) sorted.push_back(std::move(m_rows[r]));
    m_rows = std::move(sorted);

    rebuildIndex();
    QModelIndexList after;
    after.reserve(before.size());
    for (int i = 0; i < before.size(); ++i)
        after.push_back(index(m_index.value(beforeIds[i]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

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
