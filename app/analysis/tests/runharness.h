#pragma once

// What the analysis run's window tests share: generated music at known tempi, a main window
// with the run attached and rows in its list, the message boxes answered and written down,
// and a script that acts inside the run on every yield of its wait loop.

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "analysislistmodel.h"
#include "analysisrun.h"
#include "audiofiles.h"
#include "clsmp3id3v2.h"
#include "coreseams.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "listrows.h"
#include "modtarnwell.h"
#include "programobjects.h"
#include "programstart.h"
#include "programvalues.h"
#include "qtestsupport.h"
#include "seams.h"

namespace runtest {

// ---- Generated music ------------------------------------------------------------------------

// A kick on every beat over a soft chord: 16-bit stereo at 44100 Hz. The engine finds `bpm`
// with high confidence within ten seconds.
inline QByteArray KickTrackPcm(double bpm, double seconds, double gain = 1.0) {
    const int frames = int(seconds * 44100);
    QByteArray pcm(frames * 4, Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    const double period = 60.0 / bpm;
    for (int i = 0; i < frames; ++i) {
        const double t = i / 44100.0;
        const double phase = std::fmod(t, period);
        const double v = 0.2 * std::sin(2 * M_PI * 220 * t) +
                         0.15 * std::sin(2 * M_PI * 277.2 * t) +
                         0.6 * std::exp(-40 * phase) * std::sin(2 * M_PI * 60 * t);
        const auto s = qint16(std::lround(std::clamp(v * gain, -1.0, 1.0) * 32767));
        out[2 * i] = s;
        out[2 * i + 1] = s;
    }
    return pcm;
}

// 16-bit stereo PCM at 44100 Hz as a WAV file.
inline bool WriteWav(const QString& path, const QByteArray& pcm) {
    std::vector<qint16> samples(size_t(pcm.size()) / 2);
    std::memcpy(samples.data(), pcm.constData(), samples.size() * 2);
    return testsupport::writeWav(QFile::encodeName(path).toStdString(), samples, 2);
}

// The WAV encoded as MP3 by the ffmpeg command line (through std::system: the thread sanitizer
// cannot follow QProcess's shared-memory spawn).
inline bool WriteMp3(const QString& path, const QByteArray& pcm) {
    const QString wav = path + QStringLiteral(".src.wav");
    if (!WriteWav(wav, pcm)) return false;
    const bool ok = testsupport::ffmpegEncode(QFile::encodeName(wav).toStdString(),
                                              QFile::encodeName(path).toStdString(),
                                              "-c:a libmp3lame -b:a 192k");
    QFile::remove(wav);
    return ok && QFileInfo(path).size() > 0;
}

// ---- Message boxes --------------------------------------------------------------------------

// Answers every box: `startAnswer` to the start question, `exitAnswer` to the other Yes/No
// questions, `confirm` to OK/Cancel questions, OK otherwise; writes each down.
struct Boxes : testsupport::MessageRecorder {
    Boxes() {
        answerBy = [this](const services::MessageBoxRequest& r) {
            if (r.buttons.testFlag(QMessageBox::Yes)) {
                if (r.title == QStringLiteral("Start Audio Analysis?")) return startAnswer;
                return exitAnswer;
            }
            if (r.buttons.testFlag(QMessageBox::Cancel)) return confirm;
            return QMessageBox::Ok;
        };
    }
    QMessageBox::StandardButton startAnswer = QMessageBox::Yes;
    QMessageBox::StandardButton exitAnswer = QMessageBox::No;
    QMessageBox::StandardButton confirm = QMessageBox::Ok;
};

// ---- The window with the run ----------------------------------------------------------------

class RunWindow {
public:
    explicit RunWindow(const QString& libraryFolder = {}) {
        window = std::make_unique<mainwindow::frmTempoProbe>();
        run = new analysis::AnalysisRun(*window, libraryFolder);
        window->Form_Load();
    }
    ~RunWindow() { window.reset(); }

    mainwindow::AnalysisListModel& model() { return window->listModel(); }

    // Adds the row of the file at `path` to the list, in place of the placeholder row of an
    // empty list; returns its id.
    mainwindow::RowId AddRow(const QString& path,
                             const QString& status = mainwindow::StatusKey::MusicFile,
                             const QString& bpm = QStringLiteral("-"),
                             const QString& confidence = QStringLiteral("-")) {
        return testsupport::AddToList(*window, testsupport::Row(path, status, bpm, confidence));
    }

    void Select(const QVector<mainwindow::RowId>& ids) {
        for (mainwindow::RowId id : ids) {
            const QModelIndex index = model().index(model().rowOf(id), 0);
            window->selectionModel()->select(
                index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    const mainwindow::ListRow& Row(mainwindow::RowId id) { return *model().rowData(id); }
    QString Status(mainwindow::RowId id) {
        const mainwindow::ListRow* r = model().rowData(id);
        return r ? r->statusKey : QString();
    }

    std::unique_ptr<mainwindow::frmTempoProbe> window;
    analysis::AnalysisRun* run = nullptr;  // a child of the window
};

// Runs `step` after every yield of the run (and of anything else that yields), with a
// watchdog that stops a run that goes on for too long.
class Script {
public:
    explicit Script(std::function<void()> step, int limitMs = 120000)
        : m_step(std::move(step)),
          m_guard(services::Seams::yieldHook(),
                  [this] {
                      services::Seams::DefaultYield();
                      if (m_inStep) return;
                      m_inStep = true;
                      if (m_timer.elapsed() > m_limitMs && watchdog && !m_fired) {
                          m_fired = true;
                          watchdog();
                      }
                      if (m_step) m_step();
                      m_inStep = false;
                  }),
          m_limitMs(limitMs) {
        m_timer.start();
    }
    bool watchdogFired() const { return m_fired; }
    std::function<void()> watchdog;

private:
    std::function<void()> m_step;
    services::ScopedOverride<services::Seams::YieldFn> m_guard;
    QElapsedTimer m_timer;
    int m_limitMs;
    bool m_inStep = false;
    bool m_fired = false;
};

// The program's end returns into the test instead of ending the process; the mark that the
// program is ending is cleared when the object goes.
struct NoExit : testsupport::ExitRecorder {
    ~NoExit() { services::g_ProgramEnding = false; }
};

// The program-wide tag object that start-up creates, for the length of a test.
class TagObject {
public:
    TagObject() {
        if (!start::g_ID3v2Tag) {
            start::g_ID3v2Tag = new tags::clsMP3ID3v2;
            m_owned = true;
        }
    }
    ~TagObject() {
        if (m_owned) {
            delete start::g_ID3v2Tag;
            start::g_ID3v2Tag = nullptr;
        }
    }

private:
    bool m_owned = false;
};

// The TBPM text of an MP3 file's tag, read by a tag object of its own.
inline QString TagBpm(const QString& path) {
    tags::clsMP3ID3v2 reader;
    reader.setMP3File(path);
    return reader.BPM();
}

// The local clock, moved by the test.
class FakeLocalClock {
public:
    FakeLocalClock() : m_guard(services::Seams::localTimeHook(), [this] { return now; }) {}
    QDateTime now = QDateTime(QDate(2024, 3, 1), QTime(10, 0, 30));

private:
    services::ScopedOverride<services::Seams::LocalTimeFn> m_guard;
};

}  // namespace runtest
