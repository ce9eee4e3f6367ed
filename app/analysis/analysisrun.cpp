// Audio set-up and shut-down, the Start and Stop commands, the run over the selected rows and
// the teardown of a file.
#include "analysisrun.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <exception>

#include "coreseams.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "numeric.h"
#include "pathutils.h"
#include "programvalues.h"
#include "seams.h"
#include "specialfolders.h"
#include "tagsaving.h"

namespace analysis {

namespace {

const QString kMsgTitleNotInitialized = QStringLiteral("Sound Engine Not Initialized");
const QString kMsgTextNotInitialized = QStringLiteral(
    "The sound engine was not properly initialized, BPM detection analysis can "
    "not begin.   \n\nMake sure system files 'libfmodex.so', 'libtempoprobe.so', "
    "and 'libtempotap.so' \nare in your program installation folder.   ");
const QString kMsgTitleInProgress = QStringLiteral("Analysis In Progress");
const QString kMsgTextInProgress = QStringLiteral(
    "There is currently a music file audio analysis in progress.  \nYou must stop "
    "the current analysis before beginning a new one.  ");
const QString kMsgTitlePleaseWait = QStringLiteral("Please Wait");
const QString kMsgTextPleaseWait = QStringLiteral(
    "You must wait until the current operation completes before starting an audio analysis.   ");
const QString kMsgTitleNoFiles = QStringLiteral("No Music Files To Analyze");
const QString kMsgTextNoFiles = QStringLiteral(
    "You must add one or more music files to the analysis list before performing "
    "BPM detection.   ");
const QString kMsgTitleNoneSelected = QStringLiteral("No Music Files Selected");
const QString kMsgTextNoneSelected = QStringLiteral(
    "You must select one or more music files in the analysis to perform BPM "
    "detection on.   ");
const QString kMsgTitleStart = QStringLiteral("Start Audio Analysis?");
const QString kMsgTextStart =
    QStringLiteral("Would you like start an audio analysis on the selected music file list?   ");
const QString kMsgTitleCanceled = QStringLiteral("Music File Analysis Canceled");
const QString kMsgTextCanceled = QStringLiteral(
    "Music File BPM analysis has been canceled.  Some  file analysis has been completed.   ");
const QString kMsgTitleComplete = QStringLiteral("Music File Analysis Complete");
const QString kMsgTextComplete = QStringLiteral("Music File BPM analysis is complete   ");
const QString kMsgTitleError = QStringLiteral("Error Performing Audio Analysis");
const QString kMsgTextExit = QStringLiteral(
    "A music file audio analysis is currently in progress.   \nAre you sure you "
    "want to exit Tarnwell?   ");

const QString kProgressOperation = QStringLiteral("Performing music file BPM analysis...");

constexpr int kWaitSleepMs = 5;

}  // namespace

AnalysisRun::AnalysisRun(mainwindow::frmTempoProbe& window, const QString& libraryFolder)
    : QObject(&window),
      m_window(window),
      m_libraryFolder(libraryFolder.isEmpty() ? services::ProgramFolder() : libraryFolder),
      m_engine(m_libraryFolder),
      m_recording(m_api) {
    m_window.setAnalysisHooks(this);
    ConnectControls();
}

AnalysisRun::~AnalysisRun() {
    // The window is going away without its unload (tests, a failed start): leave no mixer
    // thread behind. This runs while the window deletes its children, after its own members
    // are gone: only the audio is touched here, never the window.
    if (m_tap) m_tap->TearDown();
    m_recording.Release();
    m_tap.reset();
    if (m_system && !m_unloaded) {
        m_api.System_Close(m_system);
        m_api.System_Release(m_system);
    }
}

void AnalysisRun::ConnectControls() {
    mainwindow::frmTempoProbe& w = m_window;
    connect(w.controls().cmdStartAnalysis, &QPushButton::clicked, this,
            &AnalysisRun::cmdStartAnalysis_Click);
    connect(w.controls().mnuFile_StartAnalysis, &QAction::triggered, this,
            &AnalysisRun::cmdStartAnalysis_Click);
    connect(w.controls().cmdStopAnalysis, &QPushButton::clicked, this,
            &AnalysisRun::cmdStopAnalysis_Click);
    connect(w.controls().mnuFile_StopAnalysis, &QAction::triggered, this,
            &AnalysisRun::cmdStopAnalysis_Click);
    connect(w.controls().cmdSkipToNext, &QPushButton::clicked, this,
            &AnalysisRun::cmdSkipToNext_Click);
    connect(w.controls().cmdAcceptBPMVal, &QPushButton::clicked, this,
            &AnalysisRun::cmdAcceptBPMVal_Click);
    connect(w.controls().cmdAcceptAtHalfBPM, &QPushButton::clicked, this,
            &AnalysisRun::cmdAcceptAtHalfBPM_Click);
    connect(w.controls().cmdAcceptAtTwiceBPM, &QPushButton::clicked, this,
            &AnalysisRun::cmdAcceptAtTwiceBPM_Click);
    connect(w.controls().cmdUseBPMImmediately, &QPushButton::clicked, this,
            &AnalysisRun::cmdUseBPMImmediately_Click);
    connect(w.controls().oAudioInTimer, &QTimer::timeout, this, &AnalysisRun::oAudioInTimer_Timer);
    m_immediateBox = w.controls().txtImmediateBPM;
    w.controls().txtImmediateBPM->installEventFilter(this);
}

// ---- Audio set-up and shut-down ----------------------------------------------------------------

void AnalysisRun::InitSoundEngine() {
    if (m_window.isSoundEngineReady()) return;
    // A missing or incomplete library: the window works, the Start check tells the user.
    if (!LoadAudioLibrary(m_libraryFolder, m_api)) return;
    // Results are not examined: a system without an output device still counts as ready (the
    // library falls back to silent output).
    m_api.System_Create(&m_system);
    m_api.System_SetSoftwareFormat(m_system, 44100, FMOD_SOUND_FORMAT_PCM16, 2, 2,
                                   FMOD_DSP_RESAMPLER_CUBIC);
    m_api.System_SetOutput(m_system, FMOD_OUTPUTTYPE_DSOUND);
    m_api.System_Init(m_system, 32, FMOD_INIT_NORMAL, nullptr);
    m_tap = std::make_unique<fmodex::FileTap>(m_api, m_system, m_engine.hooks());
    m_window.setSoundEngineReady();
}

bool AnalysisRun::UnloadSoundEngine(bool askFirst) {
    if (askFirst && m_window.isAnalysisInProgress()) {
        const QMessageBox::StandardButton answer =
            services::MsgBox(QMessageBox::Question, kMsgTitleInProgress, kMsgTextExit,
                             QMessageBox::Yes | QMessageBox::No, &m_window, QMessageBox::Yes);
        // The window stays and the run goes on with the same file, no request set.
        if (answer != QMessageBox::Yes) return false;
    }
    m_window.controls().oAudioInTimer->stop();
    StopAnalysisEngine(true);
    m_recording.Release();
    m_tap.reset();
    if (m_system && !m_unloaded) {
        m_api.System_Close(m_system);
        m_api.System_Release(m_system);
    }
    // The program ends after this; a run that regains control returns at once.
    m_unloaded = true;
    return true;
}

// ---- Start and Stop ----------------------------------------------------------------------------

void AnalysisRun::cmdStartAnalysis_Click() {
    using services::MsgBox;
    mainwindow::frmTempoProbe& w = m_window;
    if (!w.isSoundEngineReady()) {
        MsgBox(QMessageBox::Critical, kMsgTitleNotInitialized, kMsgTextNotInitialized,
               QMessageBox::Ok, &w);
        return;
    }
    if (w.isAnalysisInProgress()) {
        MsgBox(QMessageBox::Information, kMsgTitleInProgress, kMsgTextInProgress, QMessageBox::Ok,
               &w);
        return;
    }
    if (!w.controls().pbProgress->isHidden()) {
        MsgBox(QMessageBox::Information, kMsgTitlePleaseWait, kMsgTextPleaseWait, QMessageBox::Ok,
               &w);
        return;
    }
    if (w.isListEmpty()) {
        MsgBox(QMessageBox::Information, kMsgTitleNoFiles, kMsgTextNoFiles, QMessageBox::Ok, &w);
        return;
    }
    if (w.CountSelectedItems() == 0) {
        MsgBox(QMessageBox::Information, kMsgTitleNoneSelected, kMsgTextNoneSelected,
               QMessageBox::Ok, &w);
        return;
    }
    if (MsgBox(QMessageBox::Question, kMsgTitleStart, kMsgTextStart,
               QMessageBox::Yes | QMessageBox::No, &w) == QMessageBox::Yes)
        RunBPMAnalysis();
}

// ---- The run -----------------------------------------------------------------------------------

AnalysisRun::RunState::RunState(mainwindow::frmTempoProbe& window, const QString& operation)
    : progress(window, operation), pointer(window, Qt::BusyCursor) {}

void AnalysisRun::RunBPMAnalysis() {
    mainwindow::frmTempoProbe& w = m_window;
    if (!w.isSoundEngineReady()) return;
    RunState run(w, kProgressOperation);
    struct RunningFlag {
        bool& flag;
        ~RunningFlag() { flag = false; }
    } runningFlag{m_running};
    m_running = true;
    m_recordedFed = 0;
    try {
        mainwindow::AnalysisListModel& model = w.listModel();
        run.progress.Show(model.count());
        w.controls().mnuOptions_UseVUMeters->setEnabled(false);
        if (w.controls().mnuOptions_UseVUMeters->isChecked()) m_recording.Create(m_system);
        m_bStopRequested = false;

        const int rows = model.count();  // rows added during the run are not taken
        for (run.position = 1; run.position <= rows; ++run.position) {
            if (m_bStopRequested) break;
            run.saveAfterOutcome = false;
            if (run.position > model.count()) break;  // rows were removed meanwhile
            if (RowPassesFilter(run.position - 1)) {
                run.row = model.idAt(run.position - 1);
                run.path = model.at(run.position - 1).path;
                SetUpFile(run);
                WaitForFileEnd();
                if (m_unloaded) return;  // the window closed: the program has ended
                WriteOutcome(run);
                if (run.saveAfterOutcome) SaveRowTag(run);
            }
            run.progress.Step(run.position, model.count());
            services::YieldToEvents();
            if (m_unloaded) return;
        }
        EndRun(run);
    } catch (const services::NumberedError& error) {
        ErrorPath(run, error);
    } catch (const std::exception& error) {
        ErrorPath(run, services::ErrorFromException(error, services::kErrInvalidCall));
    }
}

bool AnalysisRun::RowPassesFilter(int rowIndex) const {
    const mainwindow::frmTempoProbe& w = m_window;
    if (!w.selectionModel()->isRowSelected(rowIndex, QModelIndex())) return false;
    const mainwindow::ListRow& row = m_window.listModel().at(rowIndex);
    if (w.controls().mnuOptions_SkipCompletedFiles->isChecked() &&
        row.statusKey == mainwindow::StatusKey::CompletedFile)
        return false;
    if (w.controls().mnuOptions_SkipExistingBPMFiles->isChecked() && services::IsNumeric(row.bpm))
        return false;
    return services::FileExists(row.path);
}

void AnalysisRun::SetUpFile(RunState& run) {
    mainwindow::frmTempoProbe& w = m_window;
    StopAnalysisEngine(false);  // whatever the previous file left
    w.repaint();
    w.setAnalysisInProgress(true);
    m_bStopRequested = false;
    m_live.thresholdReached = false;
    m_live.maxConfidence = 0;
    w.controls().sknlblBPM->setText(QStringLiteral("Detecting BPM..."));
    m_live.action.clear();
    ClearMeters();
    w.listModel().setStatusKey(run.row, mainwindow::StatusKey::AnalysisInProc);
    w.repaint();
    if (w.controls().mnuOptions_UseVUMeters->isChecked()) m_recording.Start();
    // The engine and the bridge are bound at the first file, before its stream starts, so
    // that the unit follows the play at once (a missing library ends the run here).
    m_engine.Bind();
    m_tap->OpenStream(QFile::encodeName(run.path).constData());
    m_tap->Play();
    m_tap->AttachEngine();
    m_dAnalysisStart = services::LocalNow();
    m_fileActive = true;
    w.controls().oAudioInTimer->start();
}

void AnalysisRun::WaitForFileEnd() {
    const bool recording = m_window.controls().mnuOptions_UseVUMeters->isChecked();
    for (;;) {
        // An accept made before the engine has a tempo has nothing to write: the file goes on.
        if (!m_live.action.isEmpty() &&
            !RequestCanBeTaken(m_live.action, m_live.currentBPM,
                               m_window.controls().txtImmediateBPM->text()))
            m_live.action.clear();
        if (!m_live.action.isEmpty() || m_live.thresholdReached || m_bStopRequested) break;
        if (recording) RecordingPass();
        QThread::msleep(kWaitSleepMs);
        services::YieldToEvents();
        if (m_unloaded) return;
    }
}

void AnalysisRun::WriteOutcome(RunState& run) {
    mainwindow::frmTempoProbe& w = m_window;
    const Outcome outcome = DecideOutcome(m_bStopRequested, m_live.action, m_live.currentBPM,
                                          w.controls().sknlblAccuracy->text(), m_live.maxConfidence,
                                          w.controls().txtImmediateBPM->text());
    // A row removed meanwhile takes nothing (the model ignores a gone id).
    mainwindow::AnalysisListModel& model = w.listModel();
    model.setBPM(run.row, outcome.bpm);
    model.setConfidence(run.row, outcome.confidence);
    model.setStatusKey(run.row, outcome.statusKey);
    run.saveAfterOutcome = outcome.saveWhenChecked && w.controls().chkAutoSaveID3->isChecked();
}

void AnalysisRun::SaveRowTag(const RunState& run) {
    // The file is released first, so the run flag is off while the tag is written.
    StopAnalysisEngine(false);
    m_window.repaint();
    mainwindow::SaveRowBPMToID3Tag(m_window, run.row);
    m_window.repaint();
}

void AnalysisRun::EndRun(RunState& run) {
    mainwindow::frmTempoProbe& w = m_window;
    ClearMeters();
    w.DeselectAll();
    w.setAnalysisInProgress(false);
    run.progress.Complete();
    const bool stopped = m_bStopRequested;
    StopAnalysisEngine(stopped);
    // The input device records from the first file on until its record sound goes: not while
    // the closing message waits for the user.
    m_recording.Release();
    if (stopped)
        services::MsgBox(QMessageBox::Information, kMsgTitleCanceled, kMsgTextCanceled,
                         QMessageBox::Ok, &w);
    else
        services::MsgBox(QMessageBox::Information, kMsgTitleComplete, kMsgTextComplete,
                         QMessageBox::Ok, &w);
    run.progress.Hide();
    w.controls().mnuOptions_UseVUMeters->setEnabled(true);
    run.pointer.Restore();
}

void AnalysisRun::ErrorPath(RunState& run, const services::NumberedError& error) {
    mainwindow::frmTempoProbe& w = m_window;
    w.setAnalysisInProgress(false);
    StopAnalysisEngine(true);
    m_recording.Release();
    w.controls().mnuOptions_UseVUMeters->setEnabled(true);
    run.pointer.Restore();
    services::MsgBox(QMessageBox::Warning, kMsgTitleError,
                     RunErrorText(error, run.position, run.path), QMessageBox::Ok, &w);
    run.progress.Hide();
    // The row under analysis keeps "AnalysisInProc"; selection and meters stay as they are.
}

void AnalysisRun::StopAnalysisEngine(bool bStop) {
    // The DSP unit goes before the instance it feeds: no read callback can see it destroyed.
    if (m_tap) {
        m_tap->TearDown();
    } else if (m_system && !m_unloaded) {
        m_api.System_RecordStop(m_system);
    }
    ResetAnalysisDisplay(bStop);
    m_window.setAnalysisInProgress(false);
}

double AnalysisRun::engineParameter(int id) const {
    return m_engine.GetParameter(engineInstance(), id);
}

}  // namespace analysis
