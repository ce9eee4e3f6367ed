#pragma once

// What the tests of the program's start and end share: the program-wide values a start reads,
// put back as before any start; what a start leaves behind, released; and the message boxes
// and process ends of a start, recorded. For tests that link the start component.

#include <QFile>

#include "modtarnwell.h"
#include "programsettings.h"
#include "programvalues.h"
#include "seamrecorders.h"
#include "seams.h"

namespace testsupport {

// No settings file, and the program-wide values as they are before a start sets them.
inline void ResetProgramValues() {
    QFile::remove(ProgramSettingsFile());
    services::g_ProgramEnding = false;
    services::g_SkinIndex = 101;
    services::g_AutoBPMColor = 255;
    services::g_LastFolder.clear();
    services::g_UserBaseFolder.clear();
}

// Releases what a start keeps for the whole run: the settings store and the single-instance
// lock.
inline void ReleaseProgramObjects() {
    delete services::g_Registry;
    services::g_Registry = nullptr;
    start::InstanceLock::Release();
}

// Counts the program's ends (EndProgram's exit), which return into the test instead of ending
// the process, and keeps the exit status of the last.
struct ExitRecorder {
    int exits = 0;
    int lastExitCode = -1;
    services::ScopedOverride<start::ExitFn> exitGuard{start::exitHook(), [this](int code) {
                                                          ++exits;
                                                          lastExitCode = code;
                                                      }};
};

// Records message boxes and the program's ends for the length of a test.
struct ProgramEndRecorder : ExitRecorder {
    MessageRecorder messages;
};

}  // namespace testsupport
