// Tag object: the writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QScopeGuard>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "clsmp3id3v2.h"
#include "id3v2carry.h"
#include "id3v2format.h"
#include "scratchfiles.h"
#include "tagfile.h"
#include "windows1252.h"

namespace tags {

using detail::TagFile;

namespace {

constexpr qint64 kTagAreaStep = 2048;
constexpr qint64 kCopyBlock = 64 * 1024;
// The largest tag size a sync-safe size field can hold.
constexpr qint64 kMaxTagSize = 0x0FFFFFFF;
constexpr int kTextModelAbsent = 91;
constexpr int kBadFrameId = 5;
// The old tag holds something the new one could not keep.
constexpr int kTagNotCarried = EBADMSG;

// errno of a step that the fault hook made fail.
constexpr int kInjectedFault = EIO;

bool CopyFd(int from, qint64 fromOffset, int to, QByteArray& buffer) {
    // In-kernel copy first (which may share blocks on file systems that can); plain reads and
    // writes where the kernel refuses it.
    loff_t in = fromOffset;
    for (;;) {
        const ssize_t n = ::copy_file_range(from, &in, to, nullptr, size_t(1) << 30, 0);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (in != fromOffset || (errno != EXDEV && errno != EINVAL && errno != ENOSYS &&
                                     errno != EOPNOTSUPP && errno != EBADF))
                return false;
            break;
        }
    }
    for (qint64 at = fromOffset;;) {
        const ssize_t got = ::pread(from, buffer.data(), static_cast<size_t>(buffer.size()), at);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        if (!detail::WriteAll(to, buffer.constData(), got)) return false;
        at += got;
    }
}

// A new unique file in folder (with a trailing separator), created with mode 0600 and opened
// for writing; -1 on failure. Listed for the program's end (services::ScratchFiles) until
// ForgetTempFile: an end that comes while the file is being rebuilt removes the copies, and
// the MP3 file keeps its old tag.
int MakeTempFile(const QString& folder, QByteArray& name) {
    name = QFile::encodeName(folder) + ".tarnwell-tag-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) services::ScratchFiles::Add(QFile::decodeName(name));
    return fd;
}

// The copy is gone, or it became the MP3 file.
void ForgetTempFile(const QByteArray& name) {
    services::ScratchFiles::Forget(QFile::decodeName(name));
}

void KeepOwnerAndMode(int fd, const TagFile& original) {
    // Best effort: a file system without Unix modes gives every file the same ones anyway.
    (void)::fchmod(fd, original.mode() & 07777);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_uid != original.owner() || st.st_gid != original.group()))
        (void)::fchown(fd, original.owner(), original.group());
}

}  // namespace

bool clsMP3ID3v2::FailStep(WriteStep step) const {
    return m_fault && m_fault(step);
}

bool clsMP3ID3v2::Update() {
    Busy busy(m_busy);
    if (!busy) return false;
    try {
        m_pacer.Restart();
        return WriteTag();
    } catch (const std::bad_alloc&) {
        RecordFailure(ENOMEM);
    } catch (...) {
        RecordFailure(EIO);
    }
    return false;
}

bool clsMP3ID3v2::BuildTag(QByteArray& tag) {
    if (!m_haveModel) {
        RecordFailure(kTextModelAbsent, QStringLiteral("No tag read"));
        return false;
    }
    // The new tag replaces the old one: every frame of the old tag must reach it. A tag that
    // was not read to its end, or a frame that cannot be carried, leaves the file alone.
    if (!m_tagUnread.isEmpty()) {
        RecordFailure(kTagNotCarried, m_tagUnread);
        return false;
    }
    std::vector<id3::CarriedFrame> carried;
    QString failure;
    if (!id3::CarryFrames(m_rawFrames, m_tagVersion, m_tagFlags, m_changed, carried, failure)) {
        RecordFailure(kTagNotCarried, failure);
        return false;
    }

    tag = QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
    // Frames not changed through the object, as they stood in the file.
    for (const id3::CarriedFrame& frame : carried) {
        if (tag.size() + frame.bytes.size() > kMaxTagSize) {
            RecordFailure(EFBIG, QStringLiteral("Tag too large"));
            return false;
        }
        tag += frame.bytes;
        m_pacer.Step();
    }

    // Changed frames from the text model, as text frames in Windows-1252.
    for (const QString& id : std::as_const(m_frames)) {
        if (!m_changed.contains(id)) continue;
        if (id.size() < 4) {
            RecordFailure(kBadFrameId, QStringLiteral("Frame id too short: ") + id);
            return false;
        }
        const QByteArray idBytes = EncodeWindows1252(id.left(4));
        if (idBytes.contains("ID3")) continue;
        const qint32 count = m_frameCounts.value(id);
        for (qint32 n = 1; n <= count; ++n) {
            const QByteArray text = EncodeWindows1252(m_frameData.value(FrameDataKey(id, n)));
            if (tag.size() + 11 + text.size() > kMaxTagSize) {
                RecordFailure(EFBIG, QStringLiteral("Tag too large"));
                return false;
            }
            const qsizetype at = tag.size();
            tag.resize(at + 11);
            std::memcpy(tag.data() + at, idBytes.constData(), 4);
            id3::PutBigEndianLong(tag, at + 4, quint32(text.size() + 1));
            tag[at + 8] = 0;
            tag[at + 9] = 0;
            tag[at + 10] = 0;  // text encoding: Windows-1252 / ISO-8859-1
            tag += text;
        }
        m_pacer.Step();
    }
    tag.append(4, '\0');
    if (tag.size() > kMaxTagSize) {
        RecordFailure(EFBIG, QStringLiteral("Tag too large"));
        return false;
    }
    return true;
}

bool clsMP3ID3v2::WriteTag() {
    QByteArray tag;
    if (!BuildTag(tag)) return false;
    const qint64 length = tag.size();

    TagFile file;
    if (!file.Open(m_path, true)) {
        RecordFailure(file.error());
        return false;
    }
    // A file without any write permission counts as read-only, also for a privileged user.
    if ((file.mode() & 0222) == 0) {
        RecordFailure(EACCES);
        return false;
    }

    // Only a well-formed tag at the very start of the file can be written over.
    qint64 extent = 0;
    unsigned char h[10];
    if (file.size() >= 10 && file.ReadAt(0, h, 10) && std::memcmp(h, "ID3", 3) == 0 && h[3] >= 2 &&
        h[3] <= 4 && h[6] < 0x80 && h[7] < 0x80 && h[8] < 0x80 && h[9] < 0x80) {
        extent = 10 + id3::SyncSafe(h + 6);
        // A version 2.4 footer belongs to the tag's extent too.
        if (h[3] == 4 && (h[5] & id3::kTagFooter)) extent += 10;
        if (extent > file.size()) extent = 0;
    }

    if (extent > 0 && length < extent) {
        id3::PutSyncSafe(tag, 6, quint32(extent - 10));
        bool written = file.WriteAt(0, tag.constData(), tag.size());
        const QByteArray zeros(std::min<qint64>(kCopyBlock, extent - length), '\0');
        for (qint64 at = length; written && at < extent; at += zeros.size())
            written =
                file.WriteAt(at, zeros.constData(), std::min<qint64>(zeros.size(), extent - at));
        if (!written) {
            RecordFailure(file.error());
            file.Close();
            return false;
        }
        if (!file.Close()) {
            RecordFailure(file.error());
            return false;
        }
        return true;
    }

    const qint64 area = (length / kTagAreaStep + 1) * kTagAreaStep;
    if (area - 10 > kMaxTagSize) {
        RecordFailure(EFBIG, QStringLiteral("Tag too large"));
        return false;
    }
    id3::PutSyncSafe(tag, 6, quint32(area - 10));
    return InsertSpaceAtStart(file, tag, area, extent);
}

bool clsMP3ID3v2::FlushCopy(int fd) {
    if (!m_durableReplace) return true;
    if (FailStep(WriteStep::Flush)) {
        errno = kInjectedFault;
        return false;
    }
    int rc;
    do {
        rc = ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

void clsMP3ID3v2::FlushFolder(const QByteArray& folder) {
    if (!m_durableReplace) return;
    // The file already holds the new tag under its name; a failure here only leaves the
    // rename less sure to outlive a power cut, so it is recorded and Update still succeeds.
    if (FailStep(WriteStep::FlushFolder)) {
        RecordFailure(kInjectedFault);
        return;
    }
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) RecordFailure(errno);
    if (fd >= 0) ::close(fd);
}

bool clsMP3ID3v2::InsertSpaceAtStart(TagFile& file, const QByteArray& tag, qint64 tagArea,
                                     qint64 copyFrom) {
    auto fail = [&](int number) {
        RecordFailure(number);
        file.Close();
        return false;
    };

    // Replace the file itself, also when its name is a symbolic link.
    char resolved[PATH_MAX];
    const QByteArray target = ::realpath(QFile::encodeName(m_path).constData(), resolved)
                                  ? QByteArray(resolved)
                                  : QFile::encodeName(m_path);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray targetFolder = slash >= 0 ? target.left(slash + 1) : QByteArray("./");

    if (m_tempFolder.isEmpty()) return fail(ENOENT);
    if (FailStep(WriteStep::CreateTemp)) return fail(kInjectedFault);
    QByteArray tempName;
    int temp = MakeTempFile(m_tempFolder, tempName);
    if (temp < 0) return fail(errno);
    auto removeTemp = qScopeGuard([&] {
        if (temp >= 0) ::close(temp);
        ::unlink(tempName.constData());
        ForgetTempFile(tempName);
    });
    KeepOwnerAndMode(temp, file);
    struct stat tempStat {
    }, folderStat{};
    const bool sameFileSystem = ::fstat(temp, &tempStat) == 0 &&
                                ::stat(targetFolder.constData(), &folderStat) == 0 &&
                                tempStat.st_dev == folderStat.st_dev;

    // The tag area, then everything after the old tag.
    QByteArray buffer(kCopyBlock, '\0');
    if (FailStep(WriteStep::WriteTemp)) return fail(kInjectedFault);
    if (!detail::WriteAll(temp, tag.constData(), tag.size())) return fail(errno);
    for (qint64 left = tagArea - tag.size(); left > 0;) {
        const qint64 n = std::min<qint64>(left, buffer.size());
        if (!detail::WriteAll(temp, buffer.constData(), n)) return fail(errno);
        left -= n;
    }
    if (!CopyFd(file.fd(), copyFrom, temp, buffer)) return fail(errno);
    // The copy's bytes must be on the disk before its name replaces the file's: a rename that
    // reaches the disk first would leave an empty or partial file after a power cut.
    if (sameFileSystem && !FlushCopy(temp)) return fail(errno);
    const int closed = ::close(temp);
    temp = -1;
    if (closed != 0) return fail(errno);
    file.Close();

    if (sameFileSystem) {
        if (FailStep(WriteStep::Replace)) return fail(kInjectedFault);
        if (::rename(tempName.constData(), target.constData()) == 0) {
            removeTemp.dismiss();
            ForgetTempFile(tempName);
            FlushFolder(targetFolder);
            return true;
        }
        if (errno != EXDEV) return fail(errno);
    }

    // Another file system: copy beside the file first, so that the replacing rename stays
    // atomic.
    if (FailStep(WriteStep::CopyBeside)) return fail(kInjectedFault);
    QByteArray besideName;
    const int beside = MakeTempFile(QFile::decodeName(targetFolder), besideName);
    if (beside < 0) return fail(errno);
    auto removeBeside = qScopeGuard([&] {
        ::unlink(besideName.constData());
        ForgetTempFile(besideName);
    });
    const int from = ::open(tempName.constData(), O_RDONLY | O_CLOEXEC);
    bool copied = from >= 0 && CopyFd(from, 0, beside, buffer);
    int copyError = errno;
    if (from >= 0) ::close(from);
    // The mode and owner were already given to the temporary file; take them from there.
    if (::stat(tempName.constData(), &tempStat) == 0) {
        (void)::fchmod(beside, tempStat.st_mode & 07777);
        (void)::fchown(beside, tempStat.st_uid, tempStat.st_gid);
    }
    if (copied && !FlushCopy(beside)) {
        copied = false;
        copyError = errno;
    }
    if (::close(beside) != 0 && copied) return fail(errno);
    if (!copied) return fail(copyError ? copyError : EIO);
    if (FailStep(WriteStep::Replace)) return fail(kInjectedFault);
    if (::rename(besideName.constData(), target.constData()) != 0) return fail(errno);
    removeBeside.dismiss();
    ForgetTempFile(besideName);
    FlushFolder(targetFolder);
    return true;
}

}  // namespace tags
