// The bridge library as the audio library calls it: its callback behind a real DSP unit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audiotest.h"
#include "engine_test_peer.h"
#include "enginesignals.h"
#include "tempoprobe.h"
#include "tempotap.h"

namespace {

using tempoprobe::engine_test_peer;

// The engine object behind a handle, seen through this test's copy of the engine classes.
const tempoprobe::fft& engine(BPM_Instance* h) {
    // The handle is the engine's fft object itself, so the cast returns it unchanged.
    return *reinterpret_cast<tempoprobe::fft*>(h);
}

// Lets unique_ptr call BPM_Destroy when a test ends, including after an early ASSERT return.
struct InstanceDeleter {
    void operator()(BPM_Instance* h) const { BPM_Destroy(h); }
};
using Instance = std::unique_ptr<BPM_Instance, InstanceDeleter>;

class Bridge : public testsupport::AudioTest {
protected:
    // userdata becomes the unit's user data and may be null. EXPECT_EQ lets the test go on with a
    // null unit if creation fails.
    FMOD_DSP* makeDsp(void* userdata) {
        FMOD_DSP_DESCRIPTION desc = testsupport::unitDescription(getFmodDspCallback(), userdata);
        FMOD_DSP* dsp = nullptr;
        EXPECT_EQ(FMOD_System_CreateDSP(system, &desc, &dsp), FMOD_OK);
        return dsp;
    }

    // Runs the callback on one block as the mixer would, with `dsp` in the state record.
    FMOD_RESULT runBlock(FMOD_DSP* dsp, const std::vector<float>& in, std::vector<float>& out,
                         unsigned frames) {
        // The bridge finds its instance through the unit in this record; the second field stays
        // null.
        FMOD_DSP_STATE state{dsp, nullptr};
        // NaN fill makes any output sample the callback fails to write show up in the memcmp
        // checks.
        out.assign(in.size(), std::numeric_limits<float>::quiet_NaN());
        return getFmodDspCallback()(&state, const_cast<float*>(in.data()), out.data(), frames, 2,
                                    2);
    }
};

// The left and right channels get different shapes and levels, so feeding the wrong channel would
// show.
std::vector<float> stereoBlock(unsigned frames) {
    std::vector<float> in(size_t(frames) * 2);
    for (unsigned i = 0; i < frames; ++i) {
        in[2 * i] = float(0.8 * std::sin(0.05 * i));
        in[2 * i + 1] = float(-0.3 * std::cos(0.11 * i));
    }
    return in;
}

TEST_F(Bridge, FeedsTheLeftChannelAtSixteenBitScaleAndPassesAudioThrough) {
    Instance h(BPM_Create());
    FMOD_DSP* dsp = makeDsp(h.get());
    std::vector<float> in = stereoBlock(256), out;
    // These three left samples scale exactly to 32767, -32767 and 16383.5, which are checked
    // below.
    in[0] = 1.0f;
    in[2] = -1.0f;
    in[4] = 0.5f;

    ASSERT_EQ(runBlock(dsp, in, out, 256), FMOD_OK);

    // Byte-for-byte equality: the bridge passes the audio through unchanged.
    EXPECT_EQ(std::memcmp(in.data(), out.data(), in.size() * sizeof(float)), 0);
    EXPECT_EQ(engine(h.get()).get_sample_counter(), 256);
    const float* fed = engine_test_peer::history(engine(h.get()));
    for (unsigned i = 0; i < 256; ++i)
        ASSERT_EQ(fed[i], float(double(in[2 * i]) * 32767.0)) << "frame " << i;
    EXPECT_EQ(fed[0], 32767.0f);
    EXPECT_EQ(fed[1], -32767.0f);
    EXPECT_EQ(fed[2], 16383.5f);
}

TEST_F(Bridge, EmptyBlockFeedsNothing) {
    Instance h(BPM_Create());
    FMOD_DSP* dsp = makeDsp(h.get());
    std::vector<float> in = stereoBlock(4), out;
    // Zero frames with a 4-frame buffer still returns FMOD_OK, and the sample counter stays at 0.
    EXPECT_EQ(runBlock(dsp, in, out, 0), FMOD_OK);
    EXPECT_EQ(engine(h.get()).get_sample_counter(), 0);
}

TEST_F(Bridge, WithoutAnInstanceTheAudioStillPassesThrough) {
    FMOD_DSP* noInstance = makeDsp(nullptr);
    // A state record whose unit never came from the audio library: the lookup fails.
    FMOD_DSP* foreign = reinterpret_cast<FMOD_DSP*>(&noInstance);
    for (FMOD_DSP* dsp : {noInstance, foreign}) {
        std::vector<float> in = stereoBlock(300), out;
        // Both the null instance and the failed lookup still return FMOD_OK and copy the input
        // through.
        EXPECT_EQ(runBlock(dsp, in, out, 300), FMOD_OK);
        EXPECT_EQ(std::memcmp(in.data(), out.data(), in.size() * sizeof(float)), 0);
    }
}

TEST_F(Bridge, OtherChannelCountsFeedChannelZeroAndStayInsideTheBuffers) {
    Instance h(BPM_Create());
    FMOD_DSP* dsp = makeDsp(h.get());
    FMOD_DSP_STATE state{dsp, nullptr};
    constexpr unsigned frames = 64;
    // Three output channels for 64 frames, plus a single guard value of 7.0 that must survive.
    std::vector<float> mono(frames), wide(frames * 3 + 1, 7.0f);  // one guard value at the end
    for (unsigned i = 0; i < frames; ++i) mono[i] = float(i) / frames;

    // Mono in, three channels out: channel 0 carries the input and the other two are zeroed.
    EXPECT_EQ(getFmodDspCallback()(&state, mono.data(), wide.data(), frames, 1, 3), FMOD_OK);
    for (unsigned i = 0; i < frames; ++i) {
        EXPECT_EQ(wide[3 * i], mono[i]);
        EXPECT_EQ(wide[3 * i + 1], 0.0f);
        EXPECT_EQ(wide[3 * i + 2], 0.0f);
    }
    EXPECT_EQ(wide.back(), 7.0f);
    // The engine gets one sample per frame, taken from channel 0.
    EXPECT_EQ(engine(h.get()).get_sample_counter(), int(frames));
}

// Each library has its own band maxima: loud audio through the bridge must not make the first
// frame fed through the engine library look quiet.
TEST_F(Bridge, KeepsItsOwnLibraryWideState) {
    // Two instances: one reached only through the bridge with loud noise, the other only through
    // BPM_AddSample with quiet noise.
    Instance viaBridge(BPM_Create()), viaEngine(BPM_Create());
    FMOD_DSP* dsp = makeDsp(viaBridge.get());
    std::vector<float> loud(2048 * 2), out;
    testsupport::noise_source noise(3);
    for (float& v : loud) v = noise.next();
    ASSERT_EQ(runBlock(dsp, loud, out, 2048), FMOD_OK);

    testsupport::noise_source quiet(5);
    int completed = 0;
    // BPM_AddSample's results over 512 samples must add up to 1, so exactly one frame completes.
    for (int i = 0; i < 512; ++i) completed += BPM_AddSample(viaEngine.get(), 50 * quiet.next());
    ASSERT_EQ(completed, 1);
    const float* levels = engine(viaEngine.get()).get_band_levels();
    // Every band at 1.0 means this frame was measured against maxima that the bridge's loud audio
    // never touched.
    for (int b = 0; b < 16; ++b) EXPECT_FLOAT_EQ(levels[b], 1.0f) << "band " << b;
}

// Runs nm -D with `options` on the bridge library. It keeps the last field of each output line,
// which is the symbol name, and cuts it at any '@'. If popen fails, the set is empty.
std::set<std::string> symbols(const std::string& options) {
    const std::string command =
        std::string("'") + TARNWELL_NM + "' -D " + options + " '" + TEMPOTAP_LIBRARY + "'";
    std::set<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string word, last;
        while (fields >> word) last = word;
        if (!last.empty()) names.insert(last.substr(0, last.find('@')));
    }
    pclose(pipe);
    return names;
}

TEST(BridgeLibrary, ExportsOnlyTheCallbackGetterAndImportsOnlyGetUserData) {
    // The bridge must define exactly one dynamic symbol.
    EXPECT_EQ(symbols("--defined-only"), std::set<std::string>{"getFmodDspCallback"});
    std::set<std::string> audio;
    for (const std::string& name : symbols("--undefined-only"))
        if (name.rfind("FMOD_", 0) == 0 || name.rfind("BPM_", 0) == 0) audio.insert(name);
    EXPECT_EQ(audio, std::set<std::string>{"FMOD_DSP_GetUserData"});
}

TEST(BridgeLibrary, FindsTheAudioLibraryBesideItself) {
    const std::string command =
        std::string("'") + TARNWELL_READELF + "' -d '" + TEMPOTAP_LIBRARY + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string dynamic;
    char line[512];
    while (fgets(line, sizeof line, pipe)) dynamic += line;
    pclose(pipe);
    // A RUNPATH of $ORIGIN makes the loader look for libfmodex.so in the bridge's own directory.
    // The engine library must not appear among its dependencies.
    EXPECT_NE(dynamic.find("(RUNPATH)            Library runpath: [$ORIGIN]"), std::string::npos)
        << dynamic;
    EXPECT_NE(dynamic.find("[libfmodex.so]"), std::string::npos);
    EXPECT_EQ(dynamic.find("libtempoprobe"), std::string::npos);
}

// A drum track played through the real mixer, the bridge feeding an engine instance.
class BridgeEndToEnd : public Bridge, public ::testing::WithParamInterface<const char*> {
protected:
    struct Figures {
        double bpm, confidence;
        bool operator==(const Figures&) const = default;
    };

    // Each run gets a fresh instance. If the stream does not start, the EXPECT has already
    // recorded the failure and {-1, -1} is returned.
    Figures analyse(const std::string& path) {
        Instance h(BPM_Create());
        testsupport::UnitStream stream;
        EXPECT_EQ(
            testsupport::startUnitStream(
                system, path, testsupport::unitDescription(getFmodDspCallback(), h.get()), stream),
            FMOD_OK);
        if (!stream.channel) return {-1, -1};
        // Waits up to 120 s for playback to end before reading the results.
        EXPECT_TRUE(testsupport::waitUntilStopped(stream.channel, std::chrono::seconds(120)));
        Figures f{BPM_getParameter(h.get(), BPM_PARAM_BPM),
                  BPM_getParameter(h.get(), BPM_PARAM_CONFIDENCE)};
        // The unit goes before the instance, as in the program.
        EXPECT_EQ(testsupport::stopUnitStream(stream), FMOD_OK);
        // Reset only after stopUnitStream, so no read callback can reach a destroyed instance.
        h.reset();
        return f;
    }
};

TEST_P(BridgeEndToEnd, DrumTrackAt120BpmGivesTheSameTempoOnEveryRun) {
    const std::vector<float> track = testsupport::drum_track(120, 40);
    std::vector<int16_t> pcm(track.size() * 2);
    for (size_t i = 0; i < track.size(); ++i) {
        // Track values are clamped to ±32767, rounded to int16 and written to both channels.
        const auto v = int16_t(std::lround(std::clamp(track[i], -32767.0f, 32767.0f)));
        pcm[2 * i] = v;
        pcm[2 * i + 1] = v;
    }
    const std::string wav = dir.file("drums.wav");
    testsupport::writeWav(wav, pcm, 2);
    std::string path = wav;
    // For the "mp3" parameter, the WAV is re-encoded with ffmpeg at 192 kbit/s and that file is
    // analysed instead.
    if (std::string(GetParam()) == "mp3") {
        path = dir.file("drums.mp3");
        ASSERT_TRUE(testsupport::ffmpegEncode(wav, path, "-codec:a libmp3lame -b:a 192k"));
    }

    const Figures first = analyse(path);
    EXPECT_NEAR(first.bpm, 120.0, 1.0);
    EXPECT_GE(first.confidence, 50.0);
    const Figures second = analyse(path);
    // Exact equality: two runs over the same file must give identical figures.
    EXPECT_EQ(first, second);
}

// Runs the end-to-end test once per format: "wav" and "mp3".
INSTANTIATE_TEST_SUITE_P(Formats, BridgeEndToEnd, ::testing::Values("wav", "mp3"));

}  // namespace
