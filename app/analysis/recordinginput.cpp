#include "recordinginput.h"

#include <algorithm>
#include <atomic>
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
    m_lastCount = 0;
    m_api.System_SetRecordDriver(system, 0);
    FMOD_CREATESOUNDEXINFO info = RecordInfo();
    m_api.System_CreateSound(system, nullptr, kRecordMode, &info, &m_sound);
}

void RecordingInput::Start() {
    if (!m_system) return;
    // The recorder writes a new recording from the start of the ring and counts from 0 again;
    // nothing it captured before this reaches the ring.
    m_api.System_RecordStart(m_system, m_sound, 1);
    m_lastCount = 0;
}

void RecordingInput::Release() {
    // Also ends the device's stream, which runs from the first file's start to here.
    if (m_sound) m_api.Sound_Release(m_sound);
    m_sound = nullptr;
    m_system = nullptr;
}

RecordingInput::Pass RecordingInput::RunPass(const std::function<void(float)>& feed) {
    Pass pass;
    if (!m_system) return pass;
    unsigned long long count = 0;
    m_api.System_GetRecordCount(m_system, &count);
    if (count == m_lastCount) return pass;
    pass.newInput = true;
    // Below the last count only if the recording started again without Start(): read it anew.
    const quint64 last = count < m_lastCount ? 0 : m_lastCount;

    // The frames recorded since the last pass, but never the stretch next to the recorder,
    // which it may be writing: of a pass later than the ring holds, the newest ring less the
    // margin. Everything older was written over.
    constexpr quint64 kMost = kRingFrames - kWriteMarginFrames;
    const quint64 from = std::max(last, count > kMost ? count - kMost : 0);
    const auto frames = unsigned(count - from);
    const auto start = unsigned(from % kRingFrames);

    void* part1 = nullptr;
    void* part2 = nullptr;
    unsigned length1 = 0;
    unsigned length2 = 0;
    m_api.Sound_Lock(m_sound, start * kFrameBytes, frames * kFrameBytes, &part1, &part2, &length1,
                     &length2);
    // The block in recording order: up to the ring's end, then (after a wrap) from its start.
    m_block.clear();
    // Sample by sample as the recorder writes them, each one atomic access: the recorder may
    // come round to the oldest of them meanwhile (below).
    const auto append = [this](void* part, unsigned bytes) {
        const size_t at = m_block.size();
        m_block.resize(at + size_t(bytes / kFrameBytes) * 2);
        auto* samples = static_cast<qint16*>(part);
        for (size_t i = 0; i < m_block.size() - at; ++i)
            m_block[at + i] = std::atomic_ref<qint16>(samples[i]).load(std::memory_order_relaxed);
    };
    if (part1 && length1 > 0) {
        append(part1, length1);
        if (part2 && length2 > 0) append(part2, length2);
        // Where the recorder got to meanwhile: a thread kept from the processor in the middle
        // of the copy can let it come round to the oldest frames of the block. Those, and what
        // it may be writing beyond its new count, were written over and are left out.
        unsigned long long after = count;
        m_api.System_GetRecordCount(m_system, &after);
        const quint64 firstKept =
            after + kWriteMarginFrames > kRingFrames ? after + kWriteMarginFrames - kRingFrames : 0;
        if (firstKept > from) {
            const size_t overwritten =
                std::min<size_t>(size_t(firstKept - from), m_block.size() / 2);
            m_block.erase(m_block.begin(), m_block.begin() + ptrdiff_t(overwritten * 2));
        }
    }
    m_api.Sound_Unlock(m_sound, part1, part2, length1, length2);
    m_api.System_Update(m_system);
    m_lastCount = count;

    if (!m_block.empty()) {
        // The bridge feeds the same instance on the mixer thread; no read callback runs while
        // this thread holds the DSP lock, so the two feeds never interleave within a block.
        m_api.System_LockDSP(m_system);
        const size_t n = m_block.size() / 2;
        for (size_t k = 0; k < n; ++k) {
            const qint16 left = m_block[k * 2];
            if (feed) feed(float(left));
            if (left > pass.peak) pass.peak = left;
        }
        m_api.System_UnlockDSP(m_system);
    }
    return pass;
}

}  // namespace analysis
