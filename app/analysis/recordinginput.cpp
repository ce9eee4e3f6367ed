#include "recordinginput.h"

#include <algorithm>
#include <cstring>

#include "coreseams.h"

namespace analysis {

FMOD_CREATESOUNDEXINFO RecordingInput::RecordInfo() {
    FMOD_CREATESOUNDEXINFO info;
    std::memset(&info, 0, sizeof info);
    info.cbsize = 92;
    info.length = kRingFrames * kFrameBytes;  // 352,800 bytes
    info.numchannels = 2;
    info.defaultfrequency = 44100;
    info.format = FMOD_SOUND_FORMAT_PCM16;
    return info;
}

void RecordingInput::Create(FMOD_SYSTEM* system) {
    Release();
    m_system = system;
    m_lastRead = 0;
    m_lastReadMs = services::NowMs();
    m_api.System_SetRecordDriver(system, 0);
    FMOD_CREATESOUNDEXINFO info = RecordInfo();
    m_api.System_CreateSound(system, nullptr, kRecordMode, &info, &m_sound);
}

void RecordingInput::Start() {
    if (!m_system) return;
    m_api.System_RecordStart(m_system, m_sound, 1);
    // The recorder writes a new recording from the start of the ring; what lies beyond the
    // last read position was recorded during the previous file and is not this file's input.
    m_lastRead = 0;
    m_lastReadMs = services::NowMs();
}

quint64 RecordingInput::FramesRecorded(unsigned from, unsigned to, qint64 elapsedMs) {
    const quint64 distance = (quint64(to) + kRingFrames - from) % kRingFrames;
    const quint64 byClock = quint64(std::max<qint64>(elapsedMs, 0)) * kRate / 1000;
    if (byClock <= distance + kRingFrames / 2) return distance;
    const quint64 laps = (byClock - distance + kRingFrames / 2) / kRingFrames;
    return distance + laps * kRingFrames;
}

void RecordingInput::Release() {
    if (m_sound) m_api.Sound_Release(m_sound);
    m_sound = nullptr;
    m_system = nullptr;
}

RecordingInput::Pass RecordingInput::RunPass(const std::function<void(float)>& feed) {
    Pass pass;
    if (!m_system) return pass;
    unsigned position = 0;
    m_api.System_GetRecordPosition(m_system, &position);
    const qint64 readMs = services::NowMs();
    if (position == m_lastRead) return pass;
    pass.newInput = true;

    // The newest frames up to the record position, as many as came in since the last pass
    // (across the ring's end when the recording wrapped), but never the stretch next to the
    // position, where the recorder may be writing. Of a pass later than the ring holds that is
    // the newest ring less the margin: everything older was written over, and a block reaching
    // round to the last read position would join frames of different laps.
    const quint64 recorded = FramesRecorded(m_lastRead, position, readMs - m_lastReadMs);
    const unsigned frames = unsigned(std::min<quint64>(recorded, kRingFrames - kWriteMarginFrames));
    const unsigned start = (position + kRingFrames - frames) % kRingFrames;

    void* part1 = nullptr;
    void* part2 = nullptr;
    unsigned length1 = 0;
    unsigned length2 = 0;
    m_api.Sound_Lock(m_sound, start * kFrameBytes, frames * kFrameBytes, &part1, &part2, &length1,
                     &length2);
    // The block in recording order: up to the ring's end, then (after a wrap) from its start.
    // Every frame recorded goes to the engine once while the passes keep up, so that the beat
    // periods it hears are the input's own; a pass later than the ring holds leaves one gap,
    // where the input was written over, and never sets older input after newer.
    m_block.clear();
    const auto append = [this](const void* part, unsigned bytes) {
        const size_t at = m_block.size();
        m_block.resize(at + size_t(bytes / kFrameBytes) * 2);
        std::memcpy(m_block.data() + at, part, (m_block.size() - at) * sizeof(qint16));
    };
    if (part1 && length1 > 0) {
        append(part1, length1);
        if (part2 && length2 > 0) append(part2, length2);
        // Where the recorder got to meanwhile: a thread kept from the processor in the middle
        // of the copy can let it come round to the oldest frames of the block. Those, and the
        // step it may be writing beyond its new position, hold later input than the rest of
        // the block and are left out.
        unsigned after = position;
        m_api.System_GetRecordPosition(m_system, &after);
        const quint64 reach =
            FramesRecorded(position, after, services::NowMs() - readMs) + kWriteMarginFrames;
        const quint64 clear = kRingFrames - frames;  // from the position round to the block
        if (reach > clear) {
            const size_t overwritten = std::min<size_t>(size_t(reach - clear), m_block.size() / 2);
            m_block.erase(m_block.begin(), m_block.begin() + ptrdiff_t(overwritten * 2));
        }
    }
    m_api.Sound_Unlock(m_sound, part1, part2, length1, length2);
    m_api.System_Update(m_system);
    m_lastRead = position;
    m_lastReadMs = readMs;

    if (!m_block.empty()) {
        // The bridge feeds the same instance on the mixer thread; no read callback runs while
        // this thread holds the DSP lock, so the two feeds never interleave within a block.
        m_api.System_LockDSP(m_system);
        const size_t count = m_block.size() / 2;
        for (size_t k = 0; k < count; ++k) {
            const qint16 left = m_block[k * 2];
            if (feed) feed(float(left));
            if (left > pass.peak) pass.peak = left;
        }
        m_api.System_UnlockDSP(m_system);
    }
    return pass;
}

}  // namespace analysis
