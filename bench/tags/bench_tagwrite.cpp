// Writes the BPM 128 into 1000 MP3 files with the tag library and with the command-line tools
// mid3v2 (python3-mutagen) and id3v2 (id3lib), in two sets:
//
//   small (set 0): files of about 125 KB; 500 with a padded 2.3 tag (written in place), 250
//                  with a 2.3 tag without padding and 250 without any tag (both rebuilt)
//   real  (set 1): files of about 1 MB, as music collections hold them; 500 with a padded 2.4
//                  tag with a cover picture (written in place), 500 without any tag (rebuilt)
//
// The tag library runs with the durable replace (flush of the copy and its folder, durable:1)
// and without it (durable:0), to show what the flushing costs. Every round works on fresh
// copies of the same source files, written out to the disk before the timed part; copying is
// not timed. The tools get each half of a set in one call, so their start-up counts twice per
// round. Counters: files/s over the whole set, and ms per file for the half written in place
// (in_place_ms) and the half rebuilt (rebuilt_ms).
//
//   build/bin/bench_tagwrite --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "clsmp3id3v2.h"
#include "mp3fixtures.h"

using tags::clsMP3ID3v2;

extern char** environ;

namespace {

constexpr int kFiles = 1000;

using testsupport::TextFrame23;
using testsupport::TextFrame24;

// The source files of one set: names of the half written in place and of the half rebuilt.
struct Fixture {
    QTemporaryDir root;
    QString sources;
    std::vector<std::string> inPlace, rebuilt;

    explicit Fixture(int set) : root(QDir::tempPath() + "/tarnwell-bench-tags-XXXXXX") {
        sources = root.filePath("sources");
        QDir().mkpath(sources);
        // 300 frames: 125 KB, 8 s at 128 kbit/s; 2400 frames: 1 MB, about a minute.
        const QByteArray audio = testsupport::MpegSilence(set == 0 ? 300 : 2400);
        // A cover of 30 KB, as ripping tools embed them.
        const QByteArray cover = QByteArray("\0image/jpeg\0\x03\0", 14) + QByteArray(30000, 'c');
        for (int i = 0; i < kFiles; ++i) {
            const QByteArray n = QByteArray::number(i);
            QByteArray data;
            bool room = i % 2 == 0;
            if (set == 0) {
                const QByteArray frames = TextFrame23("TIT2", "Track " + n) +
                                          TextFrame23("TPE1", "Some Artist") +
                                          TextFrame23("TALB", "Some Album");
                if (room)
                    data = testsupport::Tag(3, frames, 1024) + audio;
                else if (i % 4 == 1)
                    data = testsupport::Tag(3, frames, 0) + audio;
                else
                    data = audio;
            } else if (room) {
                const QByteArray frames =
                    TextFrame24("TIT2", "Track " + n) + TextFrame24("TPE1", "Some Artist") +
                    TextFrame24("TALB", "Some Album") + TextFrame24("TRCK", n + "/12") +
                    TextFrame24("TDRC", "2015") + TextFrame24("TCON", "Electronic") +
                    testsupport::Frame24("APIC", cover);
                data = testsupport::Tag(4, frames, 2048) + audio;
            } else {
                data = audio;
            }
            const std::string name = "file" + std::to_string(i) + ".mp3";
            QFile f(sources + '/' + QString::fromStdString(name));
            if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) std::abort();
            (room ? inPlace : rebuilt).push_back(name);
        }
    }

    // Fresh copies of the sources in folder, on the disk before this returns.
    void Copy(const QString& folderName, std::vector<std::string>& inPlacePaths,
              std::vector<std::string>& rebuiltPaths) {
        const std::filesystem::path dir = root.filePath(folderName).toStdString();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        auto copy = [&](const std::vector<std::string>& names, std::vector<std::string>& paths) {
            paths.clear();
            for (const std::string& n : names) {
                std::filesystem::copy_file(std::filesystem::path(sources.toStdString()) / n,
                                           dir / n);
                paths.push_back((dir / n).string());
            }
        };
        copy(inPlace, inPlacePaths);
        copy(rebuilt, rebuiltPaths);
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
    }
};

Fixture& Files(int set) {
    static Fixture small(0);
    static Fixture real(1);
    return set == 0 ? small : real;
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

// Times the two halves of each round; reports them per file.
class Halves {
public:
    template <typename F>
    void Time(bool inPlace, F&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        (inPlace ? m_inPlace : m_rebuilt) +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    }
    void Report(benchmark::State& state, const std::vector<std::string>& inPlace,
                const std::vector<std::string>& rebuilt) const {
        if (!AllHoldBpm(inPlace) || !AllHoldBpm(rebuilt))
            state.SkipWithError("a file does not hold TBPM 128");
        const double rounds = double(state.iterations());
        state.counters["files/s"] =
            benchmark::Counter(kFiles * rounds, benchmark::Counter::kIsRate);
        state.counters["in_place_ms"] = m_inPlace / rounds / double(inPlace.size());
        state.counters["rebuilt_ms"] = m_rebuilt / rounds / double(rebuilt.size());
    }

private:
    double m_inPlace = 0, m_rebuilt = 0;
};

void BM_TagLibrary(benchmark::State& state) {
    const int set = int(state.range(0));
    const bool durable = state.range(1) != 0;
    Fixture& f = Files(set);
    clsMP3ID3v2 tag;
    tag.setDurableReplace(durable);
    std::vector<std::string> inPlace, rebuilt;
    Halves halves;
    for (auto _ : state) {
        state.PauseTiming();
        f.Copy(QStringLiteral("ours"), inPlace, rebuilt);
        state.ResumeTiming();
        for (bool half : {true, false}) {
            halves.Time(half, [&] {
                for (const std::string& p : half ? inPlace : rebuilt) {
                    tag.setMP3File(QString::fromStdString(p));
                    tag.setBPM(QStringLiteral("128"));
                    if (!tag.Update()) state.SkipWithError("Update failed");
                }
            });
        }
    }
    halves.Report(state, inPlace, rebuilt);
}

void BM_Tool(benchmark::State& state, std::vector<std::string> command, const char* folder) {
    Fixture& f = Files(int(state.range(0)));
    std::vector<std::string> inPlace, rebuilt;
    Halves halves;
    for (auto _ : state) {
        state.PauseTiming();
        f.Copy(QString::fromLatin1(folder), inPlace, rebuilt);
        state.ResumeTiming();
        for (bool half : {true, false}) {
            std::vector<std::string> args = command;
            const std::vector<std::string>& paths = half ? inPlace : rebuilt;
            args.insert(args.end(), paths.begin(), paths.end());
            halves.Time(half, [&] {
                if (!Run(args)) state.SkipWithError("the tool failed");
            });
        }
    }
    halves.Report(state, inPlace, rebuilt);
}

}  // namespace

BENCHMARK(BM_TagLibrary)
    ->ArgNames({"set", "durable"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Tool, mid3v2, {"/usr/bin/mid3v2", "--TBPM", "128"}, "mid3v2")
    ->ArgName("set")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Tool, id3v2, {"/usr/bin/id3v2", "-2", "--TBPM", "128"}, "id3v2")
    ->ArgName("set")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK_MAIN();
