/*
 * Byte-level ID3v2 routines: four-byte sizes read and written either seven bits per byte or as
 * plain big-endian, unsynchronisation undone, the extended header measured, 2.2 ids mapped for the
 * text model, and a 2.4 frame's content stripped of its flag-announced additions. The two size
 * readers serve both the frame walk of FramesLineUp, which decides how a 2.4 tag's sizes were
 * stored, and ExtendedHeaderLength. V24FrameData calls Resynchronise before it skips any bytes, so
 * the skip counts apply to the restored content.
 */
#include "id3v2format.h"

#include <QHash>
#include <algorithm>

namespace tags::id3 {
namespace {

// Only uppercase ASCII letters and digits count, so an id with lowercase letters, spaces or zero
// bytes in it makes the walk fail.
bool IsFrameIdCharacter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether the frames, their sizes read one way, follow one another from start to the end of
// the tag or to its padding, each beginning with a well-formed id.
bool FramesLineUp(const QByteArray& body, qint64 start, qint64 tagSize, bool syncSafe) {
    // The walk stops at whichever is smaller, the declared tag size or the bytes actually present,
    // so a short body is never read past its end.
    const qint64 end = std::min<qint64>(tagSize, body.size());
    const auto* p = reinterpret_cast<const unsigned char*>(body.constData());
    for (qint64 at = start;;) {
        // Fewer than ten bytes cannot hold a frame header, so the rest must be all-zero padding:
        // three trailing zero bytes pass, and a single nonzero byte fails.
        if (end - at < 10) {
            for (; at < end; ++at)
                if (p[at] != 0) return false;
            return true;
        }
        // Four zero bytes where an id would start mark padding, and nothing after them is checked.
        if (p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 0 && p[at + 3] == 0) return true;
        for (int i = 0; i < 4; ++i)
            if (!IsFrameIdCharacter(p[at + i])) return false;
        // The big-endian size goes through quint32, so a set top bit gives a large positive size,
        // such as 2147483648 for 80 00 00 00, which jumps past end and fails.
        const qint64 size =
            syncSafe ? SyncSafe(p + at + 4) : qint64(quint32(SignedBigEndian(p + at + 4)));
        at += 10 + size;
        // Landing exactly on end is accepted: the next pass finds zero bytes left and returns
        // true.
        if (at > end) return false;
    }
}

}  // namespace

bool V24SizesAreBigEndian(const QByteArray& body, qint64 start, qint64 tagSize) {
    // Sync-safe is tried first, so a body that lines up both ways counts as sync-safe; when every
    // size byte is below 0x80 the two readings agree and the result is false.
    return !FramesLineUp(body, start, tagSize, true) && FramesLineUp(body, start, tagSize, false);
}

// Example: 00 00 02 01 gives 2 * 128 + 1 = 257, and the largest value is 2^28 - 1.
qint64 SyncSafe(const unsigned char* p) {
    return (qint64(p[0] & 0x7F) << 21) | (qint64(p[1] & 0x7F) << 14) | (qint64(p[2] & 0x7F) << 7) |
           qint64(p[3] & 0x7F);
}

qint32 SignedBigEndian(const unsigned char* p) {
    return static_cast<qint32>((quint32(p[0]) << 24) | (quint32(p[1]) << 16) |
                               (quint32(p[2]) << 8) | quint32(p[3]));
}

void PutBigEndianLong(QByteArray& buffer, qsizetype position, quint32 value) {
    // The caller must already have sized buffer to hold position + 4 bytes; nothing here grows it.
    buffer[position] = static_cast<char>((value >> 24) & 0xFF);
    buffer[position + 1] = static_cast<char>((value >> 16) & 0xFF);
    buffer[position + 2] = static_cast<char>((value >> 8) & 0xFF);
    buffer[position + 3] = static_cast<char>(value & 0xFF);
}

void PutSyncSafe(QByteArray& buffer, qsizetype position, quint32 value) {
    // Only the low 28 bits of value are stored, and anything above them is dropped.
    buffer[position] = static_cast<char>((value >> 21) & 0x7F);
    buffer[position + 1] = static_cast<char>((value >> 14) & 0x7F);
    buffer[position + 2] = static_cast<char>((value >> 7) & 0x7F);
    buffer[position + 3] = static_cast<char>(value & 0x7F);
}

QByteArray Resynchronise(const QByteArray& data) {
    // Input without an FF 00 pair comes back unchanged.
    if (!data.contains(QByteArrayView("\xFF\x00", 2))) return data;
    QByteArray out;
    out.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        out += data[i];
        // Only the zero right after an FF is dropped: FF 00 00 becomes FF 00, and a trailing FF is
        // kept.
        if (static_cast<unsigned char>(data[i]) == 0xFF && i + 1 < data.size() && data[i + 1] == 0)
            ++i;
    }
    return out;
}

qint64 ExtendedHeaderLength(const QByteArray& body, int version) {
    if (body.size() < 4) return -1;
    const auto* p = reinterpret_cast<const unsigned char*>(body.constData());
    // 2.3 counts the bytes after the size field, 2.4 the whole extended header.
    const qint64 length = version == 3 ? 4 + qint64(quint32(SignedBigEndian(p))) : SyncSafe(p);
    // In 2.4 the sync-safe length can be below four, which cannot even cover the size field; in
    // 2.3 it never is. For example, a 2.3 size field of 6 gives 10 bytes.
    if (length < 4 || length > body.size()) return -1;
    return length;
}

QString MapV22FrameID(const QString& id) {
    static const QHash<QString, QString> map = {
        {QStringLiteral("PIC"), QStringLiteral("APIC")},
        {QStringLiteral("TP1"), QStringLiteral("TPE1")},
        {QStringLiteral("TT2"), QStringLiteral("TIT2")},
        {QStringLiteral("TAL"), QStringLiteral("TALB")},
        {QStringLiteral("COM"), QStringLiteral("COMM")},
        {QStringLiteral("TRK"), QStringLiteral("TRCK")},
        {QStringLiteral("TEN"), QStringLiteral("TENC")},
        {QStringLiteral("TYE"), QStringLiteral("TYER")},
        {QStringLiteral("TCO"), QStringLiteral("TCON")},
        {QStringLiteral("TCM"), QStringLiteral("TCOM")},
        {QStringLiteral("TPA"), QStringLiteral("TPA")},
        {QStringLiteral("TCP"), QStringLiteral("TCOP")},
        // The tempo frame, which this program exists for.
        {QStringLiteral("TBP"), QStringLiteral("TBPM")},
    };
    // Any id that is not in the table yields an empty string.
    return map.value(id);
}

QByteArray V24FrameData(const RawFrame& raw, quint8 tagFlags) {
    // Only the second flag byte matters here; the status byte is left to the caller.
    const quint8 format = raw.flags[1];
    QByteArray data = raw.payload;
    // The tag-wide unsynchronisation flag covers every frame, so either flag triggers the undo.
    if ((format & kV24Unsync) || (tagFlags & kTagUnsync)) data = Resynchronise(data);
    qsizetype skip = 0;
    if (format & kV24Grouping) skip += 1;    // group
    if (format & kV24Encryption) skip += 1;  // encryption method
    if (format & kV24DataLength) skip += 4;  // data length indicator
    // The result is empty when the flags announce more bytes than remain, such as grouping plus
    // data length (five bytes) on a two-byte payload. Compressed content is returned still
    // compressed.
    if (skip > data.size()) return {};
    return data.mid(skip);
}

}  // namespace tags::id3
