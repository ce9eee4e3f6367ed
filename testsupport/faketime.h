#pragma once

// A clock that moves on by itself and counted yields, for tests of loops that yield to the
// event processing by elapsed time (the tag library, the list's long commands). Needs the
// services' core hooks (tarnwell::services_core).

#include <functional>
#include <utility>

#include "coreseams.h"

namespace testsupport {

// For the life of the object, every look at the program's clock moves it on by stepMs and every
// yield to the event processing is counted and runs onYield. A step of 0 stops time: nothing
// yields. A step at least the tag library's interval makes every chance to yield a yield.
class FakeTime {
public:
    explicit FakeTime(qint64 stepMs, std::function<void()> onYield = {})
        : m_step(stepMs),
          m_onYield(std::move(onYield)),
          m_clock(services::Seams::clockHook(), [this] { return m_now += m_step; }),
          m_yield(services::Seams::yieldHook(), [this] {
              ++m_yields;
              if (m_onYield) m_onYield();
          }) {}
    int yields() const { return m_yields; }

private:
    qint64 m_step;
    qint64 m_now = 0;
    int m_yields = 0;
    std::function<void()> m_onYield;
    services::ScopedOverride<services::Seams::ClockFn> m_clock;
    services::ScopedOverride<services::Seams::YieldFn> m_yield;
};

}  // namespace testsupport
