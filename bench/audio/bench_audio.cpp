// Audio library benchmarks (built, not run by CI).
//
//   build/bin/bench_audio                         all benchmarks
//   TARNWELL_BENCH_MP3=/path/song.mp3 build/bin/bench_audio   on a file of your own
//
// Without TARNWELL_BENCH_MP3 a 4-minute MP3 (clicks at 120 BPM over a chord, 44.1 kHz stereo,
// 192 kbit/s) is generated once into the temp folder with ffmpeg. The MIDI benchmarks play a
// generated MIDI file with Debian's small soundfont (timgm6mb-soundfont) and its large one
// (fluid-soundfont-gm), each named by its path; a missing font is reported, not measured.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
        if (testsupport::openProgramSystem(output, &system) != FMOD_OK) return false;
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

// ---- The first MIDI stream of a system ------------------------------------------------------

constexpr const char* kSoundfonts[] = {"/usr/share/sounds/sf2/TimGM6mb.sf2",
                                       "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
constexpr const char* kSoundfontPackages[] = {"timgm6mb-soundfont", "fluid-soundfont-gm"};

std::string midiFile() {
    static std::string path = [] {
        const std::filesystem::path dir = "/tmp/tarnwell_bench_audio";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        const std::string mid = (dir / "band.mid").string();
        testsupport::writeBytes(mid, testsupport::bandMidi(120, 16));
        return mid;
    }();
    return path;
}

// Drops the file's pages from the page cache, as after a reboot (a file nobody has mapped).
void evictFromPageCache(const char* path) {
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

std::atomic<int64_t> g_firstFrameAt{0};  // steady clock, ns; 0 until the unit sees a frame

FMOD_RESULT F_CALLBACK NoteFirstFrame(FMOD_DSP_STATE*, float* in, float* out, unsigned int length,
                                      int, int channels) {
    int64_t none = 0;
    g_firstFrameAt.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    std::memcpy(out, in, sizeof(float) * length * unsigned(channels));
    return FMOD_OK;
}

FMOD_SYSTEM* newNrtSystem() {
    FMOD_SYSTEM* system = nullptr;
    testsupport::openProgramSystem("nosound_nrt", &system);
    return system;
}

// The soundfont the benchmark's first argument names; null, and the benchmark reported as
// skipped, when it is not installed.
const char* SoundfontOrSkip(benchmark::State& state) {
    const char* font = kSoundfonts[state.range(0)];
    if (access(font, R_OK) == 0) return font;
    state.SkipWithError(
        (std::string(font) + " missing: apt-get install " + kSoundfontPackages[state.range(0)])
            .c_str());
    return nullptr;
}

// The first MIDI file a new system plays (nosound_nrt), set up in the program's order (stream,
// channel playing at once, the unit, bypass off), with the soundfont's file in the page cache
// (cold:0) or not (cold:1). window_ms: the set-up calls together, the window thread's longest
// stop; create_ms: the stream's creation alone; first_frame_ms: from the stream's creation to
// the first frame that reaches the unit. nosound_nrt mixes a new channel's first block no
// sooner than 200 ms after its last set-up call: first_frame_ms is never below that.
void BM_FirstMidiStream(benchmark::State& state) {
    const char* font = SoundfontOrSkip(state);
    if (!font) return;
    const bool cold = state.range(1) != 0;
    midiFile();
    double window = 0, create = 0, first = 0, worstWindow = 0;
    for (auto _ : state) {
        if (cold) evictFromPageCache(font);
        FMOD_SYSTEM* system = newNrtSystem();
        g_firstFrameAt.store(0);
        FMOD_SOUND* sound = nullptr;
        FMOD_CHANNEL* channel = nullptr;
        FMOD_DSP* dsp = nullptr;
        FMOD_DSP_DESCRIPTION d = testsupport::unitDescription(NoteFirstFrame, nullptr);
        const auto t0 = Clock::now();
        const FMOD_RESULT opened =
            testsupport::openStreamWithSoundfont(system, midiFile(), font, &sound);
        const auto t1 = Clock::now();
        FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, 0, &channel);
        FMOD_System_CreateDSP(system, &d, &dsp);
        FMOD_Channel_AddDSP(channel, dsp);
        FMOD_DSP_SetBypass(dsp, 0);
        const auto t2 = Clock::now();
        const bool seen =
            opened == FMOD_OK && testsupport::waitFor([] { return g_firstFrameAt.load() != 0; });
        const auto firstAt = Clock::time_point(Clock::duration(g_firstFrameAt.load()));
        FMOD_DSP_Release(dsp);
        FMOD_Sound_Release(sound);
        FMOD_System_Close(system);
        FMOD_System_Release(system);
        if (!seen) {
            state.SkipWithError("the MIDI file did not play");
            return;
        }
        window += msBetween(t0, t2);
        worstWindow = std::max(worstWindow, msBetween(t0, t2));
        create += msBetween(t0, t1);
        first += msBetween(t0, firstAt);
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const double n = double(state.iterations());
    state.counters["window_ms"] = window / n;
    state.counters["window_max_ms"] = worstWindow;
    state.counters["create_ms"] = create / n;
    state.counters["first_frame_ms"] = first / n;
}
BENCHMARK(BM_FirstMidiStream)
    ->ArgNames({"font", "cold"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The Stop command 250 ms into the first MIDI file, past the moment the deterministic output
// would mix its first block, while the large font is still loading: the unit and the stream
// released in the program's order (stop_ms), in the page cache or not.
void BM_StopWhileSoundfontLoads(benchmark::State& state) {
    const char* font = SoundfontOrSkip(state);
    if (!font) return;
    const bool cold = state.range(1) != 0;
    midiFile();
    double stop = 0, worst = 0;
    for (auto _ : state) {
        if (cold) evictFromPageCache(font);
        FMOD_SYSTEM* system = newNrtSystem();
        testsupport::UnitStream stream;
        testsupport::startUnitStream(system, midiFile(),
                                     testsupport::unitDescription(NoteFirstFrame, nullptr), stream,
                                     font);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const auto t0 = Clock::now();
        testsupport::stopUnitStream(stream);
        const double ms = msBetween(t0, Clock::now());
        FMOD_System_Close(system);
        FMOD_System_Release(system);
        stop += ms;
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["stop_ms"] = stop / double(state.iterations());
    state.counters["stop_max_ms"] = worst;
}
BENCHMARK(BM_StopWhileSoundfontLoads)
    ->ArgNames({"font", "cold"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The program's end while the first MIDI file's soundfont may still be loading: the stream is
// created, and `after_ms` later the system closed and released (close_ms). A load is given up
// between two pieces of the file; once the file is read, FluidSynth prepares the samples
// (a few hundred milliseconds for the large font) and Close waits for that.
void BM_CloseWhileSoundfontLoads(benchmark::State& state) {
    const char* font = SoundfontOrSkip(state);
    if (!font) return;
    const auto after = std::chrono::milliseconds(state.range(1));
    midiFile();
    double close = 0, worst = 0;
    for (auto _ : state) {
        FMOD_SYSTEM* system = newNrtSystem();
        FMOD_SOUND* sound = nullptr;
        testsupport::openStreamWithSoundfont(system, midiFile(), font, &sound);
        std::this_thread::sleep_for(after);
        const auto t0 = Clock::now();
        FMOD_System_Close(system);
        FMOD_System_Release(system);
        const double ms = msBetween(t0, Clock::now());
        close += ms;
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["close_ms"] = close / double(state.iterations());
    state.counters["close_max_ms"] = worst;
}
BENCHMARK(BM_CloseWhileSoundfontLoads)
    ->ArgNames({"font", "after_ms"})
    ->ArgsProduct({{0, 1}, {0, 100, 200, 300, 400}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
