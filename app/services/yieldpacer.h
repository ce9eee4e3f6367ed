#pragma once

// The pace of a long loop's yields on the user-interface thread: the list file load and the
// tag object's reading and writing step one after each item of their work.

#include <QtGlobal>

namespace services {

// Yields to the event loop (YieldToEvents) from a long loop that calls Step() after each item,
// once kIntervalMs of work have passed since the last yield (or since the pacer was made or
// restarted). Processing events costs microseconds even when nothing is pending, which after
// each of 100,000 rows adds up to seconds; this way the loop still never keeps events waiting
// longer than its interval and one item. Time is read through NowMs(), so tests set it.
class YieldPacer {
public:
    static constexpr qint64 kIntervalMs = 10;
    YieldPacer();
    // Counts the interval from now (an operation beginning).
    void Restart();
    // Yields when the interval has passed.
    void Step();

private:
    qint64 m_last;
};

}  // namespace services
