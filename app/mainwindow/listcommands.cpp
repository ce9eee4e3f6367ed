/*
 * Binds the Tools menu's list commands and the Remove, Select All and Select None buttons to
 * handlers that act on the main window's analysis list and its selection. The handlers reach
 * everything through frmTempoProbe: its list model, its ListSelectionModel, the list widget and
 * the refresh after each selection change. Several handlers check the list's state first and show
 * an Inform message instead of acting. Steps that can fail run inside Guarded, which turns a
 * std::exception into a NumberedError and passes it to a reporter that builds that command's
 * message. The button handlers call their menu counterparts.
 */
#include "listcommands.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <vector>

#include "analysishooks.h"
#include "commandsupport.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "numberederror.h"
#include "pathutils.h"
#include "seams.h"

namespace mainwindow {

namespace {

// Titles and texts of the messages the handlers show; the texts are shown as written, spacing and
// line breaks included.
const QString kMsgTitleAnalysisInProgress = QStringLiteral("Analysis In Progress");
const QString kMsgTextAnalysisInProgress = QStringLiteral(
    "There is currently a music file audio analysis in progress.  \n"
    "You must stop the current analysis before resetting music file BPM values.  ");
const QString kMsgTitleNoFilesInList = QStringLiteral("No Music Files In List");
const QString kMsgTextNoFilesInList =
    QStringLiteral("You must add music files to the analysis list before using this function.   ");
const QString kMsgTitleNoFilesSelected = QStringLiteral("No Music Files Selected");
const QString kMsgTextNoFilesSelected =
    QStringLiteral("You must select one or more rows before using this function.   ");
const QString kMsgTitleClearBPMValues = QStringLiteral("Clear BPM Values?");
const QString kMsgTextClearBPMValues = QStringLiteral(
    "Are you sure you want to reset calculated BPM values and accuracies for all "
    "selected lines?");
const QString kMsgTitleNoFilesToAnalyze = QStringLiteral("No Music Files To Analyze");
const QString kMsgTextNoFilesToAnalyze = QStringLiteral(
    "You must add one or more music files to the analysis list before using this function.   ");
const QString kMsgTitleCancelAnalysis = QStringLiteral("Cancel BPM Analysis?");
const QString kMsgTextCancelAnalysis = QStringLiteral(
    "This will stop the BPM analysis that is currently in progress.  \n"
    "Do you want to continue?");

const QString kMsgTitleErrorClearing = QStringLiteral("Error Clearing BPM Values");
const QString kMsgTitleErrorRemoving = QStringLiteral("Error Removing File(s)");
const QString kMsgTextErrorRemoving =
    QStringLiteral("An error occurred while removing the selected file(s) from the list: \n");
const QString kMsgTitleErrorSelectingAll = QStringLiteral("Error Selecting All Files");
const QString kMsgTextErrorSelectingAll =
    QStringLiteral("An error occurred while selecting all files in the list: \n");
const QString kMsgTitleErrorDeselectingAll = QStringLiteral("Error Deselecting All Files");
const QString kMsgTextErrorDeselectingAll =
    QStringLiteral("An error occurred while deselecting all files in the list: \n");

// Label shown on the progress display while rows are being removed.
const QString kRemovingOperation = QStringLiteral("Removing selected music files...");

// Runs one step of a command that reports its failures through `report`.
template <typename Step, typename Report>
void Guarded(Step&& step, Report&& report) {
    // Only std::exception is caught and converted; exceptions of other types leave the command
    // unreported.
    try {
        step();
    } catch (const std::exception& e) {
        report(services::ErrorFromException(e));
    }
}

}  // namespace

// Parented to the window, so the commands are destroyed with it, and m_window stays valid for
// their lifetime.
ListCommands::ListCommands(frmTempoProbe& window) : QObject(&window), m_window(window) {
    setObjectName(QStringLiteral("ListCommands"));
    frmTempoProbe& w = m_window;
    connect(w.controls().mnuTools_ResetFileStatuses, &QAction::triggered, this,
            &ListCommands::mnuTools_ResetFileStatuses_Click);
    connect(w.controls().mnuTools_SelectAllUnAnalyzed, &QAction::triggered, this,
            &ListCommands::mnuTools_SelectAllUnAnalyzed_Click);
    connect(w.controls().mnuTools_SelectAllErrors, &QAction::triggered, this,
            &ListCommands::mnuTools_SelectAllErrors_Click);
    connect(w.controls().mnuTools_SelectAllPreExistingBPMs, &QAction::triggered, this,
            &ListCommands::mnuTools_SelectAllPreExistingBPMs_Click);
    connect(w.controls().mnuTools_SelectAllCompleted, &QAction::triggered, this,
            &ListCommands::mnuTools_SelectAllCompleted_Click);
    connect(w.controls().mnuTools_SelectAllSuccessSaved, &QAction::triggered, this,
            &ListCommands::mnuTools_SelectAllSuccessSaved_Click);
    connect(w.controls().mnuTools_SelectAll, &QAction::triggered, this,
            &ListCommands::mnuTools_SelectAll_Click);
    connect(w.controls().mnuTools_SelectNone, &QAction::triggered, this,
            &ListCommands::mnuTools_SelectNone_Click);
    connect(w.controls().mnuTools_InvertSelection, &QAction::triggered, this,
            &ListCommands::mnuTools_InvertSelection_Click);
    connect(w.controls().mnuTools_RemoveSelected, &QAction::triggered, this,
            &ListCommands::mnuTools_RemoveSelected_Click);
    connect(w.controls().cmdRemoveSelected, &QPushButton::clicked, this,
            &ListCommands::cmdRemoveSelected_Click);
    connect(w.controls().cmdSelectAll, &QPushButton::clicked, this,
            &ListCommands::cmdSelectAll_Click);
    connect(w.controls().cmdSelectNone, &QPushButton::clicked, this,
            &ListCommands::cmdSelectNone_Click);
}

void ListCommands::FocusList() {
    m_window.controls().lvFiles->setFocus();
}

void ListCommands::mnuTools_ResetFileStatuses_Click() {
    frmTempoProbe& w = m_window;
    // The checks run in order: analysis running, empty list, no selection, then a confirmation;
    // each one stops the command before anything changes.
    if (w.isAnalysisInProgress()) {
        Inform(&w, kMsgTitleAnalysisInProgress, kMsgTextAnalysisInProgress);
        return;
    }
    if (w.isListEmpty()) {
        Inform(&w, kMsgTitleNoFilesInList, kMsgTextNoFilesInList);
        return;
    }
    if (w.CountSelectedItems() == 0) {
        Inform(&w, kMsgTitleNoFilesSelected, kMsgTextNoFilesSelected);
        return;
    }
    if (!AskOk(&w, kMsgTitleClearBPMValues, kMsgTextClearBPMValues)) return;

    // Stays 0 when the failure comes before the first row, and the message then names no line.
    int position = 0;  // 1-based position of the row being reset, for the error message
    Guarded(
        [&] {
            // The selection read once; the rows changed together, the list told once.
            const QVector<int> rows = w.selectionModel()->selectedPositions();
            int next = 0;
            // next counts the callbacks made so far and reads rows at that count: for selected
            // rows {3, 7}, the second callback sets position to 7 + 1 = 8.
            w.listModel().changeRows(rows, [&](ListRow& row) {
                position = rows[next++] + 1;
                // The bpm and confidence columns get "-", and the status returns to MusicFile, the
                // same key Select All Un-Analyzed looks for.
                row.bpm = QStringLiteral("-");
                row.confidence = QStringLiteral("-");
                row.statusKey = StatusKey::MusicFile;
            });
        },
        [&](const services::NumberedError& e) {
            QString text = QStringLiteral("An error occurred while clearing BPM information ");
            if (position > 0) text += QStringLiteral("on line ") + QString::number(position);
            text += QStringLiteral(".   \nError Description: ") + e.description +
                    QStringLiteral("   (") + QString::number(e.number) + QLatin1Char(')');
            Report(&w, kMsgTitleErrorClearing, text);
        });
}

void ListCommands::SelectRowsWithStatus(const QString& key) {
    frmTempoProbe& w = m_window;
    // Deselecting first makes the result exactly the matching rows, not those rows added to an
    // older selection.
    w.DeselectAll();
    const AnalysisListModel& model = w.listModel();
    QVector<int> rows;
    // Rows are matched by exact status key; a list with no match ends with nothing selected.
    for (int i = 0; i < model.count(); ++i)
        if (model.at(i).statusKey == key) rows.push_back(i);
    // All matching positions go to the selection model in one call, and only when there is at
    // least one.
    if (!rows.isEmpty()) w.selectionModel()->selectRows(RowRuns(rows), QItemSelectionModel::Select);
    w.UpdateSelectedRowsStatus();
    FocusList();
}

void ListCommands::mnuTools_SelectAllUnAnalyzed_Click() {
    SelectRowsWithStatus(StatusKey::MusicFile);
}

void ListCommands::mnuTools_SelectAllErrors_Click() {
    SelectRowsWithStatus(StatusKey::ErrorFile);
}

void ListCommands::mnuTools_SelectAllPreExistingBPMs_Click() {
    SelectRowsWithStatus(StatusKey::MusicFileWithBPM);
}

void ListCommands::mnuTools_SelectAllCompleted_Click() {
    SelectRowsWithStatus(StatusKey::CompletedFile);
}

void ListCommands::mnuTools_SelectAllSuccessSaved_Click() {
    SelectRowsWithStatus(StatusKey::SaveSuccessful);
}

// One range covers the whole list: 4 rows give {0, 3}; an empty list selects nothing.
void ListCommands::SelectEveryRow() {
    const int rows = m_window.listModel().count();
    if (rows > 0)
        m_window.selectionModel()->selectRows({{0, rows - 1}}, QItemSelectionModel::Select);
}

void ListCommands::mnuTools_InvertSelection_Click() {
    frmTempoProbe& w = m_window;
    const int rows = w.listModel().count();
    // Toggle flips every row, so selected rows become unselected and the rest selected; an empty
    // list is not reported here, unlike Select All.
    if (rows > 0) w.selectionModel()->selectRows({{0, rows - 1}}, QItemSelectionModel::Toggle);
    w.UpdateSelectedRowsStatus();
    FocusList();
}

void ListCommands::mnuTools_SelectAll_Click() {
    frmTempoProbe& w = m_window;
    if (w.isListEmpty()) {
        Inform(&w, kMsgTitleNoFilesToAnalyze, kMsgTextNoFilesToAnalyze);
        return;
    }
    Guarded(
        [&] {
            SelectEveryRow();
            w.UpdateSelectedRowsStatus();
            FocusList();
        },
        [&](const services::NumberedError& e) {
            Report(&w, kMsgTitleErrorSelectingAll,
                   kMsgTextErrorSelectingAll + services::NumberedDescription(e));
        });
}

void ListCommands::mnuTools_SelectNone_Click() {
    frmTempoProbe& w = m_window;
    if (w.isListEmpty()) {
        Inform(&w, kMsgTitleNoFilesToAnalyze, kMsgTextNoFilesToAnalyze);
        return;
    }
    Guarded(
        [&] {
            w.DeselectAll();
            w.UpdateSelectedRowsStatus();
            FocusList();
        },
        [&](const services::NumberedError& e) {
            Report(&w, kMsgTitleErrorDeselectingAll,
                   kMsgTextErrorDeselectingAll + services::NumberedDescription(e));
        });
}

void ListCommands::mnuTools_RemoveSelected_Click() {
    frmTempoProbe& w = m_window;
    // An open BPM edit keeps its row: Del and the menu leave the focus in the editor.
    if (!w.controls().txtEdit->isHidden()) return;
    if (w.isListEmpty()) {
        Inform(&w, kMsgTitleNoFilesToAnalyze, kMsgTextNoFilesToAnalyze);
        return;
    }
    if (w.CountSelectedItems() == 0) {
        Inform(&w, kMsgTitleNoFilesSelected, kMsgTextNoFilesSelected);
        return;
    }
    // A running analysis is stopped only after the user confirms; declining leaves the list and
    // the analysis untouched.
    if (w.isAnalysisInProgress()) {
        if (!AskOk(&w, kMsgTitleCancelAnalysis, kMsgTextCancelAnalysis)) return;
        if (AnalysisHooks* hooks = w.analysisHooks()) hooks->StopAnalysisEngine(true);
    }

    BusyPointer pointer(w, Qt::WaitCursor);
    AnalysisListModel& model = w.listModel();
    // The redraw lock is released at once and taken again only after progress.Show(n) below, so
    // the list keeps redrawing until the progress display is up.
    RedrawLock lock(w.controls().lvFiles);
    lock.Unlock();
    ProgressScope progress(w, kRemovingOperation);
    Guarded(
        [&] {
            const int n = model.count();
            // The progress range is the row count at the start; later steps pass the current
            // count.
            progress.Show(n);
            lock.Lock();

            // The rows as they stand now, by identity, and which of them are selected, read once:
            // rows moved, removed or added by other commands during the yields below are found
            // where they are, skipped, or left.
            QVector<RowId> ids;
            ids.reserve(n);
            // A snapshot of identities and selection flags taken before any removal; the yields
            // below let other commands change the list.
            std::vector<bool> selected(size_t(n), false);
            const ListSelectionModel* selection = w.selectionModel();
            for (int i = 0; i < n; ++i) {
                ids.push_back(model.idAt(i));
                selected[size_t(i)] = selection->isRowSelected(i);
            }
            int kept = 0;  // rows passed over so far: where the next row normally stands
            for (int i = 0; i < n; ++i) {
                const RowId id = ids[i];
                // The fast path checks whether the row at kept is still the expected one and
                // searches with rowOf only when it is not. With rows A, B, C and only B selected:
                // A is found at 0 and kept becomes 1, B is found at 1 and removed, and C, now at
                // 1, matches kept.
                const int row = model.idAt(kept) == id ? kept : model.rowOf(id);
                // A negative position means the row left the list during a yield; it is skipped
                // without moving kept.
                if (row >= 0) {
                    if (selected[size_t(i)])
                        model.removeRowsAt({row});
                    else
                        ++kept;
                }
                // Lets pending events run between rows, which is why rows are located by RowId
                // rather than by their original position.
                services::YieldToEvents();
                progress.Step(kept, model.count());
            }

            progress.Complete();
            lock.Unlock();
            // After everything is removed, the window shows its empty-list row.
            if (model.count() == 0) w.ShowEmptyListRow();
            // The selection is cleared on success, whatever was left selected.
            w.DeselectAll();
            w.UpdateSelectedRowsStatus();
            pointer.Restore();
            progress.Hide();
        },
        [&](const services::NumberedError& e) {
            // The failure path undoes the same things as the success path: redraw lock, pointer
            // and progress display; rows removed before the failure stay removed.
            lock.Unlock();
            Report(&w, kMsgTitleErrorRemoving,
                   kMsgTextErrorRemoving + services::NumberedDescription(e));
            pointer.Restore();
            progress.Hide();
            w.UpdateSelectedRowsStatus();
        });
    // Reached after success and after failure alike, so the list gets the focus back either way.
    FocusList();
}

void ListCommands::cmdRemoveSelected_Click() {
    mnuTools_RemoveSelected_Click();
}

void ListCommands::cmdSelectAll_Click() {
    mnuTools_SelectAll_Click();
}

void ListCommands::cmdSelectNone_Click() {
    mnuTools_SelectNone_Click();
}

}  // namespace mainwindow
