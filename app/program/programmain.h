#pragma once

// Main, the program's start-up sequence: single instance, program-wide objects, base folder,
// settings, support libraries, the main window, and the analysis list named on the command
// line. User-interface thread only; a QApplication must exist.

#include <QStringList>
#include <functional>

namespace mainwindow {
class frmTempoProbe;
}

namespace program {

// Called with the main window after it is created and before it loads and shows: the place
// where the program attaches the analysis run to the window.
using BeforeShowFn = std::function<void(mainwindow::frmTempoProbe&)>;

// Runs the start-up. Returns the loaded, shown main window (owned by the caller), or nullptr
// when the program is not to run: another instance runs, or the start failed; EndProgram(false)
// has then been called (and, with the real exit hook, the process has ended). Once the window
// exists, the session's end (start/sessionend.h) is the window's EndSession, and the session
// manager's commit its CommitSession; before, the session's end ends the start.
// `arguments` are the command-line arguments without the program name.
mainwindow::frmTempoProbe* Main(const QStringList& arguments, const BeforeShowFn& beforeShow = {});

}  // namespace program
