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
//
// The files (MP3, 44.1 kHz stereo, kicks over a chord at 100, 120 and 140 BPM, 30 s) are
// generated once with ffmpeg into /tmp/tarnwell_bench_analysis.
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
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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
        auto* run = new analysis::AnalysisRun(window);
        window.Form_Load();
        if (!window.isSoundEngineReady()) {
            state.SkipWithError("the audio library did not load");
            return;
        }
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

}  // namespace

int main(int argc, char** argv) {
    return testsupport::RunBenchmarksInApplication(argc, argv);
}
