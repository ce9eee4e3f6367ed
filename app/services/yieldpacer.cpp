#include "yieldpacer.h"

#include "coreseams.h"

namespace services {

YieldPacer::YieldPacer() : m_last(NowMs()) {}

void YieldPacer::Restart() {
    m_last = NowMs();
}

bool YieldPacer::Step() {
    if (NowMs() - m_last < kIntervalMs) return false;
    YieldToEvents();
    m_last = NowMs();
    return true;
}

}  // namespace services
