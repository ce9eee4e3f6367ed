/*
 * Runs the program's start-up in a fixed order and returns the main window, or nullptr after
 * ending the program. A second instance is refused before any object is created. Inside the try
 * block, the registry, tag object, user folder, settings and support libraries come before the
 * window. The session-end hooks point at the window before beforeShow and Form_Load run. Any
 * std::exception in that block resets the hooks, deletes the window and reports the error. The
 * command-line list opens only after a successful load.
 */
#include "programmain.h"

#include <exception>

#include "clsmp3id3v2.h"
#include "clsregistry.h"
#include "frmtempoprobe.h"
#include "listfiles.h"
#include "modtarnwell.h"
#include "programobjects.h"
#include "programvalues.h"
#include "seams.h"
#include "sessionend.h"
#include "supportlibraries.h"

namespace program {

namespace {

const QString kMsgTextStartError = QStringLiteral("An error occurred while starting Tarnwell: ");

void OpenCommandLineList(mainwindow::frmTempoProbe& window, const QStringList& arguments) {
    const QString path = start::CommandLinePath(arguments);
    if (!start::IsCommandLineListFile(path)) return;
    mainwindow::OpenAnalysisList(window, path);
}

}  // namespace

mainwindow::frmTempoProbe* Main(const QStringList& arguments, const BeforeShowFn& beforeShow) {
    using namespace services;
    if (!start::InstanceLock::Acquire()) {
        MsgBox(QMessageBox::Warning, start::kMsgTitleAlreadyRunning, start::kMsgTextAlreadyRunning);
        start::EndProgram(false);
        return nullptr;
    }

    mainwindow::frmTempoProbe* window = nullptr;
    try {
        g_Registry = new clsRegistry;
        // Created only when absent, so an object set beforehand is kept.
        if (!start::g_ID3v2Tag) start::g_ID3v2Tag = new tags::clsMP3ID3v2;

        g_UserBaseFolder = start::ChooseUserBaseFolder();
        start::LoadProgramSettings();

        EnsureSupportLibrary(QStringLiteral("libfmodex.so"), 101);
        EnsureSupportLibrary(QStringLiteral("libtempoprobe.so"), 102);
        EnsureSupportLibrary(QStringLiteral("libtempotap.so"), 103);

        window = new mainwindow::frmTempoProbe;
        // From now on the session's end is the window's: its unload without the question. The
        // window shows during its load, and the display may go from then on.
        start::SetSessionEnd([window](start::SessionEndCause cause) { window->EndSession(cause); },
                             [window] { window->CommitSession(); });
        if (beforeShow) beforeShow(*window);
        window->Form_Load();
    } catch (const std::exception& error) {
        // Cleared before the delete so that the session's end cannot reach a deleted window.
        start::SetSessionEnd({}, {});
        delete window;
        MsgBox(QMessageBox::Critical, start::kMsgTitleStartError,
               kMsgTextStartError + QStringLiteral("\nDescription: ") +
                   QString::fromLocal8Bit(error.what()));
        start::EndProgram(false);
        return nullptr;
    }

    OpenCommandLineList(*window, arguments);
    return window;
}

}  // namespace program
