#pragma once

#include <QString>
#include <functional>

namespace tags {

// Called by the reader and the writer between units of work so that a user interface can keep
// processing its events (the program sets it to its event processing). Empty: no yielding.
using YieldHook = std::function<void()>;

// The last failure a tag object recorded. Nothing in the program reads it; it helps when
// debugging and in tests.
struct LastError {
    int number = 0;  // errno-style code, 0 when nothing failed
    QString description;
    QString source;  // executable name followed by the class's source suffix
};

}  // namespace tags
