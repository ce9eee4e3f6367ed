#pragma once

// The independent reader of what the tag writer wrote: python3-mutagen behind
// testsupport/mutagen_oracle.py (its commands: dump, make, ...; see the script).

#include <QStringList>
#include <string>

namespace testsupport {

// Runs the mutagen oracle script with the arguments; stdout, or "ERROR" and the standard error.
std::string RunOracle(const QStringList& args);

}  // namespace testsupport
