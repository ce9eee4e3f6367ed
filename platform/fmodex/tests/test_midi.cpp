// MIDI streams and their soundfont: what a stream decodes with each of Debian's General MIDI
// soundfonts (the same audio, bit for bit, whether the system has loaded the font yet or not),
// a MIDI file opened right after the system starts, and a system closed or a stream released
// while its soundfont is still loading.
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
    FMOD_SYSTEM* system = nullptr;
    EXPECT_EQ(openProgramSystem(output, &system), FMOD_OK);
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

// A MIDI file opened as the program opens it (the system's own soundfont) the moment the
// system has started: its channel plays while the font loads, and what reaches the unit is
// the file from its first note, as a second stream plays it with the font loaded. In the
// deterministic output to its end, in real time its first second.
TEST_F(MidiTest, PlaysFromItsFirstNoteRightAfterTheSystemStarts) {
    struct stat st;
    if (::stat("/usr/share/sounds/sf2", &st) != 0) GTEST_SKIP() << "no soundfont installed";
    struct Case {
        const char* output;
        size_t frames;
    };
    for (const Case& c : {Case{"nosound_nrt", SIZE_MAX}, Case{"nosound", 44100}}) {
        FMOD_SYSTEM* system = newSystem(c.output);
        const Rendered first = playThrough(system, dir.file("chord.mid"), nullptr, c.frames);
        const Rendered again = playThrough(system, dir.file("chord.mid"), nullptr, c.frames);
        EXPECT_GE(first.frames, 44100u) << c.output;
        EXPECT_EQ(first, again) << c.output;
        closeSystem(system);
    }
}

// Giving up on a stream or the whole system while its soundfont loads (the large font takes
// long enough to be caught loading every time; the small one nearly every time): every
// operation succeeds, nothing waits for the load to end, and nothing of it is left behind; the
// load a released stream started serves the next stream; and a new system plays the font as
// before.
TEST_F(MidiTest, StreamsAndSystemsGoWhileTheSoundfontLoads) {
    const std::string band = dir.file("band.mid");
    struct Case {
        const char* what;
        std::function<void(FMOD_SYSTEM*, const Reference&)> act;
    };
    const Case cases[] = {
        {"stream released, then the system closed",
         [&](FMOD_SYSTEM* system, const Reference& r) {
             FMOD_SOUND* sound = nullptr;
             ASSERT_EQ(openStreamWithSoundfont(system, band, r.font, &sound), FMOD_OK);
             EXPECT_EQ(FMOD_Sound_Release(sound), FMOD_OK);
             closeSystem(system);
         }},
        {"system closed with the stream open",
         [&](FMOD_SYSTEM* system, const Reference& r) {
             FMOD_SOUND* sound = nullptr;
             ASSERT_EQ(openStreamWithSoundfont(system, band, r.font, &sound), FMOD_OK);
             closeSystem(system);
             EXPECT_EQ(FMOD_Sound_Release(sound), FMOD_ERR_INVALID_HANDLE);
         }},
        {"system released while the stream plays through a unit",
         [&](FMOD_SYSTEM* system, const Reference& r) {
             Capture capture;
             UnitStream s;
             ASSERT_EQ(startUnitStream(system, band, unitDescription(Keep, &capture), s, r.font),
                       FMOD_OK);
             EXPECT_EQ(FMOD_System_Release(system), FMOD_OK);
             EXPECT_EQ(FMOD_DSP_Release(s.dsp), FMOD_ERR_INVALID_HANDLE);
         }},
        {"stream released, the next one plays",
         [&](FMOD_SYSTEM* system, const Reference& r) {
             FMOD_SOUND* sound = nullptr;
             ASSERT_EQ(openStreamWithSoundfont(system, band, r.font, &sound), FMOD_OK);
             EXPECT_EQ(FMOD_Sound_Release(sound), FMOD_OK);
             EXPECT_EQ(playThrough(system, band, r.font), r.band);
             closeSystem(system);
         }},
    };
    int played = 0;
    for (const Reference& r : kReferences) {
        if (!present(r.font)) continue;
        ++played;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(r.font) + ": " + c.what);
            c.act(newSystem("nosound_nrt"), r);
        }
        FMOD_SYSTEM* system = newSystem("nosound_nrt");
        EXPECT_EQ(playThrough(system, band, r.font), r.band) << r.font << ", a new system";
        closeSystem(system);
    }
    if (played == 0) GTEST_SKIP() << "no soundfont installed";
}

// A font file that is no soundfont is refused when the stream is made. One that looks like a
// soundfont but does not load gives a stream that plays nothing and ends; once the file is put
// right, the system's next stream loads it and plays.
TEST_F(MidiTest, ASoundfontThatDoesNotLoad) {
    if (!present(kSmallFont)) GTEST_SKIP() << "no soundfont installed";
    const std::string font = dir.file("font.sf2");
    writeBytes(font, "This is no soundfont, just a few words of text.\n");
    FMOD_SYSTEM* system = newSystem("nosound_nrt");
    FMOD_SOUND* sound = reinterpret_cast<FMOD_SOUND*>(1);
    EXPECT_EQ(openStreamWithSoundfont(system, dir.file("band.mid"), font.c_str(), &sound),
              FMOD_ERR_PLUGIN_MISSING);
    EXPECT_EQ(sound, nullptr);

    writeBytes(font, readBytes(kSmallFont).substr(0, 65536));  // its samples cut off
    Capture capture;
    UnitStream s;
    ASSERT_EQ(startUnitStream(system, dir.file("band.mid"), unitDescription(Keep, &capture), s,
                              font.c_str()),
              FMOD_OK);
    EXPECT_TRUE(waitUntilStopped(s.channel));
    unsigned position = 1;
    EXPECT_EQ(FMOD_Channel_GetPosition(s.channel, &position, FMOD_TIMEUNIT_PCM), FMOD_OK);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(stopUnitStream(s), FMOD_OK);
    {
        std::lock_guard<std::mutex> guard(capture.lock);
        EXPECT_TRUE(capture.samples.empty());
    }

    std::filesystem::copy_file(kSmallFont, font, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(playThrough(system, dir.file("band.mid"), font.c_str()), kReferences[0].band);
    closeSystem(system);
}
