// The sandbox of GoogleTest programs that need a QApplication (tarnwell_add_gtest with
// SANDBOX): sandboxmain.cpp is their main(). It runs the tests on the offscreen platform with
// HOME, the XDG folders, the machine-wide settings folder and TMPDIR redirected into one
// temporary folder, so no test reads or writes the settings or files of whoever runs it.
#pragma once

#include <QString>

namespace testsupport {

// The temporary folder that stands in for the home, settings and data folders. Below it:
// home/, config/ (XDG_CONFIG_HOME, the user settings), data/, cache/, system/ (the machine-wide
// settings), tmp/ (TMPDIR). It is removed when the program ends.
QString TestRoot();

}  // namespace testsupport
