#pragma once

// Support shared by the program's Qt tests: the recorders of the seams that would wait for a
// person, the modal-window helper and file reading in one include. Each test program runs under
// QTEST_MAIN; tarnwell_add_qtest gives it its own home and the offscreen platform.

#include <QtTest>

#include "modalhelper.h"
#include "mp3fixtures.h"  // ReadFile, WriteFile
#include "seamrecorders.h"
