#pragma once

#include <QString>

#include "numberederror.h"

namespace tags {

// The last failure a tag object recorded: its number (errno-style, 0 when nothing failed) and
// description, and where it happened (the executable's name followed by the class's source
// suffix). Nothing in the program reads it; it helps when debugging and in tests.
struct TagError : services::NumberedError {
    QString source;
};

}  // namespace tags
