#pragma once

// The recording input of the level meters: the default input device recorded into a looping
// two-second ring (88,200 stereo frames of 16-bit samples), read block by block on the run's
// wait loop. Each block's left channel goes into the engine instance of the file under
// analysis, under the audio library's DSP lock so that it never interleaves with the bridge
// feeding the same instance on the mixer thread, and its peak drives the meters.
//
// The engine hears the input in the order it was recorded, each frame at most once: a block is
// always one stretch of the ring ending at the record position the pass read. The record
// position alone cannot tell a short gap from one that spans laps of the ring (a wait loop held
// two seconds or more under a message box), so a pass also reads the program's steady clock
// (services::NowMs) and counts the laps the recorder must have made meanwhile; a pass later
// than the ring holds feeds what the ring still holds of the newest input. The recorder goes on
// writing next to the record position while a pass copies, so a block never reaches closer to
// it than kWriteMarginFrames, and the frames it did overwrite during the copy are left out.
// User-interface thread only.

#include <QtGlobal>
#include <functional>
#include <vector>

#include "fmodexapi.h"

namespace analysis {

class RecordingInput {
public:
    static constexpr unsigned kRingFrames = 88200;  // two seconds at 44100 Hz
    static constexpr unsigned kFrameBytes = 4;      // left, right: 16-bit each
    static constexpr unsigned kRate = 44100;        // frames a second
    // What a block leaves out next to the record position: the recorder writes about an
    // eighth of a second at a time and publishes the new position after each step, so the step
    // it is writing lies beyond the position a pass read; a quarter second also covers the
    // step after it.
    static constexpr unsigned kWriteMarginFrames = kRate / 4;
    static constexpr FMOD_MODE kRecordMode = FMOD_OPENUSER | FMOD_SOFTWARE | FMOD_2D;  // 0x448

    // The record sound's description: 92 bytes, the ring's length, 2 channels, 44100 Hz,
    // 16-bit PCM, every other field zero.
    static FMOD_CREATESOUNDEXINFO RecordInfo();

    explicit RecordingInput(const fmodex::Api& api) : m_api(api) {}
    ~RecordingInput() { Release(); }
    RecordingInput(const RecordingInput&) = delete;
    RecordingInput& operator=(const RecordingInput&) = delete;

    // Run start: the default input device and a new record sound; the read position goes
    // back to the start of the ring.
    void Create(FMOD_SYSTEM* system);
    // File start: records into the ring from its start, looping; reading starts there too, so
    // that nothing recorded before this file reaches its engine. The clock of the first pass
    // starts here.
    void Start();
    // The run's end: releases the record sound (its recording must be stopped already).
    void Release();

    // One pass of the wait loop.
    struct Pass {
        bool newInput = false;  // false: the record position has not moved, nothing to draw
        qint32 peak = 0;        // the block's largest left sample, at least 0
    };
    // Reads the frames recorded since the last pass, across the ring's end when the recording
    // wrapped; of a pass that comes later than the ring holds (or nearly), the newest ring less
    // kWriteMarginFrames. When a block was copied, feeds its left samples in recording order to
    // `feed` while holding the DSP lock; the peak is taken over the block fed. What is fed is
    // always the stretch of the ring that ends at the new lastReadPosition().
    Pass RunPass(const std::function<void(float)>& feed);

    unsigned lastReadPosition() const { return m_lastRead; }
    FMOD_SOUND* sound() const { return m_sound; }

private:
    // Frames the recorder wrote while its position went from `from` to `to` in `elapsedMs`:
    // the distance round the ring plus the whole laps that bring it nearest to what the clock
    // says. The position runs up to a device step (an eighth of a second) behind the clock, or
    // half a second when the device is kept waiting; a lap is two seconds, so the nearest
    // count of laps is the right one.
    static quint64 FramesRecorded(unsigned from, unsigned to, qint64 elapsedMs);

    const fmodex::Api& m_api;
    FMOD_SYSTEM* m_system = nullptr;
    FMOD_SOUND* m_sound = nullptr;
    unsigned m_lastRead = 0;
    qint64 m_lastReadMs = 0;      // when the record position m_lastRead was read
    std::vector<qint16> m_block;  // the copied block, kept between passes
};

}  // namespace analysis
