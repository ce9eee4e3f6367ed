// The priority of the threads that keep sound going, and the lock they share with the caller.
//
// A device holds only a fraction of a second. Its thread and the mixer that feeds it need the
// processor for a moment every period; on a machine whose every core is busy with other
// programs an ordinary thread can wait longer than that, and the listener hears a gap. So
// these threads ask for real-time scheduling, as audio engines do: within RLIMIT_RTPRIO, or
// at the priority wanted where the process may set any (CAP_SYS_NICE). Where it may not, a
// lower nice value within RLIMIT_NICE; else they stay as they are. Nothing is reported: the
// sound is as good as the system lets it be.
//
// A raised thread must never wait on an ordinary one that a busy machine keeps from the
// processor: the one lock the mixer takes lends its priority to the thread holding it.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "internal.h"

namespace fmodex {
namespace {

// Moderate real-time priorities: above every ordinary thread, below the system's own
// (interrupt threads run at 50) and the sound servers a desktop may run. The device threads
// have the shortest deadline and come first; a thread holding the DSP lock is lifted to the
// mixer's priority while the mixer waits for it.
constexpr int kDeviceRealtimePriority = 10;
constexpr int kMixerRealtimePriority = 9;
// Without real time: about what desktop sound servers ask for.
constexpr int kDeviceNice = -11;
constexpr int kMixerNice = -10;
// A stream's decoder works in bursts of a few milliseconds, filling a second of read-ahead at
// a time. Real time would let a burst (or a decoder gone wrong) take a processor from every
// other program; a lower nice value only lets it through ahead of them.
constexpr int kDecoderNice = -10;

// Real-time scheduling for the calling thread, with `flags`.
bool setRealtime(int priority, int flags) {
    sched_param param{};
    param.sched_priority = priority;
    return sched_setscheduler(0, SCHED_FIFO | flags, &param) == 0;
}

// The nice value of the calling thread (Linux keeps one per thread).
bool setNice(int nice) {
    return setpriority(PRIO_PROCESS, unsigned(gettid()), nice) == 0;
}

// Gives the calling thread a lower nice value: the one wanted, or the lowest that RLIMIT_NICE
// allows (20 - limit) if that is still below the thread's own.
void lowerNice(int nice) {
    if (setNice(nice)) return;
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, unsigned(gettid()));
    rlimit limit{};
    if (errno != 0 || getrlimit(RLIMIT_NICE, &limit) != 0) return;
    const int lowest = limit.rlim_cur >= 40 ? -20 : 20 - int(limit.rlim_cur);
    if (lowest < current) setNice(std::max(lowest, nice));
}

// Raises the calling thread as far as the system allows. Threads it starts later begin as
// ordinary threads again (SCHED_RESET_ON_FORK), so that nothing they do can hold a processor;
// unless `passOn`, for a thread that starts a device thread (see RaisedDeviceStart).
void raiseThisThread(int realtimePriority, int nice, bool passOn) {
    const int flags = passOn ? 0 : SCHED_RESET_ON_FORK;
    const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    sched_param param{};
    if ((policy == SCHED_FIFO || policy == SCHED_RR) && sched_getparam(0, &param) == 0 &&
        param.sched_priority >= realtimePriority) {
        // Already in real time at this priority or above (the whole program started so, or
        // the thread began raised): as it is.
        sched_setscheduler(0, policy | flags, &param);
        return;
    }
    if (setRealtime(realtimePriority, flags)) return;
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0 &&
        limit.rlim_cur < rlim_t(realtimePriority) && setRealtime(int(limit.rlim_cur), flags))
        return;
    if (policy != SCHED_OTHER) return;

    sched_param ordinary{};
    sched_setscheduler(0, SCHED_OTHER | flags, &ordinary);
    lowerNice(nice);
}

}  // namespace

void raiseMixerThread() {
    raiseThisThread(kMixerRealtimePriority, kMixerNice, false);
}

void raiseDecoderThread() {
    if ((sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) != SCHED_OTHER) return;
    lowerNice(kDecoderNice);
}

void raiseDeviceThreadOnce() {
    // PortAudio starts a thread of its own for every stream: the first call on each raises it.
    thread_local bool raised = false;
    if (raised) return;
    raised = true;
    raiseThisThread(kDeviceRealtimePriority, kDeviceNice, false);
}

RaisedDeviceStart::RaisedDeviceStart() {
    const int policy = sched_getscheduler(0);
    sched_param param{};
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, unsigned(gettid()));
    if (policy < 0 || sched_getparam(0, &param) != 0 || errno != 0) return;
    policy_ = policy;
    priority_ = param.sched_priority;
    nice_ = nice;
    raiseThisThread(kDeviceRealtimePriority, kDeviceNice, true);
}

RaisedDeviceStart::~RaisedDeviceStart() {
    if (policy_ < 0) return;
    // Lowering its own priority is always allowed.
    sched_param param{};
    param.sched_priority = priority_;
    sched_setscheduler(0, policy_, &param);
    setNice(nice_);
}

InheritingRecursiveMutex::InheritingRecursiveMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    if (pthread_mutex_init(&mutex_, &attr) != 0) {
        // A kernel without priority-inheriting futexes: an ordinary recursive mutex.
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE);
        const int error = pthread_mutex_init(&mutex_, &attr);
        pthread_mutexattr_destroy(&attr);
        if (error != 0) throw std::system_error(error, std::generic_category());
        return;
    }
    pthread_mutexattr_destroy(&attr);
}

InheritingRecursiveMutex::~InheritingRecursiveMutex() {
    pthread_mutex_destroy(&mutex_);
}

void InheritingRecursiveMutex::lock() {
    const int error = pthread_mutex_lock(&mutex_);
    if (error != 0) throw std::system_error(error, std::generic_category());
}

bool InheritingRecursiveMutex::try_lock() {
    return pthread_mutex_trylock(&mutex_) == 0;
}

void InheritingRecursiveMutex::unlock() {
    pthread_mutex_unlock(&mutex_);
}

}  // namespace fmodex
