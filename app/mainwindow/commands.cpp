// The command objects of every feature, created once by the main window's constructor. Each is
// a QObject child of the window that connects itself to the window's actions and buttons.

#include "frmtempoprobe.h"

namespace mainwindow {

void frmTempoProbe::InstallCommands() {}

}  // namespace mainwindow
