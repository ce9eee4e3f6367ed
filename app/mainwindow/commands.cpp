// The command objects of every feature, created once by the main window's constructor. Each is
// a QObject child of the window that connects itself to the window's actions and buttons.

#include "addfiles.h"
#include "filecommands.h"
#include "frmtempoprobe.h"
#include "listcommands.h"
#include "listediting.h"

namespace mainwindow {

void frmTempoProbe::InstallCommands() {
    auto* listCommands = new ListCommands(*this);
    auto* addFiles = new AddFiles(*this);
    new ListEditing(*this, *listCommands, *addFiles);
    new FileCommands(*this);
}

}  // namespace mainwindow
