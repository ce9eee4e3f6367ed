#include "launcher.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QProcess>
#include <algorithm>
#include <climits>

namespace services {

namespace {

// How the process between us and the program ends when it could not fork the program's.
constexpr int kForkFailed = 127;
// Descriptors looked at where the limit on them cannot be read.
constexpr int kDescriptorsWithoutLimit = 65536;

// In the program's process, between fork and exec, where only async-signal-safe calls are
// allowed: marks every descriptor above standard error to close at the exec. Marking rather
// than closing keeps the started process's report pipe of QProcess (close-on-exec already)
// open until the exec, so that a failed exec is still reported back.
void CloseDescriptorsOnExec() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels before 5.11 know no such range: one by one, up to the limit on descriptors.
    int last = kDescriptorsWithoutLimit - 1;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        last = int(std::min<rlim_t>(limit.rlim_cur, INT_MAX)) - 1;
    for (int fd = 3; fd <= last; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// Runs in the process QProcess starts, once it has set up the standard descriptors and before
// its exec. Qt 6.4 runs no such function for QProcess::startDetached(), so the detaching is
// done here: the process starts a session of its own, forks the one that goes on to the exec
// and ends at once. The program is then no child of ours, and its end needs no reaping.
void DetachBeforeExec() {
    ::setsid();
    const pid_t program = ::fork();
    if (program < 0) ::_exit(kForkFailed);
    if (program > 0) ::_exit(0);
    CloseDescriptorsOnExec();
}

}  // namespace

bool LaunchDetached(const QString& program, const QStringList& arguments,
                    const QString& workingDirectory) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    // Our own standard input, output and error, as a program started from a desktop gets.
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setChildProcessModifier(&DetachBeforeExec);
    process.start();
    // The report pipe reaches its end when the program's exec has succeeded, and carries the
    // error when it failed (or when the working directory could not be entered).
    if (!process.waitForStarted(-1)) return false;
    // The process in between ends right after its fork.
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace services
