#pragma once

// The program's way to the services' own windows and skins: the about box, the level-meter
// colour window, the folder picker, and applying a skin to a window. The main window and the
// program's end reach those windows only through these functions, so that what they need of
// them stays in one place. User-interface thread only.

#include <QtGlobal>

class QWidget;

namespace start {

// Applies skin `index` (101 to 113) to `window` and its skin labels; any other id leaves the
// window as it is, silently.
void ApplySkin(QWidget* window, qint16 index);

// Applies skin `index` to the about box, the colour window and the folder picker, in this
// order, whether or not they have been shown (creating them when needed, without showing).
void ApplySkinToServiceWindows(qint16 index);

// Shows the about box modally over `parent`.
void ShowAboutBox(QWidget* parent);

// Shows the level-meter colour window (not modal) over `owner`.
void ShowAutoBPMConfig(QWidget* owner);

// Unloads the about box, the colour window and the folder picker, in this order (the end of
// the program does this whether or not they were ever shown).
void UnloadServiceWindows();

}  // namespace start
