// DSP units on a playing channel: the read callback's contract, order, the DSP lock, and the
// guarantee that a removed or released unit is never called again.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audiotest.h"

using namespace testsupport;

namespace {

// What one unit saw. Filled on the mixer thread, read by the test once the channel stopped.
struct Seen {
    // Set once when the unit is created and compared with the callback's own instance, so a
    // callback reached through the wrong unit marks the contract broken.
    FMOD_DSP* dsp = nullptr;
    // The first unit of the ordering test uses 0.5, so the second unit's input shows whether it
    // ran on the first unit's output.
    float gain = 1.0f;  // applied to the output, so the next unit can tell who ran first
    // Every sample the unit was handed, interleaved left then right, appended in call order;
    // written on the mixer thread and read only after the channel stopped, so it is a plain
    // vector.
    std::vector<float> input;
    std::vector<unsigned> lengths;
    bool contractBroken = false;
    // The only field polled while the mixer may still be running, hence atomic.
    std::atomic<int> calls{0};
};

// Checks the callback contract, records the input block and passes it on scaled by the unit's
// gain.
FMOD_RESULT F_CALLBACK recordingRead(FMOD_DSP_STATE* state, float* in, float* out,
                                     unsigned int length, int inchannels, int outchannels) {
    void* user = nullptr;
    // Without user data there is no Seen to record into, so the call fails instead of
    // dereferencing null.
    if (FMOD_DSP_GetUserData(state->instance, &user) != FMOD_OK || !user) return FMOD_ERR_INTERNAL;
    auto* seen = static_cast<Seen*>(user);
    // The contract: called through this unit's own instance, stereo in and out, and a block of 1
    // to 4096 frames.
    if (state->instance != seen->dsp || inchannels != 2 || outchannels != 2 || length == 0 ||
        length > 4096)
        seen->contractBroken = true;
    // A block of `length` frames is `length * 2` interleaved floats.
    seen->input.insert(seen->input.end(), in, in + size_t(length) * 2);
    seen->lengths.push_back(length);
    for (unsigned i = 0; i < length * 2; ++i) out[i] = in[i] * seen->gain;
    // Counted last, so a waiter that sees the count rise also finds the block recorded.
    seen->calls.fetch_add(1);
    return FMOD_OK;
}

FMOD_DSP_DESCRIPTION describe(FMOD_DSP_READCALLBACK read, void* user) {
    FMOD_DSP_DESCRIPTION d{};
    // The name is filled with spaces first, then the 17 characters are copied without a
    // terminator.
    std::memset(d.name, ' ', sizeof d.name);
    std::memcpy(d.name, "BPM Detection DSP", 17);
    d.read = read;
    d.userdata = user;
    return d;
}

class DspTest : public AudioTest {
protected:
    // `seen.dsp` is set before the unit joins the channel; the other order would let a first
    // callback compare against null and flag the contract as broken.
    FMOD_DSP* addUnit(FMOD_CHANNEL* ch, Seen& seen, FMOD_DSP_READCALLBACK read = recordingRead) {
        FMOD_DSP_DESCRIPTION d = describe(read, &seen);
        FMOD_DSP* dsp = nullptr;
        EXPECT_EQ(FMOD_System_CreateDSP(system, &d, &dsp), FMOD_OK);
        seen.dsp = dsp;
        EXPECT_EQ(FMOD_Channel_AddDSP(ch, dsp), FMOD_OK);
        // Bypass is cleared explicitly so the unit takes part in the mix.
        EXPECT_EQ(FMOD_DSP_SetBypass(dsp, 0), FMOD_OK);
        return dsp;
    }

    // Plays a file through one recording unit until it ends; returns what the unit saw.
    std::vector<float> playThrough(const std::string& path) {
        // `seen` lives on this stack frame, so the unit is released before returning and no
        // callback can reach it afterwards.
        FMOD_SOUND* sound = OpenStream(path);
        FMOD_CHANNEL* ch = nullptr;
        EXPECT_EQ(FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, 0, &ch), FMOD_OK);
        Seen seen;
        FMOD_DSP* dsp = addUnit(ch, seen);
        EXPECT_TRUE(waitUntilStopped(ch));
        EXPECT_FALSE(seen.contractBroken);
        EXPECT_EQ(FMOD_DSP_Release(dsp), FMOD_OK);
        EXPECT_EQ(FMOD_Sound_Release(sound), FMOD_OK);
        return seen.input;
    }
};

TEST_F(DspTest, UnitsSeeEveryFrameOfTheStreamInOrderAndTheChannelStopsAtTheEnd) {
    // 88977 frames, so blocks of 1024 leave a final short block: 88977 - 86 * 1024 = 913 frames.
    const unsigned frames = 44100 * 2 + 777;  // not a whole number of blocks
    std::vector<int16_t> pcm = rampFrames(frames);
    writeWav(dir.file("ramp.wav"), pcm, 2);

    FMOD_SOUND* sound = OpenStream(dir.file("ramp.wav"));
    ASSERT_NE(sound, nullptr);
    FMOD_CHANNEL* ch = nullptr;
    ASSERT_EQ(FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, 0, &ch), FMOD_OK);
    Seen first, second;
    first.gain = 0.5f;
    // Added first, so it runs first and halves what the second unit receives.
    FMOD_DSP* a = addUnit(ch, first);
    FMOD_DSP* b = addUnit(ch, second);
    ASSERT_TRUE(waitUntilStopped(ch));

    for (Seen* s : {&first, &second}) {
        EXPECT_FALSE(s->contractBroken);
        ASSERT_EQ(s->input.size(), size_t(frames) * 2);
        // Every block but the last is exactly 1024 frames.
        for (size_t i = 0; i + 1 < s->lengths.size(); ++i) ASSERT_EQ(s->lengths[i], 1024u);
    }
    EXPECT_EQ(first.lengths.back(), frames % 1024);
    for (size_t i = 0; i < pcm.size(); ++i) {
        // Each float is the 16-bit sample divided by 32768 with no rounding, e.g. -16000 gives
        // exactly -0.48828125.
        ASSERT_EQ(first.input[i], pcm[i] / 32768.0f) << "sample " << i;
        ASSERT_EQ(second.input[i], pcm[i] / 32768.0f * 0.5f)
            << "the second unit runs on the first one's output";
    }
    unsigned pos = 0;
    EXPECT_EQ(FMOD_Channel_GetPosition(ch, &pos, FMOD_TIMEUNIT_PCM), FMOD_OK);
    // At the end the position equals the file's frame count, neither short nor past it.
    EXPECT_EQ(pos, frames);
    FMOD_BOOL playing = 1;
    EXPECT_EQ(FMOD_Channel_IsPlaying(ch, &playing), FMOD_OK);
    EXPECT_EQ(playing, 0);

    // The program's teardown order.
    EXPECT_EQ(FMOD_DSP_SetActive(a, 0), FMOD_OK);
    EXPECT_EQ(FMOD_DSP_Remove(a), FMOD_OK);
    EXPECT_EQ(FMOD_DSP_Release(a), FMOD_OK);
    EXPECT_EQ(FMOD_DSP_Release(b), FMOD_OK);
    // Stopping a recording when none was started still succeeds, since the teardown order calls it
    // unconditionally.
    EXPECT_EQ(FMOD_System_RecordStop(system), FMOD_OK);
    EXPECT_EQ(FMOD_Sound_Release(sound), FMOD_OK);
    // Once its sound is released, the channel handle is no longer valid.
    EXPECT_EQ(FMOD_Channel_IsPlaying(ch, &playing), FMOD_ERR_INVALID_HANDLE);
}

TEST_F(DspTest, MonoAndOtherRatesArriveAsFullScaleStereoAt44100) {
    // 16384 / 32768 is 0.5, so each output sample should be 0.5.
    std::vector<int16_t> mono(22050, 16384);  // one second at 22050 Hz, half scale
    writeWav(dir.file("mono22k.wav"), mono, 1, 22050);
    std::vector<float> seen = playThrough(dir.file("mono22k.wav"));
    // One second at 22050 Hz, resampled to 44100, gives about 44100 stereo frames; 64 frames of
    // slack allow for the resampler's edges.
    ASSERT_NEAR(double(seen.size()) / 2, 44100.0, 64.0);
    // Away from the resampler's edges both sides hold the same half-scale value.
    for (size_t f = 2000; f < 40000; ++f) {
        ASSERT_NEAR(seen[2 * f], 0.5f, 1e-3) << f;
        // The single mono channel is copied to both sides.
        ASSERT_EQ(seen[2 * f], seen[2 * f + 1]) << f;
    }
}

TEST_F(DspTest, Mp3DecodesLikeFfmpegAndTheSameOnEveryRun) {
    // Three seconds of clicks every half second, encoded to MP3 and then decoded by ffmpeg to raw
    // 32-bit float stereo at 44100 Hz as the reference.
    writeWav(dir.file("clicks.wav"), clickFrames(44100 * 3, 22050), 2);
    ASSERT_TRUE(
        ffmpegEncode(dir.file("clicks.wav"), dir.file("clicks.mp3"), "-c:a libmp3lame -b:a 128k"));
    ASSERT_TRUE(
        ffmpegEncode(dir.file("clicks.mp3"), dir.file("oracle.f32"), "-f f32le -ac 2 -ar 44100"));
    std::string raw = readBytes(dir.file("oracle.f32"));
    std::vector<float> oracle(raw.size() / sizeof(float));
    std::memcpy(oracle.data(), raw.data(), oracle.size() * sizeof(float));

    std::vector<float> run1 = playThrough(dir.file("clicks.mp3"));
    std::vector<float> run2 = playThrough(dir.file("clicks.mp3"));
    ASSERT_EQ(run1.size(), oracle.size());
    // Compared bit for bit: the non-realtime silent output must not let timing change the data.
    EXPECT_TRUE(run1 == run2) << "nosound_nrt must hand the units the same data on every run";
    double worst = 0;
    for (size_t i = 0; i < oracle.size(); ++i)
        worst = std::max(worst, double(std::fabs(run1[i] - oracle[i])));
    // The decoder must match the reference to within about one part in a million of full scale.
    EXPECT_LT(worst, 1e-6);
}

// The unit blocks for a while inside the callback, so the test can catch it running.
struct Slow {
    // Every field is written on the mixer thread while the test thread reads it, so all are
    // atomic.
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
    std::atomic<int> afterRelease{0};
    std::atomic<bool> released{false};
};

FMOD_RESULT F_CALLBACK slowRead(FMOD_DSP_STATE* state, float* in, float* out, unsigned int length,
                                int, int) {
    void* user = nullptr;
    FMOD_DSP_GetUserData(state->instance, &user);
    auto* slow = static_cast<Slow*>(user);
    // The test sets `released` only after Remove or Release returned, so any callback counted here
    // started after the unit was gone.
    if (slow->released.load()) slow->afterRelease.fetch_add(1);
    slow->inside.store(true);
    // The 3 ms sleep keeps `inside` true long enough for the test to try taking the lock while a
    // callback is running.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    // Copies `length * 2` floats, so a stereo block passes through unchanged.
    std::memcpy(out, in, size_t(length) * 2 * sizeof(float));
    slow->calls.fetch_add(1);
    slow->inside.store(false);
    return FMOD_OK;
}

TEST_F(DspTest, LockDspKeepsEveryReadCallbackOut) {
    FMOD_SOUND* sound = nullptr;
    // Twenty seconds, so the channel is still playing throughout every round.
    FMOD_CHANNEL* ch = PlayRamp("long.wav", 20, sound);
    ASSERT_NE(ch, nullptr);
    Slow slow;
    FMOD_DSP_DESCRIPTION d = describe(slowRead, &slow);
    FMOD_DSP* dsp = nullptr;
    ASSERT_EQ(FMOD_System_CreateDSP(system, &d, &dsp), FMOD_OK);
    ASSERT_EQ(FMOD_Channel_AddDSP(ch, dsp), FMOD_OK);
    // More than two calls shows the mixer is running the unit regularly before the lock is tried.
    ASSERT_TRUE(waitFor([&] { return slow.calls.load() > 2; }));

    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(FMOD_System_LockDSP(system), FMOD_OK);
        EXPECT_FALSE(slow.inside.load())
            << "a running callback finishes before the lock is granted";
        int before = slow.calls.load();
        // 30 ms is ten callback durations; an unchanged count shows that none started while the
        // lock was held.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(slow.inside.load());
        EXPECT_EQ(slow.calls.load(), before);
        ASSERT_EQ(FMOD_System_UnlockDSP(system), FMOD_OK);
        ASSERT_TRUE(waitFor([&] { return slow.calls.load() > before; }))
            << "the mixer resumes after unlock";
    }
    // The lock nests on one thread and cannot be released by a thread that does not hold it.
    ASSERT_EQ(FMOD_System_LockDSP(system), FMOD_OK);
    ASSERT_EQ(FMOD_System_LockDSP(system), FMOD_OK);
    FMOD_RESULT other = FMOD_OK;
    std::thread([&] { other = FMOD_System_UnlockDSP(system); }).join();
    EXPECT_EQ(other, FMOD_ERR_BADCOMMAND);
    EXPECT_EQ(FMOD_System_UnlockDSP(system), FMOD_OK);
    EXPECT_EQ(FMOD_System_UnlockDSP(system), FMOD_OK);
    EXPECT_EQ(FMOD_System_UnlockDSP(system), FMOD_ERR_BADCOMMAND);

    EXPECT_EQ(FMOD_DSP_Release(dsp), FMOD_OK);
    EXPECT_EQ(FMOD_Sound_Release(sound), FMOD_OK);
}

TEST_F(DspTest, NoCallbackAfterRemoveOrRelease) {
    writeWav(dir.file("long.wav"), rampFrames(44100 * 20), 2);
    // The same check is made once with Remove and once with Release.
    for (bool release : {false, true}) {
        FMOD_SOUND* sound = OpenStream(dir.file("long.wav"));
        FMOD_CHANNEL* ch = nullptr;
        ASSERT_EQ(FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, 0, &ch), FMOD_OK);
        Slow slow;
        FMOD_DSP_DESCRIPTION d = describe(slowRead, &slow);
        FMOD_DSP* dsp = nullptr;
        ASSERT_EQ(FMOD_System_CreateDSP(system, &d, &dsp), FMOD_OK);
        ASSERT_EQ(FMOD_Channel_AddDSP(ch, dsp), FMOD_OK);
        ASSERT_TRUE(waitFor([&] { return slow.calls.load() > 2; }));
        ASSERT_EQ(release ? FMOD_DSP_Release(dsp) : FMOD_DSP_Remove(dsp), FMOD_OK);
        slow.released.store(true);
        unsigned removedAt = 0, later = 0;
        EXPECT_EQ(FMOD_Channel_GetPosition(ch, &removedAt, FMOD_TIMEUNIT_PCM), FMOD_OK);
        int calls = slow.calls.load();
        // A false value right after the call returns shows that Remove or Release waited for a
        // running callback to finish.
        EXPECT_FALSE(slow.inside.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(slow.calls.load(), calls) << (release ? "release" : "remove");
        EXPECT_EQ(slow.afterRelease.load(), 0);
        EXPECT_EQ(FMOD_Channel_GetPosition(ch, &later, FMOD_TIMEUNIT_PCM), FMOD_OK);
        // The position still advances, so taking the unit off did not stop the channel.
        EXPECT_GT(later, removedAt) << "the channel plays on without the unit";
        if (!release) {
            EXPECT_EQ(FMOD_DSP_Release(dsp), FMOD_OK);
        }
        // After removal a unit still needs its own Release; releasing it a second time fails.
        EXPECT_EQ(FMOD_DSP_Release(dsp), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(FMOD_Sound_Release(sound), FMOD_OK);
    }
}

// create and release callbacks bracket the unit's life; user data can be changed later.
std::atomic<int> g_created{0}, g_released{0};
// Counted in globals because the create and release callbacks here are given only the state.
FMOD_RESULT F_CALLBACK countCreate(FMOD_DSP_STATE*) {
    g_created++;
    return FMOD_OK;
}
FMOD_RESULT F_CALLBACK countRelease(FMOD_DSP_STATE*) {
    g_released++;
    return FMOD_OK;
}

TEST_F(DspTest, UnitLifecycleAndUserData) {
    int a = 1, b = 2;
    // The description's user data becomes the unit's initial user data; SetUserData then replaces
    // it.
    FMOD_DSP_DESCRIPTION d = describe(recordingRead, &a);
    d.create = countCreate;
    d.release = countRelease;
    FMOD_DSP* dsp = nullptr;
    ASSERT_EQ(FMOD_System_CreateDSP(system, &d, &dsp), FMOD_OK);
    EXPECT_EQ(g_created.load(), 1);
    void* user = nullptr;
    EXPECT_EQ(FMOD_DSP_GetUserData(dsp, &user), FMOD_OK);
    EXPECT_EQ(user, &a);
    EXPECT_EQ(FMOD_DSP_SetUserData(dsp, &b), FMOD_OK);
    EXPECT_EQ(FMOD_DSP_GetUserData(dsp, &user), FMOD_OK);
    EXPECT_EQ(user, &b);
    FMOD_BOOL flag = 0;
    EXPECT_EQ(FMOD_DSP_GetActive(dsp, &flag), FMOD_OK);
    // A newly created unit starts active.
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(FMOD_DSP_SetBypass(dsp, 1), FMOD_OK);
    EXPECT_EQ(FMOD_DSP_GetBypass(dsp, &flag), FMOD_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(FMOD_DSP_Remove(dsp), FMOD_OK) << "removing a unit that is on no channel is harmless";
    EXPECT_EQ(FMOD_DSP_Release(dsp), FMOD_OK);
    EXPECT_EQ(g_released.load(), 1);
    EXPECT_EQ(FMOD_DSP_GetUserData(dsp, &user), FMOD_ERR_INVALID_HANDLE);
    // After release, the failed lookup also sets the output pointer to null.
    EXPECT_EQ(user, nullptr);
}

TEST_F(DspTest, BypassedAndInactiveUnitsAreSkipped) {
    FMOD_SOUND* sound = nullptr;
    FMOD_CHANNEL* ch = PlayRamp("short.wav", 1, sound);
    ASSERT_NE(ch, nullptr);
    Seen bypassed, inactive, running;
    FMOD_DSP* x = addUnit(ch, bypassed);
    FMOD_DSP* y = addUnit(ch, inactive);
    FMOD_DSP* z = addUnit(ch, running);
    // Bypass and inactivity are set after the units join the channel, so each setting must take
    // effect on a unit already in the chain.
    ASSERT_EQ(FMOD_DSP_SetBypass(x, 1), FMOD_OK);
    ASSERT_EQ(FMOD_DSP_SetActive(y, 0), FMOD_OK);
    ASSERT_TRUE(waitUntilStopped(ch));
    EXPECT_EQ(bypassed.calls.load(), 0);
    EXPECT_EQ(inactive.calls.load(), 0);
    // Only `z` runs, and it sees all 44100 frames of the one-second file.
    EXPECT_EQ(running.input.size(), size_t(44100) * 2);
    FMOD_DSP* other = nullptr;
    FMOD_DSP_DESCRIPTION d = describe(recordingRead, &running);
    ASSERT_EQ(FMOD_System_CreateDSP(system, &d, &other), FMOD_OK);
    // `z` is already on this channel, so adding it again fails; `other` is created but never
    // added.
    EXPECT_EQ(FMOD_Channel_AddDSP(ch, z), FMOD_ERR_DSP_CONNECTION) << "a unit sits on one channel";
    for (FMOD_DSP* dsp : {x, y, z, other}) EXPECT_EQ(FMOD_DSP_Release(dsp), FMOD_OK);
    EXPECT_EQ(FMOD_Sound_Release(sound), FMOD_OK);
}

}  // namespace

namespace {

std::atomic<long> g_blocks{0};
// Counts blocks through the user-data pointer and passes the audio through unchanged.
FMOD_RESULT F_CALLBACK countingRead(FMOD_DSP_STATE* state, float* in, float* out,
                                    unsigned int length, int, int) {
    void* user = nullptr;
    if (FMOD_DSP_GetUserData(state->instance, &user) == FMOD_OK && user)
        static_cast<std::atomic<long>*>(user)->fetch_add(1);
    std::memcpy(out, in, size_t(length) * 2 * sizeof(float));
    return FMOD_OK;
}

// The program tears a file down while the mixer is in the middle of it, in its own order, and
// when the window closes the system may go before anything else. Neither may crash or leave a
// callback running on freed state.
TEST(DspTeardown, WhileMixingInTheProgramsOrderAndWithTheSystemFirst) {
    // Set before any system is made, so every system in this test uses the silent non-realtime
    // output.
    setenv("TARNWELL_AUDIO_OUTPUT", "nosound_nrt", 1);
    TempDir dir;
    writeWav(dir.file("long.wav"), rampFrames(44100 * 10), 2);
    // Even rounds tear down in the program's order; odd rounds release the system first.
    for (int round = 0; round < 12; ++round) {
        Playing p;
        ASSERT_TRUE(playOnNewSystem(dir.file("long.wav"), p));
        auto [sys, sound, ch] = p;
        auto counter = std::make_unique<std::atomic<long>>(0);
        FMOD_DSP_DESCRIPTION d = describe(countingRead, counter.get());
        FMOD_DSP* dsp = nullptr;
        ASSERT_EQ(FMOD_System_CreateDSP(sys, &d, &dsp), FMOD_OK);
        ASSERT_EQ(FMOD_Channel_AddDSP(ch, dsp), FMOD_OK);
        ASSERT_EQ(FMOD_DSP_SetBypass(dsp, 0), FMOD_OK);
        // Waiting for more than `round % 4` blocks varies the point of teardown between the first
        // and the fourth block.
        ASSERT_TRUE(waitFor([&] { return counter->load() > round % 4; }));
        if (round % 2 == 0) {
            EXPECT_EQ(FMOD_DSP_SetActive(dsp, 0), FMOD_OK);
            EXPECT_EQ(FMOD_DSP_Remove(dsp), FMOD_OK);
            EXPECT_EQ(FMOD_DSP_Release(dsp), FMOD_OK);
            EXPECT_EQ(FMOD_System_RecordStop(sys), FMOD_OK);
            EXPECT_EQ(FMOD_Sound_Release(sound), FMOD_OK);
            EXPECT_EQ(FMOD_System_Close(sys), FMOD_OK);
            EXPECT_EQ(FMOD_System_Release(sys), FMOD_OK);
        } else {
            // Releasing the system also invalidates the unit and sound it made, so releasing them
            // afterwards fails with an invalid handle.
            EXPECT_EQ(FMOD_System_Release(sys), FMOD_OK);
            EXPECT_EQ(FMOD_DSP_Release(dsp), FMOD_ERR_INVALID_HANDLE);
            EXPECT_EQ(FMOD_Sound_Release(sound), FMOD_ERR_INVALID_HANDLE);
        }
        long seen = counter->load();
        // The 2 ms sleep that follows gives a callback that was still running time to touch the
        // freed counter.
        counter.reset();  // the state the callback used is gone: nothing may touch it now
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Always at least one block, since the wait above required a count above `round % 4`.
        EXPECT_GT(seen, 0);
    }
}

}  // namespace
