#pragma once

#include <QString>

namespace tags {

// The last failure a tag object recorded. Nothing in the program reads it; it helps when
// debugging and in tests.
struct LastError {
    int number = 0;  // errno-style code, 0 when nothing failed
    QString description;
    QString source;  // executable name followed by the class's source suffix
};

}  // namespace tags
