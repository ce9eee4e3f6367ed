#pragma once

// Support shared by the program's Qt tests: the message box recorder, the modal-window helper and
// file reading in one include. Each test program runs under QTEST_MAIN; tarnwell_add_qtest
// gives it its own home and the offscreen platform.

#include <QtTest>

#include "messagerecorder.h"
#include "modalhelper.h"
#include "mp3fixtures.h"  // ReadFile, WriteFile
