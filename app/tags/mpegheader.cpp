/*
 * Turns the four bytes of an MPEG audio frame header into bit rate, sample rate, version and
 * layer, and estimates the frame count and playing time from the bytes between the header and an
 * assumed 128-byte trailer. The version code picks the row of the sample-rate table and, split as
 * MPEG 1 or not, the bit-rate table; the layer code picks the bit-rate row. Each early return
 * leaves the later fields 0.
 */
#include "mpegheader.h"

#include <cstdint>
#include <limits>

namespace tags {
namespace {

constexpr qint32 kSampleRates[4][3] = {
    {11025, 12000, 8000},   // MPEG 2.5
    {0, 0, 0},              // reserved
    {22050, 24000, 16000},  // MPEG 2
    {44100, 48000, 32000},  // MPEG 1
};

// [MPEG 1 / MPEG 2 and 2.5][Layer I, II, III][index]
constexpr qint32 kBitRates[2][3][16] = {
    {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    },
    {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    },
};

bool Fits(qint64 v) {
    return v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
}

}  // namespace

MPEGHeaderValues DecodeMPEGHeader(const unsigned char header[4], qint64 syncPosition,
                                  qint64 fileLength) {
    MPEGHeaderValues v;
    // The eleven sync bits are cleared before the fields are taken.
    const std::uint32_t h = (std::uint32_t(header[1] & 0x1F) << 16) |
                            (std::uint32_t(header[2]) << 8) | std::uint32_t(header[3]);
    const int versionCode = (h >> 19) & 3;
    const int layerCode = (h >> 17) & 3;
    const int bitRateIndex = (h >> 12) & 15;
    const int sampleRateIndex = (h >> 10) & 3;

    // Index 3 and the reserved version row both give 0, and every field then stays 0.
    v.sampleRate = sampleRateIndex == 3 ? 0 : kSampleRates[versionCode][sampleRateIndex];
    if (v.sampleRate == 0) return v;

    // Layer code 0 is reserved and leaves the bit rate 0.
    if (layerCode != 0) {
        const int table = versionCode == 3 ? 0 : 1;
        const int layerRow = 3 - layerCode;  // code 3 = Layer I
        v.bitRate = kBitRates[table][layerRow][bitRateIndex];
    }

    // With syncPosition 1-based, a 1,000,000-byte file synced at 1 has 999,871 bytes of audio. If
    // that leaves the 32-bit range, version and layer stay 0 too.
    const qint64 audio = fileLength - syncPosition - 128;
    if (!Fits(audio)) return v;
    // A bit rate of 0 skips both estimates but still sets version and layer.
    if (v.bitRate > 0) {
        // At 128 kbit/s and 44100 Hz: 128 * 144000 / 44100 = 417 bytes per frame, so 999,871 / 417
        // = 2397 frames and 7998 / 128 = 62 seconds.
        const qint64 frameLength = (qint64(v.bitRate) * 144000) / v.sampleRate;
        if (frameLength == 0) return v;
        v.numberFrames = qint32(audio / frameLength);
        if (!Fits(audio * 8)) return v;
        v.songLength = qint32((audio * 8 / 1000) / v.bitRate);
    }
    static constexpr float kVersions[4] = {2.5f, 0.0f, 2.0f, 1.0f};
    static constexpr qint32 kLayers[4] = {0, 3, 2, 1};
    v.mpegVersion = kVersions[versionCode];
    v.numLayers = kLayers[layerCode];
    return v;
}

}  // namespace tags
