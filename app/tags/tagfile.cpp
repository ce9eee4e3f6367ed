/*
 * A POSIX descriptor kept for the tag classes. Open admits regular files only and records size,
 * mode, owner and group from fstat. The positioned reads and writes loop over pread and pwrite,
 * retrying on EINTR, and leave errno in m_error for error(). Open and the destructor both call
 * Close, so reopening releases the previous descriptor.
 */
#include "tagfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

namespace tags::detail {

TagFile::~TagFile() {
    Close();
}

bool TagFile::Open(const QString& path, bool writable) {
    Close();
    const QByteArray native = QFile::encodeName(path);
    // A path that encodes to nothing, such as an empty one, fails as ENOENT without calling open.
    if (native.isEmpty()) {
        m_error = ENOENT;
        return false;
    }
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and the fstat check below
    // then refuses it.
    const int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd;
    do {
        fd = ::open(native.constData(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    struct stat st {};
    // A non-regular file is refused: a directory as EISDIR, anything else, FIFOs and devices
    // included, as EINVAL, and the descriptor is closed.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return false;
    }
    // Regular files never block; clear the flag so that reads behave normally.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    // The size is the one at open, and WriteAt does not update it.
    m_size = st.st_size;
    m_mode = st.st_mode;
    m_uid = st.st_uid;
    m_gid = st.st_gid;
    return true;
}

bool TagFile::Close() {
    if (m_fd < 0) return true;
    const int rc = ::close(m_fd);
    // The descriptor is forgotten before the result is checked, so a failed close is never retried
    // on the same number.
    m_fd = -1;
    if (rc != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

qint64 TagFile::ReadSomeAt(qint64 offset, void* buffer, qint64 n) {
    // These argument checks return -1 without setting m_error.
    if (m_fd < 0 || offset < 0 || n < 0) return -1;
    auto* p = static_cast<char*>(buffer);
    qint64 done = 0;
    while (done < n) {
        const ssize_t got = ::pread(m_fd, p + done, static_cast<size_t>(n - done), offset + done);
        if (got < 0) {
            if (errno == EINTR) continue;
            m_error = errno;
            return -1;
        }
        // Zero means end of file: the short count is returned, and ReadAt turns it into EIO.
        if (got == 0) break;
        done += got;
    }
    return done;
}

bool TagFile::ReadAt(qint64 offset, void* buffer, qint64 n) {
    const qint64 got = ReadSomeAt(offset, buffer, n);
    if (got < 0) return false;
    // For example, asking for 10 bytes five bytes before the end gets 5 and fails as EIO.
    if (got != n) {
        m_error = EIO;
        return false;
    }
    return true;
}

bool TagFile::WriteAt(qint64 offset, const void* buffer, qint64 n) {
    // A zero or negative n writes nothing and returns true.
    if (m_fd < 0 || offset < 0) return false;
    const auto* p = static_cast<const char*>(buffer);
    qint64 done = 0;
    while (done < n) {
        const ssize_t put = ::pwrite(m_fd, p + done, static_cast<size_t>(n - done), offset + done);
        if (put < 0) {
            if (errno == EINTR) continue;
            m_error = errno;
            return false;
        }
        done += put;
    }
    return true;
}

bool WriteAll(int fd, const void* buffer, qint64 n) {
    const auto* p = static_cast<const char*>(buffer);
    qint64 done = 0;
    while (done < n) {
        // Unlike WriteAt, this uses and advances the descriptor's own file offset.
        const ssize_t put = ::write(fd, p + done, static_cast<size_t>(n - done));
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += put;
    }
    return true;
}

QString ExecutableName() {
    // program_invocation_short_name is the GNU C library's last path component of argv[0].
    return QString::fromLocal8Bit(program_invocation_short_name);
}

}  // namespace tags::detail
