#pragma once

// The tag tests' helpers: the MP3 and tag builders shared with the other tests and benchmarks
// (testsupport/mp3fixtures.h), a fake clock for the yield tests, and the independent oracle
// that reads what the writer wrote.

#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <string>

#include "coreseams.h"
#include "mp3fixtures.h"

namespace tagtest {

using namespace testsupport;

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

// Runs the mutagen oracle script with the arguments; stdout, or "ERROR" and the exit status.
std::string RunOracle(const QStringList& args);

}  // namespace tagtest
