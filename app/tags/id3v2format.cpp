#include "id3v2format.h"

#include <QHash>

#include "windows1252.h"

namespace tags::id3 {
namespace {

// Version 2.2 ids and their version 2.3 counterparts in the ID3v2 standards (2.2 ids without
// one, such as the encrypted meta frame CRM, cannot be carried).
const QHash<QByteArray, QByteArray>& V22ToV23() {
    static const QHash<QByteArray, QByteArray> map = {
        {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"},
        {"EQU", "EQUA"}, {"GEO", "GEOB"}, {"IPL", "IPLS"}, {"LNK", "LINK"}, {"MCI", "MCDI"},
        {"MLL", "MLLT"}, {"PIC", "APIC"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"},
        {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"},
        {"TCO", "TCON"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"},
        {"TFT", "TFLT"}, {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"},
        {"TMT", "TMED"}, {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"},
        {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"},
        {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"},
        {"TSI", "TSIZ"}, {"TSS", "TSSE"}, {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"},
        {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"},
        {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"},
        {"WPB", "WPUB"}, {"WXX", "WXXX"}, {"TCP", "TCMP"}, {"TS2", "TSO2"}, {"TSA", "TSOA"},
        {"TSC", "TSOC"}, {"TSP", "TSOP"}, {"TST", "TSOT"},
    };
    return map;
}

QByteArray FrameHeader(const QByteArray& id, quint32 size, quint8 status, quint8 format) {
    QByteArray h = id.left(4);
    h.resize(10);
    PutBigEndianLong(h, 4, size);
    h[8] = static_cast<char>(status);
    h[9] = static_cast<char>(format);
    return h;
}

// PIC names the image format in three letters where APIC has a MIME type.
QByteArray PictureToV23(const QByteArray& payload) {
    if (payload.size() < 5) return {};
    const QByteArray format = payload.mid(1, 3).toLower();
    QByteArray mime = "image/" + (format == "jpg" ? QByteArray("jpeg") : format);
    mime.replace('\0', QByteArray());
    QByteArray out;
    out.reserve(payload.size() + mime.size() + 1);
    out += payload.at(0);
    out += mime;
    out += '\0';
    out += payload.mid(4);
    return out;
}

}  // namespace

qint64 SyncSafe(const unsigned char* p) {
    return (qint64(p[0] & 0x7F) << 21) | (qint64(p[1] & 0x7F) << 14) | (qint64(p[2] & 0x7F) << 7) |
           qint64(p[3] & 0x7F);
}

qint32 SignedBigEndian(const unsigned char* p) {
    return static_cast<qint32>((quint32(p[0]) << 24) | (quint32(p[1]) << 16) |
                               (quint32(p[2]) << 8) | quint32(p[3]));
}

void PutBigEndianLong(QByteArray& buffer, qsizetype position, quint32 value) {
    buffer[position] = static_cast<char>((value >> 24) & 0xFF);
    buffer[position + 1] = static_cast<char>((value >> 16) & 0xFF);
    buffer[position + 2] = static_cast<char>((value >> 8) & 0xFF);
    buffer[position + 3] = static_cast<char>(value & 0xFF);
}

void PutSyncSafe(QByteArray& buffer, qsizetype position, quint32 value) {
    buffer[position] = static_cast<char>((value >> 21) & 0x7F);
    buffer[position + 1] = static_cast<char>((value >> 14) & 0x7F);
    buffer[position + 2] = static_cast<char>((value >> 7) & 0x7F);
    buffer[position + 3] = static_cast<char>(value & 0x7F);
}

QByteArray Resynchronise(const QByteArray& data) {
    if (!data.contains(QByteArrayView("\xFF\x00", 2))) return data;
    QByteArray out;
    out.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        out += data[i];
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
    return map.value(id);
}

QByteArray V24FrameData(const RawFrame& raw, quint8 tagFlags) {
    const quint8 format = raw.flags[1];
    QByteArray data = raw.payload;
    if ((format & 0x02) || (tagFlags & kTagUnsync)) data = Resynchronise(data);
    qsizetype skip = 0;
    if (format & 0x40) skip += 1;  // group
    if (format & 0x04) skip += 1;  // encryption method
    if (format & 0x01) skip += 4;  // data length indicator
    if (skip > data.size()) return {};
    return data.mid(skip);
}

QByteArray CarryFrame(const RawFrame& raw, int tagVersion, quint8 tagFlags, QString& changedId) {
    changedId = DecodeWindows1252(raw.id);
    if (raw.id.contains("ID3")) return {};
    if (tagVersion == 3) {
        // A frame without content cannot be written: a reader stops at a frame of size 0.
        if (raw.payload.isEmpty()) return {};
        return FrameHeader(raw.id, quint32(raw.payload.size()), raw.flags[0], raw.flags[1]) +
               raw.payload;
    }
    if (tagVersion == 2) {
        const QByteArray id = V22ToV23().value(raw.id);
        if (id.isEmpty()) return {};
        changedId = QString::fromLatin1(id);
        const QByteArray payload = raw.id == "PIC" ? PictureToV23(raw.payload) : raw.payload;
        if (payload.isEmpty()) return {};
        return FrameHeader(id, quint32(payload.size()), 0, 0) + payload;
    }
    if (tagVersion == 4) {
        const quint8 format = raw.flags[1];
        QByteArray data = raw.payload;
        if ((format & 0x02) || (tagFlags & kTagUnsync)) data = Resynchronise(data);
        qsizetype at = 0;
        auto take = [&](qsizetype n) {
            const QByteArray part = data.mid(at, n);
            at += n;
            return part;
        };
        const QByteArray group = (format & 0x40) ? take(1) : QByteArray();
        const QByteArray method = (format & 0x04) ? take(1) : QByteArray();
        const QByteArray length = (format & 0x01) ? take(4) : QByteArray();
        if (at > data.size()) return {};
        const bool compressed = format & 0x08;
        if (compressed && length.size() != 4) return {};
        QByteArray out;
        quint8 format23 = 0;
        if (compressed) {
            format23 |= 0x80;
            out.resize(4);
            PutBigEndianLong(
                out, 0,
                quint32(SyncSafe(reinterpret_cast<const unsigned char*>(length.constData()))));
        }
        if (!method.isEmpty()) {
            format23 |= 0x40;
            out += method;
        }
        if (!group.isEmpty()) {
            format23 |= 0x20;
            out += group;
        }
        out += data.mid(at);
        if (out.isEmpty()) return {};
        const quint8 status23 = static_cast<quint8>((raw.flags[0] << 1) & 0xE0);
        return FrameHeader(raw.id, quint32(out.size()), status23, format23) + out;
    }
    return {};
}

}  // namespace tags::id3
