#pragma once

// The program-wide values that every window shares. Start-up sets them before the main window
// loads; each has one writer (see the comments), every window reads them when it loads or is
// shown. They live here, below the windows that read them, so that the services' own windows
// (about box, folder picker, colour dialog) can reach them without depending on start-up.
// User-interface thread only.

#include <QString>
#include <QtGlobal>

namespace services {

class clsRegistry;

// The settings store; created by start-up, released when the program ends (nullptr otherwise).
extern clsRegistry* g_Registry;
// The selected skin id, normally 101 to 113. Written by the settings load and the skin menu.
extern qint16 g_SkinIndex;
// The level-meter colour, blue-green-red byte order (255 is pure red). Written by the settings
// load and the colour window, never to black.
extern qint32 g_AutoBPMColor;
// The last folder used in dialogs. Written by the settings load and the add and save commands.
extern QString g_LastFolder;
// The user's base folder, chosen once by start-up.
extern QString g_UserBaseFolder;
// True once the program is ending: the colour window then really closes instead of hiding.
extern bool g_ProgramEnding;

}  // namespace services
