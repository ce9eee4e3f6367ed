// Audio library benchmarks (built, not run by CI).
//
//   build/bin/bench_audio                         both benchmarks
//   TARNWELL_BENCH_MP3=/path/song.mp3 build/bin/bench_audio   on a file of your own
//
// Without TARNWELL_BENCH_MP3 a 4-minute MP3 (clicks at 120 BPM over a chord, 44.1 kHz stereo,
// 192 kbit/s) is generated once into the temp folder with ffmpeg.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "audiofiles.h"
#include "audiostreams.h"
#include "fmodex.h"
#include "tempoprobe.h"
#include "tempotap.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string benchFile() {
    static std::string path = [] {
        if (const char* env = std::getenv("TARNWELL_BENCH_MP3"); env && *env)
            return std::string(env);
        const std::filesystem::path dir = "/tmp/tarnwell_bench_audio";
        const std::string mp3 = (dir / "four_minutes.mp3").string();
        if (access(mp3.c_str(), R_OK) == 0) return mp3;
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (!testsupport::writeChordClicksMp3(mp3, 240)) return std::string();
        return mp3;
    }();
    return path;
}

struct Playback {
    FMOD_SYSTEM* system = nullptr;
    testsupport::UnitStream stream;
    BPM_Instance* engine = nullptr;
    double bpm = 0;

    bool start(const char* output, const std::string& file) {
        setenv("TARNWELL_AUDIO_OUTPUT", output, 1);
        FMOD_System_Create(&system);
        FMOD_System_SetSoftwareFormat(system, 44100, FMOD_SOUND_FORMAT_PCM16, 2, 2,
                                      FMOD_DSP_RESAMPLER_CUBIC);
        FMOD_System_SetOutput(system, FMOD_OUTPUTTYPE_DSOUND);
        FMOD_System_Init(system, 32, FMOD_INIT_NORMAL, nullptr);
        // The unit the program runs: the bridge feeding an engine instance, on a channel that
        // starts paused and plays once the unit is on it.
        engine = BPM_Create();
        return testsupport::startUnitStream(
                   system, file, testsupport::unitDescription(getFmodDspCallback(), engine),
                   stream) == FMOD_OK;
    }
    FMOD_CHANNEL* channel() const { return stream.channel; }
    void waitForEnd() {
        FMOD_BOOL playing = 1;
        while (FMOD_Channel_IsPlaying(stream.channel, &playing) == FMOD_OK && playing)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    void stop() {
        testsupport::stopUnitStream(stream);
        FMOD_System_RecordStop(system);
        FMOD_System_Close(system);
        FMOD_System_Release(system);
        bpm = BPM_getParameter(engine, BPM_PARAM_BPM);
        BPM_Destroy(engine);
    }
};

double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double ffmpegSeconds(const std::string& file) {
    auto t0 = Clock::now();
    std::string cmd = "ffmpeg -nostdin -v quiet -i '" + file + "' -f null -";
    if (std::system(cmd.c_str()) != 0) return -1;
    return secondsSince(t0);
}

double librarySeconds(const std::string& file, double& played, double& bpm) {
    auto t0 = Clock::now();
    Playback p;
    if (!p.start("nosound_nrt", file)) return -1;
    p.waitForEnd();
    unsigned ms = 0;
    FMOD_Channel_GetPosition(p.channel(), &ms, FMOD_TIMEUNIT_MS);
    played = ms / 1000.0;
    p.stop();
    bpm = p.bpm;
    return secondsSince(t0);
}

// Decode + mix + the engine's DSP unit for a whole file in nosound_nrt, against `ffmpeg -f null` on
// the same file, alternating within each iteration. Goal: library_s <= 1.3 * ffmpeg_s.
void BM_NrtDecodeMixVsFfmpeg(benchmark::State& state) {
    const std::string file = benchFile();
    if (file.empty()) {
        state.SkipWithError("no benchmark file (ffmpeg missing?)");
        return;
    }
    double lib = 0, ff = 0, played = 0, bpm = 0;
    for (auto _ : state) {
        double f = ffmpegSeconds(file);
        double l = librarySeconds(file, played, bpm);
        if (f < 0 || l < 0) {
            state.SkipWithError("could not play the file");
            return;
        }
        ff += f;
        lib += l;
        state.SetIterationTime(l);
    }
    state.counters["library_s"] = lib / double(state.iterations());
    state.counters["ffmpeg_s"] = ff / double(state.iterations());
    state.counters["ratio"] = lib / ff;
    state.counters["played_s"] = played;  // the whole file went through the mix
    state.counters["bpm"] = bpm;          // what the engine made of it
}
BENCHMARK(BM_NrtDecodeMixVsFfmpeg)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// CPU time of the whole process (mixer, decoder and the unit; the main thread only sleeps) while
// one stream plays in nosound real time. Goal: cpu_percent < 2 (of one core).
void BM_NosoundRealtimeCpu(benchmark::State& state) {
    const std::string file = benchFile();
    if (file.empty()) {
        state.SkipWithError("no benchmark file (ffmpeg missing?)");
        return;
    }
    const double seconds = double(state.range(0));
    double percent = 0;
    for (auto _ : state) {
        Playback p;
        if (!p.start("nosound", file)) {
            state.SkipWithError("could not play the file");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the start-up fill
        double c0 = cpuSeconds();
        auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        double cpu = cpuSeconds() - c0;
        double wall = secondsSince(t0);
        unsigned ms = 0;
        FMOD_Channel_GetPosition(p.channel(), &ms, FMOD_TIMEUNIT_MS);
        p.stop();
        percent = 100.0 * cpu / wall;
        state.counters["played_ms"] = ms;
        state.SetIterationTime(wall);
    }
    state.counters["cpu_percent"] = percent;
}
BENCHMARK(BM_NosoundRealtimeCpu)
    ->Arg(10)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
