/*
 * Forwards the program's requests to the services' window singletons and skin code, calling
 * Instance or Unload on frmAbout, frmConfigAutoBPM and frmDirectory, or services::ApplySkin.
 */
#include "servicewindows.h"

#include <QWidget>

#include "frmabout.h"
#include "frmconfigautobpm.h"
#include "frmdirectory.h"
#include "skins.h"

namespace start {

void ApplySkin(QWidget* window, qint16 index) {
    services::ApplySkin(window, index);
}

void ApplySkinToServiceWindows(qint16 index) {
    services::ApplySkin(services::frmAbout::Instance(), index);
    services::ApplySkin(services::frmConfigAutoBPM::Instance(), index);
    services::ApplySkin(services::frmDirectory::Instance(), index);
}

void ShowAboutBox(QWidget* parent) {
    // exec blocks until the about box closes.
    services::frmAbout::Instance(parent)->exec();
}

void ShowAutoBPMConfig(QWidget* owner) {
    services::frmConfigAutoBPM::Instance(owner)->ShowMe();
}

void UnloadServiceWindows() {
    services::frmAbout::Unload();
    services::frmConfigAutoBPM::Unload();
    services::frmDirectory::Unload();
}

}  // namespace start
