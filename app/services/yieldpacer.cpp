/*
 * Reads the time through NowMs and calls YieldToEvents only once kIntervalMs have passed since the
 * last yield.
 */
#include "yieldpacer.h"

#include "coreseams.h"

namespace services {

YieldPacer::YieldPacer() : m_last(NowMs()) {}

void YieldPacer::Restart() {
    m_last = NowMs();
}

void YieldPacer::Step() {
    if (NowMs() - m_last < kIntervalMs) return;
    YieldToEvents();
    m_last = NowMs();
}

}  // namespace services
