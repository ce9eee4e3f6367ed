// The mixer: the decoder threads that fill each stream's ring, the block mix with each
// channel's DSP chain, and the mixer thread that paces it (a device, silent real time, or as
// fast as the decoders allow). The exported operations in system.cpp only change what this
// reads, under the system's DSP lock.
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace fmodex {
namespace {

constexpr int kNosoundBurst = 4;  // blocks mixed per wake-up in nosound (about 93 ms)

// In real time a stream whose decoder is behind is silent for a block: a gap the listener
// hears. The decoder is an ordinary thread, which a busy machine can keep from the processor
// for a while, and it decodes far faster than real time once it runs. So a channel starts only
// once its decoder is this far ahead (or has decoded the whole stream), and the decoder keeps
// its ring full from then on.
constexpr unsigned kRealtimeHeadStart = 1u << 15;  // frames, about 0.74 s

}  // namespace

void touchChannelLocked(Channel* c) {
    if (c && !c->started) c->startAt = std::chrono::steady_clock::now() + kNrtStartDelay;
}

void Sound::decodeLoop() {
    constexpr unsigned kChunk = 4096;
    std::vector<float> chunk(size_t(kChunk) * kMixChannels);
    // In real time, wait until a quarter of the ring is free and refill it in one go: a few
    // wake-ups a second instead of one per mixer block.
    const unsigned refill = std::max(kChunk, ring->capacity() / 4);
    // Between refills a busy machine could otherwise keep it from the processor for longer
    // than the read-ahead lasts: the channel falls silent for a block.
    if (heard) raiseDecoderThread();
    while (!quit.load(std::memory_order_acquire)) {
        unsigned room = ring->writable();
        if (room < kChunk) {
            if (nrt) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            } else {
                auto wait = std::chrono::microseconds(int64_t(refill - room) * 1000000 / kMixRate);
                std::unique_lock<std::mutex> lock(wakeLock);
                wake.wait_for(lock, wait, [this] { return quit.load(std::memory_order_acquire); });
            }
            continue;
        }
        unsigned n = decoder->read(chunk.data(), kChunk);
        if (n == 0) break;
        ring->write(chunk.data(), n);
    }
    ended.store(true, std::memory_order_release);
}

void Sound::stopDecoder() {
    {
        std::lock_guard<std::mutex> lock(wakeLock);
        quit.store(true, std::memory_order_release);
    }
    wake.notify_all();
    if (decoder) decoder->interrupt();
    if (thread.joinable()) thread.join();
}

void System::stopChannelLocked(Channel* c) {
    c->playing.store(false, std::memory_order_release);
}

bool System::mixBlock(bool realtime) {
    std::lock_guard<InheritingRecursiveMutex> guard(dspLock);
    float* mix = mixBuf.data();
    std::memset(mix, 0, mixBuf.size() * sizeof(float));
    bool busy = false;
    const auto now =
        realtime ? std::chrono::steady_clock::time_point{} : std::chrono::steady_clock::now();
    for (auto& slot : channels) {
        Channel* c = slot.get();
        if (!c->sound || !c->playing.load(std::memory_order_relaxed) || c->paused) continue;
        Sound* snd = c->sound;
        if (realtime && !c->started) {
            const unsigned headStart = std::min(kRealtimeHeadStart, snd->ring->capacity() / 2);
            if (snd->ring->readable() < headStart && !snd->ended.load(std::memory_order_acquire))
                continue;
            c->started = true;
        }
        if (!realtime) {
            if (!c->started) {
                if (now < c->startAt) continue;  // not yet: the mixer idles rather than spins
                // Nor before its decoder has a block (a MIDI stream whose soundfont is still
                // loading): waiting for it below would hold the DSP lock, and with it the
                // caller's thread and every other channel, for as long as the load takes.
                if (snd->ring->readable() < kBlockFrames &&
                    !snd->ended.load(std::memory_order_acquire))
                    continue;
                c->started = true;
            }
            // Never drop audio here: wait for the decoder (it does not need this lock).
            for (int spin = 0; snd->ring->readable() < kBlockFrames &&
                               !snd->ended.load(std::memory_order_acquire) &&
                               !quit.load(std::memory_order_relaxed);
                 ++spin) {
                if (spin < 64)
                    std::this_thread::yield();
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        busy = true;
        const bool ended = snd->ended.load(std::memory_order_acquire);
        const unsigned avail = snd->ring->readable();
        unsigned n;
        if (avail >= kBlockFrames)
            n = kBlockFrames;
        else if (ended)
            n = avail;
        else
            continue;  // real time and the decoder is behind: this channel is silent for a block
        if (n == 0) {
            stopChannelLocked(c);
            continue;
        }
        float* in = chanBuf.data();
        float* out = scratchBuf.data();
        snd->ring->read(in, n);
        for (int i = 0; i < c->chainLength; ++i) {
            Dsp* d = c->chain[i];
            if (!d->active || d->bypass || !d->description.read) continue;
            std::memset(out, 0, size_t(n) * kMixChannels * sizeof(float));
            d->description.read(&d->state, in, out, n, kMixChannels, kMixChannels);
            std::swap(in, out);
        }
        for (unsigned i = 0; i < n * kMixChannels; ++i) mix[i] += in[i];
        c->position.fetch_add(n, std::memory_order_relaxed);
        if (ended && snd->ring->readable() == 0)
            stopChannelLocked(c);  // a finished stream ends its channel
    }
    return busy;
}

void System::mixerLoop() {
    const bool nrt = active == FMOD_OUTPUTTYPE_NOSOUND_NRT;
    const auto blockTime = std::chrono::nanoseconds(int64_t(kBlockFrames) * 1000000000 / kMixRate);
    auto next = std::chrono::steady_clock::now();
    // Feeding a device, the mixer runs ahead of other programs where the system allows it. In
    // its real-time path it never waits for a decoder (a stream that is behind is silent for a
    // block) and sleeps while the device is full. Never so without a device: silent, nothing
    // is late; and as fast as the decoders allow, it waits for them by yielding, which a
    // raised thread must never do.
    if (output) raiseMixerThread();
    while (!quit.load(std::memory_order_acquire)) {
        if (output) {
            if (!outputWantsBlock(*output)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            mixBlock(true);
            outputWrite(*output, mixBuf.data(), kBlockFrames);
        } else if (nrt) {
            if (!mixBlock(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            // Silent real time: a few blocks per wake-up keeps the pace at a fraction of the cost.
            for (int i = 0; i < kNosoundBurst; ++i) mixBlock(true);
            next += blockTime * kNosoundBurst;
            auto now = std::chrono::steady_clock::now();
            if (next < now - std::chrono::milliseconds(200))
                next = now;  // woke far too late: catch up, no burst
            std::this_thread::sleep_until(next);
        }
    }
}

}  // namespace fmodex
