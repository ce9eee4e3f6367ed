// The list commands at the size of a real collection, on the real main window (offscreen):
// 100,000 rows whose statuses alternate (CompletedFile, MusicFile, ...), with a scattered
// selection of half the rows, either every other row ("alternating": the CompletedFile rows) or
// a random half ("random"). Every command runs as the user starts it (menu actions, real mouse
// clicks and key presses through QTest, the file commands with their dialogs and message boxes
// answered through the seams), with events processed at every yield as in the program.
//
// Each benchmark reports the command's wall time (manual time: setting the list up is not
// counted) and gap_ms, the longest pause in event processing that a 10 ms QTimer running during
// the command saw (the timer's own 10 ms included), worst over the iterations.
//
// Goals: Ctrl+click and Shift+click < 30 ms; each status selection, all, none, invert < 150 ms;
// the Selected Rows count < 5 ms; Ctrl+C of 50,000 rows < 300 ms; reset of 50,000 < 300 ms;
// removing 50,000 of 100,000 < 1 s; loading a 100,000-row list into a sorted list < 2 s, saving
// it < 1 s; the tag save pass over 50,000 selected rows that need no writing < 200 ms; resident
// memory with the 100,000 rows shown < 250 MB (BM_Memory's rss_mb, measured first, while the
// process holds nothing else). gap_ms < 100 throughout.
//
//   build/bin/bench_listcommands --benchmark_counters_tabular=true
//
// The list file's 100,000 music files are written (empty) once into a temporary folder.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include <random>

#include "benchsupport.h"
#include "clsmp3id3v2.h"
#include "desktopapps.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "listfiles.h"
#include "listrows.h"
#include "programobjects.h"
#include "programvalues.h"
#include "seamrecorders.h"
#include "seams.h"
#include "spreadsheetexport.h"
#include "tagsaving.h"

using namespace mainwindow;
using testsupport::GapMeter;
using testsupport::ResidentMB;
using testsupport::Row;

namespace {

constexpr int kRows = 100'000;

enum class Pick { Alternating, Random };

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<frmTempoProbe> window;
    QVector<ListRow> rows;
    QString listPath;
    tags::clsMP3ID3v2 tag;

    Fixture() {
        rows.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            const QString path =
                dir.path() + QStringLiteral("/music/Artist %1/Album %2/%3 Title of the song.mp3")
                                 .arg(i % 997)
                                 .arg(i % 89)
                                 .arg(i, 6, 10, QLatin1Char('0'));
            const bool completed = i % 2 == 0;
            rows.push_back(completed ? Row(path, StatusKey::CompletedFile,
                                           QString::number(80 + i % 90), QStringLiteral("93%"))
                                     : Row(path));
        }
        listPath = dir.path() + QStringLiteral("/collection.tal");
        services::g_LastFolder = dir.path() + QLatin1Char('/');
        start::g_ID3v2Tag = &tag;
        window = std::make_unique<frmTempoProbe>();
        window->resize(1000, 700);
        window->Form_Load();
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowExposed(window.get());
    }
    ~Fixture() { start::g_ID3v2Tag = nullptr; }

    // The music files the list names, so that loading tests real files.
    void writeFiles() {
        static bool written = false;
        if (written) return;
        for (const ListRow& r : std::as_const(rows)) {
            QDir().mkpath(r.path.section('/', 0, -2));
            QFile(r.path).open(QIODevice::WriteOnly);
        }
        written = true;
    }

    // The 100,000 rows, unsorted, with half of them selected.
    void fill(Pick pick) {
        window->DeselectAll();
        testsupport::FillList(*window, rows);
        select(pick);
        window->UpdateSelectedRowsStatus();
        settle();
    }

    void select(Pick pick) {
        ListSelectionModel* selection = window->selectionModel();
        selection->clearSelection();
        QVector<RowRun> runs;
        if (pick == Pick::Alternating) {
            for (int r = 0; r < kRows; r += 2) runs.push_back({r, r});
        } else {
            std::mt19937 random(20240611);
            for (int r = 0; r < kRows; ++r)
                if (random() & 1) runs.push_back({r, r});
        }
        selection->selectRows(runs, QItemSelectionModel::Select);
    }

    // Paints and runs whatever is pending, so that a measurement starts from a quiet window.
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        window->controls().lvFiles->viewport()->repaint();
    }

    QPoint rowCentre(int row) {
        QTreeView* list = window->controls().lvFiles;
        const QRect r =
            list->visualRect(window->listModel().index(row, AnalysisListModel::ColPath));
        return r.center();
    }

    void saveList() {
        testsupport::FileDialogRecorder dialog;
        dialog.choices = {{listPath}};
        window->controls().mnuFile_SaveAnalysisList->trigger();
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

Pick PickOf(const benchmark::State& state) {
    return state.range(0) == 0 ? Pick::Alternating : Pick::Random;
}

// Runs `command` once per iteration after `prepare`, timing the command and its event gaps.
template <typename Prepare, typename Command>
void Measure(benchmark::State& state, Prepare&& prepare, Command&& command) {
    GapMeter meter;
    double worstGap = 0;
    for (auto _ : state) {
        prepare();
        meter.start();
        command();
        state.SetIterationTime(meter.stop() / 1000.0);
        worstGap = std::max(worstGap, meter.worstMs());
    }
    state.counters["gap_ms"] = worstGap;
}

void BM_SelectedRowsCount(benchmark::State& state) {
    Fixture& f = Shared();
    f.fill(PickOf(state));
    Measure(
        state, [] {}, [&] { f.window->UpdateSelectedRowsStatus(); });
    state.counters["selected"] = f.window->CountSelectedItems();
}

void StatusSelection(benchmark::State& state, QAction* action) {
    Fixture& f = Shared();
    f.fill(PickOf(state));
    Measure(
        state, [&] { f.select(PickOf(state)); }, [&] { action->trigger(); });
}

void BM_SelectCompleted(benchmark::State& state) {
    StatusSelection(state, Shared().window->controls().mnuTools_SelectAllCompleted);
}
void BM_SelectUnAnalyzed(benchmark::State& state) {
    StatusSelection(state, Shared().window->controls().mnuTools_SelectAllUnAnalyzed);
}
void BM_SelectErrors(benchmark::State& state) {
    StatusSelection(state, Shared().window->controls().mnuTools_SelectAllErrors);
}
void BM_SelectPreExistingBPMs(benchmark::State& state) {
    StatusSelection(state, Shared().window->controls().mnuTools_SelectAllPreExistingBPMs);
}
void BM_SelectSaved(benchmark::State& state) {
    StatusSelection(state, Shared().window->controls().mnuTools_SelectAllSuccessSaved);
}
void BM_SelectAll(benchmark::State& state) {
    StatusSelection(state, Shared().window->controls().mnuTools_SelectAll);
}
void BM_SelectNone(benchmark::State& state) {
    StatusSelection(state, Shared().window->controls().mnuTools_SelectNone);
}
void BM_InvertSelection(benchmark::State& state) {
    StatusSelection(state, Shared().window->controls().mnuTools_InvertSelection);
}

// A click on a row of the list with these modifiers, its deferred mouse-up handling and the
// repaint that follows.
void Click(Fixture& f, int row, Qt::KeyboardModifiers modifiers) {
    QTest::mouseClick(f.window->controls().lvFiles->viewport(), Qt::LeftButton, modifiers,
                      f.rowCentre(row));
    for (int i = 0; i < 2; ++i) QCoreApplication::processEvents();
}

// The view scrolled so that `row` is the top row.
void ScrollTo(Fixture& f, int row) {
    f.window->controls().lvFiles->scrollTo(f.window->listModel().index(row, 0),
                                           QAbstractItemView::PositionAtTop);
    f.settle();
}

void BM_CtrlClick(benchmark::State& state) {
    Fixture& f = Shared();
    f.fill(PickOf(state));
    ScrollTo(f, kRows / 2);
    int i = 0;
    // Rows in view, selected and not, each clicked twice over the iterations.
    int before = 0;
    bool changed = true;
    Measure(
        state, [&] { before = f.window->CountSelectedItems(); },
        [&] {
            Click(f, kRows / 2 + 3 + (i++ % 8), Qt::ControlModifier);
            changed = changed && f.window->CountSelectedItems() != before;
        });
    if (!changed) state.SkipWithError("a click changed nothing");
    state.counters["selected"] = f.window->CountSelectedItems();
}

void BM_PlainClick(benchmark::State& state) {
    Fixture& f = Shared();
    int i = 0;
    Measure(
        state,
        [&] {
            f.fill(PickOf(state));
            ScrollTo(f, kRows / 2);
        },
        [&] { Click(f, kRows / 2 + 3 + (i++ % 8), Qt::NoModifier); });
    if (f.window->CountSelectedItems() != 1) state.SkipWithError("not one row selected");
}

// The last row the list shows whole.
int LastRowInView(Fixture& f) {
    QTreeView* list = f.window->controls().lvFiles;
    const QModelIndex bottom = list->indexAt(QPoint(10, list->viewport()->height() - 1));
    return bottom.isValid() ? bottom.row() - 1 : f.window->listModel().count() - 1;
}

// Shift+click on the last row in view below a Ctrl+clicked anchor, the scattered selection kept
// around it.
void BM_ShiftClick(benchmark::State& state) {
    Fixture& f = Shared();
    const int anchor = kRows / 2 + 1;
    int target = 0;
    Measure(
        state,
        [&] {
            f.fill(PickOf(state));
            ScrollTo(f, kRows / 2);
            Click(f, anchor, Qt::ControlModifier);
            target = LastRowInView(f);
        },
        [&] { Click(f, target, Qt::ShiftModifier); });
    for (int r = anchor; r <= target; ++r)
        if (!f.window->selectionModel()->isRowSelected(r)) state.SkipWithError("not extended");
    state.counters["rows"] = target - anchor + 1;
}

// Shift+click on the last row with the anchor on the first: the range spans the whole list.
void BM_ShiftClickAcross(benchmark::State& state) {
    Fixture& f = Shared();
    Measure(
        state,
        [&] {
            f.fill(PickOf(state));
            ScrollTo(f, 0);
            Click(f, 0, Qt::ControlModifier);
            f.window->controls().lvFiles->scrollToBottom();
            f.settle();
        },
        [&] { Click(f, kRows - 1, Qt::ShiftModifier); });
    state.counters["selected"] = f.window->CountSelectedItems();
    if (f.window->CountSelectedItems() != kRows) state.SkipWithError("not extended");
}

void BM_CopyToClipboard(benchmark::State& state) {
    Fixture& f = Shared();
    f.fill(PickOf(state));
    f.window->controls().lvFiles->setFocus();
    Measure(
        state, [] {},
        [&] { QTest::keyClick(f.window->controls().lvFiles, Qt::Key_C, Qt::ControlModifier); });
}

void BM_Reset(benchmark::State& state) {
    Fixture& f = Shared();
    testsupport::MessageRecorder ok;  // every message box answered with OK
    Measure(
        state, [&] { f.fill(PickOf(state)); },
        [&] { f.window->controls().mnuTools_ResetFileStatuses->trigger(); });
}

void BM_Remove(benchmark::State& state) {
    Fixture& f = Shared();
    testsupport::MessageRecorder ok;
    Measure(
        state, [&] { f.fill(PickOf(state)); },
        [&] { f.window->controls().mnuTools_RemoveSelected->trigger(); });
    state.counters["rows_left"] = f.window->listModel().count();
}

void BM_TagSavePass(benchmark::State& state) {
    Fixture& f = Shared();
    testsupport::MessageRecorder ok;
    // The MusicFile rows selected: none of them has anything to write.
    Measure(
        state,
        [&] {
            f.fill(PickOf(state));
            f.window->controls().mnuTools_SelectAllUnAnalyzed->trigger();
        },
        [&] { f.window->controls().cmdSaveBPMToID3->click(); });
}

void BM_SaveList(benchmark::State& state) {
    Fixture& f = Shared();
    testsupport::MessageRecorder ok;
    f.fill(Pick::Alternating);
    Measure(
        state, [] {}, [&] { f.saveList(); });
    if (QFileInfo(f.listPath).size() == 0) state.SkipWithError("nothing written");
}

// Loading the list file after a click on the "Music File Name" heading: the list stays sorted
// by that column and every loaded row takes its place in that order.
void BM_LoadIntoSortedList(benchmark::State& state) {
    Fixture& f = Shared();
    testsupport::MessageRecorder ok;
    f.writeFiles();
    f.fill(Pick::Alternating);
    f.saveList();
    Measure(
        state,
        [&] {
            f.window->ShowEmptyListRow();
            if (f.window->listModel().sortColumn() != AnalysisListModel::ColFileName)
                f.window->SortListViewByColumn(AnalysisListModel::ColFileName);
            f.settle();
        },
        [&] { OpenAnalysisList(*f.window, f.listPath); });
    if (f.window->listModel().count() != kRows) state.SkipWithError("rows missing");
    if (f.window->CountSelectedItems() != kRows) state.SkipWithError("rows not selected");
    // The process's whole resident memory by now, every earlier benchmark's included.
    state.counters["rss_mb"] = ResidentMB();
}

// A click on the "Music File Name" heading: the list sorted by file name (the order flips at
// every click).
void BM_HeaderClickSort(benchmark::State& state) {
    Fixture& f = Shared();
    QHeaderView* header = f.window->controls().lvFiles->header();
    const int column = AnalysisListModel::ColFileName;
    Measure(
        state, [&] { f.fill(PickOf(state)); },
        [&] {
            QTest::mouseClick(
                header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
            for (int i = 0; i < 2; ++i) QCoreApplication::processEvents();
        });
    if (f.window->listModel().sortColumn() != column) state.SkipWithError("not sorted");
    // Later benchmarks fill an unsorted list.
    f.window->ShowEmptyListRow();
    f.window->listModel().sort(AnalysisListModel::ColIcon, Qt::AscendingOrder);
}

// File > Export analysis list to Excel with the 100,000 rows: the rows copied, the workbook
// written into the temporary folder, and the workbook opened: the opening recorded
// (`opened:0`), or the application for workbooks really started (`opened:1`; the benchmark's
// runs `true`) from the process that holds the 100,000 rows.
void BM_ExportToExcel(benchmark::State& state) {
    Fixture& f = Shared();
    testsupport::MessageRecorder messages;
    const bool start = state.range(0) == 1;
    QList<services::ShellRequest> opened;
    services::ScopedOverride<services::Seams::ShellFn> shell(
        services::Seams::shellHook(), [&](const services::ShellRequest& r) {
            opened << r;
            return start ? services::Seams::DefaultShell(r) : services::ShellResult::Success;
        });
    f.fill(Pick::Alternating);
    Measure(
        state, [] {}, [&] { f.window->controls().mnuFile_ExportToExcel->trigger(); });
    if (!messages.shown.isEmpty()) state.SkipWithError(qPrintable(messages.shown[0].title));
    if (opened.size() != int(state.iterations())) state.SkipWithError("nothing opened");
    qint64 bytes = 0;
    for (const services::ShellRequest& request : std::as_const(opened)) {
        bytes = QFileInfo(request.file).size();
        QFile::remove(request.file);
    }
    state.counters["workbook_mb"] = double(bytes) / (1024.0 * 1024.0);
}

void BM_Memory(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        f.fill(Pick::Random);
        ScrollTo(f, kRows / 3);
    }
    state.counters["rss_mb"] = ResidentMB();
}

}  // namespace

#define SELECTIONS ArgName("random")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)

// First, while the process holds nothing else: the window with the rows shown.
BENCHMARK(BM_Memory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SelectedRowsCount)->SELECTIONS->Iterations(50);
BENCHMARK(BM_CtrlClick)->SELECTIONS->Iterations(16);
BENCHMARK(BM_PlainClick)->SELECTIONS->Iterations(4);
BENCHMARK(BM_ShiftClick)->SELECTIONS->Iterations(4);
BENCHMARK(BM_ShiftClickAcross)->SELECTIONS->Iterations(4);
BENCHMARK(BM_SelectCompleted)->SELECTIONS->Iterations(5);
BENCHMARK(BM_SelectUnAnalyzed)->SELECTIONS->Iterations(5);
BENCHMARK(BM_SelectErrors)->SELECTIONS->Iterations(5);
BENCHMARK(BM_SelectPreExistingBPMs)->SELECTIONS->Iterations(5);
BENCHMARK(BM_SelectSaved)->SELECTIONS->Iterations(5);
BENCHMARK(BM_SelectAll)->SELECTIONS->Iterations(5);
BENCHMARK(BM_SelectNone)->SELECTIONS->Iterations(5);
BENCHMARK(BM_InvertSelection)->SELECTIONS->Iterations(5);
BENCHMARK(BM_CopyToClipboard)->SELECTIONS->Iterations(5);
BENCHMARK(BM_Reset)->SELECTIONS->Iterations(3);
BENCHMARK(BM_Remove)->SELECTIONS->Iterations(3);
BENCHMARK(BM_TagSavePass)->SELECTIONS->Iterations(3);
BENCHMARK(BM_HeaderClickSort)->SELECTIONS->Iterations(3);
BENCHMARK(BM_SaveList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadIntoSortedList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportToExcel)
    ->ArgName("opened")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char** argv) {
    // An application for .xlsx files in folders of the benchmark's own, installed as a desktop
    // installs one, before the desktop's MIME database is first asked (it reads the folders'
    // names once).
    QTemporaryDir xdg;
    const testsupport::DesktopFolders desktop(xdg.path());
    if (!desktop.ok() ||
        !testsupport::InstallDesktopApplications(desktop.userApplications(),
                                                 {{.id = QStringLiteral("tarnwell-bench.desktop"),
                                                   .types = {kXlsxMimeType},
                                                   .exec = "true %f",
                                                   .name = QStringLiteral("Bench Sheet")}}))
        return 2;
    return testsupport::RunBenchmarksInApplication(argc, argv, [] { Shared().window.reset(); });
}
