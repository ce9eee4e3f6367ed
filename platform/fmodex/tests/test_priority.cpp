// The threads that keep sound going run ahead of other programs as far as the system lets this
// process raise them: the mixer that feeds a device, the output device's thread and the capture
// device's (both started by PortAudio). Real time within RLIMIT_RTPRIO, or at the priorities
// wanted with CAP_SYS_NICE; else a lower nice value within RLIMIT_NICE; else nothing. The
// decoder of a stream played to a device gets a lower nice value only, never real time. The mixer
// that runs as fast as the decoders allow (nosound_nrt) is never raised, nor its decoders. A
// caller's thread that holds the DSP lock while the raised mixer waits for it runs at the mixer's
// priority.
//
// Each case runs in a process of its own (a death test: this program run again), which first
// takes the limits and privileges of the case, then records from and plays into the test sound
// card until both device threads have been called, and reads the scheduling of every thread of
// the process from the kernel.
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "alsaplayback.h"
#include "audiofiles.h"
#include "audiostreams.h"
#include "fmodex.h"
#include "gtest/gtest.h"

using namespace testsupport;

namespace {

constexpr int kAsIs = -1;

struct Case {
    const char* name;
    const char* output;  // TARNWELL_AUDIO_OUTPUT
    bool privileged;     // keeps CAP_SYS_NICE (where the process has it)
    int rtprioLimit;     // RLIMIT_RTPRIO, or kAsIs
    int niceLimit;       // RLIMIT_NICE, or kAsIs
    // The threads whose scheduling differs from the main thread's, sorted: "FIFO 10", "nice -11".
    std::vector<std::string> raised;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The scheduling of one thread of this process, from the kernel's account of it; empty when it
// has gone.
std::string Scheduling(const std::string& tid) {
    std::ifstream in("/proc/self/task/" + tid + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold spaces; the fields after it start with the third.
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return {};
    std::istringstream fields(stat.substr(nameEnd + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields),
                               std::istream_iterator<std::string>()};
    if (f.size() < 39) return {};
    const int policy = std::stoi(f[38]);  // the 41st field
    if (policy == SCHED_FIFO) return "FIFO " + f[37];
    if (policy == SCHED_RR) return "RR " + f[37];
    return "nice " + f[16];  // the 19th
}

// The threads whose scheduling differs from the main thread's, sorted.
std::vector<std::string> RaisedThreads() {
    const std::string main = Scheduling(std::to_string(getpid()));
    std::vector<std::string> raised;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string s = Scheduling(entry.path().filename().string());
        if (!s.empty() && s != main) raised.push_back(s);
    }
    std::sort(raised.begin(), raised.end());
    return raised;
}

bool HasCapability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return data[capability / 32].effective & (1u << (capability % 32));
}

bool DropCapability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const unsigned bit = 1u << (capability % 32);
    data[capability / 32].effective &= ~bit;
    data[capability / 32].permitted &= ~bit;
    data[capability / 32].inheritable &= ~bit;
    return syscall(SYS_capset, &header, data) == 0;
}

bool SetLimit(int resource, int value) {
    if (value == kAsIs) return true;
    const rlimit limit{rlim_t(value), rlim_t(value)};
    return setrlimit(resource, &limit) == 0;
}

// Why this process cannot take the case's limits and privileges; empty when it can.
std::string WhyNot(const Case& c) {
    if (c.privileged) {
        int error = 0;
        std::thread([&error] {
            sched_param param{};
            param.sched_priority = 1;
            if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) error = errno;
        }).join();
        if (error) return std::string("no thread may run in real time here: ") + strerror(error);
    }
    for (auto [resource, value, name] : {std::tuple{RLIMIT_RTPRIO, c.rtprioLimit, "RTPRIO"},
                                         std::tuple{RLIMIT_NICE, c.niceLimit, "NICE"}}) {
        rlimit now{};
        getrlimit(resource, &now);
        if (value != kAsIs && rlim_t(value) > now.rlim_max && !HasCapability(CAP_SYS_RESOURCE))
            return std::string("RLIMIT_") + name + " cannot be raised to " + std::to_string(value);
    }
    return {};
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

// A system in `output` playing a long ramp into the test sound card and recording from it, once
// both device threads have been called: the capture device's once the record position has
// moved, the output device's once more has been mixed than the mixer's ring towards it holds
// (eight blocks). Any failure ends the process.
struct Sounding {
    explicit Sounding(const char* output) {
        writeBytes(dir.file("input.raw"), std::string(size_t(44100) * 4, '\0'));
        writeWav(dir.file("ramp.wav"), rampFrames(44100 * 30), 2);
        TestSoundCard card;
        card.captureFile = dir.file("input.raw");
        card.playbackRecord = dir.file("played.raw");
        if (!useTestSoundCard(dir.path(), card)) Fail("no test sound card");
        if (openProgramSystem(output, &system) != FMOD_OK) Fail("no system");
        FMOD_SOUND* sound = nullptr;
        FMOD_CHANNEL* channel = nullptr;
        if (openProgramStream(system, dir.file("ramp.wav"), &sound) != FMOD_OK ||
            FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, 0, &channel) != FMOD_OK)
            Fail("cannot play");
        FMOD_CREATESOUNDEXINFO ex{};
        ex.cbsize = 92;
        ex.length = 44100 * 4;
        ex.numchannels = 2;
        ex.defaultfrequency = 44100;
        ex.format = FMOD_SOUND_FORMAT_PCM16;
        FMOD_SOUND* ring = nullptr;
        if (FMOD_System_CreateSound(system, nullptr, 0x448, &ex, &ring) != FMOD_OK ||
            FMOD_System_RecordStart(system, ring, 1) != FMOD_OK)
            Fail("cannot record");
        const bool device = std::string(output) == "default";
        const bool called = waitFor(
            [&] {
                unsigned recorded = 0, mixed = 0;
                FMOD_System_GetRecordPosition(system, &recorded);
                FMOD_Channel_GetPosition(channel, &mixed, FMOD_TIMEUNIT_PCM);
                return recorded > 0 && (!device || mixed > 9 * 1024);
            },
            std::chrono::seconds(60));
        if (!called) Fail("the devices were never called");
    }
    ~Sounding() {
        FMOD_System_Close(system);
        FMOD_System_Release(system);
    }
    TempDir dir;
    FMOD_SYSTEM* system = nullptr;
};

// In the case's own process: takes its limits and privileges, plays and records, and exits 0
// when the raised threads are the ones expected.
[[noreturn]] void RunCase(const Case& c) {
    if (!SetLimit(RLIMIT_RTPRIO, c.rtprioLimit) || !SetLimit(RLIMIT_NICE, c.niceLimit))
        Fail("setrlimit failed");
    if (!c.privileged && !DropCapability(CAP_SYS_NICE)) Fail("capset failed");
    std::vector<std::string> raised;
    {
        Sounding sounding(c.output);
        raised = RaisedThreads();
    }
    if (raised != c.raised) {
        std::string text = "raised:";
        for (const std::string& r : raised) text += " [" + r + "]";
        Fail(text);
    }
    std::exit(0);
}

// The kernel's priority of a thread of this process (the 18th field of its account): -1 - its
// real-time priority while it runs in real time, or is lifted to one by a thread waiting for a
// lock it holds; 20 + its nice value otherwise.
int KernelPriority(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 18 && fields >> field;) ++i;
    return std::stoi(field);
}

// In a process of its own: this thread holds the DSP lock, as the program's window thread does
// while it feeds recorded input, until the mixer (in real time at 9) waits for it; meanwhile it
// runs at the mixer's priority, so that other programs cannot keep it and, through it, the
// mixer from the processor. Exits 0 when it was so, and back to its own once it let go.
[[noreturn]] void HoldTheDspLock() {
    Sounding sounding("default");
    const pid_t self = gettid();
    const int own = KernelPriority(self);
    FMOD_System_LockDSP(sounding.system);
    const bool lifted =
        waitFor([self] { return KernelPriority(self) == -1 - 9; }, std::chrono::seconds(60));
    FMOD_System_UnlockDSP(sounding.system);
    const int after = KernelPriority(self);
    if (!lifted) Fail("never lifted to the mixer's priority: " + std::to_string(own));
    if (after != own) Fail("still lifted: " + std::to_string(after));
    std::exit(0);
}

TEST(DspLock, LendsTheMixersPriorityToItsHolder) {
    if (const std::string why = WhyNot(Case{"", "default", true, kAsIs, kAsIs, {}}); !why.empty())
        GTEST_SKIP() << why;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(HoldTheDspLock(), ::testing::ExitedWithCode(0), "");
}

class Priority : public ::testing::TestWithParam<Case> {};

TEST_P(Priority, RaisesTheSoundsThreadsAsFarAsAllowed) {
    const Case& c = GetParam();
    if (const std::string why = WhyNot(c); !why.empty()) GTEST_SKIP() << why;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunCase(c), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Priority,
    ::testing::Values(
        // Free to choose: the device threads first, the mixer just below them.
        Case{"privileged",
             "default",
             true,
             kAsIs,
             kAsIs,
             {"FIFO 10", "FIFO 10", "FIFO 9", "nice -10"}},
        Case{"rtprioLimitAboveWanted", "default", false, 50, 0, {"FIFO 10", "FIFO 10", "FIFO 9"}},
        Case{"rtprioLimitBelowWanted", "default", false, 5, 0, {"FIFO 5", "FIFO 5", "FIFO 5"}},
        // No real time: the nice values wanted, or as low as RLIMIT_NICE allows (20 - limit).
        Case{"niceLimitAboveWanted",
             "default",
             false,
             0,
             40,
             {"nice -10", "nice -10", "nice -11", "nice -11"}},
        Case{"niceLimitBelowWanted",
             "default",
             false,
             0,
             25,
             {"nice -5", "nice -5", "nice -5", "nice -5"}},
        Case{"noRight", "default", false, 0, 0, {}},
        // The mixer that runs as fast as the decoders allow is never raised; nor the silent
        // one, which nothing waits for. Recording still is.
        Case{"nosoundNrt", "nosound_nrt", true, kAsIs, kAsIs, {"FIFO 10"}},
        Case{"nosound", "nosound", true, kAsIs, kAsIs, {"FIFO 10"}}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
