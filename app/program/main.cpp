// The program's entry: the application object, Main, then the event loop until EndProgram ends
// the process.

#include <QApplication>
#include <QIcon>
#include <memory>

#include "analysisrun.h"
#include "frmtempoprobe.h"
#include "programmain.h"

int main(int argc, char** argv) {
    // The support libraries travel inside the executable as :/dll/101 to 103.
    Q_INIT_RESOURCE(supportlibraries);
    QApplication app(argc, argv);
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
