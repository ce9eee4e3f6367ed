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
#include <functional>
#include <memory>

#include "analysislistmodel.h"
#include "analysisrun.h"
#include "audiofiles.h"
#include "clsmp3id3v2.h"
#include "coreseams.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "modtarnwell.h"
#include "programobjects.h"
#include "programvalues.h"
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

inline void Put32(QByteArray& b, quint32 v) {
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}
inline void Put16(QByteArray& b, quint16 v) {
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

inline bool WriteWav(const QString& path, const QByteArray& pcm) {
    QByteArray b("RIFF");
    Put32(b, quint32(36 + pcm.size()));
    b.append("WAVEfmt ");
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, 2);
    Put32(b, 44100);
    Put32(b, 44100 * 4);
    Put16(b, 4);
    Put16(b, 16);
    b.append("data");
    Put32(b, quint32(pcm.size()));
    b.append(pcm);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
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

struct ShownBox {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
};

// Answers every box: Yes to the start question, `exitAnswer` to the exit question, `confirm`
// to OK/Cancel questions, OK otherwise; writes each down.
class Boxes {
public:
    Boxes()
        : m_guard(services::Seams::messageBoxHook(), [this](const services::MessageBoxRequest& r) {
              shown.append({r.icon, r.title, r.text, r.buttons, r.defaultButton});
              if (onShow) onShow(r);
              if (r.buttons.testFlag(QMessageBox::Yes)) {
                  if (r.title == QStringLiteral("Start Audio Analysis?")) return startAnswer;
                  return exitAnswer;
              }
              if (r.buttons.testFlag(QMessageBox::Cancel)) return confirm;
              return QMessageBox::Ok;
          }) {}
    QStringList titles() const {
        QStringList t;
        for (const ShownBox& b : shown) t << b.title;
        return t;
    }
    QVector<ShownBox> shown;
    QMessageBox::StandardButton startAnswer = QMessageBox::Yes;
    QMessageBox::StandardButton exitAnswer = QMessageBox::No;
    QMessageBox::StandardButton confirm = QMessageBox::Ok;
    std::function<void(const services::MessageBoxRequest&)> onShow;

private:
    services::ScopedOverride<services::Seams::MessageBoxFn> m_guard;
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

    // Replaces the placeholder row by music rows; returns their ids.
    mainwindow::RowId AddRow(const QString& path, const QString& status = {},
                             const QString& bpm = QStringLiteral("-"),
                             const QString& confidence = QStringLiteral("-")) {
        if (window->isListEmpty()) {
            model().clearRows();
            window->clearListEmpty();
        }
        mainwindow::ListRow row;
        row.statusKey = status.isEmpty() ? mainwindow::StatusKey::MusicFile : status;
        row.path = path;
        row.fileName = QFileInfo(path).fileName();
        row.bpm = bpm;
        row.confidence = confidence;
        return model().appendRow(row);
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

// The program's end returns into the test instead of ending the process.
class NoExit {
public:
    NoExit() : m_guard(start::exitHook(), [this](int) { ++exits; }) {}
    ~NoExit() { services::g_ProgramEnding = false; }
    int exits = 0;

private:
    services::ScopedOverride<start::ExitFn> m_guard;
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
