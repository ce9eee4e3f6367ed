// MIDI streams and their soundfont: what a stream decodes with each of Debian's General MIDI
// soundfonts (the same audio, bit for bit, whether the system has loaded the font yet or not).
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audiotest.h"

using namespace testsupport;

namespace {

constexpr const char* kSmallFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr const char* kLargeFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

bool present(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Every sample that reaches a unit, in order.
struct Capture {
    std::mutex lock;
    std::vector<float> samples;
};

FMOD_RESULT F_CALLBACK Keep(FMOD_DSP_STATE* state, float* in, float* out, unsigned length, int,
                            int channels) {
    void* user = nullptr;
    FMOD_DSP_GetUserData(state->instance, &user);
    auto* capture = static_cast<Capture*>(user);
    const size_t n = size_t(length) * size_t(channels);
    {
        std::lock_guard<std::mutex> guard(capture->lock);
        capture->samples.insert(capture->samples.end(), in, in + n);
    }
    std::memcpy(out, in, n * sizeof(float));
    return FMOD_OK;
}

// What a stream gave its unit: its length in frames and a digest of its samples' bits.
struct Rendered {
    size_t frames = 0;
    uint64_t digest = 0;
    bool operator==(const Rendered&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Rendered& r) {
    return o << r.frames << " frames, digest 0x" << std::hex << r.digest << std::dec;
}

Rendered summary(const std::vector<float>& samples) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a over the bytes of the floats
    for (float f : samples) {
        unsigned char b[sizeof f];
        std::memcpy(b, &f, sizeof f);
        for (unsigned char c : b) h = (h ^ c) * 1099511628211ull;
    }
    return {samples.size() / 2, h};
}

// A system of the test's own, set up as the program sets up its own.
FMOD_SYSTEM* newSystem(const char* output) {
    setenv("TARNWELL_AUDIO_OUTPUT", output, 1);
    FMOD_SYSTEM* system = nullptr;
    EXPECT_EQ(FMOD_System_Create(&system), FMOD_OK);
    EXPECT_EQ(FMOD_System_SetSoftwareFormat(system, 44100, FMOD_SOUND_FORMAT_PCM16, 2, 2,
                                            FMOD_DSP_RESAMPLER_CUBIC),
              FMOD_OK);
    EXPECT_EQ(FMOD_System_SetOutput(system, FMOD_OUTPUTTYPE_DSOUND), FMOD_OK);
    EXPECT_EQ(FMOD_System_Init(system, 32, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    return system;
}

void closeSystem(FMOD_SYSTEM* system) {
    EXPECT_EQ(FMOD_System_Close(system), FMOD_OK);
    EXPECT_EQ(FMOD_System_Release(system), FMOD_OK);
}

// Plays `path` through a unit that sees it from its first frame, to its end or until the unit
// has seen `limit` frames, and sums up the frames up to `limit`; `font` null: the soundfont the
// program gets.
Rendered playThrough(FMOD_SYSTEM* system, const std::string& path, const char* font,
                     size_t limit = SIZE_MAX) {
    Capture capture;
    UnitStream s;
    EXPECT_EQ(startUnitStream(system, path, unitDescription(Keep, &capture), s, font), FMOD_OK);
    if (!s.channel) return {};
    auto enough = [&] {
        std::lock_guard<std::mutex> guard(capture.lock);
        return capture.samples.size() / 2 >= limit;
    };
    EXPECT_TRUE(waitFor(
        [&] {
            FMOD_BOOL playing = 0;
            FMOD_Channel_IsPlaying(s.channel, &playing);
            return !playing || enough();
        },
        std::chrono::seconds(120)));
    EXPECT_EQ(stopUnitStream(s), FMOD_OK);
    std::lock_guard<std::mutex> guard(capture.lock);
    if (capture.samples.size() / 2 > limit) capture.samples.resize(limit * 2);
    return summary(capture.samples);
}

// The band (bandMidi(120, 8)) as the library rendered it with each font (nosound_nrt) when the
// font still loaded on the thread that opened the stream.
struct Reference {
    const char* font;
    Rendered band;
};
constexpr Reference kReferences[] = {
    {kSmallFont, {333346, 0x443c53c9a4a070ea}},
    {kLargeFont, {325154, 0x7d4af90903d2947d}},
};

class MidiTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeBytes(dir.file("band.mid"), bandMidi(120, 8));
        writeBytes(dir.file("chord.mid"), shortMidi());
    }
    TempDir dir;
};

}  // namespace

// The first stream of a system, whose font loads while it waits, and the next, which finds it
// loaded, decode exactly what the library decoded before. A font that is not installed is left
// out.
TEST_F(MidiTest, DecodesAsBeforeWithEachSoundfont) {
    int played = 0;
    for (const Reference& r : kReferences) {
        if (!present(r.font)) continue;
        ++played;
        FMOD_SYSTEM* system = newSystem("nosound_nrt");
        EXPECT_EQ(playThrough(system, dir.file("band.mid"), r.font), r.band)
            << r.font << ", first stream";
        EXPECT_EQ(playThrough(system, dir.file("band.mid"), r.font), r.band)
            << r.font << ", font loaded";
        closeSystem(system);
    }
    if (played == 0) GTEST_SKIP() << "no soundfont installed";
}
