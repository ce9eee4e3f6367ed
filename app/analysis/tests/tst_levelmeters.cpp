// The level meters and the second feed with a real capture device: ALSA's default input is a
// file-backed device paced by the clock (testsupport/alsa) that plays a kick at 120 BPM whose
// every beat peaks at exactly 16384 on the left channel. The analysed file is a moment of
// silence, so the tempo the run finds comes from the recorded input alone.
//
// The recording runs in real time: the test waits for the engine to hear enough beats (a few
// seconds), and checks only what holds however the passes fall on a loaded machine. The one
// thing a loaded machine could break, a capture device whose reader came too late, the device
// notes, and the test reports it before it looks at the tempo.
#include <QAction>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "alsacapture.h"
#include "levelmeter.h"
#include "runharness.h"

using namespace runtest;
using mainwindow::RowId;
namespace Key = mainwindow::StatusKey;

class TestLevelMeters : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void recordedInputFeedsTheEngineAndTheMeters();
    void theInputDeviceRunsThroughTheRunAndNothingWaitsForIt();

private:
    QTemporaryDir m_dir;
};

void TestLevelMeters::initTestCase() {
    QVERIFY(m_dir.isValid());
    // One beat of a decaying 60 Hz kick, scaled so that its largest sample is exactly 16384;
    // 120 BPM is 22050 frames a beat, so every beat is the same. Right: silence.
    std::vector<double> beat(22050);
    double largest = 0;
    for (size_t i = 0; i < beat.size(); ++i) {
        const double t = double(i) / 44100;
        beat[i] = std::exp(-30 * t) * std::sin(2 * M_PI * 60 * t);
        largest = std::max(largest, beat[i]);
    }
    QByteArray raw;
    for (int b = 0; b < 8; ++b)
        for (double v : beat) {
            const auto s = qint16(std::lround(v / largest * 16384));
            raw.append(reinterpret_cast<const char*>(&s), 2);
            const qint16 zero = 0;
            raw.append(reinterpret_cast<const char*>(&zero), 2);
        }
    QFile input(m_dir.filePath("input.raw"));
    QVERIFY(input.open(QIODevice::WriteOnly));
    input.write(raw);
    input.close();
    QVERIFY(testsupport::useFileCaptureDevice(m_dir.path().toStdString(),
                                              input.fileName().toStdString(), 44100));
    // Ten milliseconds of silence. The file's frames go into the same engine as the recorded
    // ones, and the non-real-time mixer gets through them at a moment set by how busy the
    // machine is: two seconds of them, wedged between recorded beats, moved the tempo the
    // engine settled on by a beat a minute either way; ten milliseconds cannot.
    QVERIFY(WriteWav(m_dir.filePath("silence.wav"), QByteArray(441 * 4, '\0')));
}

void TestLevelMeters::recordedInputFeedsTheEngineAndTheMeters() {
    services::g_AutoBPMColor = 0x0080FF;  // blue-green-red: orange
    RunWindow w;
    w.window->SetVUMetersVisible(true);
    const RowId id = w.AddRow(m_dir.filePath("silence.wav"));
    w.Select({id});
    Boxes boxes;
    double widest = 0;
    QColor barColor;
    QSet<QString> peakCaptions;
    bool bothMetersAlike = true;
    bool savedPicture = false;
    Script script([&] {
        const mainwindow::LevelMeter* left = w.window->controls().picAudioMeter[0];
        const mainwindow::LevelMeter* right = w.window->controls().picAudioMeter[1];
        bothMetersAlike = bothMetersAlike && left->barFraction() == right->barFraction();
        if (left->barFraction() > widest) {
            widest = left->barFraction();
            barColor = left->barColor();
        }
        peakCaptions.insert(w.window->controls().skinlblPeakVU->text());
        if (!savedPicture && w.window->isAnalysisInProgress() && left->barFraction() > 0.49) {
            savedPicture = true;
            w.window->grab().save(testsupport::RenderDir() + "/levelmeters.png");
        }
    });
    script.watchdog = [&] { w.run->cmdStopAnalysis_Click(); };

    w.window->controls().cmdStartAnalysis->click();

    // Input the capture device could not deliver because its reader came too late is gone, and
    // the engine hears a different tempo: that is a fault of its own, named as such.
    testsupport::CaptureLog capture;
    std::string why;
    QVERIFY2(testsupport::readCaptureLog(testsupport::captureLogPath(m_dir.path().toStdString()),
                                         capture, &why),
             why.c_str());
    QVERIFY2(capture.overruns.empty(), capture.overrunText().c_str());
    QVERIFY(!script.watchdogFired());
    QCOMPARE(boxes.titles(),
             QStringList({"Start Audio Analysis?", "Music File Analysis Complete"}));
    // The second feed: the silent file gives the engine nothing to find; the recorded kick
    // does, and with the meters on the confidence counts eight times.
    QVERIFY(w.run->recordedSamplesFed() > 0);
    QCOMPARE(w.Row(id).bpm, QStringLiteral("120"));
    QCOMPARE(w.Status(id), Key::CompletedFile);
    // The meters: the beat's peak, 16384 of 32767, in the meter colour; both alike.
    QVERIFY(bothMetersAlike);
    QCOMPARE(widest, 16384.0 / 32767.0);
    QCOMPARE(barColor, QColor(255, 128, 0));
    QVERIFY2(peakCaptions.contains("50.0% Peak VU"), qPrintable(peakCaptions.values().join('|')));
    // Cleared at the end of the run.
    QCOMPARE(w.window->controls().picAudioMeter[0]->barFraction(), 0.0);
    QCOMPARE(w.window->controls().picAudioMeter[1]->barFraction(), 0.0);
    services::g_AutoBPMColor = 255;
}

// The input device is opened at the run's first file and runs through every file change to
// the run's end, and the window never waits for it: here the device holds the library's reader
// (as a stalled plugin holds it) from the first file on until the test lets it go, and the
// user skips to the next file and stops the run meanwhile.
void TestLevelMeters::theInputDeviceRunsThroughTheRunAndNothingWaitsForIt() {
    const std::string log = testsupport::captureLogPath(m_dir.path().toStdString());
    testsupport::CaptureLog before;
    QVERIFY(testsupport::readCaptureLog(log, before));
    RunWindow w;
    w.window->SetVUMetersVisible(true);
    const RowId first = w.AddRow(m_dir.filePath("silence.wav"));
    QVERIFY(QFile::copy(m_dir.filePath("silence.wav"), m_dir.filePath("silence2.wav")));
    const RowId second = w.AddRow(m_dir.filePath("silence2.wav"));
    w.Select({first, second});
    Boxes boxes;
    // A window that waits for the device never comes back while the reader is held: after a
    // minute the test fails and lets the reader go, so that it can end.
    std::mutex lock;
    std::condition_variable changed;
    bool runOver = false;
    bool waitedForTheDevice = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> guard(lock);
        if (!changed.wait_for(guard, std::chrono::seconds(60), [&] { return runOver; })) {
            waitedForTheDevice = true;
            testsupport::releaseCapture();
        }
    });
    bool held = false;
    qint64 fedAtHold = -1;
    Script script([&] {
        if (!w.window->isAnalysisInProgress()) return;
        if (w.Status(first) == Key::AnalysisInProc && !held && w.run->recordedSamplesFed() > 0) {
            held = testsupport::holdCapture(std::chrono::nanoseconds(-1));
            fedAtHold = w.run->recordedSamplesFed();
            w.window->controls().cmdSkipToNext->click();
        } else if (w.Status(second) == Key::AnalysisInProc && held) {
            w.window->controls().cmdStopAnalysis->click();
        }
    });
    script.watchdog = [&] { w.run->cmdStopAnalysis_Click(); };
    w.window->controls().cmdStartAnalysis->click();
    {
        std::lock_guard<std::mutex> guard(lock);
        runOver = true;
    }
    changed.notify_all();
    watchdog.join();
    QVERIFY2(!waitedForTheDevice, "the window waited for the input device");
    QVERIFY(held);
    QVERIFY(!script.watchdogFired());
    QCOMPARE(boxes.titles(),
             QStringList({"Start Audio Analysis?", "Music File Analysis Canceled"}));
    QCOMPARE(w.Row(first).bpm, QStringLiteral("Skipped"));
    QCOMPARE(w.Row(second).bpm, QStringLiteral("-"));
    // Nothing was recorded while the reader was held.
    QCOMPARE(w.run->recordedSamplesFed(), fedAtHold);

    // Let go, the device closes: the run ended with its record sound.
    QCOMPARE(testsupport::releaseCapture(), 1);
    testsupport::CaptureLog after;
    QVERIFY(QTest::qWaitFor(
        [&] { return testsupport::readCaptureLog(log, after) && after.closes == after.opens; },
        60000));
    // One device for the whole run, started once; only an overrun of its own (the reader was
    // held longer than its buffer holds) starts it again.
    QCOMPARE(after.opens - before.opens, 1);
    int overruns = 0;
    for (const testsupport::CaptureLog::Overrun& o : after.overruns)
        overruns += o.open == after.opens;
    QCOMPARE(int(after.lastOpenRuns().size()), 1 + overruns);
    QCOMPARE(after.holds - before.holds, 1);
}

QTEST_MAIN(TestLevelMeters)
#include "tst_levelmeters.moc"
