// What a listener hears during a run: the real main window, the real audio library on its
// default output through PortAudio and ALSA, into the test sound card (testsupport/alsa), whose
// output plays at 44100 frames a second of the monotonic clock and records every frame it
// plays and when. The run analyses a WAV and an MP3 in real time; the record must hold each
// file's frames exactly as decoded, without a gap, at the pace of the clock, also while other
// programs keep every processor busy. A card that stops consuming must not keep the run, Stop
// or the program's end waiting.
//
// The checks measure on the card's own clock, so a loaded machine can make the test slower
// but not make it fail: late frames would be a fault the card reports. The library's threads
// that feed the card run ahead of other programs where the system lets them; where it does
// not, a busy machine may make the card run dry, and that case is skipped.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "alsaplayback.h"
#include "audiofiles.h"
#include "runharness.h"
#include "seams.h"

extern char** environ;

using namespace runtest;
using mainwindow::RowId;
namespace Key = mainwindow::StatusKey;

namespace {

constexpr int kRate = 44100;

// A stretch of the record that holds a file's frames from its first frame on.
struct Played {
    uint64_t first = 0;   // the record's frame that holds the file's frame 0
    uint64_t frames = 0;  // how many of the file's frames follow unchanged
};

bool Silent(const float* frame) {
    return frame[0] == 0.0f && frame[1] == 0.0f;
}

// Where `expected` (interleaved stereo) starts to play at or after record frame `from`, and
// for how many frames it goes on bit for bit. Before it the record is silent; the file may
// begin with silent frames of its own.
std::optional<Played> FindPlayed(const testsupport::PlaybackRecord& r, uint64_t from,
                                 const std::vector<float>& expected) {
    const uint64_t length = expected.size() / 2;
    uint64_t lead = 0;
    while (lead < length && Silent(&expected[2 * lead])) ++lead;
    uint64_t sound = from;
    while (sound < r.frames() && Silent(r.frame(sound))) ++sound;
    if (lead == length || sound == r.frames() || sound < from + lead) return std::nullopt;
    Played p;
    p.first = sound - lead;
    while (p.frames < length && p.first + p.frames < r.frames() &&
           std::memcmp(r.frame(p.first + p.frames), &expected[2 * p.frames], 2 * sizeof(float)) ==
               0)
        ++p.frames;
    return p;
}

// What the record holds after a file stopped matching: how much silence, and where in the
// file (if anywhere) it goes on. For the messages of failed checks.
QString AfterTheMatch(const testsupport::PlaybackRecord& r, const Played& p,
                      const std::vector<float>& expected) {
    uint64_t i = p.first + p.frames;
    uint64_t silent = 0;
    while (i < r.frames() && Silent(r.frame(i))) ++i, ++silent;
    QString text = QStringLiteral("%1 frames played from record frame %2, then %3 silent")
                       .arg(p.frames)
                       .arg(p.first)
                       .arg(silent);
    if (i == r.frames()) return text + QStringLiteral(" to the end");
    for (uint64_t j = p.frames; j < expected.size() / 2; ++j)
        if (std::memcmp(r.frame(i), &expected[2 * j], 2 * sizeof(float)) == 0)
            return text + QStringLiteral(", then the file again from its frame %1").arg(j);
    return text + QStringLiteral(", then something else");
}

std::vector<float> ReadFloats(const QString& path) {
    const QByteArray bytes = testsupport::ReadFile(path);
    std::vector<float> out(size_t(bytes.size()) / sizeof(float));
    std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(float));
    return out;
}

// What the process writes to its standard error while this object lives.
class CapturedStderr {
public:
    explicit CapturedStderr(const QString& path) : m_path(path) {
        std::fflush(stderr);
        m_saved = dup(2);
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            dup2(fd, 2);
            ::close(fd);
        }
    }
    ~CapturedStderr() { Restore(); }
    QString Text() {
        Restore();
        return QString::fromLocal8Bit(testsupport::ReadFile(m_path));
    }

private:
    void Restore() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    QString m_path;
    int m_saved = -1;
};

// When the device ran dry, for the message of a failed check.
QString DryTimes(const testsupport::PlaybackRecord& r) {
    QStringList times;
    for (const testsupport::PlaybackRecord::Run& run : r.underruns())
        times << QStringLiteral("ran out at record frame %1").arg(run.endFrame);
    for (const testsupport::PlaybackRecord::Silence& s : r.silences)
        times << QStringLiteral("%1 frames of silence from record frame %2")
                     .arg(s.count)
                     .arg(s.frame);
    return times.join(QStringLiteral("; "));
}

// A busy loop on every processor this process may run on, each a program of its own, as
// other programs keep a machine busy. They end with the object, or with this thread however
// the process ends.
class BusyProcessors {
public:
    BusyProcessors() {
        cpu_set_t set;
        CPU_ZERO(&set);
        const int processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
        std::string self = std::to_string(getpid());
        char* argv[] = {const_cast<char*>(BUSY_LOOP), self.data(), nullptr};
        for (int i = 0; i < processors; ++i) {
            pid_t pid = 0;
            if (posix_spawn(&pid, BUSY_LOOP, nullptr, nullptr, argv, environ) == 0)
                m_pids.push_back(pid);
        }
    }
    ~BusyProcessors() {
        for (pid_t pid : m_pids) kill(pid, SIGKILL);
        for (pid_t pid : m_pids) waitpid(pid, nullptr, 0);
    }
    BusyProcessors(const BusyProcessors&) = delete;
    BusyProcessors& operator=(const BusyProcessors&) = delete;
    int count() const { return int(m_pids.size()); }

private:
    std::vector<pid_t> m_pids;
};

// Whether this process may run a thread in real time (as root, or within RLIMIT_RTPRIO): a
// scratch thread asks the system. Empty when it may; else why not.
QString WhyNoRealTime() {
    int error = 0;
    std::thread([&error] {
        sched_param param{};
        param.sched_priority = 1;
        if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) error = errno;
    }).join();
    if (error == 0) return {};
    rlimit limit{};
    getrlimit(RLIMIT_RTPRIO, &limit);
    return QStringLiteral("this process may not run threads in real time (%1; RLIMIT_RTPRIO %2)")
        .arg(QString::fromLocal8Bit(std::strerror(error)), limit.rlim_cur == RLIM_INFINITY
                                                               ? QStringLiteral("unlimited")
                                                               : QString::number(limit.rlim_cur));
}

// The threads of this process that run in real time (SCHED_FIFO or SCHED_RR), as
// "thread:priority", from the kernel's account of each.
QStringList RealTimeThreads() {
    QStringList threads;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat =
            testsupport::ReadFile(tasks.filePath(tid + QStringLiteral("/stat")));
        // The name in parentheses may hold spaces; the fields after it start with the third.
        const qsizetype nameEnd = stat.lastIndexOf(')');
        if (nameEnd < 0) continue;
        const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
        if (fields.size() < 39) continue;
        const int policy = fields[38].toInt();  // the 41st field; the priority is the 40th
        if (policy == SCHED_FIFO || policy == SCHED_RR)
            threads << tid + QLatin1Char(':') + QString::fromLatin1(fields[37]);
    }
    return threads;
}

}  // namespace

class TestAudibleOutput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void eachFileIsHeardAsDecodedWithoutAGap_data();
    void eachFileIsHeardAsDecodedWithoutAGap();
    void aStalledCardHoldsNothingUp();

private:
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // Adds the files through the File menu's dialog, as a user picks them.
    static QVector<RowId> AddThroughTheMenu(RunWindow& w, const QStringList& files);
    // The frames the record holds so far.
    qint64 RecordedFrames() const { return QFileInfo(m_record).size() / qint64(2 * sizeof(float)); }

    QTemporaryDir m_dir;
    QString m_record;
    std::vector<float> m_wav;  // the WAV's frames as the decoder gives them
    std::vector<float> m_mp3;  // the MP3 decoded by the ffmpeg command line
};

void TestAudibleOutput::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Kicks at 120 BPM; long enough that the threshold comes before the end.
    const QByteArray pcm = KickTrackPcm(120, 12);
    QVERIFY(WriteWav(file("kicks.wav"), pcm));
    QVERIFY(WriteMp3(file("kicks.mp3"), pcm));
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    for (qsizetype i = 0; i < pcm.size() / 2; ++i) m_wav.push_back(float(samples[i]) / 32768.0f);
    QVERIFY(testsupport::ffmpegEncode(QFile::encodeName(file("kicks.mp3")).toStdString(),
                                      QFile::encodeName(file("kicks.f32")).toStdString(),
                                      "-f f32le -c:a pcm_f32le"));
    m_mp3 = ReadFloats(file("kicks.f32"));
    QVERIFY(m_mp3.size() > 2u * kRate * 10);

    m_record = file("played.raw");
    testsupport::TestSoundCard card;
    card.playbackRecord = QFile::encodeName(m_record).toStdString();
    card.besideSystemDevices = true;
    QVERIFY(testsupport::useTestSoundCard(m_dir.path().toStdString(), card));
}

void TestAudibleOutput::init() {
    QFile::remove(m_record);
    QFile::remove(m_record + ".log");
}

void TestAudibleOutput::cleanup() {
    testsupport::setPlaybackStalled(false);
    services::g_ProgramEnding = false;
}

QVector<RowId> TestAudibleOutput::AddThroughTheMenu(RunWindow& w, const QStringList& files) {
    testsupport::FileDialogRecorder dialog;
    dialog.choices = {files};
    w.window->controls().mnuFile_AddFiles->trigger();
    QVector<RowId> ids;
    for (int i = 0; i < w.model().count(); ++i) ids << w.model().idAt(i);
    return ids;
}

void TestAudibleOutput::eachFileIsHeardAsDecodedWithoutAGap_data() {
    QTest::addColumn<bool>("busy");
    QTest::newRow("idle machine") << false;
    // Other programs keep every processor busy: an ordinary thread may then wait longer for
    // one than the device holds.
    QTest::newRow("every processor busy") << true;
}

void TestAudibleOutput::eachFileIsHeardAsDecodedWithoutAGap() {
    QFETCH(bool, busy);
    const QString whyNoRealTime = WhyNoRealTime();
    if (busy && !whyNoRealTime.isEmpty())
        QSKIP(qPrintable(whyNoRealTime +
                         QStringLiteral(": a busy machine may keep the sound's threads from the "
                                        "processor longer than the device holds")));
    NoExit noExit;
    TagObject tagObject;
    std::unique_ptr<RunWindow> w;
    QString startupErrors;
    {
        CapturedStderr err(file("stderr.txt"));
        w = std::make_unique<RunWindow>();
        startupErrors = err.Text();
    }
    // PortAudio found ALSA's default device in the test's configuration and opened it. On the
    // way it probed the system's devices too, which without a sound card make ALSA print
    // dozens of lines: none reached the standard error.
    FMOD_OUTPUTTYPE output = FMOD_OUTPUTTYPE_UNKNOWN;
    w->run->audioApi().System_GetOutput(w->run->audioSystem(), &output);
    QCOMPARE(int(output), int(FMOD_OUTPUTTYPE_PORTAUDIO));
    QVERIFY2(!startupErrors.contains(QStringLiteral("ALSA")) &&
                 !startupErrors.contains(QStringLiteral("jack"), Qt::CaseInsensitive),
             qPrintable(startupErrors));

    const QVector<RowId> rows = AddThroughTheMenu(*w, {file("kicks.wav"), file("kicks.mp3")});
    QCOMPARE(rows.size(), 2);
    w->window->controls().mnuTools_SelectAll->trigger();
    Boxes boxes;
    // The frames the library handed to the mix for each file, as far as seen: all of them
    // must reach the card.
    QMap<RowId, quint64> mixed;
    // While a file plays: the threads in real time, the most seen at once.
    QStringList realTime;
    Script script([&] {
        const fmodex::FileTap* tap = w->run->fileTap();
        if (!tap || !tap->channel()) return;
        if (realTime.size() < 2) {
            const QStringList now = RealTimeThreads();
            if (now.size() > realTime.size()) realTime = now;
        }
        for (RowId id : rows) {
            if (w->Status(id) != Key::AnalysisInProc) continue;
            unsigned position = 0;
            w->run->audioApi().Channel_GetPosition(tap->channel(), &position, FMOD_TIMEUNIT_PCM);
            mixed[id] = std::max<quint64>(mixed.value(id), position);
        }
    });
    script.watchdog = [&] { w->run->cmdStopAnalysis_Click(); };
    // Other programs keep every processor busy while the files play, and until the program
    // has ended.
    std::optional<BusyProcessors> others;
    if (busy) {
        others.emplace();
        QVERIFY(others->count() > 0);
    }
    w->window->controls().cmdStartAnalysis->click();
    QVERIFY(!script.watchdogFired());
    QCOMPARE(boxes.titles(),
             QStringList({"Start Audio Analysis?", "Music File Analysis Complete"}));
    // The run takes the rows in list order: so does the record.
    QVector<QPair<QString, quint64>> files;  // path, frames mixed
    for (RowId id : rows) {
        QCOMPARE(w->Row(id).bpm, QStringLiteral("120"));
        QCOMPARE(w->Status(id), Key::CompletedFile);
        files.append({w->Row(id).path, mixed.value(id)});
    }

    // Let the card play out what the library still holds (its ring and the device buffer are
    // far below a second), then end the program.
    const qint64 atEnd = RecordedFrames();
    QTRY_VERIFY_WITH_TIMEOUT(RecordedFrames() >= atEnd + kRate, 30000);
    QVERIFY(w->window->close());
    QCOMPARE(noExit.exits, 1);
    w.reset();
    others.reset();

    // The library closes the device on a thread of its own, which the window's end does not
    // wait for; the card plays on until then, and its record is whole once it notes the close.
    testsupport::PlaybackRecord r;
    std::string why;
    QTRY_VERIFY2_WITH_TIMEOUT(testsupport::readPlaybackRecord(
                                  QFile::encodeName(m_record).toStdString(), kRate, 2, r, &why) &&
                                  r.closed,
                              why.c_str(), 30000);
    qInfo(
        "the card played %llu frames in %zu runs, %zu of them ended by an underrun; %zu "
        "times it played silence for want of frames",
        (unsigned long long)r.frames(), r.runs.size(), r.underruns().size(), r.silences.size());
    uint64_t from = 0;
    for (const auto& [path, mixedFrames] : files) {
        const std::vector<float>& expected = path.endsWith(QStringLiteral(".wav")) ? m_wav : m_mp3;
        const std::optional<Played> p = FindPlayed(r, from, expected);
        QVERIFY2(p, qPrintable(path));
        qInfo("%s: frames %llu to %llu of the record, %llu mixed", qPrintable(path),
              (unsigned long long)p->first, (unsigned long long)(p->first + p->frames),
              (unsigned long long)mixedFrames);
        // Every frame mixed for the file was played, in order, from its first frame on.
        QVERIFY2(p->frames >= mixedFrames && mixedFrames >= quint64(kRate),
                 qPrintable(QStringLiteral("%1: %2 mixed; %3")
                                .arg(path)
                                .arg(mixedFrames)
                                .arg(AfterTheMatch(r, *p, expected))));
        // Within one run of the card, which never fell silent in between.
        for (const testsupport::PlaybackRecord::Run& run : r.runs)
            QVERIFY(run.endFrame <= p->first || run.firstFrame >= p->first + p->frames ||
                    (run.firstFrame <= p->first && run.endFrame >= p->first + p->frames));
        for (const testsupport::PlaybackRecord::Silence& s : r.silences)
            QVERIFY(s.frame + s.count <= p->first || s.frame >= p->first + p->frames);
        // At the pace of the clock.
        const std::optional<int64_t> begin = r.playedAt(p->first);
        const std::optional<int64_t> end = r.playedAt(p->first + p->frames - 1);
        QVERIFY(begin && end);
        const double pace = double(p->frames - 1) / kRate / (double(*end - *begin) / 1e9);
        QVERIFY2(pace > 0.95 && pace < 1.05, qPrintable(QString::number(pace)));
        from = p->first + p->frames;
    }
    // After the last file nothing of it came back: silence to the end. (Between the files,
    // the next file's search saw silence up to its first frame.)
    uint64_t sound = from;
    while (sound < r.frames() && Silent(r.frame(sound))) ++sound;
    QVERIFY2(sound == r.frames(), qPrintable(QStringLiteral("sound at frame %1").arg(sound)));
    // Nor before the first file, between the files or after the last did the device run dry.
    QVERIFY2(r.underruns().empty() && r.silences.empty(), qPrintable(DryTimes(r)));
    // Where the system allows it, the mixer and the device's own thread ran in real time.
    if (whyNoRealTime.isEmpty())
        QVERIFY2(realTime.size() >= 2, qPrintable(realTime.join(QLatin1Char(' '))));
}

void TestAudibleOutput::aStalledCardHoldsNothingUp() {
    testsupport::setPlaybackStalled(true);
    NoExit noExit;
    TagObject tagObject;
    FakeLocalClock clock;
    RunWindow w;
    const QVector<RowId> rows = AddThroughTheMenu(w, {file("kicks.wav"), file("kicks.mp3")});
    QCOMPARE(rows.size(), 2);
    w.window->controls().mnuTools_SelectAll->trigger();
    // The shortest timeout the slider offers; the clock is moved past it.
    w.window->controls().sldrTimeout->setValue(w.window->controls().sldrTimeout->minimum());
    QCOMPARE(w.window->controls().sldrTimeout->value(), 1);
    Boxes boxes;
    int ticks = 0;
    QObject::connect(w.window->controls().oAudioInTimer, &QTimer::timeout, [&] { ++ticks; });
    int ticksAtStart = -1;
    bool stopped = false;
    const QDateTime started = clock.now;  // half past a minute
    Script script([&] {
        if (w.Status(rows[0]) == Key::AnalysisInProc && w.window->isAnalysisInProgress()) {
            if (ticksAtStart < 0) ticksAtStart = ticks;
            // A few ticks with nothing heard; then the clock passes the second minute
            // boundary since the start, which is when a one-minute timeout has run out.
            if (ticks >= ticksAtStart + 3) clock.now = started.addSecs(90);
        }
        if (!stopped && w.Status(rows[1]) == Key::AnalysisInProc && ticks >= ticksAtStart + 6) {
            stopped = true;
            w.window->controls().cmdStopAnalysis->click();
        }
    });
    script.watchdog = [&] { w.run->cmdStopAnalysis_Click(); };
    w.window->controls().cmdStartAnalysis->click();
    QVERIFY(!script.watchdogFired());
    QVERIFY(stopped);
    QCOMPARE(boxes.titles(),
             QStringList({"Start Audio Analysis?", "Music File Analysis Canceled"}));
    QCOMPARE(w.Row(rows[0]).bpm, QStringLiteral("Timeout"));
    QCOMPARE(w.Status(rows[0]), Key::ErrorFile);
    QCOMPARE(w.Row(rows[1]).bpm, QStringLiteral("-"));
    QCOMPARE(w.Status(rows[1]), Key::MusicFile);
    QVERIFY(w.run->fileTap()->channel() == nullptr);

    // The end of the program does not wait for the card to ask for more. Waiting would take
    // at least four seconds: PortAudio's ALSA host gives up on a silent device after 2048
    // poll timeouts of a millisecond or more, each followed by a millisecond's sleep.
    QElapsedTimer closing;
    closing.start();
    QVERIFY(w.window->close());
    const qint64 closeMs = closing.elapsed();
    QCOMPARE(noExit.exits, 1);
    QVERIFY2(closeMs < 3000, qPrintable(QStringLiteral("closing took %1 ms").arg(closeMs)));

    testsupport::PlaybackRecord r;
    std::string why;
    QVERIFY2(testsupport::readPlaybackRecord(QFile::encodeName(m_record).toStdString(), kRate, 2, r,
                                             &why),
             why.c_str());
    QCOMPARE(r.frames(), 0u);
    QVERIFY(!r.runs.empty());
    QVERIFY(r.underruns().empty());
}

QTEST_MAIN(TestAudibleOutput)
#include "tst_audibleoutput.moc"
