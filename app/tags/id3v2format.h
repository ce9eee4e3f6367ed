#pragma once

// Byte-level helpers of the ID3v2 format shared by the reader and the writer.

#include <QByteArray>
#include <QString>

#include "rawframe.h"

namespace tags::id3 {

// Tag header flags.
constexpr quint8 kTagUnsync = 0x80;
constexpr quint8 kTagExtendedHeader = 0x40;
constexpr quint8 kTagFooter = 0x10;  // version 2.4

// Format flags of a version 2.4 frame (its second flag byte).
constexpr quint8 kV24Grouping = 0x40;
constexpr quint8 kV24Compression = 0x08;
constexpr quint8 kV24Encryption = 0x04;
constexpr quint8 kV24Unsync = 0x02;
constexpr quint8 kV24DataLength = 0x01;
// The same in version 2.3.
constexpr quint8 kV23Compression = 0x80;
constexpr quint8 kV23Encryption = 0x40;
constexpr quint8 kV23Grouping = 0x20;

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

// Whether the frame sizes of the version 2.4 tag body (frames from offset start, tagSize bytes
// in all) were written as plain big-endian numbers, as some encoders did, rather than
// sync-safe. True only when reading them sync-safe does not step from frame to frame up to the
// tag's end or its padding, while reading them big-endian does.
bool V24SizesAreBigEndian(const QByteArray& body, qint64 start, qint64 tagSize);

// Version 2.2 ids have three characters; there are two maps to four-character ids, and they
// differ on purpose:
// - MapV22FrameID decides which 2.2 frames reach the text model and under which id. It is the
//   program's own short list (twelve frames, plus the tempo frame) and keeps its quirks: TPA
//   stays TPA, and TCP becomes TCOP. Every other 2.2 frame is kept only as a raw frame.
// - CarryFrames (id3v2carry.h, through the table of the ID3v2 standards: TPA to TPOS, TCP to
//   TCMP and about seventy more) decides how a raw 2.2 frame is written into the 2.3 tag, so
//   that no frame is lost whether or not the text model shows it.
// One table cannot serve both: the text model would change under the program's feet, or the
// written tag would hold ids no 2.3 reader knows.
QString MapV22FrameID(const QString& id);

// The frame's content in a version 2.4 tag, without unsynchronisation and the additions
// announced by its format flags (group byte, encryption method, data length).
QByteArray V24FrameData(const RawFrame& raw, quint8 tagFlags);

}  // namespace tags::id3
