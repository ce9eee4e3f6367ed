// Saving and loading a 10,000-row analysis list with the real commands on the real main window
// (offscreen platform): the File menu's save (dialog and message answered through their hooks),
// which yields to the event loop after every row, and OpenAnalysisList, which yields whenever
// services::YieldPacer::kIntervalMs (10 ms) have passed, as the program does. Every row names an
// existing file, so loading makes its 10,000 existence tests for real.
//
//   build/bin/bench_listfiles --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Goal: each under 1 s.
//
// Also a list file with one line of many megabytes (a 20 MB path, a 50 MB BPM text of 'x' or of
// "<|" pairs): the load and the repaint after it, the window's longest gap in processing events
// (`gap_ms`), and the time a bare read of the same file takes (`read_ms`), which the load cannot
// go below: it reads the file in one piece. Goal: gap_ms under read_ms + 100.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "benchsupport.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "listfiles.h"
#include "listrows.h"
#include "programvalues.h"
#include "seamrecorders.h"

using namespace mainwindow;
using testsupport::GapMeter;
using testsupport::Row;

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
            const QString path =
                dir.path() + QStringLiteral("/music/Artist %1 - Title of the song %1.mp3").arg(i);
            QFile(path).open(QIODevice::WriteOnly);
            rows.push_back(i % 3 == 0 ? Row(path, StatusKey::CompletedFile,
                                            QString::number(80 + i % 90), QStringLiteral("87%"))
                                      : Row(path));
        }
        listPath = dir.path() + "/bench.tal";
        services::g_LastFolder = dir.path() + "/";
        window = std::make_unique<frmTempoProbe>();
        window->Form_Load();
    }

    void fill() { testsupport::FillList(*window, rows); }

    void save() {
        testsupport::FileDialogRecorder dialog;
        dialog.choices = {{listPath}};
        testsupport::MessageRecorder messages;
        window->controls().mnuFile_SaveAnalysisList->trigger();
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_SaveList(benchmark::State& state) {
    Fixture& f = Shared();
    f.fill();
    for (auto _ : state) f.save();
    if (QFileInfo(f.listPath).size() == 0) state.SkipWithError("nothing written");
    state.counters["rows"] = kRows;
}

void BM_LoadList(benchmark::State& state) {
    Fixture& f = Shared();
    f.fill();
    f.save();
    for (auto _ : state) {
        testsupport::MessageRecorder messages;
        OpenAnalysisList(*f.window, f.listPath);
    }
    if (f.window->listModel().count() != kRows) state.SkipWithError("rows missing");
    state.counters["rows"] = kRows;
}

// A list file whose middle line holds one huge field (argument 0: a 20 MB path; 1 and 2: a
// 50 MB BPM text), between two ordinary lines. Measures the load and the repaint that shows it, and
// the longest time the window goes without processing events meanwhile (`gap_ms`, seen by a 10 ms
// timer).
void BM_LoadHugeLine(benchmark::State& state) {
    Fixture& f = Shared();
    const bool path = state.range(0) == 0;
    QByteArray huge(qsizetype(path ? 20 : 50) * 1024 * 1024, 'x');
    // 2: the BPM text is "<|" again and again, where the marker search has most to compare.
    if (state.range(0) == 2)
        for (qsizetype i = 0; i + 1 < huge.size(); i += 2) huge[i] = '<', huge[i + 1] = '|';
    const QByteArray ordinary = "<|Icon|>MusicFile<|Icon|>\t<|File|>" + f.rows[0].path.toUtf8() +
                                "<|File|>\t<|BPM|>-<|BPM|>\t<|Conf|>-<|Conf|>\r\n";
    const QByteArray middle = path ? "<|Icon|>MusicFile<|Icon|>\t<|File|>/" + huge +
                                         "<|File|>\t<|BPM|>-<|BPM|>\t<|Conf|>-<|Conf|>\r\n"
                                   : "<|Icon|>CompletedFile<|Icon|>\t<|File|>" +
                                         f.rows[1].path.toUtf8() + "<|File|>\t<|BPM|>" + huge +
                                         "<|BPM|>\t<|Conf|>87%<|Conf|>\r\n";
    const QString listPath = f.dir.path() + "/huge.tal";
    {
        QFile out(listPath);
        if (!out.open(QIODevice::WriteOnly) || out.write(ordinary + middle + ordinary) < 0) {
            state.SkipWithError("cannot write the list file");
            return;
        }
    }
    f.window->show();
    double worstGap = 0;
    qint64 bareRead = 0;
    for (auto _ : state) {
        // The floor, not timed: reading the file into memory in one piece, as the load does,
        // and nothing else.
        state.PauseTiming();
        QElapsedTimer readClock;
        readClock.start();
        {
            QFile in(listPath);
            if (in.open(QIODevice::ReadOnly)) benchmark::DoNotOptimize(in.readAll().size());
        }
        bareRead = std::max(bareRead, readClock.elapsed());
        state.ResumeTiming();

        GapMeter meter;
        meter.start();
        OpenAnalysisList(*f.window, listPath);
        f.window->repaint();
        QCoreApplication::processEvents();
        meter.stop();
        worstGap = std::max(worstGap, meter.worstMs());
    }
    if (f.window->listModel().count() != 3 ||
        f.window->listModel().at(1).statusKey != StatusKey::SaveFailure)
        state.SkipWithError("the long line did not load as a row naming nothing");
    state.counters["gap_ms"] = worstGap;
    state.counters["read_ms"] = double(bareRead);
    QFile::remove(listPath);
}

}  // namespace

BENCHMARK(BM_SaveList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHugeLine)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return testsupport::RunBenchmarksInApplication(argc, argv, [] { Shared().window.reset(); });
}
