#include "recordinginput.h"

#include <cstring>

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
    if (position == m_lastRead) return pass;
    pass.newInput = true;

    // A position below the last one means the recording wrapped around the ring.
    long frames = long(position) - long(m_lastRead);
    if (frames < 0) frames += kRingFrames;

    void* part1 = nullptr;
    void* part2 = nullptr;
    unsigned length1 = 0;
    unsigned length2 = 0;
    m_api.Sound_Lock(m_sound, m_lastRead * kFrameBytes, unsigned(frames) * kFrameBytes, &part1,
                     &part2, &length1, &length2);
    // The block in recording order: up to the ring's end, then (after a wrap) from its start.
    // Every frame recorded goes to the engine once, so that the beat periods it hears are the
    // input's own however late the pass comes.
    m_block.clear();
    const auto append = [this](const void* part, unsigned bytes) {
        const size_t at = m_block.size();
        m_block.resize(at + size_t(bytes / kFrameBytes) * 2);
        std::memcpy(m_block.data() + at, part, (m_block.size() - at) * sizeof(qint16));
    };
    if (part1 && length1 > 0) {
        append(part1, length1);
        if (part2 && length2 > 0) append(part2, length2);
    }
    m_api.Sound_Unlock(m_sound, part1, part2, length1, length2);
    m_api.System_Update(m_system);
    m_lastRead = position;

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
