// The engine under memory exhaustion: every allocation of BPM_Create (and of a frame restart)
// is made to fail in turn.
// This program replaces the global allocation functions, so it stays a program of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "tempoprobe.h"

namespace {

// Armed only around the call under test; counts its allocations and fails number `fail_at`.
bool armed = false;
long allocations = 0;
long live = 0;
long fail_at = 0;

void* allocate(std::size_t size) {
    if (armed) {
        if (++allocations == fail_at) return nullptr;
        ++live;
    }
    return std::malloc(size ? size : 1);
}

void release(void* p) {
    if (!p) return;
    if (armed) --live;
    std::free(p);
}

void* allocate_or_throw(std::size_t size) {
    void* p = allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate_or_throw(size);
}
void* operator new[](std::size_t size) {
    return allocate_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}

TEST(EngineCreate, EveryFailedAllocationGivesNullAndLeavesNothing) {
    long failures = 0;
    for (fail_at = 1;; ++fail_at) {
        allocations = 0;
        live = 0;
        armed = true;
        BPM_Instance* h = BPM_Create();
        armed = false;
        if (h) {
            // This round had fewer allocations than fail_at: creation made all of them.
            EXPECT_LT(allocations, fail_at);
            EXPECT_EQ(BPM_AddSample(h, 1.0f), 0);
            BPM_Destroy(h);
            break;
        }
        ++failures;
        EXPECT_EQ(live, 0) << "allocation " << fail_at << " failed and memory stayed allocated";
        ASSERT_LT(fail_at, 1000) << "creation never succeeds";
    }
    // Every allocation of a successful creation was made to fail once.
    EXPECT_EQ(failures, fail_at - 1);
    EXPECT_GT(failures, 1);
}

TEST(EngineCreate, FailedFrameRestartKeepsTheOldFrames) {
    BPM_Instance* h = BPM_Create();
    ASSERT_NE(h, nullptr);
    for (fail_at = 1; fail_at <= 3; ++fail_at) {
        allocations = 0;
        live = 0;
        armed = true;
        BPM_setFFTParameter(h, BPM_FFT_FRAMES, 4);
        armed = false;
        EXPECT_EQ(live, 0) << fail_at;
        EXPECT_EQ(BPM_getFFTParameter(h, BPM_FFT_FRAMES), 2) << fail_at;
    }
    // Still feeding with two frames: one frame every 512 samples.
    int frames = 0;
    for (int n = 0; n < 2048; ++n) frames += BPM_AddSample(h, float(n % 100));
    EXPECT_EQ(frames, 4);
    BPM_Destroy(h);
}
