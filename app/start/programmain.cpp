/*
 * Starts the program. It takes the single-instance lock, creates the settings store and the tag
 * object, loads the settings and calls EnsureSupportLibrary for three libraries. It then builds
 * the main window and lets beforeShow attach to it before Form_Load. Last, it opens a list file
 * named on the command line. Both handled failures, a lock held elsewhere or a std::exception
 * during set-up, end through EndProgram(false) and return nullptr, so the caller does not start
 * the event loop.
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
#include "supportlibraries.h"

namespace start {

namespace {

const QString kMsgTextStartError = QStringLiteral("An error occurred while starting Tarnwell: ");

void OpenCommandLineList(mainwindow::frmTempoProbe& window, const QStringList& arguments) {
    const QString path = CommandLinePath(arguments);
    if (!IsCommandLineListFile(path)) return;
    mainwindow::OpenAnalysisList(window, path);
}

}  // namespace

mainwindow::frmTempoProbe* Main(const QStringList& arguments, const BeforeShowFn& beforeShow) {
    using namespace services;
    if (!InstanceLock::Acquire()) {
        MsgBox(QMessageBox::Warning, kMsgTitleAlreadyRunning, kMsgTextAlreadyRunning);
        EndProgram(false);
        return nullptr;
    }

    mainwindow::frmTempoProbe* window = nullptr;
    try {
        g_Registry = new clsRegistry;
        // The tag object is made only when absent, so one set up beforehand is kept.
        if (!g_ID3v2Tag) g_ID3v2Tag = new tags::clsMP3ID3v2;

        g_UserBaseFolder = ChooseUserBaseFolder();
        LoadProgramSettings();

        EnsureSupportLibrary(QStringLiteral("libfmodex.so"), 101);
        EnsureSupportLibrary(QStringLiteral("libtempoprobe.so"), 102);
        EnsureSupportLibrary(QStringLiteral("libtempotap.so"), 103);

        window = new mainwindow::frmTempoProbe;
        if (beforeShow) beforeShow(*window);
        window->Form_Load();
    } catch (const std::exception& error) {
        // window is still null when the exception came before it was built, and deleting null does
        // nothing.
        delete window;
        MsgBox(QMessageBox::Critical, kMsgTitleStartError,
               kMsgTextStartError + QStringLiteral("\nDescription: ") +
                   QString::fromLocal8Bit(error.what()));
        EndProgram(false);
        return nullptr;
    }

    // This is outside the try block, so an exception from opening the list does not reach the
    // start-error box.
    OpenCommandLineList(*window, arguments);
    return window;
}

}  // namespace start
