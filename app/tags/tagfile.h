#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>

namespace tags::detail {

// A regular file opened for the tag classes. Directories, FIFOs and devices are refused, and a
// FIFO is refused without blocking on its open.
class TagFile {
public:
    TagFile() = default;
    ~TagFile();
    TagFile(const TagFile&) = delete;
    TagFile& operator=(const TagFile&) = delete;

    bool Open(const QString& path, bool writable);
    // Closes the descriptor; false when the close reported an error.
    bool Close();
    bool isOpen() const { return m_fd >= 0; }

    int fd() const { return m_fd; }
    qint64 size() const { return m_size; }
    mode_t mode() const { return m_mode; }
    uid_t owner() const { return m_uid; }
    gid_t group() const { return m_gid; }
    // errno of the last failed call.
    int error() const { return m_error; }

    // Exactly n bytes at offset, or false.
    bool ReadAt(qint64 offset, void* buffer, qint64 n);
    // Up to n bytes at offset; -1 on error.
    qint64 ReadSomeAt(qint64 offset, void* buffer, qint64 n);
    bool WriteAt(qint64 offset, const void* buffer, qint64 n);

private:
    int m_fd = -1;
    qint64 m_size = 0;
    mode_t m_mode = 0;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    int m_error = 0;
};

// Writes all of buffer to fd at its current position; false on error (errno set).
bool WriteAll(int fd, const void* buffer, qint64 n);

// The program's name as the last-error source texts begin with it.
QString ExecutableName();

}  // namespace tags::detail
