// The recording pass on a stand-in of the audio library whose ring and record count the test
// sets: which frames are read, what is fed under the DSP lock, and the block peak.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "recordinginput.h"

using analysis::RecordingInput;

namespace {

struct Library {
    std::vector<std::string> calls;
    unsigned long long count = 0;  // frames the recorder has written since the recording started
    std::vector<qint16> ring = std::vector<qint16>(RecordingInput::kRingFrames * 2);
    bool lockGivesNothing = false;
    unsigned lockedOffset = 0, lockedLength = 0;
    FMOD_CREATESOUNDEXINFO info{};
    FMOD_MODE mode = 0;
    const char* name = "unset";
    bool dspLocked = false;
    std::function<void()> duringCopy;  // the recorder at work while the pass copies its block
};
Library* g_lib = nullptr;

FMOD_SYSTEM* const kSystem = reinterpret_cast<FMOD_SYSTEM*>(0x10);
FMOD_SOUND* const kRing = reinterpret_cast<FMOD_SOUND*>(0x20);

fmodex::Api StandIn() {
    fmodex::Api api;
    api.System_SetRecordDriver = [](FMOD_SYSTEM*, int driver) {
        g_lib->calls.push_back("SetRecordDriver " + std::to_string(driver));
        return FMOD_OK;
    };
    api.System_CreateSound = [](FMOD_SYSTEM*, const char* name, FMOD_MODE mode,
                                FMOD_CREATESOUNDEXINFO* info, FMOD_SOUND** sound) {
        g_lib->calls.push_back("CreateSound");
        g_lib->name = name;
        g_lib->mode = mode;
        g_lib->info = *info;
        *sound = kRing;
        return FMOD_OK;
    };
    api.System_RecordStart = [](FMOD_SYSTEM*, FMOD_SOUND* s, FMOD_BOOL loop) {
        g_lib->calls.push_back(s == kRing && loop ? "RecordStart loop" : "RecordStart?");
        g_lib->count = 0;  // every start counts from the ring's start
        return FMOD_OK;
    };
    api.System_GetRecordCount = [](FMOD_SYSTEM*, unsigned long long* frames) {
        g_lib->calls.push_back("GetRecordCount");
        *frames = g_lib->count;
        return FMOD_OK;
    };
    api.Sound_Lock = [](FMOD_SOUND*, unsigned offset, unsigned length, void** p1, void** p2,
                        unsigned* l1, unsigned* l2) {
        g_lib->calls.push_back("Lock");
        g_lib->lockedOffset = offset;
        g_lib->lockedLength = length;
        const unsigned size = RecordingInput::kRingFrames * 4;
        auto* base = reinterpret_cast<unsigned char*>(g_lib->ring.data());
        *p1 = *p2 = nullptr;
        *l1 = *l2 = 0;
        if (g_lib->lockGivesNothing) return FMOD_OK;
        *p1 = base + offset;
        *l1 = std::min(length, size - offset);
        if (*l1 < length) {
            *p2 = base;
            *l2 = length - *l1;
        }
        // The pass copies after the lock returns: what is written now is written during its copy.
        if (g_lib->duringCopy) g_lib->duringCopy();
        return FMOD_OK;
    };
    api.Sound_Unlock = [](FMOD_SOUND*, void*, void*, unsigned, unsigned) {
        g_lib->calls.push_back("Unlock");
        return FMOD_OK;
    };
    api.System_Update = [](FMOD_SYSTEM*) {
        g_lib->calls.push_back("Update");
        return FMOD_OK;
    };
    api.System_LockDSP = [](FMOD_SYSTEM*) {
        g_lib->calls.push_back("LockDSP");
        g_lib->dspLocked = true;
        return FMOD_OK;
    };
    api.System_UnlockDSP = [](FMOD_SYSTEM*) {
        g_lib->calls.push_back("UnlockDSP");
        g_lib->dspLocked = false;
        return FMOD_OK;
    };
    api.Sound_Release = [](FMOD_SOUND*) {
        g_lib->calls.push_back("Release");
        return FMOD_OK;
    };
    return api;
}

class RecordingPass : public ::testing::Test {
protected:
    void SetUp() override {
        g_lib = &lib;
        input.Create(kSystem);
        input.Start();
        lib.calls.clear();
    }
    void TearDown() override {
        input.Release();
        g_lib = nullptr;
    }
    // Left and right of ring frame `i`.
    void Frame(unsigned i, qint16 left, qint16 right = 0) {
        lib.ring[2 * i] = left;
        lib.ring[2 * i + 1] = right;
    }
    // The recorder: the next `frames` frames of the recording written round the ring, counted.
    // Each frame's left sample is the lap it was written in, so that a frame read at ring
    // position q is the recording's frame lap * ring + q.
    void Record(quint64 frames) {
        for (quint64 i = 0; i < frames; ++i, ++lib.count)
            Frame(unsigned(lib.count % kRing), qint16(lib.count / kRing));
    }
    // The recording's numbers of the frames the last pass fed, from their place in the ring and
    // the lap their left sample names; and as the pass says they are: the frames just before
    // its count.
    std::vector<quint64> FedFrames() const {
        std::vector<quint64> frames;
        for (size_t k = 0; k < fed.size(); ++k) {
            const quint64 number = input.lastCount() - fed.size() + k;
            frames.push_back(quint64(fed[k]) * kRing + number % kRing);
            EXPECT_EQ(frames.back(), number) << "not the frame the count names";
        }
        return frames;
    }
    // Places where a frame fed is not the one recorded right after the frame before it.
    static size_t Breaks(const std::vector<quint64>& frames) {
        size_t breaks = 0;
        for (size_t k = 1; k < frames.size(); ++k)
            if (frames[k] != frames[k - 1] + 1) ++breaks;
        return breaks;
    }
    RecordingInput::Pass Pass() {
        fed.clear();
        bool lockedEveryTime = true;
        const RecordingInput::Pass p = input.RunPass([&](float s) {
            lockedEveryTime = lockedEveryTime && lib.dspLocked;
            fed.push_back(s);
        });
        EXPECT_TRUE(lockedEveryTime) << "fed outside the DSP lock";
        return p;
    }

    static constexpr unsigned kRing = RecordingInput::kRingFrames;

    Library lib;
    fmodex::Api api = StandIn();
    RecordingInput input{api};
    std::vector<float> fed;
};

}  // namespace

TEST(RecordingInputSetUp, RecordSoundAndStart) {
    Library lib;
    g_lib = &lib;
    const fmodex::Api api = StandIn();
    {
        RecordingInput input(api);
        input.Create(kSystem);
        input.Start();
        EXPECT_EQ(lib.name, nullptr);
        EXPECT_EQ(lib.mode, 0x448u);
        EXPECT_EQ(lib.info.cbsize, 92);
        EXPECT_EQ(lib.info.length, 352800u);
        EXPECT_EQ(lib.info.numchannels, 2);
        EXPECT_EQ(lib.info.defaultfrequency, 44100);
        EXPECT_EQ(lib.info.format, FMOD_SOUND_FORMAT_PCM16);
        FMOD_CREATESOUNDEXINFO rest = lib.info;
        rest.cbsize = 0;
        rest.length = 0;
        rest.numchannels = 0;
        rest.defaultfrequency = 0;
        rest.format = FMOD_SOUND_FORMAT_NONE;
        const auto* bytes = reinterpret_cast<const unsigned char*>(&rest);
        EXPECT_TRUE(
            std::all_of(bytes, bytes + sizeof rest, [](unsigned char b) { return b == 0; }));
    }
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"SetRecordDriver 0", "CreateSound",
                                                   "RecordStart loop", "Release"}));
    g_lib = nullptr;
}

TEST_F(RecordingPass, NothingNewReadsNothing) {
    const RecordingInput::Pass p = Pass();
    EXPECT_FALSE(p.newInput);
    EXPECT_EQ(lib.calls, std::vector<std::string>{"GetRecordCount"});
}

TEST_F(RecordingPass, FeedsTheLeftSamplesInOrderUnderTheLockAndFindsThePeak) {
    Frame(0, 100, -30000);
    Frame(1, -5000, 30000);
    Frame(2, 16384, 0);
    Frame(3, 7, 0);
    lib.count = 4;
    const RecordingInput::Pass p = Pass();
    EXPECT_TRUE(p.newInput);
    EXPECT_EQ(p.peak, 16384);  // the left channel only
    EXPECT_EQ(fed, (std::vector<float>{100, -5000, 16384, 7}));
    EXPECT_EQ(lib.lockedOffset, 0u);
    EXPECT_EQ(lib.lockedLength, 16u);
    // The second look at the count, once the block is copied, tells whether the recorder
    // reached the block meanwhile.
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"GetRecordCount", "Lock", "GetRecordCount",
                                                   "Unlock", "Update", "LockDSP", "UnlockDSP"}));
    EXPECT_EQ(input.lastCount(), 4u);

    // The next block starts where this one ended.
    Frame(4, 9);
    lib.count = 5;
    Pass();
    EXPECT_EQ(lib.lockedOffset, 16u);
    EXPECT_EQ(fed, std::vector<float>{9});
}

TEST_F(RecordingPass, AllNegativeLeftSamplesGiveAnEmptyPeak) {
    Frame(0, -20000, 20000);
    Frame(1, -1, 20000);
    lib.count = 2;
    const RecordingInput::Pass p = Pass();
    EXPECT_TRUE(p.newInput);
    EXPECT_EQ(p.peak, 0);
    EXPECT_EQ(fed.size(), 2u);
}

TEST_F(RecordingPass, AWrappedRingFeedsBothPartsInRecordingOrder) {
    const unsigned last = RecordingInput::kRingFrames - 3;
    lib.count = 5 * quint64(kRing) + last;  // laps on: the count runs on past the ring
    Pass();                                 // catch up with the ring's near end
    for (unsigned i = 0; i < 3; ++i) Frame(last + i, qint16(1000 + i));
    Frame(0, 30000);  // after the wrap: the loudest frame of the block
    Frame(1, -7);
    lib.calls.clear();
    lib.count += 5;
    const RecordingInput::Pass p = Pass();
    EXPECT_EQ(lib.lockedOffset, last * 4);
    EXPECT_EQ(lib.lockedLength, 5u * 4);
    EXPECT_EQ(fed, (std::vector<float>{1000, 1001, 1002, 30000, -7}));
    EXPECT_EQ(p.peak, 30000);
    // One lock for the whole block: the bridge cannot slip in between the two parts.
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"GetRecordCount", "Lock", "GetRecordCount",
                                                   "Unlock", "Update", "LockDSP", "UnlockDSP"}));
    EXPECT_EQ(input.lastCount(), 6 * quint64(kRing) + 2);
}

// The recorder starts each file's recording at the start of the ring and counts from 0 again,
// whatever the previous file's recording reached; the ring beyond still holds the previous
// file's input.
TEST_F(RecordingPass, ANewFileReadsOnlyItsOwnRecording) {
    const struct {
        const char* what;
        quint64 previousEnd;  // where reading stopped in the previous file
        unsigned recorded;    // the new file's count at its first pass
    } cases[] = {
        {"the new recording is still below the old count", 50000, 3},
        {"the new recording has passed the old count", 100, 300},
        {"the old count was laps on, near the ring's end", 3 * quint64(kRing) - 1, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(lib.ring.begin(), lib.ring.end(), qint16(32000));  // the previous file's input
        lib.count = c.previousEnd;
        Pass();
        ASSERT_EQ(input.lastCount(), c.previousEnd);

        lib.calls.clear();
        input.Start();
        EXPECT_EQ(lib.calls, std::vector<std::string>{"RecordStart loop"});
        for (unsigned i = 0; i < c.recorded; ++i) Frame(i, qint16(i % 100));
        lib.count = c.recorded;
        const RecordingInput::Pass p = Pass();
        EXPECT_EQ(lib.lockedOffset, 0u);
        EXPECT_EQ(lib.lockedLength, c.recorded * 4);
        ASSERT_EQ(fed.size(), c.recorded);
        for (unsigned i = 0; i < c.recorded; ++i) ASSERT_EQ(fed[i], float(i % 100)) << i;
        EXPECT_EQ(p.peak, qint32(std::min(c.recorded, 100u) - 1));
        EXPECT_EQ(input.lastCount(), c.recorded);
    }
}

// A pass held up (the wait loop under a message box), or a recorder that wrote a long stretch
// at once (a device that held its input back), finds the count moved on by more than the ring
// holds. However far, the engine gets the newest input the ring holds, in recording order, each
// frame once and none older than those it already has; never the stretch next to the recorder.
TEST_F(RecordingPass, ALatePassFeedsTheNewestInputInOrder) {
    constexpr unsigned kHeld = kRing - RecordingInput::kWriteMarginFrames;  // the most it feeds
    const struct {
        const char* what;
        quint64 recorded;  // frames the recorder wrote since the last pass
        size_t expectFed;
    } cases[] = {
        {"20 ms", 882, 882},
        {"0.7 s", 30870, 30870},
        {"just what a pass feeds at most", kHeld, kHeld},
        {"1.9 s: nearly the whole ring", 83790, kHeld},
        {"2.6 s: a lap and more", 114660, kHeld},
        {"two laps less a step", 2 * kRing - 5512, kHeld},
        {"two laps and a step", 2 * kRing + 5512, kHeld},
        {"5 s", 220500, kHeld},
        {"30 s", 1323000, kHeld},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A pass that kept up, somewhere in the ring.
        Record(1007);
        Pass();
        ASSERT_FALSE(fed.empty());
        const quint64 before = FedFrames().back();
        ASSERT_EQ(before, lib.count - 1);

        Record(c.recorded);
        Pass();
        const std::vector<quint64> frames = FedFrames();
        EXPECT_EQ(frames.size(), c.expectFed);
        ASSERT_FALSE(frames.empty());
        EXPECT_GT(frames.front(), before);
        EXPECT_EQ(frames.back(), lib.count - 1);  // up to the newest
        EXPECT_EQ(Breaks(frames), 0u);
    }
}

// The recorder goes on writing next to its count while a pass copies its block: a step of it
// at any moment, several when the pass's thread is kept from the processor in the middle of
// the copy. What it writes there is later input than the block, and never reaches the engine
// before the block's own frames.
TEST_F(RecordingPass, WhatTheRecorderWritesDuringTheCopyIsNotFedAheadOfOlderInput) {
    const struct {
        const char* what;
        quint64 recorded;
        quint64 duringCopy;
    } cases[] = {
        {"a step beside a block of nearly the whole ring", 86000, 1024},
        {"a step beside a block reaching round to the count", kRing - 100, 1024},
        {"an eighth of a second after a lap, the pass kept from the processor", 132300, 5512},
        {"a second, the pass kept from the processor", 132300, 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Record(500);
        Pass();
        ASSERT_FALSE(fed.empty());
        const quint64 before = FedFrames().back();

        Record(c.recorded);
        const quint64 newest = lib.count - 1;  // where the pass finds the count
        lib.duringCopy = [&] { Record(c.duringCopy); };
        Pass();
        lib.duringCopy = nullptr;
        const std::vector<quint64> frames = FedFrames();
        ASSERT_FALSE(frames.empty());
        EXPECT_GT(frames.front(), before);
        EXPECT_EQ(frames.back(), newest);
        EXPECT_EQ(Breaks(frames), 0u);

        // The next pass goes on from there: what was written during the copy, then the rest.
        Record(300);
        Pass();
        const std::vector<quint64> next = FedFrames();
        EXPECT_EQ(next.size(), c.duringCopy + 300);
        ASSERT_FALSE(next.empty());
        EXPECT_EQ(next.front(), newest + 1);
        EXPECT_EQ(Breaks(next), 0u);
    }
}

TEST_F(RecordingPass, ALockWithoutAFirstPartFeedsNothingAndClearsThePeak) {
    lib.lockGivesNothing = true;
    lib.count = 100;
    const RecordingInput::Pass p = Pass();
    EXPECT_TRUE(p.newInput);  // the meters are drawn (empty)
    EXPECT_EQ(p.peak, 0);
    EXPECT_TRUE(fed.empty());
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"GetRecordCount", "Lock", "Unlock", "Update"}));
    EXPECT_EQ(input.lastCount(), 100u);
}
