#pragma once

// Replaceable hooks for the services that need no window: yielding to the event loop and
// the clocks. Long loops call YieldToEvents() after each item and read time through NowMs(),
// so tests can count the yields and move time forward; what shows the calendar date or time
// of day (the about box's copyright year) reads it through LocalNow(), so tests can set it.
//
// Every hook is a std::function held in a function-local static; the accessor returns it by
// reference. An empty hook falls back to the real implementation. Tests swap a hook for the
// length of a scope with ScopedOverride:
//
//     int yields = 0;
//     ScopedOverride guard(Seams::yieldHook(), [&] { ++yields; });
//
// Hooks are set and called on the user-interface thread only.

#include <QDateTime>
#include <QtGlobal>
#include <functional>
#include <utility>

namespace services {

namespace Seams {

using YieldFn = std::function<void()>;
// Milliseconds on a steady clock (arbitrary origin, never goes backwards).
using ClockFn = std::function<qint64()>;
// The local date and time of day.
using LocalTimeFn = std::function<QDateTime()>;

YieldFn& yieldHook();
ClockFn& clockHook();
LocalTimeFn& localTimeHook();

// The real implementations the empty hooks fall back to.
void DefaultYield();  // QCoreApplication::processEvents()
qint64 DefaultClockMs();
QDateTime DefaultLocalTime();  // QDateTime::currentDateTime()

}  // namespace Seams

// Lets pending window messages, timers and socket events run (re-entrantly) inside a loop.
void YieldToEvents();

// Milliseconds on the steady clock (through the clock hook).
qint64 NowMs();

// The local date and time (through the local-time hook).
QDateTime LocalNow();

// Replaces a hook until the end of the scope, then puts the previous one back.
template <typename Fn>
class ScopedOverride {
public:
    template <typename F>
    ScopedOverride(Fn& slot, F&& replacement) : m_slot(slot), m_saved(std::move(slot)) {
        m_slot = Fn(std::forward<F>(replacement));
    }
    ~ScopedOverride() { m_slot = std::move(m_saved); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    Fn& m_slot;
    Fn m_saved;
};

}  // namespace services
