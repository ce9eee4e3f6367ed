#pragma once

// AnalysisRun: the analysis run of the main window, as one controller object.
//
// It opens the audio library when the window has loaded (InitSoundEngine) and closes it when
// the window closes (UnloadSoundEngine, asking first during a run). Start plays the selected
// rows one after another: each file as a stream on a free channel, with an engine instance fed
// by the bridge's DSP unit on the mixer thread; the 300 ms timer shows tempo, confidence and
// input peak and decides the threshold and the timeout; five buttons make the user's requests;
// Stop ends the run. Each outcome goes into its row (through the list model, by RowId) and,
// with automatic saving on, into the file's tag. With the level-meter option the default input
// is recorded too, fed into the same engine instance under the DSP lock, and drawn in the two
// meters.
//
// The run is a loop on the user-interface thread that yields on every pass of its 5 ms wait,
// so the buttons, the timer, the list commands and closing the window run inside it. It keeps
// rows by RowId: a row removed meanwhile receives nothing.
//
// The three libraries are loaded by name from one folder (the program folder): the audio
// library at InitSoundEngine, the engine and the bridge when the first file is set up.
// A missing audio library leaves m_bSoundEngineReady false and shows nothing until Start.
//
// The object connects itself to the window's controls and registers as its AnalysisHooks; it
// is a child of the window, and the window owns every message box it shows (placed over the
// window, in the window's skin). User-interface thread only.
//
// Its members are defined in three files: analysisrun.cpp (audio set-up and shut-down, Start,
// the run), analysisrun_livedisplay.cpp (the timer tick, the reset, the Stop and request
// buttons, the immediate BPM box) and analysisrun_levelmeters.cpp (the recording pass and the
// level meters).

#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>

#include "analysishooks.h"
#include "analysislistmodel.h"
#include "commandsupport.h"
#include "filetap.h"
#include "fmodexapi.h"
#include "keypairing.h"
#include "libraryloading.h"
#include "recordinginput.h"
#include "rundecisions.h"

namespace mainwindow {
class frmTempoProbe;
}

namespace analysis {

class AnalysisRun : public QObject, public mainwindow::AnalysisHooks {
    Q_OBJECT
public:
    // Attaches to `window` (before it loads). `libraryFolder`: where libfmodex.so,
    // libtempoprobe.so and libtempotap.so are loaded from; empty means the program folder.
    explicit AnalysisRun(mainwindow::frmTempoProbe& window, const QString& libraryFolder = {});
    ~AnalysisRun() override;

    // ---- AnalysisHooks ----
    void InitSoundEngine() override;
    bool UnloadSoundEngine(bool askFirst) override;
    void StopAnalysisEngine(bool bStop) override;

    // ---- Commands and handlers (the window's controls are connected to these) ----
    void cmdStartAnalysis_Click();
    void cmdStopAnalysis_Click();
    void cmdSkipToNext_Click();
    void cmdAcceptBPMVal_Click();
    void cmdAcceptAtHalfBPM_Click();
    void cmdAcceptAtTwiceBPM_Click();
    void cmdUseBPMImmediately_Click();
    void txtImmediateBPM_GotFocus();
    void txtImmediateBPM_KeyUp(int key);
    void oAudioInTimer_Timer();
    // Clears the live state and captions and stops the timer; `bStop` also requests the end
    // of the run.
    void ResetAnalysisDisplay(bool bStop);

    // ---- What tests read ----
    const LiveState& liveState() const { return m_live; }
    bool stopRequested() const { return m_bStopRequested; }
    bool running() const { return m_running; }
    const fmodex::FileTap* fileTap() const { return m_tap.get(); }
    FMOD_SYSTEM* audioSystem() const { return m_system; }
    const fmodex::Api& audioApi() const { return m_api; }
    // The engine instance of the file under analysis (null when none).
    BPM_Instance* engineInstance() const { return m_tap ? m_tap->engine() : nullptr; }
    // Reads an engine parameter of the current instance through the bound engine library.
    double engineParameter(int id) const;
    // Samples the recording pass has fed into the engine since the run started.
    qint64 recordedSamplesFed() const { return m_recordedFed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The run's own state, local to one RunBPMAnalysis.
    struct RunState {
        RunState(mainwindow::frmTempoProbe& window, const QString& operation);
        int position = 0;  // the loop position, from 1; 0 until the loop starts
        mainwindow::ProgressScope progress;
        mainwindow::BusyPointer pointer;
        mainwindow::RowId row = mainwindow::kNoRow;
        QString path;  // the path taken with the row
        bool saveAfterOutcome = false;
    };

    void ConnectControls();
    void RunBPMAnalysis();
    bool RowPassesFilter(int rowIndex) const;
    void SetUpFile(RunState& run);
    void WaitForFileEnd();
    void WriteOutcome(RunState& run);
    void SaveRowTag(const RunState& run);
    void EndRun(RunState& run);
    void ErrorPath(RunState& run, const services::NumberedError& error);

    void RequestButton(RequestButton button);
    void ScaleSelectedBPMs(bool half);

    void RecordingPass();
    void DrawMeters(qint32 peak);
    void ClearMeters();

    mainwindow::frmTempoProbe& m_window;
    // The window's txtImmediateBPM as the event filter sees it: compared, never followed.
    const QObject* m_immediateBox = nullptr;
    services::KeyPressPairing m_immediateBoxKeys;
    QString m_libraryFolder;

    fmodex::Api m_api;
    FMOD_SYSTEM* m_system = nullptr;  // the audio system; never cleared once created
    bool m_unloaded = false;          // the window's unload closed the audio system
    EngineLibraries m_engine;
    std::unique_ptr<fmodex::FileTap> m_tap;  // the file under analysis
    RecordingInput m_recording;

    // Run state.
    bool m_running = false;
    bool m_bStopRequested = false;
    bool m_fileActive = false;  // a file is set up: the timer reads its engine
    LiveState m_live;
    QDateTime m_dAnalysisStart;
    qint64 m_recordedFed = 0;
};

}  // namespace analysis
