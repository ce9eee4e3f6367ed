// What the benchmarks of the program's windows share: their main() (Google Benchmark inside a
// QApplication), the process's resident memory, and a meter of how long the event loop goes
// unserved while a command runs. Header-only; the program links Qt Widgets and Google Benchmark.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace testsupport {

// Runs the benchmarks the command line names inside a QApplication, on the offscreen platform
// unless QT_QPA_PLATFORM names another. `beforeQuit` runs after the last benchmark, while the
// application still exists: it releases what must go before it does (windows kept between
// benchmarks).
inline int RunBenchmarksInApplication(int argc, char** argv,
                                      const std::function<void()>& beforeQuit = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeQuit) beforeQuit();
    return 0;
}

// Resident memory of this process in MB.
inline double ResidentMB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2) return 0;
    return fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The longest interval between two ticks of a 10 ms timer (and from the start to the first, and
// from the last to the end): how long the event loop went unserved.
class GapMeter {
public:
    GapMeter() {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        m_clock.start();
        m_last = 0;
        m_worst = 0;
        m_timer.start();
    }
    // Milliseconds since start(); the worst gap goes to worstMs().
    double stop() {
        tick();
        m_timer.stop();
        return double(m_last) / 1e6;
    }
    double worstMs() const { return double(m_worst) / 1e6; }

private:
    void tick() {
        const qint64 now = m_clock.nsecsElapsed();
        m_worst = std::max(m_worst, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

}  // namespace testsupport
