#pragma once

// A window with one of every kind of control the program's windows use, in the states a user
// meets (a selected row, a disabled, a hovered and a pressed button, a focused text box), so
// that a skin can be checked and looked at as a whole. Also writes renders to PNG files.

#include <QImage>
#include <QMainWindow>
#include <QString>

class QMenu;
class QPushButton;
class QLineEdit;
class QTreeView;

namespace testsupport {

class SampleWindow : public QMainWindow {
public:
    SampleWindow();

    QMenu* skinMenu = nullptr;
    QTreeView* list = nullptr;
    QLineEdit* focusedEdit = nullptr;
    QPushButton* disabledButton = nullptr;
    QPushButton* hoveredButton = nullptr;
    QPushButton* pressedButton = nullptr;
};

// Writes `image` as <RenderDir()>/<name>.png (qtestsupport.h); returns the full path, "" on
// failure.
QString SavePng(const QImage& image, const QString& name);

// Shows the window, makes it the active window (so focus marks are drawn) and lets it settle.
void ShowActive(QWidget* window);

// The window as drawn, with its open skin menu and a tooltip beside it.
QImage RenderSample(SampleWindow& window, int checkedSkinId);

}  // namespace testsupport
