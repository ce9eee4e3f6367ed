// The program's entry: the application object, Main, then the event loop until EndProgram ends
// the process.

#include <QApplication>
#include <QIcon>
#include <memory>

#include "analysisrun.h"
#include "frmtempoprobe.h"
#include "programmain.h"

#ifdef TARNWELL_EMBEDDED_LIBRARIES
// The support libraries travel inside the executable as :/dll/101 to 103.
static void InitSupportLibraryResources() {
    Q_INIT_RESOURCE(supportlibraries);
}
#else
static void InitSupportLibraryResources() {}
#endif

#if defined(__SANITIZE_THREAD__)
// Thread-sanitizer builds only: Qt, GLib and the X libraries are not built with the sanitizer,
// so it cannot see the locks with which they hand work to their own threads (the X event
// reader, the D-Bus and font threads) and reports those hand-overs as races. The program's own
// code runs on the user-interface thread and the audio library's mixer thread.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\n"
           "race:libQt6XcbQpa.so\nrace:libQt6DBus.so\nrace:libglib-2.0.so\n"
           "race:libfontconfig.so\nrace:libxcb.so\nrace:libX11.so\n";
}
#endif

int main(int argc, char** argv) {
    InitSupportLibraryResources();
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tarnwell.png")));

    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();

    std::unique_ptr<mainwindow::frmTempoProbe> window(
        start::Main(arguments, [](mainwindow::frmTempoProbe& mainWindow) {
            // The analysis run attaches to the window here, before it loads (a child of it).
            new analysis::AnalysisRun(mainWindow);
        }));
    if (!window) return 0;
    return QApplication::exec();
}
