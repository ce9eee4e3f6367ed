// The recording pass on a stand-in of the audio library whose ring and record position the
// test sets, and on the program's clock the test moves: which frames are read, what is fed
// under the DSP lock, and the block peak.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "coreseams.h"
#include "recordinginput.h"

using analysis::RecordingInput;

namespace {

struct Library {
    std::vector<std::string> calls;
    unsigned position = 0;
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
        return FMOD_OK;
    };
    api.System_GetRecordPosition = [](FMOD_SYSTEM*, unsigned* p) {
        g_lib->calls.push_back("GetRecordPosition");
        *p = g_lib->position;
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
    // The recorder: the next `frames` frames of the recording written round the ring from the
    // record position, which follows them. Each frame's left sample is the lap it was written
    // in, so that a frame read at ring position q is the recording's frame lap * ring + q.
    void Record(quint64 frames) {
        for (quint64 i = 0; i < frames; ++i, ++recorded)
            Frame(unsigned(recorded % kRing), qint16(recorded / kRing));
        lib.position = unsigned(recorded % kRing);
    }
    // The recording's numbers of the frames the last pass fed: its block is the stretch of the
    // ring that ends at the new read position.
    std::vector<quint64> FedFrames() const {
        std::vector<quint64> frames;
        const size_t end = input.lastReadPosition() + size_t(kRing);
        for (size_t k = 0; k < fed.size(); ++k)
            frames.push_back(quint64(fed[k]) * kRing + (end - fed.size() + k) % kRing);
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

    // The program's clock, in milliseconds: it moves only when the test moves it.
    qint64 now = 1000;
    services::ScopedOverride<services::Seams::ClockFn> clock{services::Seams::clockHook(),
                                                             [this] { return now; }};
    Library lib;
    fmodex::Api api = StandIn();
    RecordingInput input{api};
    std::vector<float> fed;
    quint64 recorded = 0;  // frames the recorder has written since the recording started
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
    EXPECT_EQ(lib.calls, std::vector<std::string>{"GetRecordPosition"});
}

TEST_F(RecordingPass, FeedsTheLeftSamplesInOrderUnderTheLockAndFindsThePeak) {
    Frame(0, 100, -30000);
    Frame(1, -5000, 30000);
    Frame(2, 16384, 0);
    Frame(3, 7, 0);
    lib.position = 4;
    const RecordingInput::Pass p = Pass();
    EXPECT_TRUE(p.newInput);
    EXPECT_EQ(p.peak, 16384);  // the left channel only
    EXPECT_EQ(fed, (std::vector<float>{100, -5000, 16384, 7}));
    EXPECT_EQ(lib.lockedOffset, 0u);
    EXPECT_EQ(lib.lockedLength, 16u);
    // The second look at the record position, once the block is copied, tells whether the
    // recorder reached the block meanwhile.
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"GetRecordPosition", "Lock", "GetRecordPosition",
                                                   "Unlock", "Update", "LockDSP", "UnlockDSP"}));
    EXPECT_EQ(input.lastReadPosition(), 4u);

    // The next block starts where this one ended.
    Frame(4, 9);
    lib.position = 5;
    Pass();
    EXPECT_EQ(lib.lockedOffset, 16u);
    EXPECT_EQ(fed, std::vector<float>{9});
}

TEST_F(RecordingPass, AllNegativeLeftSamplesGiveAnEmptyPeak) {
    Frame(0, -20000, 20000);
    Frame(1, -1, 20000);
    lib.position = 2;
    const RecordingInput::Pass p = Pass();
    EXPECT_TRUE(p.newInput);
    EXPECT_EQ(p.peak, 0);
    EXPECT_EQ(fed.size(), 2u);
}

TEST_F(RecordingPass, AWrappedRingFeedsBothPartsInRecordingOrder) {
    const unsigned last = RecordingInput::kRingFrames - 3;
    lib.position = last;
    Pass();  // catch up with the ring's near end
    for (unsigned i = 0; i < 3; ++i) Frame(last + i, qint16(1000 + i));
    Frame(0, 30000);  // after the wrap: the loudest frame of the block
    Frame(1, -7);
    lib.calls.clear();
    lib.position = 2;
    const RecordingInput::Pass p = Pass();
    EXPECT_EQ(lib.lockedOffset, last * 4);
    EXPECT_EQ(lib.lockedLength, 5u * 4);  // 2 - last + ring length frames
    EXPECT_EQ(fed, (std::vector<float>{1000, 1001, 1002, 30000, -7}));
    EXPECT_EQ(p.peak, 30000);
    // One lock for the whole block: the bridge cannot slip in between the two parts.
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"GetRecordPosition", "Lock", "GetRecordPosition",
                                                   "Unlock", "Update", "LockDSP", "UnlockDSP"}));
    EXPECT_EQ(input.lastReadPosition(), 2u);
}

// The recorder starts each file's recording at the start of the ring, whatever the previous
// file's recording reached; the ring beyond still holds the previous file's input.
TEST_F(RecordingPass, ANewFileReadsOnlyItsOwnRecording) {
    const struct {
        const char* what;
        unsigned previousEnd;  // where reading stopped in the previous file
        unsigned recorded;     // the new file's record position at its first pass
    } cases[] = {
        {"the new recording is still below the old read position", 50000, 3},
        {"the new recording has passed the old read position", 100, 300},
        {"the old read position was near the ring's end", RecordingInput::kRingFrames - 1, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(lib.ring.begin(), lib.ring.end(), qint16(32000));  // the previous file's input
        lib.position = c.previousEnd;
        Pass();
        ASSERT_EQ(input.lastReadPosition(), c.previousEnd);

        lib.calls.clear();
        input.Start();
        EXPECT_EQ(lib.calls, std::vector<std::string>{"RecordStart loop"});
        for (unsigned i = 0; i < c.recorded; ++i) Frame(i, qint16(i % 100));
        lib.position = c.recorded;
        const RecordingInput::Pass p = Pass();
        EXPECT_EQ(lib.lockedOffset, 0u);
        EXPECT_EQ(lib.lockedLength, c.recorded * 4);
        ASSERT_EQ(fed.size(), c.recorded);
        for (unsigned i = 0; i < c.recorded; ++i) ASSERT_EQ(fed[i], float(i % 100)) << i;
        EXPECT_EQ(p.peak, qint32(std::min(c.recorded, 100u) - 1));
        EXPECT_EQ(input.lastReadPosition(), c.recorded);
    }
}

// A pass held up (the wait loop under a message box) finds the record position moved round the
// ring by an unknown number of laps; the clock tells how many. However late it comes, the
// engine gets the newest input the ring holds, in recording order, each frame once and none
// older than those it already has; never the stretch next to the record position.
TEST_F(RecordingPass, ALatePassFeedsTheNewestInputInOrder) {
    constexpr unsigned kHeld = kRing - RecordingInput::kWriteMarginFrames;  // the most it feeds
    const struct {
        const char* what;
        qint64 ms;         // since the last pass
        quint64 recorded;  // frames the recorder wrote meanwhile
        size_t expectFed;
    } cases[] = {
        {"20 ms", 20, 882, 882},
        {"1.2 s, the position half a second behind the clock", 1200, 30870, 30870},
        {"1.9 s: nearly the whole ring", 1900, 83790, kHeld},
        {"2.3 s, the position half a second behind: no lap yet", 2300, 79380, kHeld},
        {"2.6 s: a lap and more", 2600, 114660, kHeld},
        {"4 s less a step: the position just short of the last one", 4000, 2 * kRing - 5512, kHeld},
        {"4 s and a step: the position just past the last one", 4125, 2 * kRing + 5512, kHeld},
        {"5 s", 5000, 220500, kHeld},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A pass that kept up, somewhere in the ring.
        Record(1007);
        now += 20;
        Pass();
        ASSERT_FALSE(fed.empty());
        const quint64 before = FedFrames().back();
        ASSERT_EQ(before, recorded - 1);

        Record(c.recorded);
        now += c.ms;
        Pass();
        const std::vector<quint64> frames = FedFrames();
        EXPECT_EQ(frames.size(), c.expectFed);
        ASSERT_FALSE(frames.empty());
        EXPECT_GT(frames.front(), before);
        EXPECT_EQ(frames.back(), recorded - 1);  // up to the newest
        EXPECT_EQ(Breaks(frames), 0u);
    }
}

// The recorder goes on writing next to the record position while a pass copies its block: a
// step of it (an eighth of a second) at any moment, several when the pass's thread is kept from
// the processor in the middle of the copy. What it writes there is later input than the block,
// and never reaches the engine before the block's own frames.
TEST_F(RecordingPass, WhatTheRecorderWritesDuringTheCopyIsNotFedAheadOfOlderInput) {
    const struct {
        const char* what;
        qint64 ms;
        quint64 recorded;
        quint64 duringCopy;
    } cases[] = {
        {"a step beside a block of nearly the whole ring", 1950, 86000, 5512},
        {"a step beside a block reaching round to the position", 2000, kRing - 100, 5512},
        {"three steps after a lap, the pass kept from the processor", 3000, 132300, 3 * 5512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Record(500);
        now += 20;
        Pass();
        ASSERT_FALSE(fed.empty());
        const quint64 before = FedFrames().back();

        Record(c.recorded);
        now += c.ms;
        const quint64 newest = recorded - 1;  // where the pass finds the record position
        lib.duringCopy = [&] {
            Record(c.duringCopy);
            now += qint64(c.duringCopy * 1000 / RecordingInput::kRate);
        };
        Pass();
        lib.duringCopy = nullptr;
        const std::vector<quint64> frames = FedFrames();
        ASSERT_FALSE(frames.empty());
        EXPECT_GT(frames.front(), before);
        EXPECT_EQ(frames.back(), newest);
        EXPECT_EQ(Breaks(frames), 0u);

        // The next pass goes on from there: what was written during the copy, then the rest.
        Record(300);
        now += 20;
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
    lib.position = 100;
    const RecordingInput::Pass p = Pass();
    EXPECT_TRUE(p.newInput);  // the meters are drawn (empty)
    EXPECT_EQ(p.peak, 0);
    EXPECT_TRUE(fed.empty());
    EXPECT_EQ(lib.calls,
              (std::vector<std::string>{"GetRecordPosition", "Lock", "Unlock", "Update"}));
    EXPECT_EQ(input.lastReadPosition(), 100u);
}
