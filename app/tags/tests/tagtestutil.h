#pragma once

// The tag tests' helpers: the MP3 and tag builders shared with the other tests and benchmarks
// (testsupport/mp3fixtures.h), and the independent oracle that reads what the writer wrote.

#include <QStringList>
#include <QTemporaryDir>
#include <string>

#include "mp3fixtures.h"

namespace tagtest {

using namespace testsupport;

// Runs the mutagen oracle script with the arguments; stdout, or "ERROR" and the exit status.
std::string RunOracle(const QStringList& args);

}  // namespace tagtest
