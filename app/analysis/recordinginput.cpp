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
    if (m_system) m_api.System_RecordStart(m_system, m_sound, 1);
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

    // A position below the last one means the recording wrapped around the ring (or a new
    // file's recording started lower in it).
    long frames = long(position) - long(m_lastRead);
    if (frames < 0) frames += kRingFrames;

    void* part1 = nullptr;
    void* part2 = nullptr;
    unsigned length1 = 0;
    unsigned length2 = 0;
    m_api.Sound_Lock(m_sound, m_lastRead * kFrameBytes, unsigned(frames) * kFrameBytes, &part1,
                     &part2, &length1, &length2);
    // Only the stretch up to the ring's end is read; the part after the wrap is left alone.
    unsigned copied = 0;
    if (part1 && length1 > 0) {
        m_block.resize(length1 / sizeof(qint16));
        std::memcpy(m_block.data(), part1, m_block.size() * sizeof(qint16));
        copied = length1;
    }
    m_api.Sound_Unlock(m_sound, part1, part2, length1, length2);
    m_api.System_Update(m_system);
    m_lastRead = position;

    if (copied > 0) {
        // The bridge feeds the same instance on the mixer thread; no read callback runs while
        // this thread holds the DSP lock, so the two feeds never interleave within a block.
        m_api.System_LockDSP(m_system);
        const unsigned count = copied / kFrameBytes;
        for (unsigned k = 0; k < count; ++k) {
            const qint16 left = m_block[size_t(k) * 2];
            if (feed) feed(float(left));
            if (left > pass.peak) pass.peak = left;
        }
        m_api.System_UnlockDSP(m_system);
    }
    return pass;
}

}  // namespace analysis
