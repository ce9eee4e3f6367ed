// Opening sounds: bad files, MIDI, user sounds and recording, handles used in the wrong order,
// outputs, and the library's exports.
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audiotest.h"

using namespace testsupport;

namespace {

// Counts two samples per frame, interleaved, and raises the float that the unit's user data points
// at to the largest absolute sample it sees, so a peak only ever grows; samples -0.5 and 0.3 leave
// it at 0.5 if it was lower. Each sample is copied to the output unchanged, so measuring does not
// alter what is heard.
FMOD_RESULT F_CALLBACK loudness(FMOD_DSP_STATE* state, float* in, float* out, unsigned int length,
                                int, int) {
    void* user = nullptr;
    FMOD_DSP_GetUserData(state->instance, &user);
    auto* peak = static_cast<float*>(user);
    for (unsigned i = 0; i < length * 2; ++i) {
        *peak = std::max(*peak, std::fabs(in[i]));
        out[i] = in[i];
    }
    return FMOD_OK;
}

class SoundTest : public AudioTest {
protected:
    // What one stream left behind once it finished playing, as filled in by playToEnd.
    struct Played {
        unsigned ms = 0;  // position when the stream ended
        float peak = 0;   // loudest sample that reached a DSP unit
    };

    // Opens the path as a stream, plays it unpaused, attaches a loudness unit whose user data is
    // this Played's peak, then waits for the channel to stop and reads its final position in
    // milliseconds. When the stream cannot be opened it returns zero position and zero peak, which
    // the callers' lower bounds then reject.
    Played playToEnd(const std::string& path) {
        Played p;
        FMOD_SOUND* sound = OpenStream(path);
        if (!sound) return p;
        FMOD_CHANNEL* ch = nullptr;
        EXPECT_EQ(FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, 0, &ch), FMOD_OK);
        FMOD_DSP_DESCRIPTION d{};
        d.read = loudness;
        // The unit writes into p.peak directly, so p must outlive the unit; the unit is released
        // before p is returned.
        d.userdata = &p.peak;
        FMOD_DSP* dsp = nullptr;
        EXPECT_EQ(FMOD_System_CreateDSP(system, &d, &dsp), FMOD_OK);
        EXPECT_EQ(FMOD_Channel_AddDSP(ch, dsp), FMOD_OK);
        EXPECT_TRUE(waitUntilStopped(ch));
        EXPECT_EQ(FMOD_Channel_GetPosition(ch, &p.ms, FMOD_TIMEUNIT_MS), FMOD_OK);
        EXPECT_EQ(FMOD_DSP_Release(dsp), FMOD_OK);
        EXPECT_EQ(FMOD_Sound_Release(sound), FMOD_OK);
        return p;
    }
};

// Every broken input must fail with an error, leave no sound behind and give PlaySound nothing it
// can start.
TEST_F(SoundTest, BadFilesFailCleanlyAndGiveNoSound) {
    writeWav(dir.file("good.wav"), rampFrames(44100 * 2), 2);
    ASSERT_TRUE(
        ffmpegEncode(dir.file("good.wav"), dir.file("good.mp3"), "-c:a libmp3lame -b:a 128k"));
    std::string mp3 = readBytes(dir.file("good.mp3"));
    ASSERT_GT(mp3.size(), 1000u);
    writeBytes(dir.file("empty.mp3"), "");
    writeBytes(dir.file("text.mp3"), "This is not music at all.\nJust a few lines of text.\n");
    writeBytes(dir.file("cut.mp3"), mp3.substr(0, 100));
    // Raw bytes with embedded zeros; the length comes from the array size, since a C string would
    // stop at the first zero.
    static const char png[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x02\0\0\0";
    writeBytes(dir.file("picture.png"), std::string(png, sizeof png - 1));
    writeBytes(dir.file("noise.xyz"), std::string(4096, '\x5a'));
    writeBytes(dir.file("bad.mid"), "MThd but not really a MIDI file");
    // A named pipe with no writer: opening it for reading is expected to fail rather than wait.
    ASSERT_EQ(mkfifo(dir.file("pipe.mp3").c_str(), 0600), 0);

    struct Case {
        std::string name;
        FMOD_RESULT expect;
    };
    const Case cases[] = {
        {"missing.mp3", FMOD_ERR_FILE_NOTFOUND},
        {"empty.mp3", FMOD_ERR_FILE_BAD},
        {"text.mp3", FMOD_ERR_FORMAT},
        {"cut.mp3", FMOD_ERR_FORMAT},  // or FILE_BAD: nothing decodable
        {"picture.png", FMOD_ERR_FORMAT},
        {"noise.xyz", FMOD_ERR_FORMAT},
        {"bad.mid", FMOD_ERR_FILE_BAD},
        {"pipe.mp3", FMOD_ERR_FILE_BAD},  // would block a reader forever
        {"", FMOD_ERR_FILE_BAD},          // the folder itself
    };
    for (const Case& c : cases) {
        // Starts as a non-null value so that the check below proves CreateSound wrote nullptr on
        // failure rather than leaving the variable untouched.
        FMOD_SOUND* s = reinterpret_cast<FMOD_SOUND*>(1);
        FMOD_RESULT r =
            FMOD_System_CreateSound(system, dir.file(c.name).c_str(), 0xC0, nullptr, &s);
        EXPECT_NE(r, FMOD_OK) << c.name;
        // A case expecting FMOD_ERR_FORMAT also passes with FMOD_ERR_FILE_BAD; every other case
        // must match exactly.
        EXPECT_TRUE(r == c.expect || (c.expect == FMOD_ERR_FORMAT && r == FMOD_ERR_FILE_BAD))
            << c.name << ": " << r;
        EXPECT_EQ(s, nullptr) << c.name;
        // Same reasoning as for the sound: PlaySound must clear the channel out-parameter when the
        // sound is null.
        FMOD_CHANNEL* ch = reinterpret_cast<FMOD_CHANNEL*>(1);
        EXPECT_EQ(FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, s, 0, &ch),
                  FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(ch, nullptr);
    }
    // Neither a null name nor a null out-parameter may be dereferenced; both give
    // FMOD_ERR_INVALID_PARAM.
    EXPECT_EQ(FMOD_System_CreateSound(system, nullptr, 0xC0, nullptr, nullptr),
              FMOD_ERR_INVALID_PARAM);
    FMOD_SOUND* s = nullptr;
    EXPECT_EQ(FMOD_System_CreateSound(system, nullptr, 0xC0, nullptr, &s), FMOD_ERR_INVALID_PARAM);
    // A name that looks like another protocol is only ever a file name.
    EXPECT_NE(FMOD_System_CreateSound(system, ("concat:" + dir.file("good.mp3")).c_str(), 0xC0,
                                      nullptr, &s),
              FMOD_OK);
    EXPECT_EQ(s, nullptr);
}

TEST_F(SoundTest, AnMp3CutShortPlaysWhatItHasAndStops) {
    writeWav(dir.file("four.wav"), rampFrames(44100 * 4), 2);
    ASSERT_TRUE(
        ffmpegEncode(dir.file("four.wav"), dir.file("four.mp3"), "-c:a libmp3lame -b:a 128k"));
    std::string mp3 = readBytes(dir.file("four.mp3"));
    // The four-second file is cut just past its middle, so about two seconds decode; the bounds
    // below allow half a second either way.
    writeBytes(dir.file("half.mp3"), mp3.substr(0, mp3.size() / 2 + 37));  // ends inside a frame
    FMOD_SOUND* sound = OpenStream(dir.file("half.mp3"));
    ASSERT_NE(sound, nullptr);
    FMOD_CHANNEL* ch = nullptr;
    ASSERT_EQ(FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, 0, &ch), FMOD_OK);
    ASSERT_TRUE(waitUntilStopped(ch));
    unsigned ms = 0;
    EXPECT_EQ(FMOD_Channel_GetPosition(ch, &ms, FMOD_TIMEUNIT_MS), FMOD_OK);
    EXPECT_GT(ms, 1500u);
    EXPECT_LT(ms, 2500u);
    // The test expects a stream that has run to its end to refuse a second PlaySound with
    // FMOD_ERR_BADCOMMAND.
    EXPECT_EQ(FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, 0, &ch), FMOD_ERR_BADCOMMAND);
    EXPECT_EQ(FMOD_Sound_Release(sound), FMOD_OK);
}

TEST_F(SoundTest, MidiRendersWithTheSystemSoundfont) {
    writeBytes(dir.file("chord.mid"), shortMidi());
    FMOD_CREATESOUNDEXINFO ex{};
    ex.cbsize = sizeof ex;
    // A soundfont path that does not exist must be refused before any rendering, and this part
    // runs even when no soundfont is installed.
    ex.dlsname = "/nonexistent/font.sf2";
    FMOD_SOUND* s = nullptr;
    EXPECT_EQ(FMOD_System_CreateSound(system, dir.file("chord.mid").c_str(), 0xC0, &ex, &s),
              FMOD_ERR_PLUGIN_MISSING);
    EXPECT_EQ(s, nullptr);

    struct stat st;
    // Without dlsname the stream takes its font from the system directory, so the rest of the test
    // needs it present.
    if (::stat("/usr/share/sounds/sf2", &st) != 0) GTEST_SKIP() << "no soundfont installed";
    const Played p = playToEnd(dir.file("chord.mid"));
    EXPECT_GT(p.ms, 400u);
    EXPECT_LT(p.ms, 10000u);
    EXPECT_GT(p.peak, 0.01f) << "the chord is audible";
}

TEST_F(SoundTest, TrackerModulesPlayThroughFfmpeg) {
    writeBytes(dir.file("tune.mod"), shortModule());
    const Played p = playToEnd(dir.file("tune.mod"));
    EXPECT_GT(p.ms, 300u);
    EXPECT_LT(p.ms, 10000u);
    EXPECT_GT(p.peak, 0.01f);
}

TEST_F(SoundTest, RecordingWithoutAnInputDeviceNeverMovesAndNothingElseFails) {
    FMOD_CREATESOUNDEXINFO ex{};
    ex.cbsize = 92;  // the size callers of the 32-bit record pass
    // The ring holds 44100 frames times 2 channels times 2 bytes times 2 seconds, that is 352800
    // bytes, the size the Lock checks below rely on.
    ex.length = 44100 * 2 * 2 * 2;
    ex.numchannels = 2;
    ex.defaultfrequency = 44100;
    ex.format = FMOD_SOUND_FORMAT_PCM16;
    ASSERT_EQ(FMOD_System_SetRecordDriver(system, 0), FMOD_OK);
    FMOD_SOUND* ring = nullptr;
    ASSERT_EQ(FMOD_System_CreateSound(system, nullptr, 0x448, &ex, &ring), FMOD_OK);
    int drivers = -1;
    EXPECT_EQ(FMOD_System_GetRecordNumDrivers(system, &drivers), FMOD_OK);
    FMOD_RESULT started = FMOD_System_RecordStart(system, ring, 1);
    // Only with no capture device is the outcome fixed: RecordStart fails with FMOD_ERR_RECORD,
    // and after 60 ms the position is still 0 and nothing is recording.
    if (drivers == 0) {
        EXPECT_EQ(started, FMOD_ERR_RECORD);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        unsigned pos = 1;
        EXPECT_EQ(FMOD_System_GetRecordPosition(system, &pos), FMOD_OK);
        EXPECT_EQ(pos, 0u);
        FMOD_BOOL recording = 1;
        EXPECT_EQ(FMOD_System_IsRecording(system, &recording), FMOD_OK);
        EXPECT_EQ(recording, 0);
    }
    // The ring hands out one part, or two when the stretch runs past its end.
    void *p1 = nullptr, *p2 = nullptr;
    unsigned l1 = 0, l2 = 0;
    // A stretch inside the ring comes back as one part of exactly the length asked for.
    ASSERT_EQ(FMOD_Sound_Lock(ring, 0, 4000, &p1, &p2, &l1, &l2), FMOD_OK);
    EXPECT_NE(p1, nullptr);
    EXPECT_EQ(l1, 4000u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(l2, 0u);
    EXPECT_EQ(FMOD_Sound_Unlock(ring, p1, p2, l1, l2), FMOD_OK);
    void* start = p1;
    // Asking 1600 bytes from 400 before the end: the first part is those last 400 bytes, the
    // second the remaining 1200 from the ring's start.
    ASSERT_EQ(FMOD_Sound_Lock(ring, 352800 - 400, 1600, &p1, &p2, &l1, &l2), FMOD_OK);
    EXPECT_EQ(static_cast<char*>(p1), static_cast<char*>(start) + 352800 - 400);
    EXPECT_EQ(l1, 400u);
    EXPECT_EQ(p2, start);
    EXPECT_EQ(l2, 1200u);
    EXPECT_EQ(FMOD_Sound_Unlock(ring, p1, p2, l1, l2), FMOD_OK);
    // An offset equal to the size, or a length of 352804, four bytes over the size, both fall
    // outside the ring and are refused.
    EXPECT_EQ(FMOD_Sound_Lock(ring, 352800, 4, &p1, &p2, &l1, &l2), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(FMOD_Sound_Lock(ring, 0, 352804, &p1, &p2, &l1, &l2), FMOD_ERR_INVALID_PARAM);
    int16_t elsewhere[4];
    // Unlock accepts only pointers handed out by Lock on this ring.
    EXPECT_EQ(FMOD_Sound_Unlock(ring, elsewhere, nullptr, 8, 0), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(FMOD_System_Update(system), FMOD_OK);
    EXPECT_EQ(FMOD_System_LockDSP(system), FMOD_OK);
    EXPECT_EQ(FMOD_System_UnlockDSP(system), FMOD_OK);
    EXPECT_EQ(FMOD_System_RecordStop(system), FMOD_OK);
    EXPECT_EQ(FMOD_System_RecordStop(system), FMOD_OK) << "stopping when nothing records is fine";
    EXPECT_EQ(FMOD_Sound_Release(ring), FMOD_OK);

    // A cbsize smaller than the structure is refused, and the out-parameter is cleared.
    ex.cbsize = 8;
    EXPECT_EQ(FMOD_System_CreateSound(system, nullptr, 0x448, &ex, &ring), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(ring, nullptr);
}

TEST_F(SoundTest, ReleasedForeignAndNullHandlesAreRejectedNotFollowed) {
    FMOD_SOUND* sound = nullptr;
    FMOD_CHANNEL* ch = PlayRamp("a.wav", 1, sound);
    ASSERT_NE(ch, nullptr);
    FMOD_DSP_DESCRIPTION d{};
    FMOD_DSP* dsp = nullptr;
    ASSERT_EQ(FMOD_System_CreateDSP(system, &d, &dsp), FMOD_OK);
    ASSERT_EQ(FMOD_Channel_AddDSP(ch, dsp), FMOD_OK);

    int local = 0;
    // Null, a stack address, an arbitrary address and a sound handle passed where a system, unit
    // or channel is wanted: each must be refused with FMOD_ERR_INVALID_HANDLE.
    std::vector<void*> bogus = {nullptr, &local, reinterpret_cast<void*>(uintptr_t(0xDEADBEEF)),
                                reinterpret_cast<void*>(sound) /* wrong kind below */};
    for (void* h : bogus) {
        auto* asSystem = static_cast<FMOD_SYSTEM*>(h);
        auto* asDsp = static_cast<FMOD_DSP*>(h);
        auto* asChannel = static_cast<FMOD_CHANNEL*>(h);
        void* user = nullptr;
        unsigned pos = 0;
        EXPECT_EQ(FMOD_System_Init(asSystem, 32, 0, nullptr), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(FMOD_System_LockDSP(asSystem), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(FMOD_System_UnlockDSP(asSystem), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(FMOD_System_GetRecordPosition(asSystem, &pos), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(FMOD_System_Close(asSystem), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(FMOD_DSP_GetUserData(asDsp, &user), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(FMOD_DSP_SetBypass(asDsp, 0), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(FMOD_DSP_Release(asDsp), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(FMOD_Channel_AddDSP(asChannel, dsp), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(FMOD_Channel_Stop(asChannel), FMOD_ERR_INVALID_HANDLE);
        // For the real sound, Sound_Release would succeed and free it, so only the other values
        // are tried as sounds.
        if (h != sound) {
            EXPECT_EQ(FMOD_Sound_Release(static_cast<FMOD_SOUND*>(h)), FMOD_ERR_INVALID_HANDLE);
        }
    }
    // Once initialised, a system refuses a second Init and any change of output.
    EXPECT_EQ(FMOD_System_Init(system, 32, 0, nullptr), FMOD_ERR_INITIALIZED);
    EXPECT_EQ(FMOD_System_SetOutput(system, FMOD_OUTPUTTYPE_NOSOUND), FMOD_ERR_INITIALIZED);

    // The system goes first, its sound and unit after it: they are gone with it.
    EXPECT_EQ(FMOD_System_Close(system), FMOD_OK);
    EXPECT_EQ(FMOD_System_Release(system), FMOD_OK);
    // After the system is released, its unit, its sound and the system itself all read as invalid,
    // and a second Close or Release is refused rather than repeated.
    EXPECT_EQ(FMOD_DSP_SetActive(dsp, 0), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(FMOD_DSP_Remove(dsp), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(FMOD_DSP_Release(dsp), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(FMOD_System_RecordStop(system), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(FMOD_Sound_Release(sound), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(FMOD_System_Close(system), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(FMOD_System_Release(system), FMOD_ERR_INVALID_HANDLE);
    // The handle is cleared because the system it named no longer exists.
    system = nullptr;
}

TEST_F(SoundTest, ReleasingAPlayingStreamEndsItsChannelAtOnce) {
    writeWav(dir.file("long.wav"), rampFrames(44100 * 30), 2);
    FMOD_SOUND* sound = OpenStream(dir.file("long.wav"));
    FMOD_CHANNEL* ch = nullptr;
    // Starting paused lets the test check that a channel that exists but is paused reports 0 and
    // does not advance.
    ASSERT_EQ(FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, 1 /* paused */, &ch),
              FMOD_OK);
    FMOD_BOOL playing = 0;
    EXPECT_EQ(FMOD_Channel_IsPlaying(ch, &playing), FMOD_OK);
    EXPECT_EQ(playing, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    unsigned pos = 1;
    EXPECT_EQ(FMOD_Channel_GetPosition(ch, &pos, FMOD_TIMEUNIT_PCM), FMOD_OK);
    EXPECT_EQ(pos, 0u) << "a paused channel does not advance";
    EXPECT_EQ(FMOD_Channel_SetPaused(ch, 0), FMOD_OK);
    // Releasing the sound while its channel plays invalidates the channel at once, and IsPlaying
    // also clears its out-parameter to 0.
    EXPECT_EQ(FMOD_Sound_Release(sound), FMOD_OK);
    EXPECT_EQ(FMOD_Channel_IsPlaying(ch, &playing), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(playing, 0);
}

TEST(AudioOutput, NosoundKeepsToRealTime) {
    TempDir dir;
    writeWav(dir.file("long.wav"), rampFrames(44100 * 30), 2);
    // Chosen through the environment, as the other outputs are in the test below.
    setenv("TARNWELL_AUDIO_OUTPUT", "nosound", 1);
    Playing p;
    ASSERT_TRUE(playOnNewSystem(dir.file("long.wav"), p));
    auto [sys, sound, ch] = p;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    unsigned ms = 0;
    EXPECT_EQ(FMOD_Channel_GetPosition(ch, &ms, FMOD_TIMEUNIT_MS), FMOD_OK);
    EXPECT_GT(ms, 0u) << "the stream plays";
    // After 500 ms of wall time the position must have moved but stay under three seconds, well
    // short of what a mixer running flat out would reach on a thirty-second file.
    EXPECT_LT(ms, 3000u) << "but not faster than real time";
    EXPECT_EQ(FMOD_Sound_Release(sound), FMOD_OK);
    EXPECT_EQ(FMOD_System_Release(sys), FMOD_OK);
    // Leaves TARNWELL_AUDIO_OUTPUT at nosound_nrt for whatever runs next in this process.
    setenv("TARNWELL_AUDIO_OUTPUT", "nosound_nrt", 1);
}

TEST(AudioOutput, EnvironmentChoosesTheOutputAndAMissingDeviceFallsBackQuietly) {
    struct Case {
        const char* env;
        FMOD_OUTPUTTYPE asked;
    };
    // Each case asks for an output other than the one the environment names, so the result shows
    // which of the two wins.
    for (Case c :
         {Case{"nosound", FMOD_OUTPUTTYPE_DSOUND}, Case{"nosound_nrt", FMOD_OUTPUTTYPE_DSOUND},
          Case{"default", FMOD_OUTPUTTYPE_NOSOUND_NRT}}) {
        setenv("TARNWELL_AUDIO_OUTPUT", c.env, 1);
        // Everything from Create to Release is captured, so any line a back end prints to stderr
        // fails the case.
        testing::internal::CaptureStderr();
        FMOD_SYSTEM* sys = nullptr;
        ASSERT_EQ(FMOD_System_Create(&sys), FMOD_OK);
        ASSERT_EQ(FMOD_System_SetOutput(sys, c.asked), FMOD_OK);
        ASSERT_EQ(FMOD_System_Init(sys, 32, 0, nullptr), FMOD_OK);
        FMOD_OUTPUTTYPE out = FMOD_OUTPUTTYPE_UNKNOWN;
        EXPECT_EQ(FMOD_System_GetOutput(sys, &out), FMOD_OK);
        EXPECT_EQ(FMOD_System_Close(sys), FMOD_OK);
        EXPECT_EQ(FMOD_System_Release(sys), FMOD_OK);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "") << "the audio back ends stay quiet";
        const std::string env = c.env;
        if (env == "nosound") {
            EXPECT_EQ(out, FMOD_OUTPUTTYPE_NOSOUND);
        } else if (env == "nosound_nrt") {
            EXPECT_EQ(out, FMOD_OUTPUTTYPE_NOSOUND_NRT);
        } else {
            // With a real device wanted, the system may fall back to silence when no device is
            // found, as long as it stays quiet doing so.
            EXPECT_TRUE(out == FMOD_OUTPUTTYPE_PORTAUDIO || out == FMOD_OUTPUTTYPE_NOSOUND) << out;
        }
    }
    setenv("TARNWELL_AUDIO_OUTPUT", "nosound_nrt", 1);
    FMOD_SYSTEM* sys = nullptr;
    ASSERT_EQ(FMOD_System_Create(&sys), FMOD_OK);
    // Before Init: a software format is unsupported, an output value outside the enumeration is
    // refused, and opening a sound reports the system as uninitialised.
    EXPECT_EQ(FMOD_System_SetSoftwareFormat(sys, 48000, FMOD_SOUND_FORMAT_PCM16, 2, 2,
                                            FMOD_DSP_RESAMPLER_CUBIC),
              FMOD_ERR_UNSUPPORTED);
    EXPECT_EQ(FMOD_System_SetOutput(sys, FMOD_OUTPUTTYPE(99)), FMOD_ERR_INVALID_PARAM);
    FMOD_SOUND* s = nullptr;
    EXPECT_EQ(FMOD_System_CreateSound(sys, "/nonexistent.mp3", 0xC0, nullptr, &s),
              FMOD_ERR_UNINITIALIZED);
    EXPECT_EQ(FMOD_System_Release(sys), FMOD_OK) << "a system that never started can be released";
}

TEST(AudioLibrary, LoadedLikeTheProgramLoadsItTheBackEndsStayQuiet) {
    // Runs the probe on the library path, with stderr merged into the pipe so that anything the
    // back ends print is read along with the probe's output.
    std::string cmd = std::string("'" FMODEX_DLOPEN_PROBE "' '" FMODEX_LIBRARY_PATH "' 2>&1");
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) text += buf;
    int status = pclose(p);
    EXPECT_EQ(status, 0) << text;
    // rfind with position 0 checks only that the output begins with the probe's line, and the
    // newline count below checks that it is the only line.
    EXPECT_EQ(text.rfind("output=", 0), 0u) << "nothing but the probe's own line:\n" << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST(AudioLibrary, ExportsOnlyTheAudioOperations) {
    // Lists the dynamic symbols the library defines; undefined imports are left out.
    FILE* p = popen("nm -D --defined-only '" FMODEX_LIBRARY_PATH "'", "r");
    ASSERT_NE(p, nullptr);
    char line[512];
    std::set<std::string> names;
    while (std::fgets(line, sizeof line, p)) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == ' ')) l.pop_back();
        names.insert(l.substr(l.rfind(' ') + 1));
    }
    pclose(p);
    ASSERT_FALSE(names.empty());
    // The FMOD operations and the library's own additions, named apart from them.
    for (const std::string& n : names)
        EXPECT_TRUE(n.rfind("FMOD_", 0) == 0 || n.rfind("fmodex_", 0) == 0) << n;
    // Since the names are held in a set, a count of 1 means only that each of these operations is
    // exported.
    for (const char* n :
         {"FMOD_System_Create", "FMOD_System_LockDSP", "FMOD_DSP_GetUserData", "FMOD_Sound_Lock",
          "FMOD_System_RecordStart", "FMOD_Channel_AddDSP", "fmodex_System_GetRecordCount"})
        EXPECT_EQ(names.count(n), 1u) << n;
}

}  // namespace
