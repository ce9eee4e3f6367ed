// Handle table and the decoder-to-mixer frame ring.
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace fmodex {
namespace {

// Live objects at one time; a program holds a handful (system, a stream, a channel, a DSP).
constexpr uint32_t kSlots = 1u << 14;

// The fields are atomic so that lookups can read them without the table lock. The generation is
// even while the slot is free and odd while it is in use.
struct Slot {
    std::atomic<uint32_t> generation{0};  // odd while in use
    std::atomic<void*> object{nullptr};
    std::atomic<void*> aux{nullptr};
    std::atomic<uint8_t> kind{0};
};

// Static storage starts every generation at 0, so each slot begins free.
Slot g_slots[kSlots];
std::mutex g_tableLock;  // guards the free list; lookups need no lock
// Released slots are reused last in, first out, before any unused slot is taken.
std::vector<uint32_t> g_free;
uint32_t g_nextUnused = 0;

// handle = generation << 20 | slot << 4 | kind; generation is odd, so a handle is never 0.
uintptr_t makeHandle(uint32_t slot, uint32_t generation, Kind kind) {
    // Example: slot 3, generation 1 and kind Sound (2) give 1<<20 | 3<<4 | 2 = 1048626.
    return (uintptr_t(generation) << 20) | (uintptr_t(slot) << 4) | uintptr_t(kind);
}

bool decode(uintptr_t h, uint32_t& slot, uint32_t& generation, Kind& kind) {
    // Rejects 0 and any handle with a bit set from 52 up. The slot must lie below kSlots and the
    // generation must be odd, so a handle carrying a free slot's even generation is refused.
    if (h == 0 || (h >> 52) != 0) return false;
    slot = uint32_t((h >> 4) & 0xFFFF);
    generation = uint32_t(h >> 20);
    kind = Kind(h & 0xF);
    return slot < kSlots && (generation & 1u);
}

}  // namespace

uintptr_t registerHandle(Kind kind, void* object) {
    std::lock_guard<std::mutex> guard(g_tableLock);
    uint32_t slot;
    if (!g_free.empty()) {
        slot = g_free.back();
        g_free.pop_back();
    } else if (g_nextUnused < kSlots) {
        slot = g_nextUnused++;
    } else {
        return 0;
    }
    Slot& s = g_slots[slot];
    // Example: a generation of 2^31 - 1 becomes 2^31 when freed, and the next register wraps 2^31
    // + 1 back to 1.
    uint32_t generation = s.generation.load(std::memory_order_relaxed) + 1;  // even -> odd
    if (generation >= (1u << 31)) generation = 1;  // keeps the handle inside 52 bits
    s.object.store(object, std::memory_order_relaxed);
    s.aux.store(nullptr, std::memory_order_relaxed);
    s.kind.store(uint8_t(kind), std::memory_order_relaxed);
    // The generation is stored last, with release, so a lookup that acquires the new generation
    // also sees the object, aux and kind stored before it.
    s.generation.store(generation, std::memory_order_release);
    return makeHandle(slot, generation, kind);
}

void unregisterHandle(uintptr_t handle) {
    uint32_t slot, generation;
    Kind kind;
    if (!decode(handle, slot, generation, kind)) return;
    std::lock_guard<std::mutex> guard(g_tableLock);
    Slot& s = g_slots[slot];
    // A stale or already released handle no longer matches here, so a second unregister does
    // nothing.
    if (s.generation.load(std::memory_order_relaxed) != generation) return;
    s.generation.store(generation + 1, std::memory_order_release);  // even: free
    s.object.store(nullptr, std::memory_order_relaxed);
    g_free.push_back(slot);
}

void* lookupHandle(uintptr_t handle, Kind kind) {
    uint32_t slot, generation;
    Kind k;
    // The kind is checked both in the handle and in the slot, so a handle never yields an object
    // of another kind.
    if (!decode(handle, slot, generation, k) || k != kind) return nullptr;
    Slot& s = g_slots[slot];
    if (s.generation.load(std::memory_order_acquire) != generation) return nullptr;
    if (s.kind.load(std::memory_order_relaxed) != uint8_t(kind)) return nullptr;
    return s.object.load(std::memory_order_relaxed);
}

void setHandleAux(uintptr_t handle, void* aux) {
    uint32_t slot, generation;
    Kind k;
    if (!decode(handle, slot, generation, k)) return;
    // The release store pairs with the acquire loads in getHandleAux.
    g_slots[slot].aux.store(aux, std::memory_order_release);
}

bool getHandleAux(uintptr_t handle, Kind kind, void** aux) {
    uint32_t slot, generation;
    Kind k;
    if (!decode(handle, slot, generation, k) || k != kind) return false;
    Slot& s = g_slots[slot];
    if (s.generation.load(std::memory_order_acquire) != generation) return false;
    void* value = s.aux.load(std::memory_order_acquire);
    // The slot may have been released and reused meanwhile: check the generation again.
    if (s.generation.load(std::memory_order_acquire) != generation) return false;
    *aux = value;
    return true;
}

FrameRing::FrameRing(unsigned frames) {
    // Example: 1000 frames round up to 1024 with a mask of 1023, and 0 frames give a ring of one
    // frame.
    unsigned size = 1;
    while (size < frames) size <<= 1;
    buf_.reset(new float[size_t(size) * kMixChannels]);
    mask_ = size - 1;
}

unsigned FrameRing::readable() const {
    // Both indices count every frame ever written or read and are never wrapped, so their
    // difference is the fill level; the mask turns them into positions.
    return unsigned(write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed));
}

unsigned FrameRing::writable() const {
    return mask_ + 1 -
           unsigned(write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
}

unsigned FrameRing::write(const float* src, unsigned frames) {
    // Example: capacity 1024, write position 1000 and 50 frames: 24 frames go to the end and 26 to
    // the start. Without a wrap, the second copy has length 0.
    frames = std::min(frames, writable());
    uint64_t w = write_.load(std::memory_order_relaxed);
    unsigned at = unsigned(w & mask_);
    unsigned first = std::min(frames, mask_ + 1 - at);
    std::memcpy(&buf_[size_t(at) * kMixChannels], src,
                size_t(first) * kMixChannels * sizeof(float));
    std::memcpy(&buf_[0], src + size_t(first) * kMixChannels,
                size_t(frames - first) * kMixChannels * sizeof(float));
    // The index is published after the copies, with release, so the reader's acquire in readable()
    // sees the new frames.
    write_.store(w + frames, std::memory_order_release);
    return frames;
}

unsigned FrameRing::read(float* dst, unsigned frames) {
    frames = std::min(frames, readable());
    uint64_t r = read_.load(std::memory_order_relaxed);
    unsigned at = unsigned(r & mask_);
    unsigned first = std::min(frames, mask_ + 1 - at);
    std::memcpy(dst, &buf_[size_t(at) * kMixChannels],
                size_t(first) * kMixChannels * sizeof(float));
    std::memcpy(dst + size_t(first) * kMixChannels, &buf_[0],
                size_t(frames - first) * kMixChannels * sizeof(float));
    // The release hands the slots back to the writer, whose acquire in writable() orders its next
    // copies after this read.
    read_.store(r + frames, std::memory_order_release);
    return frames;
}

}  // namespace fmodex
