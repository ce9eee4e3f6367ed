#pragma once

// The analysis list's selection: which rows are selected, answered in constant time per row.
//
// Qt's QItemSelectionModel keeps a selection as a list of ranges and answers every question
// (is this row selected, how many are, which) by walking that list, and each range holds two
// persistent indexes that the model moves on every insertion and removal. A scattered selection
// of 50,000 rows is 50,000 ranges, and the view asks once per painted cell, the list commands
// once per row. This selection model keeps one mark per row instead, under the row's RowId, so
// that a mark stays with its row through sorts, insertions and removals without any work, and
// it counts the marks.
//
// It takes QItemSelectionModel's commands (Clear, Select, Deselect, Toggle, Current) and every
// range stands for the whole rows it spans: the list selects rows only. As in Qt, the latest
// Select, Deselect or Toggle stays the "current selection" until a command without Current, and
// a command with Current replaces it (Shift+click extending from its anchor). Rows inserted or
// removed end the current selection as it stands; a sort keeps it, on the same rows wherever
// they have moved, so that the next Shift+click replaces what the last one selected.
//
// Qt's own ranges stay empty, so QItemSelectionModel's non-virtual readers, called through a
// QItemSelectionModel pointer, see no selection. This class answers the readers below by the
// same names from its marks: code reaches the selection through a ListSelectionModel pointer
// (frmTempoProbe::selectionModel()), and ListView paints and takes its clicks from it.
//
// selectionChanged() names the rows whose state changed. When they lie in many separate runs,
// it names on each side the one span from the first to the last of them, which is what a view
// needs to redraw them. Rows removed from the list leave the selection without the signal.
//
// Made for one AnalysisListModel for its whole life. User-interface thread only.

#include <QItemSelectionModel>
#include <QVector>
#include <vector>

#include "analysislistmodel.h"

namespace mainwindow {

class ListSelectionModel : public QItemSelectionModel {
    Q_OBJECT
public:
    explicit ListSelectionModel(AnalysisListModel* model, QObject* parent = nullptr);

    // ---- Changing the selection ----
    using QItemSelectionModel::select;
    void select(const QItemSelection& selection,
                QItemSelectionModel::SelectionFlags command) override;
    // The same command for runs of rows, without model indexes: one pass over the rows named,
    // one selectionChanged().
    void selectRows(const QVector<RowRun>& runs, QItemSelectionModel::SelectionFlags command);
    // Deselects every row; the current index stays.
    void clearSelection();
    // Deselects every row and clears the current index.
    void clear() override;
    // Forgets the selection and the current index without signals (the model was reset).
    void reset() override;

    // ---- Reading it ----
    bool isRowSelected(int row, const QModelIndex& parent = QModelIndex()) const;
    bool isSelected(const QModelIndex& index) const;
    bool hasSelection() const { return m_count > 0; }
    // The number of selected rows.
    int selectedCount() const { return m_count; }
    // The positions of the selected rows, ascending.
    QVector<int> selectedPositions() const;
    // The selected rows' ids in list order.
    QVector<RowId> selectedRowIds() const;
    QModelIndexList selectedRows(int column = 0) const;
    QModelIndexList selectedIndexes() const;
    // One whole-row range for each run of selected rows.
    const QItemSelection selection() const;

private:
    bool marked(RowId id) const { return id < m_marks.size() && m_marks[id]; }
    void setMark(int row, bool on);
    void apply(QVector<RowRun> runs, QItemSelectionModel::SelectionFlags command);
    void deselectEveryRow();
    void undoCurrent();
    void endCurrent();
    // Around a layout change (a sort): the current selection held by its rows' ids meanwhile.
    void currentToRowIds();
    void currentFromRowIds();
    void announceChanges();
    QItemSelection announced(const QVector<int>& rows) const;
    void rowsGoing(int first, int last);

    AnalysisListModel* m_list;
    std::vector<bool> m_marks;  // by RowId
    int m_count = 0;
    // The current selection: its runs and, row by row in their order, the marks it replaced.
    QVector<RowRun> m_currentRuns;
    std::vector<bool> m_currentReplaced;
    std::vector<RowId> m_currentIds;  // the current selection's rows while the rows move
    // Rows whose mark changed during the command being applied (a row may appear twice).
    QVector<int> m_flips;
};

}  // namespace mainwindow
