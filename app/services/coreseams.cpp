/*
 * Holds each hook in a function-local static std::function, which starts empty and is built on
 * first use. YieldToEvents, NowMs and LocalNow run the hook when one is set, and the real
 * implementation otherwise.
 */
#include "coreseams.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace services {

namespace Seams {

YieldFn& yieldHook() {
    static YieldFn hook;
    return hook;
}

ClockFn& clockHook() {
    static ClockFn hook;
    return hook;
}

LocalTimeFn& localTimeHook() {
    static LocalTimeFn hook;
    return hook;
}

void DefaultYield() {
    QCoreApplication::processEvents();
}

qint64 DefaultClockMs() {
    // The timer starts on the first call, so the first reading is near 0 and every later reading
    // counts from that moment.
    static const QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return origin.elapsed();
}

QDateTime DefaultLocalTime() {
    return QDateTime::currentDateTime();
}

}  // namespace Seams

void YieldToEvents() {
    if (const Seams::YieldFn& hook = Seams::yieldHook())
        hook();
    else
        Seams::DefaultYield();
}

qint64 NowMs() {
    if (const Seams::ClockFn& hook = Seams::clockHook()) return hook();
    return Seams::DefaultClockMs();
}

QDateTime LocalNow() {
    if (const Seams::LocalTimeFn& hook = Seams::localTimeHook()) return hook();
    return Seams::DefaultLocalTime();
}

}  // namespace services
