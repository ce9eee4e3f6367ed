#pragma once

// Support shared by the program's Qt tests: the recorders of the seams that would wait for a
// person, the modal-window helper, file reading and the folder for renders in one include. Each
// test program runs under QTEST_MAIN; tarnwell_add_qtest gives it its own home and the offscreen
// platform.

#include <QDir>
#include <QString>
#include <QtTest>

#include "modalhelper.h"
#include "mp3fixtures.h"  // ReadFile, WriteFile
#include "seamrecorders.h"

namespace testsupport {

// The folder that renders go to for a person to look at: $TARNWELL_RENDER_DIR (renders/ in the
// build folder for every Qt test), else renders/ in the working folder; made when missing.
inline QString RenderDir() {
    QString dir = qEnvironmentVariable("TARNWELL_RENDER_DIR");
    if (dir.isEmpty()) dir = QDir::currentPath() + QStringLiteral("/renders");
    QDir().mkpath(dir);
    return dir;
}

}  // namespace testsupport
