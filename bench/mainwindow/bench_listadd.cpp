// Adding files to the analysis list through Add Folder on the real main window, offscreen, with
// every yield processing events as in the program:
//   - BM_AddFolderTree: 10,000 files (no MP3 tags) in 100 folders of 100 files; goal < 2 s per
//     addition, resident memory < 150 MB with the 10,000 rows in the list (counter rss_mb);
//   - BM_AddTaggedMp3s: 2,000 MP3 files whose ID3v2 tags hold a BPM, read through the
//     program-wide tag object (which yields while it reads); goal < 3 s.
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench_listadd
//
// The files are written once into a temporary folder; each round starts from the empty list.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "addfiles.h"
#include "benchsupport.h"
#include "clsmp3id3v2.h"
#include "coreseams.h"
#include "frmtempoprobe.h"
#include "mp3fixtures.h"
#include "mp3oracle.h"
#include "programobjects.h"

namespace {

using namespace mainwindow;
using testsupport::ResidentMB;

struct Window {
    std::unique_ptr<frmTempoProbe> window;
    AddFiles* adding = nullptr;
    Window() {
        window = std::make_unique<frmTempoProbe>();
        window->resize(1000, 700);
        window->Form_Load();
        adding = window->findChild<AddFiles*>();
    }
};

const QString& TreeFolder() {
    static QTemporaryDir dir;
    static const bool made = [] {
        for (int folder = 0; folder < 100; ++folder) {
            const QString sub =
                dir.path() +
                QStringLiteral("/Artist %1/Album").arg(folder, 3, 10, QLatin1Char('0'));
            QDir().mkpath(sub);
            for (int i = 0; i < 100; ++i) {
                QFile f(sub + QStringLiteral("/%1 Track name.wav").arg(i, 2, 10, QLatin1Char('0')));
                f.open(QIODevice::WriteOnly);
            }
        }
        return true;
    }();
    Q_UNUSED(made);
    static const QString path = dir.path();
    return path;
}

const QString& Mp3Folder() {
    static QTemporaryDir dir;
    static const bool made = [] {
        const QByteArray audio = testsupport::MpegSilence(50);
        for (int i = 0; i < 2000; ++i) {
            const QByteArray frames =
                testsupport::Frame23("TIT2", testsupport::Text("Track " + QByteArray::number(i))) +
                testsupport::Frame23("TPE1", testsupport::Text("Some Artist")) +
                testsupport::Frame23("TBPM",
                                     testsupport::Text(QByteArray::number(90 + i % 60) + ".5"));
            testsupport::WriteFile(
                dir.path() + QStringLiteral("/track%1.mp3").arg(i, 4, 10, QLatin1Char('0')),
                testsupport::Tag(3, frames, 256) + audio);
        }
        return true;
    }();
    Q_UNUSED(made);
    static const QString path = dir.path();
    return path;
}

void AddFolder(benchmark::State& state, const QString& folder, int expectedRows) {
    Window w;
    double rss = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.window->ShowEmptyListRow();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        w.adding->AddMusicFolder(true, folder);
        state.PauseTiming();
        if (w.window->listModel().count() != expectedRows) {
            state.SkipWithError("wrong number of rows");
            break;
        }
        rss = ResidentMB();
        state.ResumeTiming();
    }
    state.counters["rows"] = expectedRows;
    state.counters["rss_mb"] = rss;
}

void BM_AddFolderTree(benchmark::State& state) {
    AddFolder(state, TreeFolder(), 10000);
}
BENCHMARK(BM_AddFolderTree)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_AddTaggedMp3s(benchmark::State& state) {
    tags::clsMP3ID3v2 tag;
    start::g_ID3v2Tag = &tag;
    AddFolder(state, Mp3Folder(), 2000);
    start::g_ID3v2Tag = nullptr;
}
BENCHMARK(BM_AddTaggedMp3s)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return testsupport::RunBenchmarksInApplication(argc, argv);
}
