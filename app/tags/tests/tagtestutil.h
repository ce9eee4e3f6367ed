#pragma once

// The tag tests' helpers: the MP3 and tag builders shared with the other tests and benchmarks
// (testsupport/mp3fixtures.h), the fake clock for the yield tests, and the independent oracle
// that reads what the writer wrote.

#include <QStringList>
#include <QTemporaryDir>
#include <string>

#include "faketime.h"
#include "mp3fixtures.h"
#include "mp3oracle.h"

namespace tagtest {

using namespace testsupport;

using testsupport::FakeTime;

}  // namespace tagtest
