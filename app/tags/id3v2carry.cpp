#include "id3v2carry.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringList>

#include "id3v2format.h"
#include "windows1252.h"

namespace tags::id3 {
namespace {

// Version 2.2 ids and their version 2.3 counterparts in the ID3v2 standards. 2.2 ids without
// one, such as the encrypted meta frame CRM, cannot be carried. (The text model has its own,
// shorter map: see MapV22FrameID.)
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

// ---------------------------------------------------------------------------------------------
// Texts

// Text encodings of the encoding byte.
constexpr quint8 kLatin1 = 0;
constexpr quint8 kUtf16 = 1;  // with a byte-order mark
constexpr quint8 kUtf16BE = 2;
constexpr quint8 kUtf8 = 3;

qsizetype TerminatorWidth(quint8 encoding) {
    return encoding == kUtf16 || encoding == kUtf16BE ? 2 : 1;
}

// Position of the terminator of the text that starts at from, or -1.
qsizetype FindTerminator(const QByteArray& d, qsizetype from, quint8 encoding) {
    if (TerminatorWidth(encoding) == 1) return d.indexOf('\0', from);
    for (qsizetype i = from; i + 1 < d.size(); i += 2)
        if (d[i] == 0 && d[i + 1] == 0) return i;
    return -1;
}

// Every unit of a UTF-16 text survives, paired or not, so decoding never loses anything.
bool DecodeText(QByteArrayView bytes, quint8 encoding, QString& out) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    switch (encoding) {
        case kLatin1:
            out = QString::fromLatin1(bytes);
            return true;
        case kUtf8: {
            QStringDecoder decoder(
                QStringDecoder::Utf8,
                QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            out = decoder.decode(bytes);
            return !decoder.hasError();
        }
        case kUtf16:
        case kUtf16BE: {
            if (bytes.size() % 2 != 0) return false;
            qsizetype at = 0;
            bool bigEndian = encoding == kUtf16BE;
            if (encoding == kUtf16 && !bytes.isEmpty()) {
                if (b[0] == 0xFF && b[1] == 0xFE)
                    bigEndian = false;
                else if (b[0] == 0xFE && b[1] == 0xFF)
                    bigEndian = true;
                else
                    return false;
                at = 2;
            }
            out.resize((bytes.size() - at) / 2);
            for (qsizetype i = 0; at < bytes.size(); ++i, at += 2)
                out[i] = QChar(bigEndian ? char16_t((b[at] << 8) | b[at + 1])
                                         : char16_t((b[at + 1] << 8) | b[at]));
            return true;
        }
    }
    return false;
}

QByteArray EncodeText(const QString& text, quint8 encoding) {
    if (encoding == kLatin1) return text.toLatin1();
    QByteArray out("\xFF\xFE", 2);
    out.reserve(2 + 2 * text.size());
    for (QChar c : text) {
        out += static_cast<char>(c.unicode() & 0xFF);
        out += static_cast<char>(c.unicode() >> 8);
    }
    return out;
}

// How the content of each 2.3 frame type that holds text is laid out after its encoding byte,
// one letter per part:
//   L language (3 bytes)   B one byte   D date (8 bytes)   a Latin-1 text with terminator
//   t encoded text with terminator
//   V encoded texts to the end: the values of one text, joined by "/" for 2.3
//   S encoded texts to the end, kept apart (pairs, or one text with NUL inside)
//   Y encoded texts to the end, each followed by a 4-byte time stamp
//   R bytes to the end
const char* LayoutOf(const QByteArray& id) {
    static const QHash<QByteArray, const char*> layouts = {
        {"TXXX", "tV"},    {"IPLS", "S"},   {"TIPL", "S"},       {"TMCL", "S"},    {"WXXX", "tR"},
        {"COMM", "LtV"},   {"USLT", "LtS"}, {"USER", "LS"},      {"APIC", "aBtR"}, {"GEOB", "attR"},
        {"SYLT", "LBBtY"}, {"OWNE", "aDS"}, {"COMR", "aDaBttR"},
    };
    if (const auto it = layouts.constFind(id); it != layouts.constEnd()) return it.value();
    if (id.startsWith('T')) return "V";
    return nullptr;
}

// One part of a frame's content: bytes kept as they are, or decoded texts.
struct Part {
    char kind = 0;
    QByteArray bytes;         // L, B, D, a, R
    QStringList texts;        // t (one), V, S, Y
    QByteArrayList stamps;    // Y: the time stamp after each text
    bool terminated = false;  // V, S: the last text ends with a terminator
};

// Takes content apart by the layout; false when it does not have that form or a text does not
// decode.
bool TakeApart(const QByteArray& content, const char* layout, quint8& encoding,
               std::vector<Part>& parts) {
    if (content.isEmpty()) return false;
    encoding = static_cast<quint8>(content[0]);
    if (encoding > kUtf8) return false;
    const qsizetype width = TerminatorWidth(encoding);
    const QByteArrayView all(content);
    qsizetype at = 1;
    auto text = [&](qsizetype end, Part& part) {
        QString decoded;
        if (!DecodeText(all.sliced(at, end - at), encoding, decoded)) return false;
        part.texts << decoded;
        return true;
    };
    for (const char* k = layout; *k; ++k) {
        Part part;
        part.kind = *k;
        switch (*k) {
            case 'L':
            case 'B':
            case 'D': {
                const qsizetype n = *k == 'L' ? 3 : *k == 'B' ? 1 : 8;
                if (at + n > content.size()) return false;
                part.bytes = content.mid(at, n);
                at += n;
                break;
            }
            case 'a': {
                const qsizetype end = content.indexOf('\0', at);
                if (end < 0) return false;
                part.bytes = content.mid(at, end + 1 - at);
                at = end + 1;
                break;
            }
            case 't': {
                const qsizetype end = FindTerminator(content, at, encoding);
                if (end < 0 || !text(end, part)) return false;
                at = end + width;
                break;
            }
            case 'V':
            case 'S':
                while (at < content.size()) {
                    const qsizetype end = FindTerminator(content, at, encoding);
                    if (!text(end < 0 ? content.size() : end, part)) return false;
                    if (end < 0) {
                        at = content.size();
                    } else {
                        at = end + width;
                        part.terminated = at == content.size();
                    }
                }
                break;
            case 'Y':
                while (at < content.size()) {
                    const qsizetype end = FindTerminator(content, at, encoding);
                    if (end < 0 || end + width + 4 > content.size() || !text(end, part))
                        return false;
                    part.stamps << content.mid(end + width, 4);
                    at = end + width + 4;
                }
                break;
            case 'R':
                part.bytes = content.mid(at);
                at = content.size();
                break;
        }
        parts.push_back(std::move(part));
    }
    return at == content.size();
}

QByteArray PutTogether(const std::vector<Part>& parts, quint8 encoding) {
    const QByteArray terminator(TerminatorWidth(encoding), '\0');
    QByteArray out(1, static_cast<char>(encoding));
    for (const Part& part : parts) {
        switch (part.kind) {
            case 't':
                out += EncodeText(part.texts.at(0), encoding) + terminator;
                break;
            case 'V':
                if (part.texts.isEmpty()) break;
                out += EncodeText(part.texts.join(QLatin1Char('/')), encoding);
                if (part.terminated) out += terminator;
                break;
            case 'S':
                for (qsizetype i = 0; i < part.texts.size(); ++i) {
                    out += EncodeText(part.texts.at(i), encoding);
                    if (i + 1 < part.texts.size() || part.terminated) out += terminator;
                }
                break;
            case 'Y':
                for (qsizetype i = 0; i < part.texts.size(); ++i)
                    out += EncodeText(part.texts.at(i), encoding) + terminator + part.stamps.at(i);
                break;
            default:
                out += part.bytes;
        }
    }
    return out;
}

// The 2.3 form of a text-holding frame's content: texts in UTF-16BE or UTF-8 become UTF-16
// with a byte-order mark, several values of one text become one. Anything else, and content
// that does not have its frame type's form, stays as it is.
QByteArray TextsFor23(const QByteArray& id, const QByteArray& content) {
    const char* layout = LayoutOf(id);
    if (!layout) return content;
    quint8 encoding = 0;
    std::vector<Part> parts;
    if (!TakeApart(content, layout, encoding, parts)) return content;
    bool severalValues = false;
    for (const Part& part : parts) severalValues |= part.kind == 'V' && part.texts.size() > 1;
    if (encoding <= kUtf16 && !severalValues) return content;
    return PutTogether(parts, encoding == kLatin1 ? kLatin1 : kUtf16);
}

// The texts of a frame with a one-part layout (V or S); false when they do not decode.
bool TextsOf(const QByteArray& content, const char* layout, QStringList& texts, quint8& encoding) {
    std::vector<Part> parts;
    if (!TakeApart(content, layout, encoding, parts)) return false;
    texts = parts.at(0).texts;
    return true;
}

// A time stamp of version 2.4 (yyyy, yyyy-MM, yyyy-MM-dd, yyyy-MM-ddTHH, yyyy-MM-ddTHH:mm or
// yyyy-MM-ddTHH:mm:ss) taken apart; false for any other text.
struct TimeStamp {
    QByteArray year, month, day, hour, minute;
    int parts = 0;  // 1 (year) to 6 (seconds)
};

bool ParseTimeStamp(const QString& text, TimeStamp& stamp) {
    static const int kLengths[] = {4, 7, 10, 13, 16, 19};
    static const char kSeparators[] = {'-', '-', 'T', ':', ':'};
    int parts = 0;
    for (int i = 0; i < 6; ++i)
        if (text.size() == kLengths[i]) parts = i + 1;
    if (parts == 0) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        bool separator = false;
        for (int p = 1; p < 6; ++p)
            if (i == kLengths[p - 1]) {
                if (c != char16_t(kSeparators[p - 1])) return false;
                separator = true;
            }
        if (!separator && (c < '0' || c > '9')) return false;
    }
    const QByteArray latin = text.toLatin1();
    stamp.parts = parts;
    stamp.year = latin.mid(0, 4);
    stamp.month = latin.mid(5, 2);
    stamp.day = latin.mid(8, 2);
    stamp.hour = latin.mid(11, 2);
    stamp.minute = latin.mid(14, 2);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Version 2.4 frames

// A version 2.4 frame with its additions taken off, and the 2.3 flags and additions that stand
// for them.
struct V24Frame {
    quint8 status = 0;     // 2.3 status flags
    quint8 format = 0;     // 2.3 format flags
    QByteArray additions;  // 2.3: decompressed size, encryption method, group, as flagged
    QByteArray content;
    bool plain = true;  // neither compressed nor encrypted: the content can be read
};

bool SplitV24(const RawFrame& raw, quint8 tagFlags, V24Frame& frame, QString& failure) {
    const quint8 format = raw.flags[1];
    QByteArray data = raw.payload;
    if ((format & kV24Unsync) || (tagFlags & kTagUnsync)) data = Resynchronise(data);
    qsizetype at = 0;
    auto take = [&](qsizetype n) {
        const QByteArray part = data.mid(at, n);
        at += n;
        return part;
    };
    const QByteArray group = (format & kV24Grouping) ? take(1) : QByteArray();
    const QByteArray method = (format & kV24Encryption) ? take(1) : QByteArray();
    const QByteArray length = (format & kV24DataLength) ? take(4) : QByteArray();
    const QString id = DecodeWindows1252(raw.id);
    if (at > data.size()) {
        failure = QStringLiteral("The flags of frame %1 announce more bytes than it holds").arg(id);
        return false;
    }
    const bool compressed = format & kV24Compression;
    if (compressed && length.isEmpty()) {
        failure = QStringLiteral("Frame %1 is compressed without its data length").arg(id);
        return false;
    }
    if (compressed) {
        frame.format |= kV23Compression;
        frame.additions.resize(4);
        PutBigEndianLong(
            frame.additions, 0,
            quint32(SyncSafe(reinterpret_cast<const unsigned char*>(length.constData()))));
    }
    if (!method.isEmpty()) {
        frame.format |= kV23Encryption;
        frame.additions += method;
    }
    if (!group.isEmpty()) {
        frame.format |= kV23Grouping;
        frame.additions += group;
    }
    frame.status = static_cast<quint8>((raw.flags[0] << 1) & 0xE0);
    frame.content = data.mid(at);
    frame.plain = !compressed && method.isEmpty();
    return true;
}

QByteArray V23Frame(const QByteArray& id, const V24Frame& from, const QByteArray& content) {
    return FrameHeader(id, quint32(from.additions.size() + content.size()), from.status,
                       from.format) +
           from.additions + content;
}

QByteArray LatinTextFrame(const QByteArray& id, const V24Frame& from, const QByteArray& text) {
    return V23Frame(id, from, QByteArray(1, '\0') + text);
}

class V24Carrier {
public:
    V24Carrier(const std::vector<RawFrame>& frames, quint8 tagFlags, const QSet<QString>& changed,
               std::vector<CarriedFrame>& out)
        : m_frames(frames), m_tagFlags(tagFlags), m_changed(changed), m_out(out) {
        for (const RawFrame& raw : frames) m_present.insert(raw.id);
    }

    bool Run(QString& failure) {
        std::vector<V24Frame> split(m_frames.size());
        for (size_t i = 0; i < m_frames.size(); ++i) {
            if (!Carried(m_frames[i])) continue;
            if (!SplitV24(m_frames[i], m_tagFlags, split[i], failure)) return false;
        }
        const QByteArray ipls = PeopleList(split);
        bool iplsWritten = false;
        for (size_t i = 0; i < m_frames.size(); ++i) {
            const RawFrame& raw = m_frames[i];
            const V24Frame& frame = split[i];
            if (!Carried(raw) || frame.content.isEmpty()) continue;
            if (!ipls.isEmpty() && (raw.id == "TIPL" || raw.id == "TMCL")) {
                if (!iplsWritten) Add("IPLS", ipls);
                iplsWritten = true;
                continue;
            }
            if (frame.plain && raw.id == "TDRC" && RecordingTime(frame)) continue;
            if (frame.plain && raw.id == "TDOR" && OriginalYear(frame)) continue;
            Add(raw.id, V23Frame(raw.id, frame,
                                 frame.plain ? TextsFor23(raw.id, frame.content) : frame.content));
        }
        return true;
    }

private:
    bool Changed(const QByteArray& id) const { return m_changed.contains(DecodeWindows1252(id)); }
    bool Carried(const RawFrame& raw) const {
        return !raw.id.contains("ID3") && !raw.payload.isEmpty() && !Changed(raw.id);
    }
    void Add(const QByteArray& id, const QByteArray& bytes) {
        if (!Changed(id)) m_out.push_back({id, bytes});
    }

    // TDRC as TYER, with TDAT (DDMM) and TIME (HHMM) when it holds a day and a time; only for
    // the time stamps those frames can hold without loss, apart from seconds.
    bool RecordingTime(const V24Frame& frame) {
        if (m_present.contains("TYER") || m_present.contains("TDAT") || m_present.contains("TIME"))
            return false;
        QStringList texts;
        quint8 encoding = 0;
        TimeStamp stamp;
        if (!TextsOf(frame.content, "V", texts, encoding) || texts.size() != 1 ||
            !ParseTimeStamp(texts.at(0), stamp) || stamp.parts == 2 || stamp.parts == 4)
            return false;
        Add("TYER", LatinTextFrame("TYER", frame, stamp.year));
        if (stamp.parts >= 3) Add("TDAT", LatinTextFrame("TDAT", frame, stamp.day + stamp.month));
        if (stamp.parts >= 5) Add("TIME", LatinTextFrame("TIME", frame, stamp.hour + stamp.minute));
        return true;
    }

    // TDOR as TORY, the year being all that 2.3 keeps of it.
    bool OriginalYear(const V24Frame& frame) {
        if (m_present.contains("TORY")) return false;
        QStringList texts;
        quint8 encoding = 0;
        TimeStamp stamp;
        if (!TextsOf(frame.content, "V", texts, encoding) || texts.size() != 1 ||
            !ParseTimeStamp(texts.at(0), stamp))
            return false;
        Add("TORY", LatinTextFrame("TORY", frame, stamp.year));
        return true;
    }

    // The one IPLS frame that the TIPL and TMCL frames become, or empty when they stay: the tag
    // holds an IPLS already, or one of them is not a readable list of pairs.
    QByteArray PeopleList(const std::vector<V24Frame>& split) const {
        if (m_present.contains("IPLS")) return {};
        QStringList people;
        bool allLatin = true;
        const V24Frame* first = nullptr;
        for (size_t i = 0; i < m_frames.size(); ++i) {
            const RawFrame& raw = m_frames[i];
            if ((raw.id != "TIPL" && raw.id != "TMCL") || !Carried(raw) ||
                split[i].content.isEmpty())
                continue;
            QStringList texts;
            quint8 encoding = 0;
            if (!split[i].plain || !TextsOf(split[i].content, "S", texts, encoding) ||
                texts.size() % 2 != 0)
                return {};
            people += texts;
            allLatin = allLatin && encoding == kLatin1;
            if (!first) first = &split[i];
        }
        if (!first) return {};
        Part part;
        part.kind = 'S';
        part.texts = people;
        return V23Frame("IPLS", *first, PutTogether({part}, allLatin ? kLatin1 : kUtf16));
    }

    const std::vector<RawFrame>& m_frames;
    quint8 m_tagFlags;
    const QSet<QString>& m_changed;
    std::vector<CarriedFrame>& m_out;
    QSet<QByteArray> m_present;
};

}  // namespace

bool CarryFrames(const std::vector<RawFrame>& frames, int tagVersion, quint8 tagFlags,
                 const QSet<QString>& changed, std::vector<CarriedFrame>& out, QString& failure) {
    out.clear();
    auto isChanged = [&](const QByteArray& id) { return changed.contains(DecodeWindows1252(id)); };
    switch (tagVersion) {
        case 3:
            for (const RawFrame& raw : frames) {
                if (raw.id.contains("ID3") || raw.payload.isEmpty() || isChanged(raw.id)) continue;
                out.push_back({raw.id, FrameHeader(raw.id, quint32(raw.payload.size()),
                                                   raw.flags[0], raw.flags[1]) +
                                           raw.payload});
            }
            return true;
        case 2:
            for (const RawFrame& raw : frames) {
                if (raw.id.contains("ID3") || raw.payload.isEmpty() || isChanged(raw.id)) continue;
                const QByteArray id = V22ToV23().value(raw.id);
                if (id.isEmpty()) {
                    failure = QStringLiteral("Frame %1 has no counterpart in version 2.3")
                                  .arg(DecodeWindows1252(raw.id));
                    return false;
                }
                if (isChanged(id)) continue;
                const QByteArray payload =
                    raw.id == "PIC" ? PictureToV23(raw.payload) : raw.payload;
                if (payload.isEmpty()) {
                    failure = QStringLiteral("Picture frame PIC is too short to convert");
                    return false;
                }
                out.push_back({id, FrameHeader(id, quint32(payload.size()), 0, 0) + payload});
            }
            return true;
        case 4:
            return V24Carrier(frames, tagFlags, changed, out).Run(failure);
    }
    return true;
}

}  // namespace tags::id3
