// The file tap: the set-up and teardown order of one analysed file, checked on a recording
// stand-in of the audio library, and its unit seeing the whole file on the real one, also on a
// machine whose cores are all busy.
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audiotest.h"
#include "filetap.h"
#include "fmodexlinked.h"

using namespace testsupport;

namespace {

// ---- A stand-in of the audio library that writes down every call ---------------------------

std::vector<std::string> g_calls;
FMOD_CREATESOUNDEXINFO g_streamInfo;
FMOD_MODE g_streamMode = 0;
FMOD_DSP_DESCRIPTION g_description;
int g_playChannel = 0;
FMOD_BOOL g_playPaused = 1;
FMOD_BOOL g_bypass = 1;
FMOD_BOOL g_active = 1;

FMOD_SYSTEM* const kSystem = reinterpret_cast<FMOD_SYSTEM*>(0x10);
FMOD_SOUND* const kSound = reinterpret_cast<FMOD_SOUND*>(0x20);
FMOD_CHANNEL* const kChannel = reinterpret_cast<FMOD_CHANNEL*>(0x30);
FMOD_DSP* const kDsp = reinterpret_cast<FMOD_DSP*>(0x40);
BPM_Instance* const kEngine = reinterpret_cast<BPM_Instance*>(0x50);

// A read callback that does nothing. The hooks hand out its address so that the test can find that
// address again in the unit's description.
FMOD_RESULT F_CALLBACK NoRead(FMOD_DSP_STATE*, float*, float*, unsigned, int, int) {
    return FMOD_OK;
}

// The lambdas capture nothing, so they keep their records in the globals above. Each call appends
// its name to g_calls, and the tests compare the whole sequence.
fmodex::Api RecordingApi() {
    fmodex::Api api;
    api.System_CreateSound = [](FMOD_SYSTEM*, const char* name, FMOD_MODE mode,
                                FMOD_CREATESOUNDEXINFO* info, FMOD_SOUND** sound) {
        g_calls.push_back(std::string("CreateSound ") + name);
        g_streamMode = mode;
        // Copies the whole record so every byte can be checked later. The tap must pass a non-null
        // record.
        std::memcpy(&g_streamInfo, info, sizeof g_streamInfo);
        *sound = kSound;
        return FMOD_OK;
    };
    api.System_PlaySound = [](FMOD_SYSTEM*, FMOD_CHANNELINDEX index, FMOD_SOUND*, FMOD_BOOL paused,
                              FMOD_CHANNEL** channel) {
        g_calls.push_back("PlaySound");
        g_playChannel = index;
        g_playPaused = paused;
        *channel = kChannel;
        return FMOD_OK;
    };
    api.System_CreateDSP = [](FMOD_SYSTEM*, FMOD_DSP_DESCRIPTION* d, FMOD_DSP** dsp) {
        g_calls.push_back("CreateDSP");
        g_description = *d;
        *dsp = kDsp;
        return FMOD_OK;
    };
    api.Channel_AddDSP = [](FMOD_CHANNEL* c, FMOD_DSP* d) {
        // A call with a channel or unit other than the ones handed out is recorded as "AddDSP?",
        // so the order check fails on it.
        g_calls.push_back(c == kChannel && d == kDsp ? "AddDSP" : "AddDSP?");
        return FMOD_OK;
    };
    api.DSP_SetBypass = [](FMOD_DSP*, FMOD_BOOL b) {
        g_calls.push_back("SetBypass");
        g_bypass = b;
        return FMOD_OK;
    };
    api.DSP_SetActive = [](FMOD_DSP*, FMOD_BOOL a) {
        g_calls.push_back("SetActive");
        g_active = a;
        return FMOD_OK;
    };
    api.DSP_Remove = [](FMOD_DSP*) {
        g_calls.push_back("Remove");
        return FMOD_OK;
    };
    api.DSP_Release = [](FMOD_DSP*) {
        g_calls.push_back("ReleaseDSP");
        return FMOD_OK;
    };
    api.System_RecordStop = [](FMOD_SYSTEM*) {
        g_calls.push_back("RecordStop");
        return FMOD_OK;
    };
    api.Sound_Release = [](FMOD_SOUND*) {
        g_calls.push_back("ReleaseSound");
        return FMOD_OK;
    };
    api.Channel_SetPaused = [](FMOD_CHANNEL*, FMOD_BOOL) {
        g_calls.push_back("SetPaused");
        return FMOD_OK;
    };
    return api;
}

// The unary plus turns each lambda into a plain function pointer, which gives the conditional
// operator one common type. With gives false, Create is still recorded but returns null.
fmodex::EngineHooks RecordingEngine(bool gives) {
    fmodex::EngineHooks hooks;
    hooks.create = gives ? +[]() -> BPM_Instance* {
        g_calls.push_back("Create");
        return kEngine;
    }
    : +[]() -> BPM_Instance* {
          g_calls.push_back("Create");
          return nullptr;
      };
    hooks.destroy = [](BPM_Instance* e) {
        g_calls.push_back(e == kEngine ? "Destroy" : "Destroy?");
    };
    hooks.callback = [] { return FMOD_DSP_READCALLBACK(NoRead); };
    return hooks;
}

// Scans n bytes and stops at the first nonzero byte. It returns true for n equal to 0.
bool AllZero(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

}  // namespace

TEST(FileTapOrder, SetUpAndTeardownInTheProgramsOrder) {
    g_calls.clear();
    const fmodex::Api api = RecordingApi();
    const fmodex::EngineHooks hooks = RecordingEngine(true);
    {
        fmodex::FileTap tap(api, kSystem, hooks);
        tap.OpenStream("/music/a.mp3");
        tap.Play();
        tap.AttachEngine();
        EXPECT_EQ(tap.engine(), kEngine);
        EXPECT_EQ(tap.dsp(), kDsp);
        // The engine is created only after the sound plays, and the unit is made, added and
        // un-bypassed after the engine.
        const std::vector<std::string> setUp = {
            "CreateSound /music/a.mp3", "PlaySound", "Create", "CreateDSP", "AddDSP", "SetBypass"};
        EXPECT_EQ(g_calls, setUp);
        EXPECT_EQ(g_playChannel, FMOD_CHANNEL_FREE);
        EXPECT_EQ(g_playPaused, 0);
        EXPECT_EQ(g_bypass, 0);

        // The stream's record: 92 in its size field and zero everywhere else; mode 0xC0.
        EXPECT_EQ(g_streamMode, 0xC0u);
        EXPECT_EQ(g_streamInfo.cbsize, 92);
        // Skips the first int, the size field checked above, and requires every later byte of the
        // record to be zero.
        EXPECT_TRUE(AllZero(reinterpret_cast<const char*>(&g_streamInfo) + sizeof(int),
                            sizeof g_streamInfo - sizeof(int)));
        // The unit's description: the blank-padded name, the callback, the instance.
        EXPECT_EQ(std::string(g_description.name, 32),
                  "BPM Detection DSP" + std::string(32 - 17, ' '));
        EXPECT_EQ(g_description.read, FMOD_DSP_READCALLBACK(NoRead));
        EXPECT_EQ(g_description.userdata, static_cast<void*>(kEngine));
        // Clears the three fields already checked on a copy, so that every other byte of the
        // description must be zero.
        FMOD_DSP_DESCRIPTION rest = g_description;
        std::memset(rest.name, 0, sizeof rest.name);
        rest.read = nullptr;
        rest.userdata = nullptr;
        EXPECT_TRUE(AllZero(&rest, sizeof rest));

        g_calls.clear();
        tap.TearDown();
        // The unit is deactivated, removed and released before the recording stops and the sound
        // goes. The engine, which the unit carries as its userdata, is destroyed last.
        const std::vector<std::string> teardown = {"SetActive",  "Remove",       "ReleaseDSP",
                                                   "RecordStop", "ReleaseSound", "Destroy"};
        EXPECT_EQ(g_calls, teardown);
        EXPECT_EQ(g_active, 0);
        EXPECT_EQ(tap.sound(), nullptr);
        EXPECT_EQ(tap.channel(), nullptr);
        EXPECT_EQ(tap.dsp(), nullptr);
        EXPECT_EQ(tap.engine(), nullptr);

        // Holding nothing, a teardown only stops the recording (also from the destructor).
        g_calls.clear();
        // A second teardown makes no release calls, so calling TearDown more than once does not
        // release anything twice.
        tap.TearDown();
        EXPECT_EQ(g_calls, std::vector<std::string>{"RecordStop"});
        g_calls.clear();
    }
    // The closing brace above ran the destructor, which recorded this single call.
    EXPECT_EQ(g_calls, std::vector<std::string>{"RecordStop"});
}

// With no engine instance, no unit is made or added. The teardown then releases only the sound and
// never calls Destroy.
TEST(FileTapOrder, NoUnitWithoutAnEngineInstance) {
    g_calls.clear();
    const fmodex::Api api = RecordingApi();
    const fmodex::EngineHooks hooks = RecordingEngine(false);
    fmodex::FileTap tap(api, kSystem, hooks);
    tap.OpenStream("x.wav");
    tap.Play();
    tap.AttachEngine();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"CreateSound x.wav", "PlaySound", "Create"}));
    g_calls.clear();
    tap.TearDown();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"RecordStop", "ReleaseSound"}));
}

// These overrides record nothing and hand back null handles. Only the unit and engine calls remain
// to check.
TEST(FileTapOrder, AFileThatDoesNotOpenLeavesNothingToRelease) {
    g_calls.clear();
    fmodex::Api api = RecordingApi();
    api.System_CreateSound = [](FMOD_SYSTEM*, const char*, FMOD_MODE, FMOD_CREATESOUNDEXINFO*,
                                FMOD_SOUND** sound) {
        *sound = nullptr;
        return FMOD_ERR_FORMAT;
    };
    api.System_PlaySound = [](FMOD_SYSTEM*, FMOD_CHANNELINDEX, FMOD_SOUND*, FMOD_BOOL,
                              FMOD_CHANNEL** channel) {
        *channel = nullptr;
        return FMOD_ERR_INVALID_HANDLE;
    };
    const fmodex::EngineHooks hooks = RecordingEngine(true);
    fmodex::FileTap tap(api, kSystem, hooks);
    EXPECT_EQ(tap.OpenStream("broken.mp3"), FMOD_ERR_FORMAT);
    tap.Play();
    tap.AttachEngine();
    g_calls.clear();
    tap.TearDown();
    // No ReleaseSound appears, because the failed open left no sound. The unit and the engine are
    // still taken down in the usual order.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"SetActive", "Remove", "ReleaseDSP", "RecordStop",
                                                 "Destroy"}));
}

// ---- The real audio library ------------------------------------------------------------------

namespace {

// What the tap's unit fed: the left samples, counted on the mixer thread.
struct Counter {
    // Atomic because the mixer thread writes these while the test thread reads them. A firstLeft
    // of -99999 means no block has arrived yet.
    std::atomic<unsigned> frames{0};
    std::atomic<int> firstLeft{-99999};
};

Counter g_counter;

FMOD_RESULT F_CALLBACK CountingRead(FMOD_DSP_STATE* state, float* in, float* out, unsigned length,
                                    int, int) {
    void* user = nullptr;
    // The userdata is the Counter, because CountingEngine hands out &g_counter as the engine
    // instance.
    FMOD_DSP_GetUserData(state->instance, &user);
    auto* c = reinterpret_cast<Counter*>(user);
    if (c) {
        if (c->frames.load() == 0 && length > 0)
            c->firstLeft.store(int(std::lround(in[0] * 32768)));
        c->frames.fetch_add(length);
    }
    // Passes two floats per frame through unchanged, which matches the two-channel files these
    // tests write.
    std::memcpy(out, in, sizeof(float) * length * 2);
    return FMOD_OK;
}

fmodex::EngineHooks CountingEngine() {
    fmodex::EngineHooks hooks;
    hooks.create = [] {
        // Resets the shared counter, so each PlayThrough counts from zero.
        g_counter.frames = 0;
        g_counter.firstLeft = -99999;
        return reinterpret_cast<BPM_Instance*>(&g_counter);
    };
    // Does nothing, since the counter is static storage and not an allocation.
    hooks.destroy = [](BPM_Instance*) {};
    hooks.callback = [] { return FMOD_DSP_READCALLBACK(CountingRead); };
    return hooks;
}

class FileTapPlaying : public AudioTest {
protected:
    // Plays the file through a tap in the program's order (unpaused, then the unit) and
    // returns the frames its unit saw by the end of the stream.
    unsigned PlayThrough(const std::string& path, int& firstLeft) {
        const fmodex::Api api = fmodex::LinkedApi();
        const fmodex::EngineHooks hooks = CountingEngine();
        fmodex::FileTap tap(api, system, hooks);
        EXPECT_EQ(tap.OpenStream(path.c_str()), FMOD_OK);
        EXPECT_EQ(tap.Play(), FMOD_OK);
        tap.AttachEngine();
        EXPECT_NE(tap.dsp(), nullptr);
        EXPECT_TRUE(waitUntilStopped(tap.channel()));
        tap.TearDown();
        // Reads the counter after teardown has removed the unit.
        firstLeft = g_counter.firstLeft.load();
        return g_counter.frames.load();
    }
};

}  // namespace

TEST_F(FileTapPlaying, TheUnitSeesTheWholeFileFromItsFirstFrame) {
    writeWav(dir.file("ramp.wav"), rampFrames(44100), 2);
    int first = 0;
    // All 44100 frames must be counted, so no block played before the unit was attached.
    EXPECT_EQ(PlayThrough(dir.file("ramp.wav"), first), 44100u);
    // -16000 as the first left sample shows that the unit's first block began at the file's first
    // frame.
    EXPECT_EQ(first, -16000);
}

// The program plays unpaused and adds the unit afterwards; in nosound_nrt the channel's first
// block waits 200 ms after the last change. With every core kept busy the unit still arrives
// in time, file after file.
TEST_F(FileTapPlaying, InTimeOnAMachineWithEveryCoreBusy) {
    writeWav(dir.file("ramp.wav"), rampFrames(22050), 2);
    std::atomic<bool> stop{false};
    std::vector<std::thread> burners;
    // Twice the reported core count, with at least 2 cores assumed. For example, 8 cores give 16
    // threads, and a count of 0 gives 4.
    const unsigned n = std::max(2u, std::thread::hardware_concurrency()) * 2;
    for (unsigned i = 0; i < n; ++i)
        burners.emplace_back([&] {
            // The volatile keeps the busy loop from being optimized away.
            volatile unsigned long x = 0;
            while (!stop.load(std::memory_order_relaxed)) x = x + 1;
        });
    // Five rounds repeat the timing check, file after file, under the same load.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        int first = 0;
        EXPECT_EQ(PlayThrough(dir.file("ramp.wav"), first), 22050u);
        EXPECT_EQ(first, -16000);
    }
    // Threads must be told to stop before join, or join would wait forever.
    stop = true;
    for (auto& t : burners) t.join();
}
