// Writes the BPM 128 into 1000 MP3 files, half of them with room in their tag (padding) and
// half without (250 with a tag that has no padding, 250 without any tag), with the tag library
// and with the command-line tools mid3v2 (python3-mutagen) and id3v2 (id3lib). Every round
// works on fresh copies of the same source files; copying is not timed.
//
//   build/bin/bench_tagwrite --benchmark_counters_tabular=true
//
// The tools get all 1000 files in one call, so their start-up counts once per round.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "clsmp3id3v2.h"
#include "mp3fixtures.h"

using tags::clsMP3ID3v2;

extern char** environ;

namespace {

constexpr int kFiles = 1000;
constexpr int kAudioFrames = 300;  // about 125 KB, 8 seconds at 128 kbit/s

// A 2.3 text frame (encoding 0).
QByteArray TextFrame(const QByteArray& id, const QByteArray& text) {
    return testsupport::Frame23(id, testsupport::Text(text));
}

struct Fixture {
    QTemporaryDir root;
    QString sources;
    std::vector<std::string> names;

    Fixture() {
        sources = root.filePath("sources");
        QDir().mkpath(sources);
        const QByteArray audio = testsupport::MpegSilence(kAudioFrames);
        for (int i = 0; i < kFiles; ++i) {
            const QByteArray frames = TextFrame("TIT2", "Track " + QByteArray::number(i)) +
                                      TextFrame("TPE1", "Some Artist") +
                                      TextFrame("TALB", "Some Album");
            QByteArray data;
            if (i % 2 == 0)
                data = testsupport::Tag(3, frames, 1024) + audio;  // room for TBPM
            else if (i % 4 == 1)
                data = testsupport::Tag(3, frames, 0) + audio;  // a tag without padding
            else
                data = audio;  // no tag at all
            const std::string name = "file" + std::to_string(i) + ".mp3";
            QFile f(sources + '/' + QString::fromStdString(name));
            f.open(QIODevice::WriteOnly);
            f.write(data);
            names.push_back(name);
        }
    }

    // Fresh copies of the sources; returns their paths.
    std::vector<std::string> Copy(const QString& folderName) {
        const std::filesystem::path dir = root.filePath(folderName).toStdString();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::vector<std::string> paths;
        for (const std::string& n : names) {
            std::filesystem::copy_file(std::filesystem::path(sources.toStdString()) / n, dir / n);
            paths.push_back((dir / n).string());
        }
        return paths;
    }
};

Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

bool Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool AllHoldBpm(const std::vector<std::string>& paths) {
    clsMP3ID3v2 check;
    for (const std::string& p : paths) {
        check.setMP3File(QString::fromStdString(p));
        if (check.BPM() != QLatin1String("128")) return false;
    }
    return true;
}

void Finish(benchmark::State& state, const std::vector<std::string>& last) {
    if (!AllHoldBpm(last)) state.SkipWithError("a file does not hold TBPM 128");
    state.counters["files/s"] =
        benchmark::Counter(double(kFiles) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_TagLibrary(benchmark::State& state) {
    Fixture& f = Files();
    clsMP3ID3v2 tag;
    std::vector<std::string> paths;
    for (auto _ : state) {
        state.PauseTiming();
        paths = f.Copy("ours");
        state.ResumeTiming();
        for (const std::string& p : paths) {
            tag.setMP3File(QString::fromStdString(p));
            tag.setBPM(QStringLiteral("128"));
            if (!tag.Update()) state.SkipWithError("Update failed");
        }
    }
    Finish(state, paths);
}

void BM_Tool(benchmark::State& state, std::vector<std::string> command, const char* folder) {
    Fixture& f = Files();
    std::vector<std::string> paths;
    for (auto _ : state) {
        state.PauseTiming();
        paths = f.Copy(folder);
        std::vector<std::string> args = command;
        args.insert(args.end(), paths.begin(), paths.end());
        state.ResumeTiming();
        if (!Run(args)) state.SkipWithError("the tool failed");
    }
    Finish(state, paths);
}

}  // namespace

BENCHMARK(BM_TagLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_Tool, mid3v2, {"/usr/bin/mid3v2", "--TBPM", "128"}, "mid3v2")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Tool, id3v2, {"/usr/bin/id3v2", "-2", "--TBPM", "128"}, "id3v2")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK_MAIN();
