// What a system sets up once and reuses: the MIDI soundfont, loaded once per system and shared
// by its MIDI streams; and PortAudio, which recording initialises (probing every host API) once
// per system however often it starts.
#include <dlfcn.h>
#include <portaudio.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "audiotest.h"

using namespace testsupport;

// PortAudio's initialisation as the audio library calls it, counted and passed on. The program
// defines it, so the library's call reaches this one first.
namespace {
std::atomic<int> g_portAudioInits{0};
}

extern "C" __attribute__((visibility("default"))) PaError Pa_Initialize(void) {
    static auto next = reinterpret_cast<PaError (*)(void)>(dlsym(RTLD_NEXT, "Pa_Initialize"));
    g_portAudioInits.fetch_add(1);
    return next ? next() : paInternalError;
}

namespace {

constexpr const char* kSmallFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

FMOD_RESULT F_CALLBACK Loudness(FMOD_DSP_STATE* state, float* in, float* out, unsigned length, int,
                                int) {
    void* user = nullptr;
    FMOD_DSP_GetUserData(state->instance, &user);
    auto* peak = static_cast<std::atomic<float>*>(user);
    float p = peak->load();
    for (unsigned i = 0; i < length * 2; ++i) p = std::max(p, std::fabs(in[i]));
    peak->store(p);
    std::memcpy(out, in, sizeof(float) * length * 2);
    return FMOD_OK;
}

// A MIDI file playing from its first frame through a unit that measures its loudness.
struct MidiStream {
    FMOD_SOUND* sound = nullptr;
    FMOD_CHANNEL* channel = nullptr;
    FMOD_DSP* dsp = nullptr;
    std::atomic<float> peak{0};
};

class ReuseTest : public AudioTest {
protected:
    FMOD_RESULT Open(const std::string& font, FMOD_SOUND** sound) {
        FMOD_CREATESOUNDEXINFO ex{};
        ex.cbsize = sizeof ex;
        ex.dlsname = font.c_str();
        return FMOD_System_CreateSound(system, dir.file("chord.mid").c_str(), 0xC0, &ex, sound);
    }
    void Play(MidiStream& m) {
        ASSERT_EQ(FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, m.sound, 1, &m.channel),
                  FMOD_OK);
        FMOD_DSP_DESCRIPTION d = unitDescription(Loudness, &m.peak);
        ASSERT_EQ(FMOD_System_CreateDSP(system, &d, &m.dsp), FMOD_OK);
        ASSERT_EQ(FMOD_Channel_AddDSP(m.channel, m.dsp), FMOD_OK);
        ASSERT_EQ(FMOD_Channel_SetPaused(m.channel, 0), FMOD_OK);
    }
    void Finish(MidiStream& m) {
        EXPECT_TRUE(waitUntilStopped(m.channel));
        EXPECT_EQ(FMOD_DSP_Release(m.dsp), FMOD_OK);
        EXPECT_EQ(FMOD_Sound_Release(m.sound), FMOD_OK);
    }
    void SetUp() override {
        AudioTest::SetUp();
        writeBytes(dir.file("chord.mid"), shortMidi());
    }
};

}  // namespace

// The font is read from its file once; the system's later MIDI streams take it from memory
// (shown by removing the file), while a new system loads it again.
TEST_F(ReuseTest, MidiFontLoadsOncePerSystem) {
    struct stat st;
    if (::stat(kSmallFont, &st) != 0) GTEST_SKIP() << "no soundfont installed";
    const std::string font = dir.file("font.sf2");
    std::filesystem::copy_file(kSmallFont, font);

    MidiStream first;
    ASSERT_EQ(Open(font, &first.sound), FMOD_OK);
    Play(first);
    Finish(first);
    EXPECT_GT(first.peak.load(), 0.01f);

    std::filesystem::remove(font);
    MidiStream second;
    ASSERT_EQ(Open(font, &second.sound), FMOD_OK) << "the loaded font is used again";
    Play(second);
    Finish(second);
    EXPECT_FLOAT_EQ(second.peak.load(), first.peak.load()) << "the same audio";

    FMOD_SYSTEM* other = nullptr;
    ASSERT_EQ(FMOD_System_Create(&other), FMOD_OK);
    ASSERT_EQ(FMOD_System_Init(other, 32, 0, nullptr), FMOD_OK);
    FMOD_CREATESOUNDEXINFO ex{};
    ex.cbsize = sizeof ex;
    ex.dlsname = font.c_str();
    FMOD_SOUND* s = nullptr;
    EXPECT_EQ(FMOD_System_CreateSound(other, dir.file("chord.mid").c_str(), 0xC0, &ex, &s),
              FMOD_ERR_PLUGIN_MISSING);
    EXPECT_EQ(FMOD_System_Release(other), FMOD_OK);
}

// Two MIDI streams of one system play at once on the one font, each as it plays alone.
TEST_F(ReuseTest, MidiStreamsShareTheFontWhilePlayingTogether) {
    struct stat st;
    if (::stat(kSmallFont, &st) != 0) GTEST_SKIP() << "no soundfont installed";
    MidiStream alone;
    ASSERT_EQ(Open(kSmallFont, &alone.sound), FMOD_OK);
    Play(alone);
    Finish(alone);

    MidiStream a, b;
    ASSERT_EQ(Open(kSmallFont, &a.sound), FMOD_OK);
    ASSERT_EQ(Open(kSmallFont, &b.sound), FMOD_OK);
    Play(a);
    Play(b);
    Finish(a);
    Finish(b);
    EXPECT_FLOAT_EQ(a.peak.load(), alone.peak.load());
    EXPECT_FLOAT_EQ(b.peak.load(), alone.peak.load());
}

// In silent output nothing else holds PortAudio: recording initialises it on its first start
// and keeps it until the system closes, so starting again does not probe the devices again.
TEST_F(ReuseTest, RecordingProbesTheDeviceLayerOncePerSystem) {
    FMOD_CREATESOUNDEXINFO ex{};
    ex.cbsize = 92;
    ex.length = 44100 * 2 * 2 * 2;
    ex.numchannels = 2;
    ex.defaultfrequency = 44100;
    ex.format = FMOD_SOUND_FORMAT_PCM16;
    FMOD_SOUND* ring = nullptr;
    ASSERT_EQ(FMOD_System_CreateSound(system, nullptr, 0x448, &ex, &ring), FMOD_OK);
    const int before = g_portAudioInits.load();
    int drivers = -1;
    EXPECT_EQ(FMOD_System_GetRecordNumDrivers(system, &drivers), FMOD_OK);
    for (int i = 0; i < 5; ++i) {
        FMOD_System_RecordStart(system, ring, 1);
        EXPECT_EQ(FMOD_System_RecordStop(system), FMOD_OK);
    }
    EXPECT_EQ(g_portAudioInits.load() - before, 1);
    EXPECT_EQ(FMOD_Sound_Release(ring), FMOD_OK);
}
