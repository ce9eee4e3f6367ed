#pragma once

// The recording input of the level meters: the default input device recorded into a looping
// two-second ring (88,200 stereo frames of 16-bit samples), read block by block on the run's
// wait loop. Each block's left channel goes into the engine instance of the file under
// analysis, under the audio library's DSP lock so that it never interleaves with the bridge
// feeding the same instance on the mixer thread, and its peak drives the meters.
//
// The engine hears the input in the order it was recorded, each frame at most once, and
// nothing but what this file's recording wrote: the audio library counts every frame it writes
// into the ring since the file's start (fmodex_System_GetRecordCount, 64 bits), and a pass
// feeds the frames between the count it fed last and the count it reads now. A pass later
// than the ring holds (a wait loop held under a message box, a device that delivered a
// stretch of input at once) feeds the newest ring less kWriteMarginFrames, in order, leaving
// one gap. The recorder goes on writing next to its count while a pass copies, so after the
// copy the pass reads the count again and leaves out what the recorder reached meanwhile.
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
    // What a block leaves out next to the recorder: it publishes its count at least every 1024
    // frames, so the frames it is writing lie up to that far beyond the count a pass read; a
    // quarter second also covers a pass's thread kept from the processor during its copy.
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
    // wrapped; of a pass that comes later than the ring holds (or nearly), the newest ring less
    // kWriteMarginFrames. When a block was copied, feeds its left samples in recording order to
    // `feed` while holding the DSP lock; the peak is taken over the block fed. What is fed are
    // always the frames recorded just before the count lastCount() then holds: the k-th of n
    // fed is the recording's frame lastCount() - n + k (counted from 0 at the file's start).
    Pass RunPass(const std::function<void(float)>& feed);

    quint64 lastCount() const { return m_lastCount; }
    FMOD_SOUND* sound() const { return m_sound; }

private:
    const fmodex::Api& m_api;
    FMOD_SYSTEM* m_system = nullptr;
    FMOD_SOUND* m_sound = nullptr;
    quint64 m_lastCount = 0;      // the recorder's count up to which the passes have read
    std::vector<qint16> m_block;  // the copied block, kept between passes
};

}  // namespace analysis
