// The exported C interface of libtempoprobe.so, used as the program uses it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "enginesignals.h"
#include "tempoprobe.h"

namespace {

struct destroy_instance {
    void operator()(BPM_Instance* h) const { BPM_Destroy(h); }
};
using instance_ptr = std::unique_ptr<BPM_Instance, destroy_instance>;

instance_ptr create() {
    instance_ptr h(BPM_Create());
    EXPECT_NE(h, nullptr);
    return h;
}

}  // namespace

// Compiled as C from public_headers_c.c.
extern "C" int tempoprobe_c_parameter_id_max(void);
extern "C" int tempoprobe_c_fft_id_window(void);

TEST(EngineApi, CCallersSeeTheSameParameterIds) {
    EXPECT_EQ(tempoprobe_c_parameter_id_max(), BPM_PARAM_MAX_BPM);
    EXPECT_EQ(tempoprobe_c_fft_id_window(), BPM_FFT_WINDOW);
}

TEST(EngineApi, NewInstanceParameters) {
    instance_ptr h = create();
    const std::pair<int, double> detector[] = {
        {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 1}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {-1, 0},
    };
    for (auto [id, want] : detector) EXPECT_EQ(BPM_getParameter(h.get(), id), want) << id;
    const std::pair<int, double> framing[] = {{0, 1024}, {1, 2}, {2, 1}, {3, 0}, {-1, 0}};
    for (auto [id, want] : framing) EXPECT_EQ(BPM_getFFTParameter(h.get(), id), want) << id;
}

TEST(EngineApi, SwitchesTurnOnAboveOneHalf) {
    instance_ptr h = create();
    struct Case {
        int id;
        double value;
        int32_t state;
    };
    const Case cases[] = {
        {BPM_PARAM_USE_COMB, 0.5, 0},      {BPM_PARAM_USE_COMB, 0.51, 1},
        {BPM_PARAM_USE_WAVELIST, 0.51, 1}, {BPM_PARAM_USE_WAVELIST, 0.5, 0},
        {BPM_PARAM_USE_COMB, -3, 0},       {BPM_PARAM_USE_COMB, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " := " << c.value);
        EXPECT_EQ(BPM_setParameter(h.get(), c.id, c.value), c.state);
        EXPECT_EQ(BPM_getParameter(h.get(), c.id), c.state);
    }
}

TEST(EngineApi, WriteOnlyAndUnknownIdsReadZero) {
    instance_ptr h = create();
    BPM_setParameter(h.get(), BPM_PARAM_MIN_BPM, 100);
    BPM_setParameter(h.get(), BPM_PARAM_MAX_BPM, 150);
    BPM_setParameter(h.get(), 42, 5);
    BPM_setFFTParameter(h.get(), 42, 5);
    EXPECT_EQ(BPM_getParameter(h.get(), BPM_PARAM_MIN_BPM), 0);
    EXPECT_EQ(BPM_getParameter(h.get(), BPM_PARAM_MAX_BPM), 0);
    EXPECT_EQ(BPM_getParameter(h.get(), 42), 0);
    EXPECT_EQ(BPM_getFFTParameter(h.get(), 42), 0);
}

TEST(EngineApi, NullHandleIsIgnored) {
    BPM_Destroy(nullptr);
    EXPECT_EQ(BPM_AddSample(nullptr, 1000.0f), 0);
    for (int id = 0; id < 10; ++id) {
        EXPECT_EQ(BPM_getParameter(nullptr, id), 0);
        EXPECT_EQ(BPM_getFFTParameter(nullptr, id), 0);
        BPM_setParameter(nullptr, id, 1);
        BPM_setFFTParameter(nullptr, id, 1);
    }
    EXPECT_EQ(getShortIntFromArray(nullptr, 3), 0);
    EXPECT_EQ(getFloatFromArray(nullptr, 3), 0);
}

TEST(EngineApi, AddSampleReportsEachCompletedFrame) {
    instance_ptr h = create();
    std::vector<int> completed;
    for (int n = 1; n <= 5000; ++n)
        if (BPM_AddSample(h.get(), 0.0f) == 1) completed.push_back(n);
    std::vector<int> want;
    for (int n = 512; n <= 5000; n += 512) want.push_back(n);
    EXPECT_EQ(completed, want);

    // Four frames: one completes every 256 samples, counted from the restart.
    BPM_setFFTParameter(h.get(), BPM_FFT_FRAMES, 4);
    EXPECT_EQ(BPM_getFFTParameter(h.get(), BPM_FFT_FRAMES), 4);
    int frames = 0;
    for (int n = 1; n <= 1024; ++n) frames += BPM_AddSample(h.get(), 0.0f);
    EXPECT_EQ(frames, 4);
}

TEST(EngineApi, ArrayReaders) {
    const int16_t shorts[] = {7, -32768, 32767};
    const float floats[] = {0.5f, -1.25f, 3e38f};
    EXPECT_EQ(getShortIntFromArray(shorts, 1), -32768);
    EXPECT_EQ(getShortIntFromArray(shorts, 2), 32767);
    EXPECT_EQ(getFloatFromArray(floats, 1), -1.25);
    EXPECT_EQ(getFloatFromArray(floats, 2), double(3e38f));
}

// A generated drum track fed at 16-bit scale reaches its tempo. The confidence read through
// id 1 is capped at 99; both tracks are clean enough for the onset bands to agree far beyond it.
TEST(EngineApi, FindsTempoOfDrumTracks) {
    struct Case {
        double bpm;
        double confidence;
    };
    const Case cases[] = {{120, 99}, {95, 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpm);
        const std::vector<float> track = testsupport::drum_track(c.bpm, 40);
        instance_ptr h = create();
        double first_close = 0;
        for (size_t i = 0; i < track.size(); ++i) {
            BPM_AddSample(h.get(), track[i]);
            if (first_close == 0 && i % 4410 == 0 &&
                std::abs(BPM_getParameter(h.get(), BPM_PARAM_BPM) - c.bpm) < 1 &&
                BPM_getParameter(h.get(), BPM_PARAM_CONFIDENCE) >= 30)
                first_close = double(i) / testsupport::kRate;
        }
        EXPECT_NEAR(BPM_getParameter(h.get(), BPM_PARAM_BPM), c.bpm, 1.0);
        EXPECT_EQ(BPM_getParameter(h.get(), BPM_PARAM_CONFIDENCE), c.confidence);
        // The tempo is right with a useful confidence well before the end.
        EXPECT_GT(first_close, 0);
        EXPECT_LT(first_close, 15);
        const double beat = BPM_getParameter(h.get(), BPM_PARAM_BEAT);
        EXPECT_TRUE(beat >= 1 && beat <= 4) << beat;
        EXPECT_GT(BPM_getParameter(h.get(), BPM_PARAM_BEAT_TIME), 39000);
    }
}

TEST(EngineApi, ResetReturnsToNewInstanceValues) {
    const std::vector<float> track = testsupport::drum_track(120, 8);
    instance_ptr h = create();
    for (float x : track) BPM_AddSample(h.get(), x);
    ASSERT_GT(BPM_getParameter(h.get(), BPM_PARAM_BPM), 0);
    BPM_setParameter(h.get(), BPM_PARAM_USE_COMB, 0);
    BPM_setParameter(h.get(), BPM_PARAM_RESET, 1);
    for (int id = 0; id < 4; ++id) EXPECT_EQ(BPM_getParameter(h.get(), id), 0) << id;
    EXPECT_EQ(BPM_getParameter(h.get(), BPM_PARAM_USE_COMB), 0);  // switches stay
}

// One thread feeds the instance while another polls the published values, as the window
// thread polls while the mixer thread feeds. Meant to run under ThreadSanitizer.
TEST(EngineApi, ReadsWhileAnotherThreadFeeds) {
    const std::vector<float> track = testsupport::drum_track(120, 10);
    instance_ptr h = create();
    std::atomic<bool> done{false};
    std::atomic<bool> reading{false};
    double last_bpm = -1;
    long reads = 0;

    std::thread reader([&] {
        while (!done.load(std::memory_order_acquire)) {
            for (int id = 0; id < 4; ++id) {
                const double v = BPM_getParameter(h.get(), id);
                if (id == BPM_PARAM_BPM) last_bpm = v;
                // Every value is whole: within its range, never a torn mixture.
                if (id == BPM_PARAM_CONFIDENCE) {
                    EXPECT_TRUE(v >= 0 && v <= 99) << v;
                }
                if (id == BPM_PARAM_BEAT) {
                    EXPECT_TRUE(v >= 0 && v <= 4) << v;
                }
            }
            ++reads;
            reading.store(true, std::memory_order_release);
            std::this_thread::yield();
        }
    });
    // Feeding takes a fraction of a second; on a loaded machine the reader might not be
    // scheduled before it ends, so the feeding starts once the reader is at work.
    while (!reading.load(std::memory_order_acquire)) std::this_thread::yield();
    for (float x : track) BPM_AddSample(h.get(), x);
    done.store(true, std::memory_order_release);
    reader.join();

    EXPECT_GT(reads, 0);
    EXPECT_NEAR(BPM_getParameter(h.get(), BPM_PARAM_BPM), 120, 1);
    EXPECT_GE(last_bpm, 0);
}
