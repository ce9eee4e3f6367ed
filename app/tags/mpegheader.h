#pragma once

#include <QtGlobal>

namespace tags {

// What the first MPEG audio frame header tells about the file.
struct MPEGHeaderValues {
    qint32 bitRate = 0;       // kbit/s
    qint32 numberFrames = 0;  // estimate
    qint32 songLength = 0;    // seconds, estimate
    qint32 numLayers = 0;     // 1, 2, 3 or 0
    float mpegVersion = 0;    // 1, 2, 2.5 or 0
    qint32 sampleRate = 0;    // Hz, 0 when unknown
};

// Decodes the four header bytes found at the 1-based syncPosition of a file of fileLength
// bytes. The estimates assume 144000 as frame factor and a 128-byte trailer for every file;
// a computation that leaves the 32-bit range stops and leaves the rest 0.
MPEGHeaderValues DecodeMPEGHeader(const unsigned char header[4], qint64 syncPosition,
                                  qint64 fileLength);

}  // namespace tags
