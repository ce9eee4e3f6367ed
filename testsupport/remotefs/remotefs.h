#pragma once

// The tests' side of the remote folders (remotefs.c, preloaded into the test): a folder listed
// in TARNWELL_REMOTEFS_FOLDERS behaves as one on a mount without nameless files. For tests that
// preload tarnwell_remotefs (see testsupport/CMakeLists.txt).

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <cerrno>

namespace testsupport {

inline constexpr char kRemoteFoldersVariable[] = "TARNWELL_REMOTEFS_FOLDERS";

// True when no nameless file can be made in `folder`: its file system says it has none.
inline bool NamelessFilesRefused(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == EOPNOTSUPP;
}

}  // namespace testsupport
