#pragma once

// What the main window needs of the analysis run, which sits above it. The analysis component
// implements this and the program hands it to the window (frmTempoProbe::setAnalysisHooks);
// without hooks (tests of the window alone) the window behaves as if no run could start.

namespace mainwindow {

class AnalysisHooks {
public:
    virtual ~AnalysisHooks() = default;

    // Opens the audio library; called once, at the end of the main window's load.
    virtual void InitSoundEngine() = 0;
    // The audio part of closing the main window: with `askFirst` (the user closes it), during a
    // run it asks whether to exit and returns false when the user keeps the window (the run goes
    // on untouched). Otherwise, and always without `askFirst` (the session ends: nobody can
    // answer), it stops the timer and the run and closes the audio system, and returns true.
    virtual bool UnloadSoundEngine(bool askFirst) = 0;
    // Tears the file under analysis down (removing rows during a run stops it first).
    virtual void StopAnalysisEngine(bool stopRequest) = 0;
};

}  // namespace mainwindow
