/*
 * Keeps the list's selection as one mark per row id, not as Qt's ranges, with m_count holding how
 * many ids are marked. select, selectRows and clearSelection all go through apply, which clips and
 * joins the runs, changes marks through setMark, and then lets announceChanges send one
 * selectionChanged for the net effect. A selection made with the Current flag remembers its runs
 * and the marks they replaced, so the next Current command can put them back first. Across a sort
 * those runs are held as row ids and rebuilt afterwards. The queries scan the list in order and
 * stop once m_count marked rows are found.
 */
#include "listselectionmodel.h"

#include <algorithm>
#include <utility>

namespace mainwindow {

namespace {

// Up to this many runs a change is announced run by run; beyond, as one span a side.
constexpr int kRunsAnnouncedOneByOne = 32;

// Sorted by their first rows, overlapping and touching runs joined.
QVector<RowRun> Normalised(QVector<RowRun> runs) {
    // Example: {5,7}, {0,2}, {3,4} sort to {0,2}, {3,4}, {5,7}; 3 <= 2+1 joins them into {0,4},
    // then 5 <= 4+1 gives {0,7}.
    std::sort(runs.begin(), runs.end(),
              [](const RowRun& a, const RowRun& b) { return a.first < b.first; });
    QVector<RowRun> out;
    out.reserve(runs.size());
    for (const RowRun& r : std::as_const(runs)) {
        if (!out.isEmpty() && r.first <= out.back().last + 1)
            out.back().last = std::max(out.back().last, r.last);
        else
            out.push_back(r);
    }
    return out;
}

}  // namespace

ListSelectionModel::ListSelectionModel(AnalysisListModel* model, QObject* parent)
    : QItemSelectionModel(model, parent), m_list(model) {
    // Qt's own handling of these signals works on its (empty) ranges; the marks need only
    // this. A model reset reaches reset() through the base class.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { rowsGoing(first, last); });
    // Inserted rows shift positions, so runs kept by position would point at the wrong rows;
    // ending the current selection makes it lasting instead.
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] { endCurrent(); });
    // Positions change under a sort, so the current runs are turned into row ids before it and
    // back into positions after it.
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
            [this] { currentToRowIds(); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { currentFromRowIds(); });
    // A window destroys its model before the view that owns this selection.
    connect(model, &QObject::destroyed, this, [this] {
        // With m_list null every method returns early; m_count is zeroed so no loop waits for
        // marks that can no longer be read.
        m_list = nullptr;
        m_count = 0;
    });
}

void ListSelectionModel::select(const QItemSelection& selection,
                                QItemSelectionModel::SelectionFlags command) {
    QVector<RowRun> runs;
    runs.reserve(selection.size());
    for (const QItemSelectionRange& range : selection) {
        // Only top-level rows of this model count, and only a range's top and bottom rows are
        // kept; its columns are ignored.
        if (range.isValid() && range.model() == m_list && !range.parent().isValid())
            runs.push_back({range.top(), range.bottom()});
    }
    apply(std::move(runs), command);
}

void ListSelectionModel::selectRows(const QVector<RowRun>& runs,
                                    QItemSelectionModel::SelectionFlags command) {
    apply(runs, command);
}

void ListSelectionModel::clearSelection() {
    // Clear with no runs unmarks every row and ends the current selection.
    apply({}, QItemSelectionModel::Clear);
}

void ListSelectionModel::clear() {
    clearSelection();
    clearCurrentIndex();
}

void ListSelectionModel::reset() {
    // Drops every mark and pending change without announcing them, then lets the base class reset.
    m_marks.clear();
    m_count = 0;
    m_flips.clear();
    endCurrent();
    QItemSelectionModel::reset();
}

void ListSelectionModel::apply(QVector<RowRun> runs, QItemSelectionModel::SelectionFlags command) {
    if (command == QItemSelectionModel::NoUpdate || !m_list) return;
    const int rows = m_list->count();
    // Runs are clipped to the list. With 10 rows, {-3,4} becomes {0,4}, {8,12} becomes {8,9}, and
    // {12,15} becomes {12,9}, which the next step removes.
    for (RowRun& r : runs) {
        r.first = std::max(r.first, 0);
        r.last = std::min(r.last, rows - 1);
    }
    runs.erase(
        std::remove_if(runs.begin(), runs.end(), [](const RowRun& r) { return r.first > r.last; }),
        runs.end());
    runs = Normalised(std::move(runs));

    const bool sets = command & (QItemSelectionModel::Select | QItemSelectionModel::Deselect |
                                 QItemSelectionModel::Toggle);
    if (command & QItemSelectionModel::Clear) {
        deselectEveryRow();
        endCurrent();
    }
    // The Clear step above has already ended any current selection. With Current and a change, the
    // rows the last command changed get their earlier marks back before the new runs apply.
    if (!(command & QItemSelectionModel::Current))
        endCurrent();  // the current selection becomes part of the lasting one
    else if (sets)
        undoCurrent();

    if (sets) {
        // Qt's order of precedence: Deselect, then Toggle, then Select.
        m_currentRuns = runs;
        for (const RowRun& run : std::as_const(runs)) {
            for (int r = run.first; r <= run.last; ++r) {
                const bool was = isRowSelected(r);
                // One entry per row, in run order, so undoCurrent can pair each mark with its row
                // by walking the same runs.
                m_currentReplaced.push_back(was);
                bool now = was;
                // Example: Deselect|Select on a selected row clears it; on an unselected row the
                // Deselect branch does not match, so Select sets it.
                if ((command & QItemSelectionModel::Deselect) && was)
                    now = false;
                else if (command & QItemSelectionModel::Toggle)
                    now = !was;
                else if ((command & QItemSelectionModel::Select) && !was)
                    now = true;
                setMark(r, now);
            }
        }
    }
    announceChanges();
}

void ListSelectionModel::setMark(int row, bool on) {
    // A row with no id is skipped. A mark that already has the value is not recorded, so m_flips
    // holds only real changes; m_marks grows on demand to the id plus one.
    const RowId id = m_list->idAt(row);
    if (id == kNoRow || marked(id) == on) return;
    if (id >= m_marks.size()) m_marks.resize(size_t(id) + 1, false);
    m_marks[id] = on;
    m_count += on ? 1 : -1;
    m_flips.push_back(row);
}

void ListSelectionModel::deselectEveryRow() {
    if (m_count == 0) return;
    const int rows = m_list->count();
    // Stops as soon as no marked row is left.
    for (int r = 0; r < rows && m_count > 0; ++r) setMark(r, false);
}

void ListSelectionModel::undoCurrent() {
    size_t k = 0;
    for (const RowRun& run : std::as_const(m_currentRuns))
        for (int r = run.first; r <= run.last && k < m_currentReplaced.size(); ++r)
            setMark(r, m_currentReplaced[k++]);
    endCurrent();
}

void ListSelectionModel::endCurrent() {
    m_currentRuns.clear();
    m_currentReplaced.clear();
    m_currentIds.clear();
}

// Only ids are kept; the stale positions are cleared, and the replaced marks stay in the same
// order as the ids.
void ListSelectionModel::currentToRowIds() {
    m_currentIds.clear();
    if (!m_list) return;
    m_currentIds.reserve(m_currentReplaced.size());
    for (const RowRun& run : std::as_const(m_currentRuns))
        for (int r = run.first; r <= run.last; ++r) m_currentIds.push_back(m_list->idAt(r));
    m_currentRuns.clear();
}

void ListSelectionModel::currentFromRowIds() {
    // Ids that do not pair one to one with the saved marks cannot be matched, so the current
    // selection is dropped.
    if (!m_list || m_currentIds.size() != m_currentReplaced.size()) {
        endCurrent();
        return;
    }
    // The rows where the sort has put them, each with the mark it replaced, in list order.
    std::vector<std::pair<int, bool>> moved;
    moved.reserve(m_currentIds.size());
    for (size_t k = 0; k < m_currentIds.size(); ++k) {
        const int row = m_list->rowOf(m_currentIds[k]);
        // A row whose id the list no longer holds is dropped together with its mark.
        if (row >= 0) moved.emplace_back(row, m_currentReplaced[k]);
    }
    std::sort(moved.begin(), moved.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QVector<int> rows;
    rows.reserve(int(moved.size()));
    // The marks are reordered to follow the sorted rows, so undoCurrent again pairs the k-th row
    // of the runs with the k-th mark.
    m_currentReplaced.clear();
    for (const auto& [row, replaced] : moved) {
        rows.push_back(row);
        m_currentReplaced.push_back(replaced);
    }
    m_currentRuns = RowRuns(rows);
    m_currentIds.clear();
}

void ListSelectionModel::announceChanges() {
    if (m_flips.isEmpty()) return;
    // Sorting puts the repeated entries of a row next to each other.
    if (!std::is_sorted(m_flips.begin(), m_flips.end())) std::sort(m_flips.begin(), m_flips.end());
    QVector<int> nowSelected, nowDeselected;
    int i = 0;
    while (i < m_flips.size()) {
        int j = i;
        while (j + 1 < m_flips.size() && m_flips[j + 1] == m_flips[i]) ++j;
        // A row that changed twice is as it was.
        if ((j - i) % 2 == 0)
            (isRowSelected(m_flips[i]) ? nowSelected : nowDeselected) << m_flips[i];
        i = j + 1;
    }
    m_flips.clear();
    if (nowSelected.isEmpty() && nowDeselected.isEmpty()) return;
    // A single signal covers everything one apply changed.
    emit selectionChanged(announced(nowSelected), announced(nowDeselected));
}

QItemSelection ListSelectionModel::announced(const QVector<int>& rows) const {
    QItemSelection out;
    if (rows.isEmpty()) return out;
    const int lastColumn = m_list->columnCount() - 1;
    const QVector<RowRun> runs = RowRuns(rows);
    // Up to 32 runs are announced as separate ranges; beyond that, one range runs from the lowest
    // to the highest changed row, with the rows between included.
    if (runs.size() <= kRunsAnnouncedOneByOne) {
        for (const RowRun& r : runs)
            out.append(
                QItemSelectionRange(m_list->index(r.first, 0), m_list->index(r.last, lastColumn)));
    } else {
        out.append(QItemSelectionRange(m_list->index(rows.front(), 0),
                                       m_list->index(rows.back(), lastColumn)));
    }
    return out;
}

void ListSelectionModel::rowsGoing(int first, int last) {
    // Removing rows shifts positions, so the current selection ends; the removed rows' marks are
    // cleared so m_count counts only rows that remain.
    endCurrent();
    for (int r = first; r <= last && m_count > 0; ++r) {
        const RowId id = m_list->idAt(r);
        if (marked(id)) {
            m_marks[id] = false;
            --m_count;
        }
    }
}

bool ListSelectionModel::isRowSelected(int row, const QModelIndex& parent) const {
    return m_list && !parent.isValid() && marked(m_list->idAt(row));
}

bool ListSelectionModel::isSelected(const QModelIndex& index) const {
    return index.isValid() && index.model() == m_list && isRowSelected(index.row(), index.parent());
}

QVector<int> ListSelectionModel::selectedPositions() const {
    QVector<int> rows;
    if (!m_list) return rows;
    rows.reserve(m_count);
    const int n = m_list->count();
    // The scan ends once m_count marked rows are found, so a selection near the top of a long list
    // is quick to read.
    for (int r = 0; r < n && rows.size() < m_count; ++r)
        if (marked(m_list->idAt(r))) rows.push_back(r);
    return rows;
}

QVector<RowId> ListSelectionModel::selectedRowIds() const {
    QVector<RowId> ids;
    if (!m_list) return ids;
    ids.reserve(m_count);
    const int n = m_list->count();
    for (int r = 0; r < n && ids.size() < m_count; ++r) {
        const RowId id = m_list->idAt(r);
        if (marked(id)) ids.push_back(id);
    }
    return ids;
}

QModelIndexList ListSelectionModel::selectedRows(int column) const {
    QModelIndexList out;
    if (!m_list) return out;
    const QVector<int> rows = selectedPositions();
    out.reserve(rows.size());
    // One index per selected row, in the asked column, in list order.
    for (const int r : rows) out.push_back(m_list->index(r, column));
    return out;
}

QModelIndexList ListSelectionModel::selectedIndexes() const {
    QModelIndexList out;
    if (!m_list) return out;
    const int columns = m_list->columnCount();
    for (const int r : selectedPositions())
        for (int c = 0; c < columns; ++c) out.push_back(m_list->index(r, c));
    return out;
}

const QItemSelection ListSelectionModel::selection() const {
    QItemSelection out;
    if (!m_list) return out;
    const int lastColumn = m_list->columnCount() - 1;
    // The selection is rebuilt from the marks as whole-row ranges, one per run of consecutive
    // selected rows.
    for (const RowRun& r : RowRuns(selectedPositions()))
        out.append(
            QItemSelectionRange(m_list->index(r.first, 0), m_list->index(r.last, lastColumn)));
    return out;
}

}  // namespace mainwindow
