// Analysis run benchmarks (built, not run by CI).
//
//   build/bin/bench_analysis
//
// BM_RunCpuNosound: the program's CPU use (every thread: the window's wait loop and timer, the
//   mixer, the decoder, the engine fed by the bridge) while the analysis run plays one file in
//   real time through the silent output (nosound), measured over a stretch of the file after
//   its start. Goal: cpu_percent < 3 (of one core).
// BM_TempoEqualsAddSample: each generated file played through the run's file tap (stream,
//   channel, bridge unit, engine instance) in nosound_nrt; a second unit on the channel keeps the
//   samples the bridge saw, and a fresh instance fed those samples with BPM_AddSample must
//   report the very same tempo and confidence. Counter `equal` is 1 when all files agree.
// BM_FileChangeWithMeters: a run over ten files with the level meters on (meters:1), recording
//   from the test sound card (testsupport/alsa), each file skipped a moment after it started:
//   the window's longest stop at a file change (`change_ms`, the longest time between two
//   yields of the run from the skip until the next file's wait loop has yielded; the worst of
//   nine changes, beside their median `median_change_ms`). meters:0 is the same run without
//   the meters, the part that is not the recorder's. Goal: change_ms < 50 with the meters.
// BM_RecordRestart: the audio library's part of a file change on the same card, each call
//   timed on its own: System_RecordStop of a running recording (`stop_ms`) and the next
//   System_RecordStart into the same sound, which arms the running device again (`start_ms`),
//   the worst of ten; beside them the run's first start, which opens the device (`open_ms`),
//   and the record sound's release at the run's end, which hands the device to the library's
//   own thread to close (`release_ms`).
//
// The files (MP3, 44.1 kHz stereo, kicks over a chord at 100, 120 and 140 BPM, 30 s; WAV, two
// seconds of silence, for the file changes) are generated once into
// /tmp/tarnwell_bench_analysis; the test card's input and configuration go to its card/ folder.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "alsacapture.h"
#include "analysisrun.h"
#include "audiofiles.h"
#include "benchsupport.h"
#include "coreseams.h"
#include "filetap.h"
#include "fmodexlinked.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "listrows.h"
#include "seamrecorders.h"
#include "seams.h"
#include "tempoprobe.h"
#include "tempotap.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string benchFile(int bpm) {
    const std::string dir = "/tmp/tarnwell_bench_analysis";
    const std::string mp3 = dir + "/kicks" + std::to_string(bpm) + ".mp3";
    if (access(mp3.c_str(), R_OK) == 0) return mp3;
    std::system(("mkdir -p " + dir).c_str());
    const double period = 60.0 / bpm;
    const std::string cmd =
        "ffmpeg -nostdin -v quiet -y -f lavfi -i "
        "'aevalsrc=0.2*sin(2*PI*220*t)+0.15*sin(2*PI*277.2*t)"
        "+0.6*exp(-40*mod(t\\," +
        std::to_string(period) + "))*sin(2*PI*60*t):s=44100:d=30:c=stereo' " +
        "-c:a libmp3lame -b:a 192k '" + mp3 + "'";
    if (std::system(cmd.c_str()) != 0) return std::string();
    return mp3;
}

// Two seconds of silence as a WAV file, for runs that only change files.
std::string silentWav(int index) {
    const std::string dir = "/tmp/tarnwell_bench_analysis";
    const std::string wav = dir + "/silence" + std::to_string(index) + ".wav";
    if (access(wav.c_str(), R_OK) == 0) return wav;
    std::system(("mkdir -p " + dir).c_str());
    if (!testsupport::writeWav(wav, std::vector<int16_t>(44100 * 2 * 2), 2)) return std::string();
    return wav;
}

// The test sound card as this process's default input, delivering a second of a ramp; set once,
// before anything in the process uses ALSA.
bool useBenchCaptureDevice() {
    static const bool ready = [] {
        const std::string dir = "/tmp/tarnwell_bench_analysis/card";
        std::system(("mkdir -p " + dir).c_str());
        const std::vector<int16_t> frames = testsupport::rampFrames(44100);
        testsupport::writeBytes(dir + "/input.raw",
                                std::string(reinterpret_cast<const char*>(frames.data()),
                                            frames.size() * sizeof(int16_t)));
        return testsupport::useFileCaptureDevice(dir, dir + "/input.raw", 44100);
    }();
    return ready;
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The main window loaded with its analysis run, as the program starts them; nullptr, with the
// benchmark skipped, when the audio library did not load.
analysis::AnalysisRun* LoadWindowWithRun(benchmark::State& state,
                                         mainwindow::frmTempoProbe& window) {
    auto* run = new analysis::AnalysisRun(window);
    window.Form_Load();
    if (!window.isSoundEngineReady()) {
        state.SkipWithError("the audio library did not load");
        return nullptr;
    }
    return run;
}

// CPU seconds of the calling thread (the window's thread, which runs the wait loop).
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// CPU share of a bare loop of 5 ms sleeps on this machine: the floor of the run's wait loop,
// which sleeps 5 ms a pass by design (on a busy virtual machine each sleep alone costs
// noticeable CPU time).
double bareWaitPercent(double seconds) {
    const double c0 = threadCpuSeconds();
    const auto t0 = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - t0).count() < seconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return 100.0 * (threadCpuSeconds() - c0) / wall;
}

// The run through the real window and the program's libraries, silent and in real time: the
// yield hook measures the stretch from `skip` to `skip + seconds` after the file started, then
// stops the run.
void BM_RunCpuNosound(benchmark::State& state) {
    const std::string file = benchFile(120);
    if (file.empty()) {
        state.SkipWithError("no benchmark file (ffmpeg missing?)");
        return;
    }
    setenv("TARNWELL_AUDIO_OUTPUT", "nosound", 1);
    const double skip = 1.0;
    const double seconds = double(state.range(0));
    double percent = 0, bpm = 0, measuredSeconds = 0, windowThreadPercent = 0;
    for (auto _ : state) {
        mainwindow::frmTempoProbe window;
        analysis::AnalysisRun* run = LoadWindowWithRun(state, window);
        if (!run) return;
        testsupport::FillList(window, {testsupport::Row(QString::fromStdString(file))});
        window.controls().lvFiles->selectAll();
        window.controls().sldrAccuracy->setValue(
            100);  // the highest threshold: the longest stretch

        testsupport::MessageRecorder boxes;
        boxes.answerBy = [](const services::MessageBoxRequest& r) {
            return r.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        };
        Clock::time_point started{}, measuring{};
        double cpuAtStart = 0, threadAtStart = 0;
        double wall = 0, cpu = 0, threadCpu = 0;
        services::ScopedOverride yields(services::Seams::yieldHook(), [&] {
            services::Seams::DefaultYield();
            if (!window.isAnalysisInProgress()) return;
            const auto now = Clock::now();
            if (started == Clock::time_point{}) started = now;
            const double since = std::chrono::duration<double>(now - started).count();
            if (measuring == Clock::time_point{}) {
                if (since < skip) return;
                measuring = now;
                cpuAtStart = cpuSeconds();
                threadAtStart = threadCpuSeconds();
                return;
            }
            // Up to the file's outcome, or the stretch's end, whichever comes first.
            wall = std::chrono::duration<double>(now - measuring).count();
            cpu = cpuSeconds() - cpuAtStart;
            threadCpu = threadCpuSeconds() - threadAtStart;
            bpm = run->engineParameter(0);
            if (since >= skip + seconds) run->cmdStopAnalysis_Click();
        });
        run->cmdStartAnalysis_Click();
        percent = wall > 0 ? 100.0 * cpu / wall : -1;
        measuredSeconds = wall;
        windowThreadPercent = wall > 0 ? 100.0 * threadCpu / wall : -1;
        state.SetIterationTime(wall);
    }
    state.counters["cpu_percent"] = percent;
    state.counters["bare_wait_percent"] = bareWaitPercent(2.0);
    state.counters["window_thread_percent"] = windowThreadPercent;
    state.counters["measured_s"] = measuredSeconds;
    state.counters["bpm"] = bpm;
}
BENCHMARK(BM_RunCpuNosound)->Arg(10)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// ---- The tap's engine against BPM_AddSample on the same samples ----------------------------

struct Kept {
    std::vector<float> left;  // the left samples of every block, as the bridge scales them
};

FMOD_RESULT F_CALLBACK KeepLeft(FMOD_DSP_STATE* state, float* in, float* out, unsigned length, int,
                                int) {
    void* user = nullptr;
    FMOD_DSP_GetUserData(state->instance, &user);
    auto* kept = static_cast<Kept*>(user);
    for (unsigned i = 0; i < length; ++i)
        kept->left.push_back(static_cast<float>(double(in[2 * i]) * 32767.0));
    std::copy(in, in + size_t(length) * 2, out);
    return FMOD_OK;
}

void BM_TempoEqualsAddSample(benchmark::State& state) {
    setenv("TARNWELL_AUDIO_OUTPUT", "nosound_nrt", 1);
    const fmodex::Api api = fmodex::LinkedApi();
    fmodex::EngineHooks hooks;
    hooks.create = BPM_Create;
    hooks.destroy = BPM_Destroy;
    hooks.callback = getFmodDspCallback;
    bool allEqual = true;
    for (auto _ : state) {
        for (int bpm : {100, 120, 140}) {
            const std::string file = benchFile(bpm);
            if (file.empty()) {
                state.SkipWithError("no benchmark file (ffmpeg missing?)");
                return;
            }
            FMOD_SYSTEM* system = nullptr;
            api.System_Create(&system);
            api.System_SetSoftwareFormat(system, 44100, FMOD_SOUND_FORMAT_PCM16, 2, 2,
                                         FMOD_DSP_RESAMPLER_CUBIC);
            api.System_SetOutput(system, FMOD_OUTPUTTYPE_DSOUND);
            api.System_Init(system, 32, FMOD_INIT_NORMAL, nullptr);
            Kept kept;
            double tapTempo = 0, tapConfidence = 0;
            {
                fmodex::FileTap tap(api, system, hooks);
                tap.OpenStream(file.c_str());
                tap.Play(true);  // exact: the units are in place before the first block
                tap.AttachEngine();
                FMOD_DSP_DESCRIPTION d{};
                d.read = KeepLeft;
                d.userdata = &kept;
                FMOD_DSP* keeper = nullptr;
                api.System_CreateDSP(system, &d, &keeper);
                api.Channel_AddDSP(tap.channel(), keeper);
                tap.Resume();
                FMOD_BOOL playing = 1;
                while (api.Channel_IsPlaying(tap.channel(), &playing) == FMOD_OK && playing)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                tapTempo = BPM_getParameter(tap.engine(), BPM_PARAM_BPM);
                tapConfidence = BPM_getParameter(tap.engine(), BPM_PARAM_CONFIDENCE);
                api.DSP_Release(keeper);
                tap.TearDown();
            }
            api.System_Close(system);
            api.System_Release(system);

            BPM_Instance* direct = BPM_Create();
            for (float s : kept.left) BPM_AddSample(direct, s);
            const double tempo = BPM_getParameter(direct, BPM_PARAM_BPM);
            const double confidence = BPM_getParameter(direct, BPM_PARAM_CONFIDENCE);
            BPM_Destroy(direct);
            allEqual = allEqual && tempo == tapTempo && confidence == tapConfidence;
            state.counters["bpm" + std::to_string(bpm)] = tapTempo;
            state.counters["seconds" + std::to_string(bpm)] = double(kept.left.size()) / 44100;
        }
    }
    state.counters["equal"] = allEqual ? 1 : 0;
}
BENCHMARK(BM_TempoEqualsAddSample)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- File changes with the level meters on -------------------------------------------------

// The real window and run, silent output in real time, the meters recording from the test card.
// The yield hook skips each file once its wait loop has yielded for 300 ms and, from the skip
// until the next file's wait loop yields, keeps the longest time between two yields: the
// window's stop at that change (teardown, the recorder's stop and new start, the next stream).
void BM_FileChangeWithMeters(benchmark::State& state) {
    if (!useBenchCaptureDevice()) {
        state.SkipWithError("the test sound card could not be set up");
        return;
    }
    constexpr int kFiles = 10;
    QVector<mainwindow::ListRow> rows;
    for (int i = 0; i < kFiles; ++i) {
        const std::string file = silentWav(i);
        if (file.empty()) {
            state.SkipWithError("no benchmark file");
            return;
        }
        rows.push_back(testsupport::Row(QString::fromStdString(file)));
    }
    setenv("TARNWELL_AUDIO_OUTPUT", "nosound", 1);
    const bool meters = state.range(0) != 0;
    std::vector<double> changes;
    for (auto _ : state) {
        changes.clear();
        mainwindow::frmTempoProbe window;
        analysis::AnalysisRun* run = LoadWindowWithRun(state, window);
        if (!run) return;
        window.controls().mnuOptions_UseVUMeters->setChecked(meters);
        window.SetVUMetersVisible(meters);
        testsupport::FillList(window, rows);
        window.controls().lvFiles->selectAll();

        testsupport::MessageRecorder boxes;
        boxes.answerBy = [](const services::MessageBoxRequest& r) {
            return r.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        };
        const void* file = nullptr;  // the stream under analysis when the last yield came
        Clock::time_point fileSince{}, lastYield{};
        bool changing = false;
        double worst = 0;
        services::ScopedOverride yields(services::Seams::yieldHook(), [&] {
            services::Seams::DefaultYield();
            const auto now = Clock::now();
            const double gap = std::chrono::duration<double, std::milli>(now - lastYield).count();
            lastYield = now;
            const fmodex::FileTap* tap = run->fileTap();
            const void* current = tap && window.isAnalysisInProgress() ? tap->sound() : nullptr;
            if (changing) {
                worst = std::max(worst, gap);
                // The next file's wait loop has yielded: the change is over.
                if (current && current != file) {
                    changes.push_back(worst);
                    changing = false;
                }
            }
            if (current != file) fileSince = now;
            file = current;
            if (!changing && current &&
                std::chrono::duration<double>(now - fileSince).count() >= 0.3) {
                changing = true;
                worst = 0;
                run->cmdSkipToNext_Click();
            }
        });
        const auto started = Clock::now();
        run->cmdStartAnalysis_Click();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
    state.counters["change_ms"] =
        changes.empty() ? -1 : *std::max_element(changes.begin(), changes.end());
    state.counters["median_change_ms"] = median(changes);
    state.counters["changes"] = double(changes.size());
}
BENCHMARK(BM_FileChangeWithMeters)
    ->ArgName("meters")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The library's calls of a file change, one by one, on the test card: a recording that has run
// for 300 ms stopped, then started again.
void BM_RecordRestart(benchmark::State& state) {
    if (!useBenchCaptureDevice()) {
        state.SkipWithError("the test sound card could not be set up");
        return;
    }
    setenv("TARNWELL_AUDIO_OUTPUT", "nosound", 1);
    const fmodex::Api api = fmodex::LinkedApi();
    FMOD_SYSTEM* system = nullptr;
    api.System_Create(&system);
    api.System_SetOutput(system, FMOD_OUTPUTTYPE_DSOUND);
    api.System_Init(system, 32, FMOD_INIT_NORMAL, nullptr);
    FMOD_CREATESOUNDEXINFO info = analysis::RecordingInput::RecordInfo();
    FMOD_SOUND* ring = nullptr;
    api.System_CreateSound(system, nullptr, analysis::RecordingInput::kRecordMode, &info, &ring);
    api.System_SetRecordDriver(system, 0);
    int drivers = 0;
    FMOD_System_GetRecordNumDrivers(system, &drivers);  // PortAudio's first use probes the hosts
    std::vector<double> stops, starts;
    const auto ms = [](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    const auto opening = Clock::now();
    api.System_RecordStart(system, ring, 1);  // the run's first file: the device opens
    state.counters["open_ms"] = ms(opening);
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            auto t = Clock::now();
            api.System_RecordStop(system);
            stops.push_back(ms(t));
            t = Clock::now();
            api.System_RecordStart(system, ring, 1);
            starts.push_back(ms(t));
        }
    }
    api.System_RecordStop(system);
    const auto releasing = Clock::now();
    api.Sound_Release(ring);  // the run's end: the device closes on the library's own thread
    state.counters["release_ms"] = ms(releasing);
    api.System_Close(system);
    api.System_Release(system);
    state.counters["stop_ms"] = *std::max_element(stops.begin(), stops.end());
    state.counters["median_stop_ms"] = median(stops);
    state.counters["start_ms"] = *std::max_element(starts.begin(), starts.end());
    state.counters["median_start_ms"] = median(starts);
}
BENCHMARK(BM_RecordRestart)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return testsupport::RunBenchmarksInApplication(argc, argv);
}
