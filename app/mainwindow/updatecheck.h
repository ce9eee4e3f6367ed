#pragma once

// The Help menu's check for a newer program version. It downloads the version file from the
// maker's web site (web address + "/Tarnwell/ProgVersion.txt"), compares the latest published
// version with the program's own and tells the user; when a newer version comes with a
// download address, it offers to open that address in the browser.
//
// The version file: line 1 the latest version (major.minor.revision), optionally followed by a
// download address; lines end with CR LF. A text without any CR LF is not a version file (the
// site counts as unreachable). Only addresses beginning with "http://" or "https://" (any
// letter case) are ever opened; anything else counts as no address.
//
// The download blocks the user-interface thread (user input is held back until it ends).

#include <QString>

#include "buildvalues.h"

class QWidget;

namespace mainwindow {

class frmTempoProbe;

// The maker's web address fixed by the build.
inline QString DefaultWebAddress() {
    return QString::fromUtf8(buildvalues::kWebAddress);
}

// What a downloaded text says.
struct VersionFileContent {
    bool readable = false;    // the text holds at least one CR LF
    QString latestVersion;    // line 1, CR LFs removed, blanks trimmed
    QString downloadAddress;  // the rest joined, blanks trimmed; "" unless http(s)://
};
VersionFileContent ParseVersionFile(const QString& text);

// Downloads the version file below `webAddress` and reports the outcome. With `showResult`
// false only a newer version is announced; with true the up-to-date and unreadable outcomes
// are reported too. Messages are owned by `owner`. Never lets a failure escape.
void CheckForProgramUpdates(QWidget* owner, bool showResult,
                            const QString& webAddress = DefaultWebAddress());

// The web address the Help menu's check uses: DefaultWebAddress() unless a test points it at
// its own server.
QString& UpdateCheckWebAddress();

// Help > Check Internet for program updates: the hourglass over the main window while the
// check (with every outcome reported) runs.
void mnuHelp_CheckProgUpdates_Click(frmTempoProbe& window);

}  // namespace mainwindow
