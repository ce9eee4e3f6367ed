/*
 * Step yields to pending events only after kIntervalMs has passed since construction or the last
 * yield.
 */
#include "yieldpacer.h"

#include "coreseams.h"

namespace mainwindow {

YieldPacer::YieldPacer() : m_last(services::NowMs()) {}

bool YieldPacer::Step() {
    if (services::NowMs() - m_last < kIntervalMs) return false;
    services::YieldToEvents();
    m_last = services::NowMs();
    return true;
}

}  // namespace mainwindow
