#pragma once

// Carrying the frames of the tag that was read into the version 2.3 tag that the writer
// builds. The program writes only version 2.3, and a frame it was not asked to change must
// come out with the same content, in a form that 2.3 readers understand.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <vector>

#include "rawframe.h"

namespace tags::id3 {

// One frame of the version 2.3 tag, header included.
struct CarriedFrame {
    QByteArray id;  // four characters
    QByteArray bytes;
};

// The version 2.3 form of the frames read from a tag of the given version, in file order.
// Left out: frames whose id as stored, or the 2.3 id they become, is in changed (the text
// model writes those), frames without content, and frames whose id contains "ID3".
//
// - From version 2.3: each frame byte for byte.
// - From version 2.2: the id that the ID3v2 standards give (TPA to TPOS, TCP to TCMP, and the
//   rest of their table); a picture's three-letter format becomes a MIME type.
// - From version 2.4: unsynchronisation undone and the flags moved to their 2.3 places (the
//   data length of a compressed frame becomes its decompressed size). Texts in UTF-16BE or
//   UTF-8, which 2.3 lacks, become UTF-16 with a byte-order mark, and the values of a text
//   that holds several are joined by "/", in every frame type of 2.3 that holds text. TDRC
//   becomes TYER with TDAT and TIME (its seconds dropped), TDOR becomes TORY (its year), TIPL
//   and TMCL become one IPLS: where the text has that form and the tag holds none of those
//   2.3 frames already. Every other frame keeps its id and content; 2.3 readers skip ids they
//   do not know. A text that cannot be decoded stays as it is.
//
// Returns false, with the reason in failure, when a frame cannot be carried faithfully: a 2.2
// id without a 2.3 counterpart, a 2.2 picture too short to convert, a 2.4 frame whose flags
// announce more bytes than it holds or compression without the data length.
bool CarryFrames(const std::vector<RawFrame>& frames, int tagVersion, quint8 tagFlags,
                 const QSet<QString>& changed, std::vector<CarriedFrame>& out, QString& failure);

}  // namespace tags::id3
