// The analysis run driven through the real main window, the real audio library (nosound_nrt),
// the real engine and bridge, on generated music at known tempi.
//
// nosound_nrt mixes a file as fast as it decodes, so a file may be over before the first
// 300 ms tick; the engine then holds its final tempo and confidence. The checks below hold
// however far the mix has got when a tick comes.
#include <dlfcn.h>

#include <QAction>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include "levelmeter.h"
#include "mp3oracle.h"
#include "numeric.h"
#include "runharness.h"

using namespace runtest;
using mainwindow::RowId;
namespace Key = mainwindow::StatusKey;

class TestAnalysisRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void threeRowsReachTheThreshold();
    void requestsDuringAFile_data();
    void requestsDuringAFile();
    void acceptBeforeATempoIsKnownIsIgnored_data();
    void acceptBeforeATempoIsKnownIsIgnored();
    void stopDuringAFile();
    void removingTheAnalysedRow();
    void closingDuringARunAndAnsweringNo();
    void closingDuringARunAndAnsweringYes();
    void closingWithoutARunAsksNothing();
    void timeoutThroughTheLocalClock();
    void undecodableFileEndsByItsTimeout();
    void skipOptionsAndMissingFiles();
    void automaticTagSaveAfterTheOutcome();
    void missingEngineLibraryGivesTheErrorPath();
    void noEngineInstanceEndsTheFileByItsTimeout();
    void aDecisionWhileTheTickReads_data();
    void aDecisionWhileTheTickReads();
    void missingAudioLibraryRefusesToStart();
    void startChecks();
    void requestButtonsOutsideARun();
    void halvingAndDoublingOutsideARun();
    void immediateBpmBox();
    void immediateBoxRefusesATempoOfZero_data();
    void immediateBoxRefusesATempoOfZero();
    void keyboardUserDuringARun();
    void levelMetersStayEmptyWithoutACaptureDevice();
    void theFirstMidiFileIsAnalysed();
    void leavingTheFirstMidiFileWhileItsSoundfontLoads_data();
    void leavingTheFirstMidiFileWhileItsSoundfontLoads();

private:
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // True while the file of the run has a channel that is still playing.
    static bool Playing(const analysis::AnalysisRun& run);
    // Asks the audio library whether `channel` plays (false for a handle it no longer knows).
    static bool ChannelPlays(const analysis::AnalysisRun& run, FMOD_CHANNEL* channel);
    // The playing position of the run's file, in sample frames (0 without a channel).
    static unsigned int Position(const analysis::AnalysisRun& run);

    QTemporaryDir m_dir;
};

void TestAnalysisRun::initTestCase() {
    QVERIFY(m_dir.isValid());
    // This process's sound system has an output and no input device at all, whatever the
    // machine has: ALSA reads this configuration once, before anything in the process uses it.
    QVERIFY(testsupport::WriteFile(file("asound.conf"),
                                   "pcm.!default {\n"
                                   "    type asym\n"
                                   "    playback.pcm { type null }\n"
                                   "    capture.pcm { type hw card 31 device 0 }\n"
                                   "}\n"));
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(file("asound.conf")));
    const QByteArray long120 = KickTrackPcm(120, 20);
    QVERIFY(WriteWav(file("k120long.wav"), long120));
    QVERIFY(WriteMp3(file("k120long.mp3"), long120));
    QVERIFY(WriteWav(file("k120.wav"), KickTrackPcm(120, 10)));
    QVERIFY(WriteMp3(file("k100.mp3"), KickTrackPcm(100, 10)));
    QVERIFY(WriteWav(file("k140.wav"), KickTrackPcm(140, 10)));
    const QByteArray short120 = KickTrackPcm(120, 6);
    QVERIFY(WriteWav(file("short120.wav"), short120));
    QVERIFY(WriteMp3(file("short120.mp3"), short120));
    QVERIFY(WriteMp3(file("silence.mp3"), QByteArray(44100 * 4 * 3, '\0')));
    QVERIFY(testsupport::WriteFile(file("broken.mp3"), QByteArray(4096, 'x')));
    const std::string band = testsupport::bandMidi(120, 48);
    QVERIFY(testsupport::WriteFile(file("band120.mid"),
                                   QByteArray(band.data(), qsizetype(band.size()))));
}

void TestAnalysisRun::cleanup() {
    services::g_ProgramEnding = false;
}

bool TestAnalysisRun::Playing(const analysis::AnalysisRun& run) {
    const fmodex::FileTap* tap = run.fileTap();
    return tap && ChannelPlays(run, tap->channel());
}

bool TestAnalysisRun::ChannelPlays(const analysis::AnalysisRun& run, FMOD_CHANNEL* channel) {
    if (!channel) return false;
    FMOD_BOOL playing = 0;
    if (run.audioApi().Channel_IsPlaying(channel, &playing) != FMOD_OK) return false;
    return playing != 0;
}

unsigned int TestAnalysisRun::Position(const analysis::AnalysisRun& run) {
    const fmodex::FileTap* tap = run.fileTap();
    unsigned int position = 0;
    if (tap && tap->channel())
        run.audioApi().Channel_GetPosition(tap->channel(), &position, FMOD_TIMEUNIT_PCM);
    return position;
}

void TestAnalysisRun::threeRowsReachTheThreshold() {
    RunWindow w;
    QVERIFY(w.window->isSoundEngineReady());
    const RowId a = w.AddRow(file("k120.wav"));
    const RowId b = w.AddRow(file("k100.mp3"));
    const RowId untouched = w.AddRow(file("k140.wav"));
    const RowId c = w.AddRow(file("k140.wav"));
    w.Select({a, b, c});
    Boxes boxes;
    QStringList panels;
    QSet<RowId> seenInProgress;
    bool flagDuringFiles = true;
    Script script([&] {
        const QString panel = w.window->controls().sbPanel2->text();
        if (panels.isEmpty() || panels.last() != panel) panels << panel;
        for (RowId id : {a, b, c})
            if (w.Status(id) == Key::AnalysisInProc) {
                seenInProgress.insert(id);
                flagDuringFiles = flagDuringFiles && w.window->isAnalysisInProgress();
            }
    });
    script.watchdog = [&] { w.run->cmdStopAnalysis_Click(); };

    w.window->controls().cmdStartAnalysis->click();

    QVERIFY(!script.watchdogFired());
    QCOMPARE(boxes.titles(),
             QStringList({"Start Audio Analysis?", "Music File Analysis Complete"}));
    QCOMPARE(boxes.titlesNotOwnedBy(w.window.get()), QStringList());
    QCOMPARE(boxes.shown[1].text, QStringLiteral("Music File BPM analysis is complete   "));
    QCOMPARE(seenInProgress.size(), 3);
    QVERIFY(flagDuringFiles);
    const QRegularExpression confidence(QStringLiteral("^(7[5-9]|[89][0-9]|100)%$"));
    const QList<QPair<RowId, QString>> expected = {{a, "120"}, {b, "100"}, {c, "140"}};
    for (const auto& [id, bpm] : expected) {
        QCOMPARE(w.Row(id).bpm, bpm);
        QVERIFY2(confidence.match(w.Row(id).confidence).hasMatch(),
                 qPrintable(w.Row(id).confidence));
        QCOMPARE(w.Status(id), Key::CompletedFile);
    }
    QCOMPARE(w.Status(untouched), Key::MusicFile);
    QCOMPARE(w.Row(untouched).bpm, QStringLiteral("-"));
    QCOMPARE(w.window->CountSelectedItems(), 0);
    QVERIFY(!w.window->isAnalysisInProgress());
    QVERIFY(w.run->engineInstance() == nullptr);
    QVERIFY(w.window->controls().pbProgress->isHidden());
    QCOMPARE(w.window->controls().sbPanel2->text(), QStringLiteral("Ready"));
    QVERIFY(w.window->controls().mnuOptions_UseVUMeters->isEnabled());
    QCOMPARE(w.window->controls().sknlblBPM->text(), QStringLiteral("000.00 BPM"));
    QCOMPARE(w.window->controls().sknlblAccuracy->text(), QStringLiteral("0% Confidence"));
    // 4 rows: the percentages after rows 1 to 4, through to the end.
    const QString op = QStringLiteral("Performing music file BPM analysis...  ");
    for (const char* p : {"0", "25", "50", "75", "100"})
        QVERIFY2(panels.contains(op + p + "% complete"), qPrintable(panels.join('|')));
}

void TestAnalysisRun::requestsDuringAFile_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("bpm");
    QTest::addColumn<QString>("confidence");  // "max": the largest shown; "shown": the caption
    QTest::addColumn<QString>("status");
    QTest::newRow("skip") << "k120long.wav"
                          << "skip"
                          << "Skipped"
                          << "-" << Key::ErrorFile;
    QTest::newRow("accept") << "k120long.mp3"
                            << "accept"
                            << "120"
                            << "max" << Key::CompletedFile;
    QTest::newRow("half") << "k120long.wav"
                          << "half"
                          << "60"
                          << "shown" << Key::CompletedFile;
    QTest::newRow("twice") << "k120long.wav"
                           << "twice"
                           << "240"
                           << "shown" << Key::CompletedFile;
    QTest::newRow("use") << "k120long.wav"
                         << "use"
                         << "128"
                         << "Entered" << Key::CompletedFile;
}

void TestAnalysisRun::requestsDuringAFile() {
    QFETCH(QString, fileName);
    QFETCH(QString, button);
    QFETCH(QString, bpm);
    QFETCH(QString, confidence);
    QFETCH(QString, status);
    // Played at the pace of the clock, so the request comes while the bridge still feeds the
    // engine: the file lasts 20 s, the engine has the tempo after a few.
    const QByteArray output = qgetenv("TARNWELL_AUDIO_OUTPUT");
    qputenv("TARNWELL_AUDIO_OUTPUT", "nosound");
    const auto restore = qScopeGuard([&] { qputenv("TARNWELL_AUDIO_OUTPUT", output); });
    RunWindow w;
    const RowId id = w.AddRow(file(fileName));
    w.Select({id});
    Boxes boxes;
    int ticks = 0;
    QObject::connect(w.window->controls().oAudioInTimer, &QTimer::timeout, [&] { ++ticks; });
    int ticksSeen = 0;
    unsigned int lastPosition = 0;
    unsigned int positionAtRequest = 0;
    bool playingAtRequest = false;
    QString shownCaption;
    int maxShown = -1;
    Script script([&] {
        if (w.Status(id) != Key::AnalysisInProc || !w.window->isAnalysisInProgress() ||
            maxShown >= 0 || ticks == ticksSeen)
            return;
        // Once per tick: the request goes in while the channel plays and its position has moved
        // since the last tick, and (but for a skip) once the engine has the tempo.
        ticksSeen = ticks;
        const unsigned int position = Position(*w.run);
        const bool moving = position > lastPosition && lastPosition > 0;
        lastPosition = position;
        const double tempoNow = services::ParseNumber(w.run->liveState().currentBPM).value_or(0);
        const bool tempo = tempoNow > 119.5 && tempoNow < 120.5;
        if (!moving || !Playing(*w.run) || (button != "skip" && !tempo)) return;
        positionAtRequest = position;
        playingAtRequest = true;
        shownCaption = w.window->controls().sknlblAccuracy->text();
        maxShown = w.run->liveState().maxConfidence;
        if (button == "skip") w.window->controls().cmdSkipToNext->click();
        if (button == "accept") w.window->controls().cmdAcceptBPMVal->click();
        if (button == "half") w.window->controls().cmdAcceptAtHalfBPM->click();
        if (button == "twice") w.window->controls().cmdAcceptAtTwiceBPM->click();
        if (button == "use") {
            w.window->controls().txtImmediateBPM->setText(QStringLiteral("128.50"));
            w.window->controls().cmdUseBPMImmediately->click();
        }
    });
    script.watchdog = [&] { w.run->cmdStopAnalysis_Click(); };
    w.window->controls().sldrAccuracy->setValue(
        100);  // the request, not the threshold, ends the file

    w.window->controls().cmdStartAnalysis->click();

    QVERIFY(!script.watchdogFired());
    QVERIFY(maxShown >= 0);
    QVERIFY(playingAtRequest);
    QVERIFY2(positionAtRequest < 20 * 44100 - 44100,
             qPrintable(QString::number(positionAtRequest)));
    QCOMPARE(boxes.titles(),
             QStringList({"Start Audio Analysis?", "Music File Analysis Complete"}));
    QCOMPARE(w.Row(id).bpm, bpm);
    if (confidence == "max")
        confidence = QString::number(maxShown) + "% (Max)";
    else if (confidence == "shown")
        confidence = QString(shownCaption).remove(" Confidence");
    QCOMPARE(w.Row(id).confidence, confidence);
    QCOMPARE(w.Status(id), status);
}

void TestAnalysisRun::acceptBeforeATempoIsKnownIsIgnored_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("afterATick");  // a tick has read the tempo 0 (the file is silence)
    for (const char* button : {"accept", "half", "twice"}) {
        QTest::addRow("%s before the first tick", button) << button << false;
        QTest::addRow("%s while the tempo is 0", button) << button << true;
    }
}

void TestAnalysisRun::acceptBeforeATempoIsKnownIsIgnored() {
    QFETCH(QString, button);
    QFETCH(bool, afterATick);
    FakeLocalClock clock;
    TagObject tagObject;
    // An MP3 file, with automatic saving on: a written "0" would reach its tag.
    const QString path = file("early.mp3");
    QFile::remove(path);
    QVERIFY(QFile::copy(file(afterATick ? "silence.mp3" : "k100.mp3"), path));
    RunWindow w;
    const RowId id = w.AddRow(path);
    w.Select({id});
    w.window->controls().chkAutoSaveID3->setChecked(true);
    Boxes boxes;
    int ticks = 0;
    QObject::connect(w.window->controls().oAudioInTimer, &QTimer::timeout, [&] { ++ticks; });
    bool clicked = false;
    QString tempoAtClick = QStringLiteral("(none)");
    auto click = [&] {
        clicked = true;
        tempoAtClick = w.run->liveState().currentBPM;
        if (button == "accept") w.window->controls().cmdAcceptBPMVal->click();
        if (button == "half") w.window->controls().cmdAcceptAtHalfBPM->click();
        if (button == "twice") w.window->controls().cmdAcceptAtTwiceBPM->click();
    };
    // Before the first tick: as the row is marked, while the file is being set up (its timer
    // is not running yet).
    QObject::connect(&w.model(), &QAbstractItemModel::dataChanged, [&] {
        if (!afterATick && !clicked && w.Status(id) == Key::AnalysisInProc) click();
    });
    bool checked = false;
    bool goesOn = false;
    Script script([&] {
        if (w.Status(id) != Key::AnalysisInProc) return;
        if (!clicked) {
            if (ticks > 0) click();
            return;
        }
        if (!checked) {
            // The run took the request up and went on with the file: nothing was written.
            checked = true;
            goesOn = w.run->liveState().action.isEmpty() && w.window->isAnalysisInProgress() &&
                     w.Row(id).bpm == QStringLiteral("-") && w.run->engineInstance() != nullptr;
            if (!goesOn) w.run->cmdStopAnalysis_Click();  // ends the test's run at once
        }
        // The silent file then ends the normal way for it, by its timeout.
        if (afterATick) clock.now = clock.now.addSecs(3 * 60);
    });
    script.watchdog = [&] { w.run->cmdStopAnalysis_Click(); };
    w.window->controls().cmdStartAnalysis->click();
    QVERIFY(!script.watchdogFired());
    QVERIFY(clicked);
    QCOMPARE(tempoAtClick, afterATick ? QStringLiteral("0") : QString());
    QVERIFY(goesOn);
    QCOMPARE(boxes.titles(),
             QStringList({"Start Audio Analysis?", "Music File Analysis Complete"}));
    if (afterATick) {
        QCOMPARE(w.Row(id).bpm, QStringLiteral("Timeout"));
        QCOMPARE(w.Status(id), Key::ErrorFile);
        QCOMPARE(TagBpm(path), QString());  // no TBPM 0
    } else {
        QCOMPARE(w.Row(id).bpm, QStringLiteral("100"));  // the threshold, as without the click
        QCOMPARE(w.Status(id), Key::SaveSuccessful);
        QCOMPARE(TagBpm(path), QStringLiteral("100"));
    }
}

void TestAnalysisRun::stopDuringAFile() {
    RunWindow w;
    const RowId a = w.AddRow(file("k120.wav"));
    const RowId b = w.AddRow(file("k140.wav"));
    w.Select({a, b});
    Boxes boxes;
    bool stopped = false;
    bool playingBeforeStop = false;
    bool playingAfterStop = true;
    FMOD_CHANNEL* channel = nullptr;
    Script script([&] {
        if (!stopped && w.Status(a) == Key::AnalysisInProc) {
            stopped = true;
            channel = w.run->fileTap()->channel();
            playingBeforeStop = ChannelPlays(*w.run, channel);
            w.window->controls().cmdStopAnalysis->click();
            // The audio library itself says whether the channel the file played on still plays.
            playingAfterStop = ChannelPlays(*w.run, channel);
        }
    });
    w.window->controls().cmdStartAnalysis->click();
    QVERIFY(stopped);
    QVERIFY(playingBeforeStop);
    QVERIFY(!playingAfterStop);  // the stream is released at once
    QVERIFY(!ChannelPlays(*w.run, channel));
    QCOMPARE(boxes.titles(),
             QStringList({"Start Audio Analysis?", "Music File Analysis Canceled"}));
    QCOMPARE(boxes.titlesNotOwnedBy(w.window.get()), QStringList());
    QCOMPARE(boxes.shown[1].text,
             QStringLiteral("Music File BPM analysis has been canceled.  Some  file analysis has "
                            "been completed.   "));
    QCOMPARE(w.Row(a).bpm, QStringLiteral("-"));
    QCOMPARE(w.Row(a).confidence, QStringLiteral("-"));
    QCOMPARE(w.Status(a), Key::MusicFile);
    QCOMPARE(w.Status(b), Key::MusicFile);  // never reached
    QCOMPARE(w.window->CountSelectedItems(), 0);
}

void TestAnalysisRun::removingTheAnalysedRow() {
    RunWindow w;
    const RowId before = w.AddRow(file("k120.wav"), Key::CompletedFile, "120", "90%");
    const RowId a = w.AddRow(file("k140.wav"));
    const RowId b = w.AddRow(file("k100.mp3"));
    w.Select({a, b});
    Boxes boxes;
    bool removed = false;
    Script script([&] {
        if (!removed && w.Status(a) == Key::AnalysisInProc) {
            removed = true;
            // The user selects the row under analysis alone and removes it; the list asks to
            // stop the run first.
            w.window->selectionModel()->clearSelection();
            w.Select({a});
            w.window->controls().cmdRemoveSelected->click();
        }
    });
    script.watchdog = [&] { w.run->cmdStopAnalysis_Click(); };
    w.window->controls().cmdStartAnalysis->click();
    QVERIFY(removed);
    QVERIFY(!script.watchdogFired());
    QVERIFY(!w.model().contains(a));
    QCOMPARE(w.model().count(), 2);
    QCOMPARE(w.Row(before).bpm, QStringLiteral("120"));
    QCOMPARE(w.Row(before).confidence, QStringLiteral("90%"));
    QCOMPARE(w.Status(before), Key::CompletedFile);
    QCOMPARE(w.Row(b).bpm, QStringLiteral("-"));
    QCOMPARE(w.Row(b).confidence, QStringLiteral("-"));
    QCOMPARE(w.Status(b), Key::MusicFile);
    QCOMPARE(boxes.titles(), QStringList({"Start Audio Analysis?", "Cancel BPM Analysis?",
                                          "Music File Analysis Canceled"}));
    QCOMPARE(boxes.titlesNotOwnedBy(w.window.get()), QStringList());
}

void TestAnalysisRun::closingDuringARunAndAnsweringNo() {
    NoExit noExit;
    RunWindow w;
    const RowId id = w.AddRow(file("k120.wav"));
    w.Select({id});
    Boxes boxes;
    boxes.exitAnswer = QMessageBox::No;
    bool asked = false;
    bool stillRunning = false;
    Script script([&] {
        if (!asked && w.Status(id) == Key::AnalysisInProc) {
            asked = true;
            w.window->close();
            stillRunning = w.window->isVisible() && w.window->isAnalysisInProgress() &&
                           w.run->engineInstance() != nullptr && !w.run->stopRequested() &&
                           w.run->liveState().action.isEmpty();
        }
    });
    w.window->controls().cmdStartAnalysis->click();
    QVERIFY(asked);
    QVERIFY(stillRunning);
    QCOMPARE(noExit.exits, 0);
    QCOMPARE(boxes.titles(), QStringList({"Start Audio Analysis?", "Analysis In Progress",
                                          "Music File Analysis Complete"}));
    QCOMPARE(boxes.titlesNotOwnedBy(w.window.get()), QStringList());
    const testsupport::MessageRecorder::Shown& question = boxes.shown[1];
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.defaultButton, QMessageBox::Yes);
    QCOMPARE(question.text,
             QStringLiteral("A music file audio analysis is currently in progress.   \nAre you "
                            "sure you want to exit Tarnwell?   "));
    QCOMPARE(w.Row(id).bpm, QStringLiteral("120"));
    QCOMPARE(w.Status(id), Key::CompletedFile);
}

void TestAnalysisRun::closingDuringARunAndAnsweringYes() {
    NoExit noExit;
    RunWindow w;
    const RowId a = w.AddRow(file("k120.wav"));
    const RowId b = w.AddRow(file("k140.wav"));
    w.Select({a, b});
    Boxes boxes;
    boxes.exitAnswer = QMessageBox::Yes;
    bool closed = false;
    bool yieldsAfterExit = false;
    FMOD_SYSTEM* system = nullptr;
    FMOD_CHANNEL* channel = nullptr;
    bool playingBeforeClose = false;
    bool timerBeforeClose = false;
    Script script([&] {
        if (noExit.exits > 0) yieldsAfterExit = true;
        if (!closed && w.Status(a) == Key::AnalysisInProc) {
            closed = true;
            system = w.run->audioSystem();
            channel = w.run->fileTap()->channel();
            playingBeforeClose = ChannelPlays(*w.run, channel);
            timerBeforeClose = w.window->controls().oAudioInTimer->isActive();
            w.window->close();
        }
    });
    w.window->controls().cmdStartAnalysis->click();
    QVERIFY(closed);
    QVERIFY(playingBeforeClose);
    QVERIFY(timerBeforeClose);
    QVERIFY(!w.window->controls().oAudioInTimer->isActive());
    // The audio system is closed and released: the library no longer knows it, nor the channel.
    QVERIFY(system);
    QCOMPARE(w.run->audioApi().System_Update(system), FMOD_ERR_INVALID_HANDLE);
    QVERIFY(!ChannelPlays(*w.run, channel));
    QCOMPARE(noExit.exits, 1);
    QVERIFY(!w.window->isVisible());
    QVERIFY(!w.run->running());
    QVERIFY(!yieldsAfterExit);  // the run returned at once: the program has ended
    QCOMPARE(boxes.titles(), QStringList({"Start Audio Analysis?", "Analysis In Progress"}));
    QVERIFY(w.run->fileTap() == nullptr);  // audio released
    QVERIFY(!w.window->isAnalysisInProgress());
    QCOMPARE(w.Status(b), Key::MusicFile);
}

void TestAnalysisRun::closingWithoutARunAsksNothing() {
    NoExit noExit;
    RunWindow w;
    Boxes boxes;
    QVERIFY(w.window->close());
    QCOMPARE(noExit.exits, 1);
    QVERIFY(boxes.shown.isEmpty());
    QVERIFY(w.run->fileTap() == nullptr);
}

void TestAnalysisRun::timeoutThroughTheLocalClock() {
    FakeLocalClock clock;
    TagObject tagObject;
    RunWindow w;
    const RowId id = w.AddRow(file("silence.mp3"));
    w.Select({id});
    w.window->controls().chkAutoSaveID3->setChecked(true);
    Boxes boxes;
    QString firstBpmCaption, firstAccuracyCaption;
    int ticks = 0;
    QObject::connect(w.window->controls().oAudioInTimer, &QTimer::timeout, [&] { ++ticks; });
    Script script([&] {
        if (w.Status(id) != Key::AnalysisInProc || ticks == 0 || !firstBpmCaption.isEmpty()) return;
        firstBpmCaption = w.window->controls().sknlblBPM->text();
        firstAccuracyCaption = w.window->controls().sknlblAccuracy->text();
        // Started 10:00:30 with the slider at 2: 10:02:59 is not yet a timeout...
        clock.now = QDateTime(QDate(2024, 3, 1), QTime(10, 2, 59));
        w.run->oAudioInTimer_Timer();
        QVERIFY(w.run->liveState().action.isEmpty());
        // ...10:03:00 is.
        clock.now = QDateTime(QDate(2024, 3, 1), QTime(10, 3, 0));
    });
    script.watchdog = [&] { w.run->cmdStopAnalysis_Click(); };
    w.window->controls().cmdStartAnalysis->click();
    QVERIFY(!script.watchdogFired());
    QCOMPARE(firstBpmCaption, QStringLiteral("Detecting BPM..."));
    QCOMPARE(firstAccuracyCaption, QStringLiteral("00% Confidence"));
    QCOMPARE(w.Row(id).bpm, QStringLiteral("Timeout"));
    QCOMPARE(w.Row(id).confidence, QStringLiteral("0% (Max)"));
    QCOMPARE(w.Status(id), Key::ErrorFile);  // no save although automatic saving is on
    QCOMPARE(boxes.titles().last(), QStringLiteral("Music File Analysis Complete"));
}

void TestAnalysisRun::undecodableFileEndsByItsTimeout() {
    FakeLocalClock clock;
    RunWindow w;
    const RowId id = w.AddRow(file("broken.mp3"));
    w.Select({id});
    Boxes boxes;
    int ticks = 0;
    QObject::connect(w.window->controls().oAudioInTimer, &QTimer::timeout, [&] { ++ticks; });
    bool sawNoStream = false;
    Script script([&] {
        if (w.Status(id) != Key::AnalysisInProc || ticks == 0) return;
        sawNoStream = w.run->fileTap()->sound() == nullptr;
        clock.now = clock.now.addSecs(3 * 60);
    });
    script.watchdog = [&] { w.run->cmdStopAnalysis_Click(); };
    w.window->controls().cmdStartAnalysis->click();
    QVERIFY(!script.watchdogFired());
    QVERIFY(sawNoStream);
    QCOMPARE(w.Row(id).bpm, QStringLiteral("Timeout"));
    QCOMPARE(w.Status(id), Key::ErrorFile);
    QCOMPARE(boxes.titles(),
             QStringList({"Start Audio Analysis?", "Music File Analysis Complete"}));
}

void TestAnalysisRun::skipOptionsAndMissingFiles() {
    RunWindow w;
    const RowId completed = w.AddRow(file("k120.wav"), Key::CompletedFile, "120", "88%");
    const RowId withBpm = w.AddRow(file("k140.wav"), Key::MusicFileWithBPM, "99", "-");
    const RowId missing = w.AddRow(file("gone.wav"));
    const RowId folder = w.AddRow(m_dir.path());
    w.Select({completed, withBpm, missing, folder});
    QVERIFY(w.window->controls().mnuOptions_SkipCompletedFiles->isChecked());
    QVERIFY(w.window->controls().mnuOptions_SkipExistingBPMFiles->isChecked());
    Boxes boxes;
    bool anyPlayed = false;
    QStringList panels;
    Script script([&] {
        anyPlayed = anyPlayed || w.window->isAnalysisInProgress();
        panels << w.window->controls().sbPanel2->text();
    });
    w.window->controls().cmdStartAnalysis->click();
    QVERIFY(!anyPlayed);
    QCOMPARE(boxes.titles(),
             QStringList({"Start Audio Analysis?", "Music File Analysis Complete"}));
    QCOMPARE(w.Status(completed), Key::CompletedFile);
    QCOMPARE(w.Row(completed).bpm, QStringLiteral("120"));
    QCOMPARE(w.Status(withBpm), Key::MusicFileWithBPM);
    QCOMPARE(w.Status(missing), Key::MusicFile);
    QCOMPARE(w.Status(folder), Key::MusicFile);
    QCOMPARE(w.window->CountSelectedItems(), 0);
    QVERIFY(panels.contains("Performing music file BPM analysis...  100% complete"));

    // With the options off, the completed row is analysed again; the other rows still cannot be.
    w.window->controls().mnuOptions_SkipCompletedFiles->setChecked(false);
    w.window->controls().mnuOptions_SkipExistingBPMFiles->setChecked(false);
    w.Select({completed, withBpm});
    QSet<RowId> analysed;
    Script again([&] {
        for (RowId id : {completed, withBpm})
            if (w.Status(id) == Key::AnalysisInProc) analysed.insert(id);
    });
    w.window->controls().cmdStartAnalysis->click();
    QCOMPARE(analysed.size(), 2);
    QCOMPARE(w.Status(completed), Key::CompletedFile);
    QCOMPARE(w.Row(completed).bpm, QStringLiteral("120"));
    QCOMPARE(w.Row(withBpm).bpm, QStringLiteral("140"));
}

void TestAnalysisRun::automaticTagSaveAfterTheOutcome() {
    TagObject tagObject;
    const QString typed = file("typed.mp3");
    const QString accepted = file("accepted.mp3");
    const QString skipped = file("skipped.mp3");
    for (const QString& copy : {typed, accepted, skipped}) {
        QFile::remove(copy);
        QVERIFY(QFile::copy(file("short120.mp3"), copy));
    }
    RunWindow w;
    const RowId a = w.AddRow(typed);
    const RowId b = w.AddRow(accepted);
    const RowId c = w.AddRow(skipped);
    w.Select({a, b, c});
    w.window->controls().chkAutoSaveID3->setChecked(true);
    w.window->controls().sldrAccuracy->setValue(100);
    Boxes boxes;
    int ticks = 0;
    QObject::connect(w.window->controls().oAudioInTimer, &QTimer::timeout, [&] { ++ticks; });
    QMap<RowId, bool> flagWhileSaving;
    QMap<RowId, bool> streamWhileSaving;
    RowId current = mainwindow::kNoRow;
    int ticksAtStart = 0;
    // The save marks its row as it starts: what the run holds at that moment.
    QObject::connect(&w.model(), &QAbstractItemModel::dataChanged, [&](const QModelIndex& from) {
        const RowId id = w.model().idAt(from.row());
        if (w.Status(id) == Key::SaveInProg && !flagWhileSaving.contains(id)) {
            flagWhileSaving[id] = w.window->isAnalysisInProgress();
            streamWhileSaving[id] = w.run->fileTap()->sound() != nullptr;
        }
    });
    Script script([&] {
        for (RowId id : {a, b, c}) {
            if (w.Status(id) == Key::AnalysisInProc && current != id) {
                current = id;
                ticksAtStart = ticks;
            }
        }
        if (current == mainwindow::kNoRow || w.Status(current) != Key::AnalysisInProc ||
            ticks == ticksAtStart || !w.run->liveState().action.isEmpty())
            return;
        if (current == a) {
            w.window->controls().txtImmediateBPM->setText(QStringLiteral("128.50"));
            w.window->controls().cmdUseBPMImmediately->click();
        } else if (current == b) {
            w.window->controls().cmdAcceptBPMVal->click();
        } else {
            w.window->controls().cmdSkipToNext->click();
        }
    });
    script.watchdog = [&] { w.run->cmdStopAnalysis_Click(); };
    // The tag library yields by elapsed time: a clock that moves on at every look makes it
    // yield while it writes, so the script sees the rows being saved.
    services::ScopedOverride<services::Seams::ClockFn> clock(
        services::Seams::clockHook(), [t = qint64(0)]() mutable { return t += 1000; });
    w.window->controls().cmdStartAnalysis->click();
    QVERIFY(!script.watchdogFired());
    QCOMPARE(boxes.titles(),
             QStringList({"Start Audio Analysis?", "Music File Analysis Complete"}));
    // The typed and the accepted BPM are in the tags; the file was released and the run flag
    // off while each was written.
    QCOMPARE(w.Status(a), Key::SaveSuccessful);
    QCOMPARE(w.Row(a).bpm, QStringLiteral("128"));  // the whole tempo the box stands for
    QCOMPARE(w.Status(b), Key::SaveSuccessful);
    QCOMPARE(flagWhileSaving.keys(), QList<RowId>({a, b}));
    for (RowId id : {a, b}) {
        QVERIFY(!flagWhileSaving[id]);
        QVERIFY(!streamWhileSaving[id]);
    }
    QCOMPARE(TagBpm(typed), QStringLiteral("128"));
    QCOMPARE(TagBpm(accepted), w.Row(b).bpm);
    // A skipped file is not saved.
    QCOMPARE(w.Status(c), Key::ErrorFile);
    QCOMPARE(TagBpm(skipped), QString());
}

void TestAnalysisRun::missingEngineLibraryGivesTheErrorPath() {
    // A program folder with the audio library and the bridge, but no engine.
    QTemporaryDir folder;
    const QString bin = QCoreApplication::applicationDirPath();
    QVERIFY(QFile::link(bin + "/libfmodex.so", folder.filePath("libfmodex.so")));
    QVERIFY(QFile::link(bin + "/libtempotap.so", folder.filePath("libtempotap.so")));
    RunWindow w(folder.path());
    QVERIFY(w.window->isSoundEngineReady());
    const RowId a = w.AddRow(file("short120.wav"));
    const RowId b = w.AddRow(file("k120.wav"));
    w.Select({a, b});
    Boxes boxes;
    w.window->controls().cmdStartAnalysis->click();
    QCOMPARE(boxes.titles(),
             QStringList({"Start Audio Analysis?", "Error Performing Audio Analysis"}));
    QCOMPARE(boxes.titlesNotOwnedBy(w.window.get()), QStringList());
    QCOMPARE(boxes.shown[1].icon, QMessageBox::Warning);
    QCOMPARE(boxes.shown[1].text,
             "An error occurred while performing the audio analysis on the selected Music Files "
             "in the analysis list: \nError Description: File not found: libtempoprobe.so "
             "(53)\n\nError while on file: " +
                 file("short120.wav"));
    QCOMPARE(w.Status(a), Key::AnalysisInProc);
    QCOMPARE(w.Status(b), Key::MusicFile);
    QCOMPARE(w.window->CountSelectedItems(), 2);  // the selection stays
    QVERIFY(!w.window->isAnalysisInProgress());
    QVERIFY(w.window->controls().pbProgress->isHidden());
    QCOMPARE(w.window->controls().sbPanel2->text(), QStringLiteral("Ready"));
    QVERIFY(w.window->controls().mnuOptions_UseVUMeters->isEnabled());
    QVERIFY(w.run->fileTap()->sound() == nullptr);
}

void TestAnalysisRun::noEngineInstanceEndsTheFileByItsTimeout() {
    // A program folder whose engine never gives an instance.
    QTemporaryDir folder;
    const QString bin = QCoreApplication::applicationDirPath();
    QVERIFY(QFile::link(bin + "/libfmodex.so", folder.filePath("libfmodex.so")));
    QVERIFY(QFile::link(bin + "/libtempotap.so", folder.filePath("libtempotap.so")));
    QVERIFY(QFile::link(NULL_ENGINE_LIBRARY, folder.filePath("libtempoprobe.so")));
    FakeLocalClock clock;
    RunWindow w(folder.path());
    const RowId id = w.AddRow(file("k120.wav"));
    w.Select({id});
    Boxes boxes;
    int ticks = 0;
    QObject::connect(w.window->controls().oAudioInTimer, &QTimer::timeout, [&] { ++ticks; });
    bool noUnit = false;
    QString firstCaption;
    Script script([&] {
        if (w.Status(id) != Key::AnalysisInProc || ticks == 0) return;
        noUnit = w.run->fileTap()->sound() != nullptr && w.run->fileTap()->dsp() == nullptr &&
                 w.run->engineInstance() == nullptr;
        if (firstCaption.isEmpty()) firstCaption = w.window->controls().sknlblBPM->text();
        clock.now = clock.now.addSecs(3 * 60);
    });
    script.watchdog = [&] { w.run->cmdStopAnalysis_Click(); };
    w.window->controls().cmdStartAnalysis->click();
    QVERIFY(!script.watchdogFired());
    QVERIFY(noUnit);  // the file plays, but no unit feeds a missing instance
    QCOMPARE(firstCaption, QStringLiteral("Detecting BPM..."));
    QCOMPARE(w.Row(id).bpm, QStringLiteral("Timeout"));
    QCOMPARE(w.Row(id).confidence, QStringLiteral("0% (Max)"));
    QCOMPARE(w.Status(id), Key::ErrorFile);
}

void TestAnalysisRun::aDecisionWhileTheTickReads_data() {
    QTest::addColumn<QString>("when");  // when the second decision is published
    QTest::addColumn<double>("tempo1");
    QTest::addColumn<double>("confidence1");
    QTest::addColumn<double>("tempo2");
    QTest::addColumn<double>("confidence2");
    QTest::addColumn<QStringList>("firstCaptions");   // after the first tick
    QTest::addColumn<QStringList>("secondCaptions");  // after the second
    QTest::addColumn<QString>("bpm");                 // the row's and the tag's
    const QStringList at84 = {"84.00 BPM", "30% Confidence"};
    const QStringList at145 = {"145.00 BPM", "78% Confidence"};
    QTest::newRow("the crossing changes the tempo")
        << "between the reads" << 84.0 << 10.0 << 145.0 << 26.0 << at84 << at145 << "145";
    QTest::newRow("the first decision, from tempo 0")
        << "between the reads" << 0.0 << 0.0 << 120.0 << 26.0
        << QStringList{"Detecting BPM...", "00% Confidence"}
        << QStringList{"120.00 BPM", "78% Confidence"} << "120";
    QTest::newRow("the crossing keeps the tempo")
        << "between the reads" << 120.0 << 10.0 << 120.0 << 26.0
        << QStringList{"120.00 BPM", "30% Confidence"}
        << QStringList{"120.00 BPM", "78% Confidence"} << "120";
    QTest::newRow("the crossing between two ticks")
        << "between the ticks" << 84.0 << 10.0 << 145.0 << 26.0 << at84 << at145 << "145";
    // The tick reads tempo and confidence again and again, a new tempo each time: it gives up and
    // takes nothing from the engine, and the next tick, with the engine settled, takes its last.
    QTest::newRow("a decision after every tempo read of a tick")
        << "after every tempo read" << 84.0 << 10.0 << 145.0 << 26.0 << at84 << at84 << "last";
}

// A decision that lifts the confidence over the slider, published by the engine while the
// window's tick reads it (a stand-in engine publishes it right after a tempo read, before the
// read that follows): the file ends with the tempo and the confidence of one decision, in its
// row and in its tag (automatic saving on; read back by mutagen).
void TestAnalysisRun::aDecisionWhileTheTickReads() {
    QFETCH(QString, when);
    QFETCH(double, tempo1);
    QFETCH(double, confidence1);
    QFETCH(double, tempo2);
    QFETCH(double, confidence2);
    QFETCH(QStringList, firstCaptions);
    QFETCH(QStringList, secondCaptions);
    QFETCH(QString, bpm);
    QTemporaryDir folder;
    const QString bin = QCoreApplication::applicationDirPath();
    QVERIFY(QFile::link(bin + "/libfmodex.so", folder.filePath("libfmodex.so")));
    QVERIFY(QFile::link(bin + "/libtempotap.so", folder.filePath("libtempotap.so")));
    QVERIFY(QFile::link(SCRIPTED_ENGINE_LIBRARY, folder.filePath("libtempoprobe.so")));
    // The same library as the run loads: the script is the one its reads follow.
    void* engine = dlopen(SCRIPTED_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(engine, dlerror());
    const auto closeEngine = qScopeGuard([engine] { dlclose(engine); });
    auto scripted = [engine](const char* name) {
        void* address = dlsym(engine, name);
        if (!address) qFatal("the stand-in engine lacks %s", name);
        return address;
    };
    const auto start = reinterpret_cast<void (*)(double, double)>(scripted("ScriptedEngine_Start"));
    const auto publish =
        reinterpret_cast<void (*)(double, double)>(scripted("ScriptedEngine_Publish"));
    const auto publishAfterTempoRead = reinterpret_cast<void (*)(double, double)>(
        scripted("ScriptedEngine_PublishAfterNextTempoRead"));
    const auto storm = reinterpret_cast<void (*)(int, double)>(scripted("ScriptedEngine_Storm"));
    const auto reads = reinterpret_cast<long (*)()>(scripted("ScriptedEngine_Reads"));
    const auto publicTempo = reinterpret_cast<double (*)()>(scripted("ScriptedEngine_PublicTempo"));

    FakeLocalClock clock;
    TagObject tagObject;
    const QString path = file("decided.mp3");
    QFile::remove(path);
    QVERIFY(QFile::copy(file("short120.mp3"), path));
    RunWindow w(folder.path());
    const RowId id = w.AddRow(path);
    w.Select({id});
    w.window->controls().chkAutoSaveID3->setChecked(true);
    w.window->controls().sldrAccuracy->setValue(75);
    Boxes boxes;
    start(tempo1, confidence1);
    // After each tick of the file (connected after the run's own handler, so it runs next).
    QList<QStringList> captions;
    QList<bool> thresholds;
    long readsBefore = 0;
    long readsOfSecondTick = 0;
    QObject::connect(w.window->controls().oAudioInTimer, &QTimer::timeout, [&] {
        captions << QStringList{w.window->controls().sknlblBPM->text(),
                                w.window->controls().sknlblAccuracy->text()};
        thresholds << w.run->liveState().thresholdReached;
        if (captions.size() == 1) {
            readsBefore = reads();
            if (when == "between the reads") publishAfterTempoRead(tempo2, confidence2);
            if (when == "between the ticks") publish(tempo2, confidence2);
            if (when == "after every tempo read") {
                publish(tempo2, confidence2);
                storm(1, confidence2);
            }
        } else if (captions.size() == 2) {
            readsOfSecondTick = reads() - readsBefore;
            storm(0, 0);
        }
    });
    Script script([] {});
    script.watchdog = [&] { w.run->cmdStopAnalysis_Click(); };

    w.window->controls().cmdStartAnalysis->click();

    QVERIFY(!script.watchdogFired());
    QCOMPARE(boxes.titles(),
             QStringList({"Start Audio Analysis?", "Music File Analysis Complete"}));
    if (bpm == "last") bpm = QString::number(publicTempo());
    QCOMPARE(w.Row(id).bpm, bpm);
    QCOMPARE(w.Row(id).confidence, QStringLiteral("78%"));
    QCOMPARE(w.Status(id), Key::SaveSuccessful);
    const QJsonObject tag =
        QJsonDocument::fromJson(QByteArray::fromStdString(testsupport::RunOracle({"dump", path})))
            .object();
    QCOMPARE(tag.value("tbpm").toString(), bpm);
    // What the ticks showed on the way.
    QVERIFY(captions.size() >= 2);
    QCOMPARE(captions[0], firstCaptions);
    QVERIFY(!thresholds[0]);
    QCOMPARE(captions[1], secondCaptions);
    if (when == "after every tempo read") {
        QVERIFY(!thresholds[1]);
        // Tempo, then confidence and tempo as many times as it tries, and no more.
        QCOMPARE(readsOfSecondTick, long(1 + 2 * analysis::kEngineReadAttempts));
        QVERIFY2(publicTempo() > tempo2, qPrintable(bpm));
        QCOMPARE(captions.size(), 3);
        QCOMPARE(captions[2], QStringList({bpm + ".00 BPM", "78% Confidence"}));
    } else {
        QVERIFY(thresholds[1]);
        QCOMPARE(captions.size(), 2);
    }
}

void TestAnalysisRun::missingAudioLibraryRefusesToStart() {
    QTemporaryDir empty;
    Boxes boxes;
    RunWindow w(empty.path());
    QVERIFY(boxes.shown.isEmpty());  // nothing shown at load
    QVERIFY(!w.window->isSoundEngineReady());
    const RowId id = w.AddRow(file("k120.wav"));
    w.Select({id});
    w.window->controls().cmdStartAnalysis->click();
    QCOMPARE(boxes.titles(), QStringList({"Sound Engine Not Initialized"}));
    QCOMPARE(boxes.titlesNotOwnedBy(w.window.get()), QStringList());
    QCOMPARE(boxes.shown[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.shown[0].text,
             QStringLiteral("The sound engine was not properly initialized, BPM detection "
                            "analysis can not begin.   \n\nMake sure system files "
                            "'libfmodex.so', 'libtempoprobe.so', and 'libtempotap.so' \nare in "
                            "your program installation folder.   "));
    QCOMPARE(w.Status(id), Key::MusicFile);

    // An incomplete library counts as missing too.
    QTemporaryDir incomplete;
    QVERIFY(QFile::link(QCoreApplication::applicationDirPath() + "/libtempoprobe.so",
                        incomplete.filePath("libfmodex.so")));
    RunWindow w2(incomplete.path());
    QVERIFY(!w2.window->isSoundEngineReady());
}

void TestAnalysisRun::startChecks() {
    RunWindow w;
    Boxes boxes;
    // The list shows its placeholder row only.
    w.window->controls().cmdStartAnalysis->click();
    const RowId id = w.AddRow(file("k120.wav"));
    // Nothing selected.
    w.window->controls().cmdStartAnalysis->click();
    w.Select({id});
    // Another bulk operation shows the progress bar.
    QVERIFY(w.window->ShowProgressBar(3));
    w.window->controls().cmdStartAnalysis->click();
    w.window->HideProgressBar();
    // The question answered No.
    boxes.startAnswer = QMessageBox::No;
    w.window->controls().cmdStartAnalysis->click();
    // A run in progress (as seen from a nested click).
    w.window->setAnalysisInProgress(true);
    w.window->controls().cmdStartAnalysis->click();
    w.window->setAnalysisInProgress(false);
    QCOMPARE(boxes.titles(),
             QStringList({"No Music Files To Analyze", "No Music Files Selected", "Please Wait",
                          "Start Audio Analysis?", "Analysis In Progress"}));
    QCOMPARE(boxes.titlesNotOwnedBy(w.window.get()), QStringList());
    QCOMPARE(boxes.shown[0].text,
             QStringLiteral("You must add one or more music files to the analysis list before "
                            "performing BPM detection.   "));
    QCOMPARE(boxes.shown[1].text,
             QStringLiteral("You must select one or more music files in the analysis to perform "
                            "BPM detection on.   "));
    QCOMPARE(boxes.shown[2].text,
             QStringLiteral("You must wait until the current operation completes before "
                            "starting an audio analysis.   "));
    QCOMPARE(boxes.shown[3].text,
             QStringLiteral("Would you like start an audio analysis on the selected music file "
                            "list?   "));
    QCOMPARE(boxes.shown[3].icon, QMessageBox::Question);
    QCOMPARE(boxes.shown[4].text,
             QStringLiteral("There is currently a music file audio analysis in progress.  \nYou "
                            "must stop the current analysis before beginning a new one.  "));
    for (int i : {0, 1, 2, 4}) QCOMPARE(boxes.shown[i].icon, QMessageBox::Information);
    QCOMPARE(w.Status(id), Key::MusicFile);
}

void TestAnalysisRun::requestButtonsOutsideARun() {
    RunWindow w;
    Boxes boxes;
    w.window->controls().cmdSkipToNext->click();
    w.window->controls().cmdAcceptBPMVal->click();
    w.window->controls().cmdUseBPMImmediately->click();
    w.window->controls().cmdStopAnalysis->click();
    QCOMPARE(boxes.titles(), QStringList(4, "No Analysis In Progress"));
    QCOMPARE(boxes.titlesNotOwnedBy(w.window.get()), QStringList());
    const QString plain =
        QStringLiteral("You must start an audio BPM analysis before using this function.   ");
    QCOMPARE(boxes.shown[0].text, plain);
    QCOMPARE(boxes.shown[1].text, plain);
    QCOMPARE(boxes.shown[2].text,
             plain + QStringLiteral("\nIf you are trying to edit a BPM value, double-click the "
                                    "line you want to edit.   "));
    QCOMPARE(boxes.shown[3].text, plain);
    QVERIFY(w.run->liveState().action.isEmpty());
}

void TestAnalysisRun::halvingAndDoublingOutsideARun() {
    RunWindow w;
    Boxes boxes;
    w.window->controls().cmdAcceptAtHalfBPM->click();  // empty list
    const RowId r125 = w.AddRow(file("a.wav"), Key::CompletedFile, "125", "80%");
    const RowId r127 = w.AddRow(file("b.wav"), Key::CompletedFile, "127");
    const RowId skipped = w.AddRow(file("c.wav"), Key::ErrorFile, "Skipped");
    const RowId dash = w.AddRow(file("d.wav"));
    const RowId big = w.AddRow(file("e.wav"), Key::CompletedFile, "16384");
    const RowId unselected = w.AddRow(file("f.wav"), Key::CompletedFile, "100");
    w.window->controls().cmdAcceptAtTwiceBPM->click();  // nothing selected
    w.Select({r125, r127, skipped, dash, big});
    boxes.confirm = QMessageBox::Cancel;
    w.window->controls().cmdAcceptAtHalfBPM->click();
    QCOMPARE(w.Row(r125).bpm, QStringLiteral("125"));
    boxes.confirm = QMessageBox::Ok;
    w.window->controls().cmdAcceptAtHalfBPM->click();
    QCOMPARE(boxes.titles(),
             QStringList({"No Music Files To Analyze", "No Music Files Selected",
                          "Confirm Manual BPM Change", "Confirm Manual BPM Change"}));
    QCOMPARE(boxes.titlesNotOwnedBy(w.window.get()), QStringList());
    QCOMPARE(boxes.shown[0].text,
             QStringLiteral("You must add one or more music files to the analysis list before "
                            "using this function.   "));
    QCOMPARE(boxes.shown[1].text,
             QStringLiteral("You must select one or more music files before using this "
                            "function.   "));
    QCOMPARE(boxes.shown[3].text,
             QStringLiteral("Accept a BPM value for all selected lines at HALF the suggested "
                            "tempo rate?   "));
    QCOMPARE(boxes.shown[3].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(boxes.shown[3].icon, QMessageBox::Question);
    QCOMPARE(w.Row(r125).bpm, QStringLiteral("62"));
    QCOMPARE(w.Row(r125).confidence, QStringLiteral("80%"));  // left alone
    QCOMPARE(w.Status(r125), Key::CompletedFile);
    QCOMPARE(w.Row(r127).bpm, QStringLiteral("64"));
    QCOMPARE(w.Row(skipped).bpm, QStringLiteral("Skipped"));
    QCOMPARE(w.Row(dash).bpm, QStringLiteral("-"));
    QCOMPARE(w.Row(big).bpm, QStringLiteral("8192"));
    QCOMPARE(w.Row(unselected).bpm, QStringLiteral("100"));

    w.window->controls().cmdAcceptAtTwiceBPM->click();
    QCOMPARE(boxes.shown.last().text,
             QStringLiteral("Accept a BPM value for all selected lines at TWICE the suggested "
                            "tempo rate?   "));
    QCOMPARE(w.Row(r125).bpm, QStringLiteral("124"));
    QCOMPARE(w.Row(big).bpm, QStringLiteral("16384"));
    w.window->controls().cmdAcceptAtTwiceBPM->click();
    QCOMPARE(w.Row(big).bpm, QStringLiteral("16384"));  // twice 16384 leaves the 16-bit range
    QCOMPARE(w.Row(r125).bpm, QStringLiteral("248"));
}

void TestAnalysisRun::immediateBpmBox() {
    RunWindow w;
    Boxes boxes;
    QLineEdit* box = w.window->controls().txtImmediateBPM;
    w.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    box->setFocus();
    QTest::keyClicks(box, "12a3.5");
    QCOMPARE(box->text(), QStringLiteral("123.5"));  // letters go on release; the point stays
    box->setText("128");
    w.window->controls().cmdSkipToNext->setFocus();
    box->setFocus();
    QTRY_COMPARE(box->selectedText(), QStringLiteral("128"));  // focus selects everything
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(boxes.titles(), QStringList({"No Analysis In Progress"}));
    QVERIFY(boxes.shown[0].text.contains("double-click"));
    QVERIFY(box->hasFocus());
    // The Enter that closes that message goes down in the message box; its release, which
    // comes to the box, does not bring the message back. Neither does any other lone release.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Return}) {
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(box, &release);
    }
    QCOMPARE(boxes.shown.size(), 1);
    // A press made while the focus was elsewhere does not pair with a release in the box.
    w.window->controls().cmdSkipToNext->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w.window->controls().lvFiles, &press);
    box->setFocus();
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box, &release);
    QCOMPARE(boxes.shown.size(), 1);
    // A whole press and release still acts.
    QTest::keyClick(box, Qt::Key_Enter);
    QCOMPARE(boxes.titles(), QStringList(2, "No Analysis In Progress"));
}

void TestAnalysisRun::immediateBoxRefusesATempoOfZero_data() {
    QTest::addColumn<QString>("typed");
    for (const char* typed : {"0", "00", ".4", ",4", "0.5", "0000000000000000000000000"})
        QTest::newRow(typed) << typed;
}

// A typed 0, or a number that rounds to 0, is no tempo: Enter in the box and the "Use" button do
// what they do for a box that holds no number (nothing; this box shows no message), the box
// keeps the text, and the file goes on. The tempo typed next is the one the row and the MP3
// file's tag (automatic saving on; read back by mutagen) receive.
void TestAnalysisRun::immediateBoxRefusesATempoOfZero() {
    QFETCH(QString, typed);
    FakeLocalClock clock;  // the silent file never times out
    TagObject tagObject;
    const QString path = file("typed-zero.mp3");
    QFile::remove(path);
    QVERIFY(QFile::copy(file("silence.mp3"), path));
    RunWindow w;
    const RowId id = w.AddRow(path);
    w.Select({id});
    w.window->controls().chkAutoSaveID3->setChecked(true);
    Boxes boxes;
    QLineEdit* box = w.window->controls().txtImmediateBPM;
    w.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    int stage = 0;
    QString boxAfterEnter;
    QString boxAfterClick;
    bool goesOn = false;
    Script script([&] {
        if (w.Status(id) != Key::AnalysisInProc) return;
        if (stage == 0) {
            stage = 1;
            box->setFocus();
            QTest::keyClicks(box, typed);
            QTest::keyClick(box, Qt::Key_Return);
            boxAfterEnter = box->text();
            QTest::mouseClick(w.window->controls().cmdUseBPMImmediately, Qt::LeftButton);
            boxAfterClick = box->text();
        } else if (stage == 1) {
            // A later pass of the wait loop: the file is still being analysed, nothing written.
            stage = 2;
            goesOn = w.run->liveState().action.isEmpty() && w.window->isAnalysisInProgress() &&
                     w.Row(id).bpm == QStringLiteral("-") && w.run->engineInstance() != nullptr;
            if (!goesOn) {
                w.run->cmdStopAnalysis_Click();
                return;
            }
            box->setFocus();
            box->selectAll();
            QTest::keyClicks(box, "128");
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    script.watchdog = [&] { w.run->cmdStopAnalysis_Click(); };
    w.window->controls().cmdStartAnalysis->click();
    QVERIFY(!script.watchdogFired());
    QCOMPARE(stage, 2);
    QCOMPARE(boxAfterEnter, typed);
    QCOMPARE(boxAfterClick, typed);
    QVERIFY(goesOn);
    QCOMPARE(boxes.titles(),
             QStringList({"Start Audio Analysis?", "Music File Analysis Complete"}));
    QCOMPARE(w.Row(id).bpm, QStringLiteral("128"));
    QCOMPARE(w.Row(id).confidence, QStringLiteral("Entered"));
    QCOMPARE(w.Status(id), Key::SaveSuccessful);
    const QJsonObject tag =
        QJsonDocument::fromJson(QByteArray::fromStdString(testsupport::RunOracle({"dump", path})))
            .object();
    QCOMPARE(tag.value("tbpm").toString(), QStringLiteral("128"));
}

// A person at the keyboard during a run: F1 from the box opens the help once; a tempo typed
// with a decimal point and Enter is taken as the whole tempo; the Enter that closes the
// completion message does not come back as a "Use" in the box.
void TestAnalysisRun::keyboardUserDuringARun() {
    RunWindow w;
    const RowId id = w.AddRow(file("k120.wav"));
    w.Select({id});
    Boxes boxes;
    testsupport::ShellRecorder shell;
    QVERIFY(QFileInfo(mainwindow::frmTempoProbe::HelpFilePath()).isFile());
    QLineEdit* box = w.window->controls().txtImmediateBPM;
    w.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    w.window->controls().sldrAccuracy->setValue(
        100);  // the typed tempo, not the threshold, ends the file
    bool typed = false;
    QString rowWhileTyping;
    Script script([&] {
        if (typed || w.Status(id) != Key::AnalysisInProc) return;
        typed = true;
        box->setFocus();
        QTest::keyClick(box, Qt::Key_F1);
        QTest::keyClicks(box, "128.50");
        rowWhileTyping = w.Row(id).bpm;
        QTest::keyClick(box, Qt::Key_Return);
    });
    script.watchdog = [&] { w.run->cmdStopAnalysis_Click(); };
    // The completion message is closed with Enter: its press goes to the message box.
    boxes.whileOpen = [&](const services::MessageBoxRequest& r) {
        if (r.title != QStringLiteral("Music File Analysis Complete")) return;
        QTimer::singleShot(0, box, [box] {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(box, &release);
        });
    };
    QTest::mouseClick(w.window->controls().cmdStartAnalysis, Qt::LeftButton);
    QVERIFY(!script.watchdogFired());
    QVERIFY(typed);
    QCOMPARE(rowWhileTyping, QStringLiteral("-"));
    QCOMPARE(shell.seen.size(), 1);
    QCOMPARE(shell.seen[0].file, mainwindow::frmTempoProbe::HelpFilePath());
    QCOMPARE(box->text(), QStringLiteral("128.50"));
    QCOMPARE(w.Row(id).bpm, QStringLiteral("128"));
    QCOMPARE(w.Row(id).confidence, QStringLiteral("Entered"));
    QCOMPARE(w.Status(id), Key::CompletedFile);
    QTest::qWait(50);  // the release after the message is delivered
    QCOMPARE(boxes.titles(),
             QStringList({"Start Audio Analysis?", "Music File Analysis Complete"}));
}

void TestAnalysisRun::levelMetersStayEmptyWithoutACaptureDevice() {
    RunWindow w;
    // The sound system of initTestCase's configuration: the library finds no input device.
    void* library = dlopen(
        QFile::encodeName(QCoreApplication::applicationDirPath() + "/libfmodex.so").constData(),
        RTLD_NOW | RTLD_NOLOAD);
    QVERIFY(library);
    const auto recordDrivers = reinterpret_cast<decltype(&FMOD_System_GetRecordNumDrivers)>(
        dlsym(library, "FMOD_System_GetRecordNumDrivers"));
    QVERIFY(recordDrivers);
    int drivers = -1;
    QCOMPARE(recordDrivers(w.run->audioSystem(), &drivers), FMOD_OK);
    QCOMPARE(drivers, 0);
    dlclose(library);

    w.window->SetVUMetersVisible(true);
    const RowId id = w.AddRow(file("k120.wav"));
    w.Select({id});
    Boxes boxes;
    bool menuDisabled = false;
    double widest = 0;
    unsigned int recordPosition = 0;
    Script script([&] {
        unsigned int position = 0;
        w.run->audioApi().System_GetRecordPosition(w.run->audioSystem(), &position);
        recordPosition = std::max(recordPosition, position);
        if (w.window->isAnalysisInProgress())
            menuDisabled = !w.window->controls().mnuOptions_UseVUMeters->isEnabled();
        for (mainwindow::LevelMeter* m : w.window->controls().picAudioMeter)
            widest = std::max(widest, m->barFraction());
    });
    w.window->controls().cmdStartAnalysis->click();
    QVERIFY(menuDisabled);
    QCOMPARE(recordPosition, 0u);  // nothing was ever recorded
    QCOMPARE(widest, 0.0);
    QCOMPARE(w.run->recordedSamplesFed(), qint64(0));
    QCOMPARE(w.window->controls().skinlblPeakVU->text(), QStringLiteral("0.0% Peak VU"));
    QCOMPARE(w.Row(id).bpm, QStringLiteral("120"));  // confidence times 8 reaches 75 sooner
    QCOMPARE(w.Status(id), Key::CompletedFile);
    QCOMPARE(boxes.titles().last(), QStringLiteral("Music File Analysis Complete"));
    QVERIFY(w.window->controls().mnuOptions_UseVUMeters->isEnabled());
}

// A window's audio system loads the soundfont for its first MIDI file while the run goes on;
// the file then plays from its first note and reaches the threshold as any other file.
void TestAnalysisRun::theFirstMidiFileIsAnalysed() {
    if (!QFileInfo::exists(QStringLiteral("/usr/share/sounds/sf2")))
        QSKIP("no soundfont installed");
    RunWindow w;
    const RowId id = w.AddRow(file("band120.mid"));
    w.Select({id});
    Boxes boxes;
    Script script([] {});
    script.watchdog = [&] { w.run->cmdStopAnalysis_Click(); };
    w.window->controls().cmdStartAnalysis->click();
    QVERIFY(!script.watchdogFired());
    QCOMPARE(boxes.titles(),
             QStringList({"Start Audio Analysis?", "Music File Analysis Complete"}));
    QCOMPARE(w.Row(id).bpm, QStringLiteral("120"));
    QCOMPARE(w.Status(id), Key::CompletedFile);
}

void TestAnalysisRun::leavingTheFirstMidiFileWhileItsSoundfontLoads_data() {
    QTest::addColumn<bool>("close");
    QTest::newRow("Stop") << false;
    QTest::newRow("closing the window") << true;
}

// Stop, or closing the window and answering Yes, at the run's first yield on the window's
// first MIDI file, when its soundfont has most likely not finished loading (the outcome is the
// same either way): the stream goes, and closing ends the program with the audio system
// released.
void TestAnalysisRun::leavingTheFirstMidiFileWhileItsSoundfontLoads() {
    QFETCH(bool, close);
    if (!QFileInfo::exists(QStringLiteral("/usr/share/sounds/sf2")))
        QSKIP("no soundfont installed");
    NoExit noExit;
    RunWindow w;
    const RowId id = w.AddRow(file("band120.mid"));
    w.Select({id});
    Boxes boxes;
    boxes.exitAnswer = QMessageBox::Yes;
    bool left = false;
    FMOD_SYSTEM* system = nullptr;
    FMOD_CHANNEL* channel = nullptr;
    Script script([&] {
        if (left || w.Status(id) != Key::AnalysisInProc) return;
        left = true;
        system = w.run->audioSystem();
        channel = w.run->fileTap()->channel();
        if (close)
            w.window->close();
        else
            w.window->controls().cmdStopAnalysis->click();
    });
    w.window->controls().cmdStartAnalysis->click();
    QVERIFY(left);
    QVERIFY(channel);
    QVERIFY(!ChannelPlays(*w.run, channel));
    QVERIFY(!w.window->isAnalysisInProgress());
    if (close) {
        QCOMPARE(noExit.exits, 1);
        QVERIFY(w.run->fileTap() == nullptr);  // audio released
        QCOMPARE(w.run->audioApi().System_Update(system), FMOD_ERR_INVALID_HANDLE);
        QCOMPARE(boxes.titles(), QStringList({"Start Audio Analysis?", "Analysis In Progress"}));
    } else {
        QCOMPARE(noExit.exits, 0);
        QCOMPARE(w.Row(id).bpm, QStringLiteral("-"));
        QCOMPARE(w.Status(id), Key::MusicFile);
        QCOMPARE(boxes.titles(),
                 QStringList({"Start Audio Analysis?", "Music File Analysis Canceled"}));
    }
}

QTEST_MAIN(TestAnalysisRun)
#include "tst_analysisrun.moc"
