#pragma once

// Byte-level helpers of the ID3v2 format shared by the reader and the writer.

#include <QByteArray>
#include <QSet>
#include <QString>

#include "clsmp3id3v2.h"

namespace tags::id3 {

// Tag header flags.
constexpr quint8 kTagUnsync = 0x80;
constexpr quint8 kTagExtendedHeader = 0x40;
constexpr quint8 kTagFooter = 0x10;  // version 2.4

// Seven bits of each of four bytes, most significant first; the top bits are ignored.
qint64 SyncSafe(const unsigned char* p);
// Four bytes, most significant first, as a signed 32-bit number.
qint32 SignedBigEndian(const unsigned char* p);
// Stores value big-endian at the 0-based position of buffer.
void PutBigEndianLong(QByteArray& buffer, qsizetype position, quint32 value);
void PutSyncSafe(QByteArray& buffer, qsizetype position, quint32 value);

// Undoes unsynchronisation: every FF 00 becomes FF.
QByteArray Resynchronise(const QByteArray& data);

// Bytes that the extended header at the start of body takes, or -1 when it does not fit.
qint64 ExtendedHeaderLength(const QByteArray& body, int version);

// The version 2.3 id that text model uses for a version 2.2 frame id, "" for the rest.
QString MapV22FrameID(const QString& id);

// The frame's content in a version 2.4 tag, without unsynchronisation and the additions
// announced by its format flags (group byte, encryption method, data length).
QByteArray V24FrameData(const RawFrame& raw, quint8 tagFlags);

// The version 2.3 form of a frame read from a tag of the given version: the whole frame with
// its 10-byte header, or empty when the frame cannot be carried into version 2.3. changedId is
// set to the version 2.3 id the frame counts as.
QByteArray CarryFrame(const RawFrame& raw, int tagVersion, quint8 tagFlags, QString& changedId);

}  // namespace tags::id3
