#include "servicewindows.h"

#include <QWidget>

#include "seams.h"

// Stand-ins until the services' skins and small windows are part of this tree.

namespace start {

void ApplySkin(QWidget* window, qint16 index) {
    Q_UNUSED(window);
    Q_UNUSED(index);
}

void ApplySkinToServiceWindows(qint16 index) {
    Q_UNUSED(index);
}

void ShowAboutBox(QWidget* parent) {
    services::MsgBox(QMessageBox::Information, QStringLiteral("About Tarnwell"),
                     QStringLiteral("Tarnwell v2.2"), QMessageBox::Ok, parent);
}

void ShowAutoBPMConfig() {}

void UnloadServiceWindows() {}

}  // namespace start
