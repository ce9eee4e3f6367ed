#pragma once

// Keeps a window above the others (the main window's always-on-top option) through the
// window's stay-on-top flag, without moving or resizing it. User-interface thread only.

class QWidget;

namespace services {

void MakeWindowTopmost(QWidget* window);
void MakeWindowNotTopmost(QWidget* window);

}  // namespace services
