// The program's entry: the application object, Main, then the event loop until EndProgram ends
// the process: File > Exit, or the session's end (logout, shut-down, a termination signal, the
// display gone).

#include <QApplication>
#include <QIcon>
#include <memory>

#include "analysisrun.h"
#include "frmtempoprobe.h"
#include "programmain.h"
#include "sessionend.h"

int main(int argc, char** argv) {
    // Before anything else, so that a signal at any moment ends the program properly.
    start::CatchSessionEndSignals();
    // The support libraries travel inside the executable as :/dll/101 to 103.
    Q_INIT_RESOURCE(supportlibraries);
    QApplication app(argc, argv);
    start::SessionEndWatch sessionEnd;
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tarnwell.png")));

    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();

    std::unique_ptr<mainwindow::frmTempoProbe> window(
        program::Main(arguments, [](mainwindow::frmTempoProbe& mainWindow) {
            // The analysis run attaches to the window here, before it loads (a child of it).
            new analysis::AnalysisRun(mainWindow);
        }));
    if (!window) return 0;
    return QApplication::exec();
}
