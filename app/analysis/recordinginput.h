#pragma once

// The recording input of the level meters: the default input device recorded into a looping
// two-second ring (88,200 stereo frames of 16-bit samples), read block by block on the run's
// wait loop. Each block's left channel goes into the engine instance of the file under
// analysis, under the audio library's DSP lock so that it never interleaves with the bridge
// feeding the same instance on the mixer thread, and its peak drives the meters.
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
    // that nothing recorded before this file reaches its engine.
    void Start();
    // The run's end: releases the record sound (its recording must be stopped already).
    void Release();

    // One pass of the wait loop.
    struct Pass {
        bool newInput = false;  // false: the record position has not moved, nothing to draw
        qint32 peak = 0;        // the block's largest left sample, at least 0
    };
    // Reads the frames recorded since the last pass, across the ring's end when the recording
    // wrapped. When a block was copied, feeds its left samples in recording order to `feed`
    // while holding the DSP lock; the peak is taken over the whole block.
    Pass RunPass(const std::function<void(float)>& feed);

    unsigned lastReadPosition() const { return m_lastRead; }
    FMOD_SOUND* sound() const { return m_sound; }

private:
    const fmodex::Api& m_api;
    FMOD_SYSTEM* m_system = nullptr;
    FMOD_SOUND* m_sound = nullptr;
    unsigned m_lastRead = 0;
    std::vector<qint16> m_block;  // the copied block, kept between passes
};

}  // namespace analysis
