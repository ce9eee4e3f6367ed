#pragma once

// The user's special folders and the program folder. Each returns "" when the platform
// cannot tell the folder (or the path is too long for the fixed buffers the rest of the
// program assumes). Call from the user-interface thread.

#include <QString>

namespace services {

// The temporary folder with a trailing separator, or "" when the platform cannot tell it.
QString UserTempFolder();

// The user's documents folder (no trailing separator), or "" when it does not exist.
QString UserDocumentsFolder();

// The user's local application data folder (XDG data home, no trailing separator), created
// when missing; "" when it cannot be created.
QString UserLocalDataFolder();

// The folder of the running executable, without a trailing separator: where the support
// libraries and the help file live.
QString ProgramFolder();

}  // namespace services
