// Saving and loading a 10,000-row analysis list with the real commands on the real main window
// (offscreen platform): the File menu's save (dialog and message answered through their hooks)
// and OpenAnalysisList, each yielding to the event loop after every row as the program does.
// Every row names an existing file, so loading makes its 10,000 existence tests for real.
//
//   build/bin/bench_listfiles --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Goal: each under 1 s.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "frmtempoprobe.h"
#include "listfiles.h"
#include "programvalues.h"
#include "seams.h"

using namespace mainwindow;

namespace {

constexpr int kRows = 10'000;

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<frmTempoProbe> window;
    QVector<ListRow> rows;
    QString listPath;

    Fixture() {
        QDir(dir.path()).mkpath("music");
        rows.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            ListRow r;
            r.path =
                dir.path() + QStringLiteral("/music/Artist %1 - Title of the song %1.mp3").arg(i);
            // Opening for writing creates the empty file, so each row names a file that exists
            // when the list is loaded; the temporary QFile closes it at the end of the statement.
            QFile(r.path).open(QIODevice::WriteOnly);
            // The last '/'-separated part of the path, e.g. "Artist 5 - Title of the song 5.mp3".
            r.fileName = r.path.section('/', -1);
            // Every third row counts as analysed; for i = 3 the BPM is 80 + 3 % 90 = 83, and for i
            // = 90 it wraps back to 80. The other rows show "-".
            r.statusKey = (i % 3 == 0) ? StatusKey::CompletedFile : StatusKey::MusicFile;
            r.bpm = (i % 3 == 0) ? QString::number(80 + i % 90) : QStringLiteral("-");
            r.confidence = (i % 3 == 0) ? QStringLiteral("87%") : QStringLiteral("-");
            rows.push_back(r);
        }
        listPath = dir.path() + "/bench.tal";
        services::g_LastFolder = dir.path() + "/";
        window = std::make_unique<frmTempoProbe>();
        window->Form_Load();
    }

    // Rebuilds the list from the prepared rows, so each benchmark starts from the same 10,000
    // rows.
    void fill() {
        window->listModel().clearRows();
        window->listModel().appendRows(rows);
        // The model is filled directly, so the window's empty-list flag is cleared here by hand.
        window->m_bListEmpty = false;
    }

    void save() {
        // Both overrides are scoped, so the hooks are restored when save returns. The dialog
        // always accepts listPath, and every message box answers OK.
        services::ScopedOverride<services::Seams::FileDialogFn> dialog(
            services::Seams::fileDialogHook(), [this](const services::FileDialogRequest&) {
                services::FileDialogResult result;
                result.accepted = true;
                result.files = {listPath};
                return result;
            });
        services::ScopedOverride<services::Seams::MessageBoxFn> messages(
            services::Seams::messageBoxHook(),
            [](const services::MessageBoxRequest&) { return QMessageBox::Ok; });
        window->mnuFile_SaveAnalysisList->trigger();
    }
};

// Built on first use, after main has created the QApplication. Both benchmarks share its window
// and temporary folder.
Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_SaveList(benchmark::State& state) {
    Fixture& f = Shared();
    f.fill();
    // Every iteration overwrites the same list file.
    for (auto _ : state) f.save();
    if (QFileInfo(f.listPath).size() == 0) state.SkipWithError("nothing written");
    state.counters["rows"] = kRows;
}

void BM_LoadList(benchmark::State& state) {
    Fixture& f = Shared();
    f.fill();
    // Writes the list file once, before timing, so that each load reads it.
    f.save();
    for (auto _ : state) {
        services::ScopedOverride<services::Seams::MessageBoxFn> messages(
            services::Seams::messageBoxHook(),
            [](const services::MessageBoxRequest&) { return QMessageBox::Ok; });
        OpenAnalysisList(*f.window, f.listPath);
    }
    // After repeated loads, the list must hold exactly kRows rows.
    if (f.window->listModel().count() != kRows) state.SkipWithError("rows missing");
    state.counters["rows"] = kRows;
}

}  // namespace

BENCHMARK(BM_SaveList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadList)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Set before QApplication is constructed, so the window needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The static Fixture outlives main, so the window is destroyed here, while QApplication still
    // exists.
    Shared().window.reset();
    return 0;
}
