// Tag object: the text model, the named properties and the reader.
#include "clsmp3id3v2.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "clsmp3id3v1.h"
#include "genretable.h"
#include "id3v2format.h"
#include "mpegheader.h"
#include "pathutils.h"
#include "specialfolders.h"
#include "tagfile.h"
#include "windows1252.h"

using services::GetExtension;
using services::TrimBlanks;
using services::UserTempFolder;
namespace tags {

using detail::TagFile;

namespace {

// Bytes read per step of the tag search. Each read starts three bytes before the previous one
// ended, so an "ID3" that straddles two chunks still lies whole inside the later one.
constexpr qint64 kSearchChunk = 4096;
// Real tags hold tens of frames. A crafted tag of millions of tiny frames would cost far more
// memory in the frame lists than its size on disk, so the walk ends after this many.
constexpr size_t kMaxFrames = 65536;
// Characters the text cleaning examines between two looks at the clock.
constexpr qsizetype kCharactersPerStep = 4096;
// Error number of a look-up of a frame or instance the object does not hold.
constexpr int kNotHeld = 5;

// Keeps ASCII letters, digits, the space and the punctuation listed below, plus U+2026. Every
// other character is dropped by StripInvalidCharacters, including tabs, line breaks and all other
// non-ASCII text.
bool IsAllowedCharacter(QChar c) {
    const char16_t u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
    if (u == 0x2026) return true;  // the ellipsis, code 133 of Windows-1252
    if (u >= 0x80) return false;
    static constexpr char kPunctuation[] = " !@#$%^&*()_-+={}[]|\\;':\",./<>?";
    // Asked for 0, strchr matches the string's terminating NUL, so the u != 0 test is what keeps
    // NUL out.
    return std::strchr(kPunctuation, static_cast<char>(u)) != nullptr && u != 0;
}

// Decimal whole number with optional blanks around it and an optional sign.
bool ParseWholeNumber(const QString& text, qint64& value) {
    const QString t = TrimBlanks(text);
    if (t.isEmpty()) return false;
    qsizetype i = 0;
    bool negative = false;
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')) {
        negative = t[0] == QLatin1Char('-');
        ++i;
    }
    // A lone sign such as "-" is not a number.
    if (i >= t.size()) return false;
    qint64 v = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < '0' || c > '9') return false;
        // Growth stops once v reaches 100000000, so a long run of digits cannot overflow qint64.
        // The result still stays above 255, so callers reject it as out of range.
        if (v < 100000000) v = v * 10 + (c - '0');  // anything this large is out of range anyway
    }
    value = negative ? -v : v;
    return true;
}

}  // namespace

// The writer's temporary folder is fixed here when the object is created; setTempFolder can change
// it later.
clsMP3ID3v2::clsMP3ID3v2() : m_tempFolder(UserTempFolder()) {}

clsMP3ID3v2::~clsMP3ID3v2() = default;

void clsMP3ID3v2::RecordFailure(int number, const char* suffix) {
    // The description is the C library's text for the errno value, such as ENOMEM or EIO.
    RecordFailure(number, QString::fromLocal8Bit(std::strerror(number)), suffix);
}

void clsMP3ID3v2::RecordFailure(int number, const QString& description, const char* suffix) {
    m_lastError.number = number;
    m_lastError.description = description;
    // The suffix tells which part failed: the reader passes ".clsMP3ID3v2", and other calls get
    // the default ".cMP3ID3v2".
    m_lastError.source = detail::ExecutableName() + QLatin1String(suffix);
}

QString clsMP3ID3v2::GenreName(quint8 GenreID) const {
    return tags::GenreName(GenreID);
}

// ---------------------------------------------------------------------------------------------
// Text model

qint32 clsMP3ID3v2::FrameCount() const {
    // Before any tag is read, or after a file without the ".mp3" extension, the model is empty and
    // this is 0.
    return m_haveModel ? static_cast<qint32>(m_frames.size()) : 0;
}

QString clsMP3ID3v2::Frame(qint32 Index) const {
    if (!m_haveModel || Index < 1 || Index > m_frames.size()) return QString();
    // Index is 1-based, so Frame(1) is m_frames[0], the first id added.
    return m_frames.at(Index - 1);
}

qint32 clsMP3ID3v2::TagsInFrame(const QString& Frame) const {
    // Look-ups match the id exactly, letter case included, because the model keeps ids as they
    // were read or added.
    return m_haveModel ? m_frameCounts.value(Frame, 0) : 0;
}

QString clsMP3ID3v2::FrameText(const QString& sFrame, qint32 instance) const {
    if (!m_haveModel) return QString();
    return m_frameData.value(FrameDataKey(sFrame, instance));
}

// Has no busy guard, so setters that already hold the guard can call it. It marks the id as
// changed even when the id is absent, so a frame created through ReplaceFrame is still reported by
// ChangedFrameIDs.
bool clsMP3ID3v2::RemoveFrameUnguarded(const QString& sFrame) {
    if (!m_frameCounts.contains(sFrame)) {
        RecordFailure(kNotHeld, QStringLiteral("Frame not held: ") + sFrame);
        m_changed.insert(sFrame);
        return false;
    }
    m_frames.removeOne(sFrame);
    m_frameCounts.remove(sFrame);
    for (qint32 n = 1;; ++n) {
        // Removes "id:1", "id:2" and so on until the first key that is missing. This relies on
        // instances being numbered 1..count with no gaps, which AppendInstance and RemoveTag keep.
        if (m_frameData.remove(FrameDataKey(sFrame, n)) == 0) break;
    }
    m_changed.insert(sFrame);
    return true;
}

QString clsMP3ID3v2::FrameDataKey(const QString& id, qint32 n) {
    return id + QLatin1Char(':') + QString::number(n);
}

// Works the same for a first and a later instance. The first adds the id to m_frames with count 1.
// A later one raises the count in place and uses it as the new number: a second TXXX is stored
// under "TXXX:2".
void clsMP3ID3v2::AppendInstance(const QString& id, const QString& text) {
    qint32 n;
    auto it = m_frameCounts.find(id);
    if (it == m_frameCounts.end()) {
        m_frames.append(id);
        m_frameCounts.insert(id, 1);
        n = 1;
    } else {
        n = ++it.value();
    }
    m_frameData.insert(FrameDataKey(id, n), text);
}

void clsMP3ID3v2::AddTagUnguarded(const QString& sFrame, const QString& sTag) {
    AppendInstance(sFrame, sTag);
    m_changed.insert(sFrame);
}

// The public model calls take the busy guard, so a call made during a yield of another operation
// changes nothing.
void clsMP3ID3v2::RemoveFrame(const QString& sFrame) {
    Busy busy(m_busy);
    if (!busy) return;
    if (!m_haveModel) {
        RecordFailure(kNotHeld, QStringLiteral("No tag read"));
        return;
    }
    RemoveFrameUnguarded(sFrame);
}

void clsMP3ID3v2::AddTag(const QString& sFrame, const QString& sTag) {
    Busy busy(m_busy);
    if (!busy) return;
    if (!m_haveModel) {
        RecordFailure(kNotHeld, QStringLiteral("No tag read"));
        return;
    }
    AddTagUnguarded(sFrame, sTag);
}

void clsMP3ID3v2::RemoveTag(const QString& sFrame, qint32 tagIndex) {
    Busy busy(m_busy);
    if (!busy) return;
    // Checking the instance key covers both an unknown id and an index outside 1..count, including
    // 0 and negatives.
    if (!m_haveModel || !m_frameData.contains(FrameDataKey(sFrame, tagIndex))) {
        RecordFailure(kNotHeld,
                      QStringLiteral("Frame instance not held: ") + FrameDataKey(sFrame, tagIndex));
        return;
    }
    const qint32 count = m_frameCounts.value(sFrame, 0);
    // Later instances move down one place to keep the numbering without gaps. With count 3 and
    // tagIndex 2, text 3 moves to key 2, key 3 is removed and the count becomes 2.
    for (qint32 n = tagIndex; n < count; ++n)
        m_frameData.insert(FrameDataKey(sFrame, n), m_frameData.value(FrameDataKey(sFrame, n + 1)));
    m_frameData.remove(FrameDataKey(sFrame, count));
    // When the last instance goes, the id leaves m_frames and m_frameCounts, so TagsInFrame
    // returns 0 rather than a stale count.
    if (count <= 1) {
        m_frames.removeOne(sFrame);
        m_frameCounts.remove(sFrame);
    } else {
        m_frameCounts.insert(sFrame, count - 1);
    }
    m_changed.insert(sFrame);
}

// Drops every instance of the id, then adds one. Any earlier instances, such as a second COMM, are
// lost. Without a model, nothing happens here, although the calling setter has already stored the
// value in its member.
void clsMP3ID3v2::ReplaceFrame(const QString& id, const QString& text) {
    if (!m_haveModel) return;
    RemoveFrameUnguarded(id);  // absent is fine: the frame is new
    AddTagUnguarded(id, text);
}

// ---------------------------------------------------------------------------------------------
// Named properties

#define TAG_TEXT_PROPERTY(Name, member, frameId, getter, frameText) \
    void clsMP3ID3v2::set##Name(const QString& sValue) {            \
        Busy busy(m_busy);                                          \
        if (!busy) return;                                          \
        member = sValue;                                            \
        ReplaceFrame(QStringLiteral(frameId), frameText);           \
    }

// Getters made by this macro return the member with TrimBlanks applied. The getters written inline
// in the header return their members as stored.
#define TRIMMED_GETTER(Name, member)    \
    QString clsMP3ID3v2::Name() const { \
        return TrimBlanks(member);      \
    }

// The comment, link and lyrics frames get their text behind one NUL character. The other frames
// get the bare value.
static const QString kNul(QChar(0));

// Each setter stores the value in its member, then replaces the frame whole through ReplaceFrame.
TAG_TEXT_PROPERTY(Title, m_title, "TIT2", , sValue)
TAG_TEXT_PROPERTY(Artist, m_artist, "TPE1", , sValue)
TAG_TEXT_PROPERTY(Album, m_album, "TALB", , sValue)
TAG_TEXT_PROPERTY(Year, m_year, "TYER", , sValue)
TAG_TEXT_PROPERTY(Track, m_track, "TRCK", , sValue)
TAG_TEXT_PROPERTY(Comment, m_comment, "COMM", , kNul + sValue)
TAG_TEXT_PROPERTY(Composer, m_composer, "TCOM", , sValue)
TAG_TEXT_PROPERTY(EncodedBy, m_encodedBy, "TENC", , sValue)
TAG_TEXT_PROPERTY(Copyright, m_copyright, "TCOP", , sValue)
TAG_TEXT_PROPERTY(OriginalArtist, m_originalArtist, "TOPE", , sValue)
TAG_TEXT_PROPERTY(LinkTo, m_linkTo, "WXXX", , kNul + sValue)
TAG_TEXT_PROPERTY(PlayCounter, m_playCounter, "PCNT", , sValue)
TAG_TEXT_PROPERTY(Lyrics, m_lyrics, "USLT", , kNul + sValue)
TAG_TEXT_PROPERTY(AudioURL, m_audioURL, "WOAF", , sValue)
TAG_TEXT_PROPERTY(BuyURL, m_buyURL, "WCOM", , sValue)
TAG_TEXT_PROPERTY(ArtistURL, m_artistURL, "WOAR", , sValue)
TAG_TEXT_PROPERTY(BPM, m_bpm, "TBPM", , sValue)

TRIMMED_GETTER(Title, m_title)
TRIMMED_GETTER(Artist, m_artist)
TRIMMED_GETTER(Album, m_album)
TRIMMED_GETTER(Year, m_year)
TRIMMED_GETTER(Track, m_track)
TRIMMED_GETTER(Comment, m_comment)
TRIMMED_GETTER(Composer, m_composer)
TRIMMED_GETTER(EncodedBy, m_encodedBy)
TRIMMED_GETTER(AudioURL, m_audioURL)
TRIMMED_GETTER(BuyURL, m_buyURL)
TRIMMED_GETTER(ArtistURL, m_artistURL)
TRIMMED_GETTER(BPM, m_bpm)
TRIMMED_GETTER(GenreString, m_genreName)

#undef TAG_TEXT_PROPERTY
#undef TRIMMED_GETTER

void clsMP3ID3v2::setGenreID(quint8 byteValue) {
    Busy busy(m_busy);
    if (!busy) return;
    m_genreId = byteValue;
    // The TCON text is the number in parentheses followed by the current name. Id 17 with the name
    // "Rock" gives "(17)Rock", which StoreFrame parses back into the same pair.
    ReplaceFrame(QStringLiteral("TCON"),
                 QLatin1Char('(') + QString::number(byteValue) + QLatin1Char(')') + m_genreName);
}

void clsMP3ID3v2::setOtherGenreName(const QString& sValue) {
    Busy busy(m_busy);
    if (!busy) return;
    m_genreName = sValue;
    // Keeps the current id, so the frame becomes "(id)" plus the new name. With no genre set this
    // is "(255)".
    ReplaceFrame(QStringLiteral("TCON"),
                 QLatin1Char('(') + QString::number(m_genreId) + QLatin1Char(')') + sValue);
}

void clsMP3ID3v2::setGenreString(const QString& sValue) {
    Busy busy(m_busy);
    if (!busy) return;
    m_genreName = sValue;
    // The text is stored as given, with no number in parentheses, and m_genreId keeps its old
    // value.
    ReplaceFrame(QStringLiteral("TCON"), sValue);
}

// ---------------------------------------------------------------------------------------------
// Reader

void clsMP3ID3v2::ClearState() {
    m_haveModel = false;
    m_frames.clear();
    m_frameCounts.clear();
    m_frameData.clear();
    m_tagPosition = 0;
    m_tagVersion = 0;
    m_tagFlags = 0;
    m_tagUnread.clear();
    for (QString* s : {&m_title, &m_artist, &m_album, &m_year, &m_comment, &m_track, &m_playCounter,
                       &m_encodedBy, &m_genreName, &m_linkTo, &m_originalArtist, &m_composer,
                       &m_copyright, &m_audioURL, &m_buyURL, &m_artistURL, &m_lyrics, &m_bpm})
        s->clear();
    // 255 means no genre, the value GenreID reports when a file holds none.
    m_genreId = 255;
    m_numberFrames = m_songLength = m_numLayers = m_bitRate = 0;
    m_mpegVersion = 0;
    m_fileLength = 0;
    m_syncPosition = 0;
    m_hasID3v1Tag = false;
    m_rawFrames.clear();
    m_changed.clear();
}

void clsMP3ID3v2::setMP3File(const QString& sMP3File) {
    Busy busy(m_busy);
    if (!busy) return;
    try {
        m_path = sMP3File;
        ClearState();
        // For any other extension the object stays cleared with no model, so the model calls
        // record "No tag read".
        if (GetExtension(sMP3File) != QLatin1String(".mp3")) return;
        m_haveModel = true;
        // Restarting the pacer makes the first yield come one full interval after this operation
        // begins.
        m_pacer.Restart();
        ReadTags();
    } catch (const std::bad_alloc&) {
        RecordFailure(ENOMEM, ".clsMP3ID3v2");
    } catch (...) {
        RecordFailure(EIO, ".clsMP3ID3v2");
    }
}

void clsMP3ID3v2::ReadTags() {
    TagFile file;
    if (!file.Open(m_path, false)) {
        RecordFailure(file.error(), ".clsMP3ID3v2");
        return;
    }
    m_fileLength = file.size();

    // Besides the tag's position, the search sets m_syncPosition, which the MPEG header read below
    // uses.
    const qint64 position = FindID3v2Tag(file);
    // Without an ID3v2 tag, the text comes from an ID3v1 trailer. The original artist is filled
    // from the same artist field.
    if (position < 1) {
        clsMP3ID3v1 v1;
        v1.setMP3File(m_path);
        if (v1.HasID3v1Tag()) {
            m_title = v1.Title();
            m_artist = v1.Artist();
            m_album = v1.Album();
            m_year = v1.Year();
            m_comment = v1.Comment();
            m_genreId = v1.GenreID();
            m_genreName = v1.GenreName(m_genreId);
            m_track = QString::number(v1.Track());
            m_originalArtist = v1.Artist();
            // A trailer with an empty artist still fills the fields, but HasID3v1Tag reports
            // false.
            m_hasID3v1Tag = !m_artist.isEmpty();
        }
    } else {
        // A tag found beyond 2 GiB cannot be told in the 32-bit position; it is treated as absent.
        if (position <= std::numeric_limits<qint32>::max()) {
            // The position is now at least 1, so HasID3v2Tag is true even if the frame walk below
            // stops early.
            m_tagPosition = static_cast<qint32>(position);
            ReadID3v2Frames(file, position);
        }
    }

    // The first MPEG audio frame header.
    const qint64 at = m_syncPosition > 0 ? m_syncPosition : 1;
    unsigned char header[4];
    // When four bytes cannot be read, the MPEG fields keep the zeros set by ClearState.
    if (file.ReadAt(at - 1, header, 4)) {
        const MPEGHeaderValues v = DecodeMPEGHeader(header, at, m_fileLength);
        m_bitRate = v.bitRate;
        m_numberFrames = v.numberFrames;
        m_songLength = v.songLength;
        m_mpegVersion = v.mpegVersion;
        m_numLayers = v.numLayers;
    }
    file.Close();
}

qint64 clsMP3ID3v2::FindID3v2Tag(TagFile& file) {
    const qint64 length = file.size();
    m_syncPosition = 0;
    QByteArray chunk(kSearchChunk, Qt::Uninitialized);
    // start is 1-based and reads at start - 1. A read that fails or returns nothing counts as "no
    // tag".
    for (qint64 start = 1;; start += kSearchChunk - 3) {
        // The last chunk stops before the file's last byte.
        const bool last = start + kSearchChunk >= length;
        const qint64 want = last ? std::max<qint64>(0, length - start) : kSearchChunk;
        const qint64 got = file.ReadSomeAt(start - 1, chunk.data(), want);
        if (got < 0) return 0;
        const QByteArrayView view(chunk.constData(), got);
        const qsizetype id3 = view.indexOf(QByteArrayView("ID3", 3));
        const qsizetype sync = view.indexOf(QByteArrayView("\xFF\xFB", 2));
        // Only the current chunk's sync word counts. A chunk without one resets the position to 0.
        m_syncPosition = sync >= 0 ? start + sync : 0;
        m_pacer.Step();
        // Returns the 1-based position of the byte after "ID3", which is the version byte. A tag
        // at the very start of the file gives 4.
        if (id3 >= 0) return start + id3 + 3;
        // The search ends at the first chunk holding a sync word but no "ID3". An "ID3" found in
        // the same chunk wins.
        if (sync >= 0 || last) return 0;
    }
}

void clsMP3ID3v2::ReadID3v2Frames(TagFile& file, qint64 position) {
    unsigned char header[7];
    // position - 1 is the 0-based offset of the version byte. Only versions 2, 3 and 4 are walked.
    if (!file.ReadAt(position - 1, header, 1)) return;
    m_tagVersion = header[0];
    if (m_tagVersion < 2 || m_tagVersion > 4) return;
    // The next six bytes hold a revision byte, the flags byte (header[2]) and the four sync-safe
    // size bytes (header[3..6]).
    if (!file.ReadAt(position, header + 1, 6)) return;
    m_tagFlags = header[2];
    qint64 tagSize = id3::SyncSafe(header + 3);

    // Until the walk reaches the tag's end or its padding, the tag counts as not read whole
    // (also when memory runs out on the way).
    m_tagUnread = QStringLiteral("The tag could not be read to its end");

    // The tag's bytes after its header, as far as the file holds them: nothing read from the
    // file is ever larger than the file itself.
    const qint64 bodyOffset = position - 1 + 7;
    // For a tag at the file's start, bodyOffset is 10. A tag size larger than the rest of the file
    // is cut to what the file holds.
    const qint64 available = std::max<qint64>(0, m_fileLength - bodyOffset);
    QByteArray body(std::min(tagSize, available), Qt::Uninitialized);
    const qint64 got = file.ReadSomeAt(bodyOffset, body.data(), body.size());
    if (got < 0) return;
    // The read may return fewer bytes than asked for. The walk below tells a frame cut off by the
    // file's end apart from one that runs past the tag.
    body.truncate(got);

    // Version 2.2 and 2.3 tags unsynchronise the whole tag; the frame sizes count the restored
    // bytes.
    if (m_tagVersion < 4 && (m_tagFlags & id3::kTagUnsync)) {
        const qsizetype before = body.size();
        body = id3::Resynchronise(body);
        // tagSize shrinks by the number of bytes Resynchronise removed. With three removed bytes,
        // the walk's limit moves three bytes earlier.
        tagSize -= before - body.size();
    }

    qint64 count = 0;
    if (m_tagVersion >= 3 && (m_tagFlags & id3::kTagExtendedHeader)) {
        const qint64 skip = id3::ExtendedHeaderLength(body, m_tagVersion);
        if (skip < 0) {
            m_tagUnread = QStringLiteral("The extended header does not fit the tag");
            return;
        }
        // The frame walk starts after the extended header. count is always an offset into body.
        count = skip;
    }

    const bool v22 = m_tagVersion == 2;
    // Some encoders wrote version 2.4 frame sizes as plain numbers instead of sync-safe ones;
    // read them the way they were written.
    const bool bigEndianSizes =
        m_tagVersion == 4 && id3::V24SizesAreBigEndian(body, count, tagSize);
    const qint64 headerLength = v22 ? 6 : 10;
    const qint64 idLength = v22 ? 3 : 4;
    // Fewer bytes than this cannot hold another frame: a header and one byte of content.
    const qint64 smallestFrame = headerLength + 1;
    QString unread;
    bool seenPRIV = false, seenCOMM = false, seenTXXX = false;
    for (;;) {
        // For versions 2.3 and 2.4, fewer than 11 bytes left ends the walk, and the tag counts as
        // read whole.
        if (tagSize - count < smallestFrame) break;
        if (count + headerLength > body.size()) {
            // The file ends inside the tag; bytes left over that are not padding are the start
            // of a frame that was cut off.
            for (qint64 i = count; i < body.size(); ++i)
                if (body[i] != 0) unread = QStringLiteral("The file ends inside a frame");
            break;
        }
        const auto* h = reinterpret_cast<const unsigned char*>(body.constData() + count);
        bool allZero = true;
        for (qint64 i = 0; i < idLength; ++i) allZero = allZero && h[i] == 0;
        // A frame id of zero bytes marks the start of padding. The walk ends with unread still
        // empty, so the tag counts as read whole.
        if (allZero) break;  // padding
        // Checked before the frame is taken, so m_rawFrames never holds more than kMaxFrames
        // entries.
        if (m_rawFrames.size() >= kMaxFrames) {
            unread = QStringLiteral("The tag holds more frames than are read");
            break;
        }
        count += headerLength;

        qint64 size;
        // Version 2.2 sizes are three plain big-endian bytes: 00 01 00 gives 256. Version 2.3
        // sizes, and version 2.4 sizes written as plain numbers, are read as signed four-byte
        // values; a negative one stops the walk below.
        if (v22)
            size = (qint64(h[3]) << 16) | (qint64(h[4]) << 8) | h[5];
        else if (m_tagVersion == 3 || bigEndianSizes)
            size = id3::SignedBigEndian(h + 4);
        else
            size = id3::SyncSafe(h + 4);
        // The tag's limit is checked before the file's, so the recorded reason names which
        // boundary the frame crossed.
        if (size < 0 || count + size > tagSize) {
            unread = QStringLiteral("A frame runs past the end of the tag");
            break;
        }
        if (count + size > body.size()) {
            unread = QStringLiteral("A frame runs past the end of the file");
            break;
        }
        // An empty frame carries nothing; skip it and read on, as mature readers do. (Version
        // 2.2 frames of size 0 are kept as frames with an empty text.)
        if (!v22 && size == 0) {
            m_pacer.Step();
            continue;
        }

        RawFrame raw;
        // The id is kept as raw bytes. Versions 2.3 and 2.4 also keep the two flag bytes at header
        // offsets 8 and 9.
        raw.id = QByteArray(reinterpret_cast<const char*>(h), idLength);
        if (!v22) {
            raw.hasFlags = true;
            raw.flags[0] = h[8];
            raw.flags[1] = h[9];
        }
        raw.payload = body.mid(count, size);
        count += size;

        QString id = DecodeWindows1252(raw.id);
        // Version 2.2 ids go through MapV22FrameID before the checks below, so the filters and the
        // model see the mapped id.
        if (v22) id = id3::MapV22FrameID(id);
        const QString key = TrimBlanks(id).toUpper();
        // APIC frames, NCON frames outside version 2.2, and frames with an empty id are kept only
        // in m_rawFrames. Only the first PRIV, COMM and TXXX reach the text model.
        bool pass = true;
        if (key.isEmpty() || key == QLatin1String("APIC") ||
            (!v22 && key == QLatin1String("NCON"))) {
            pass = false;
        } else if (key == QLatin1String("PRIV")) {
            pass = !seenPRIV;
            seenPRIV = true;
        } else if (key == QLatin1String("COMM")) {
            pass = !seenCOMM;
            seenCOMM = true;
        } else if (key == QLatin1String("TXXX")) {
            pass = !seenTXXX;
            seenTXXX = true;
        }
        // Version 2.4 frame contents pass through V24FrameData, together with the tag's flags,
        // before decoding. Other versions use the payload as read.
        const QByteArray text =
            m_tagVersion == 4 ? id3::V24FrameData(raw, m_tagFlags) : raw.payload;
        // Every frame walked is kept raw, including those left out of the model, and each one
        // counts toward kMaxFrames.
        m_rawFrames.push_back(std::move(raw));
        // The text is decoded as Windows-1252, stripped of NUL characters, then stripped of
        // characters outside the allowed set.
        if (pass) StoreFrame(id, StripInvalidCharacters(StripNulls(DecodeWindows1252(text))));
        m_pacer.Step();
    }
    // Reached only through a break, so m_tagUnread is empty unless a reason was recorded inside
    // the loop.
    m_tagUnread = unread;
}

QString clsMP3ID3v2::StripNulls(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // NULs are removed wherever they occur, not only at the ends.
        if (text[i].unicode() != 0) out.append(text[i]);
        // The pacer steps once per 4096 characters, after characters 4095, 8191 and so on, so very
        // long texts still let the window respond.
        if (i % kCharactersPerStep == kCharactersPerStep - 1) m_pacer.Step();
    }
    return TrimBlanks(out);
}

QString clsMP3ID3v2::StripInvalidCharacters(const QString& text) {
    // Empty input returns at once.
    if (text.isEmpty()) return QString();
    const QString trimmed = TrimBlanks(text);
    QString out;
    out.reserve(trimmed.size());
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        if (IsAllowedCharacter(trimmed[i])) out.append(trimmed[i]);
        if (i % kCharactersPerStep == kCharactersPerStep - 1) m_pacer.Step();
    }
    return TrimBlanks(out);
}

void clsMP3ID3v2::StoreFrame(const QString& id, const QString& text) {
    const QString t = TrimBlanks(text);
    // Every frame passed in enters the model under its id as given. Only the uppercased key below
    // decides which named property, if any, it also fills.
    AppendInstance(id, t);

    const QString key = id.toUpper();
    static const QHash<QString, QString clsMP3ID3v2::*> kFields = {
        {QStringLiteral("PCNT"), &clsMP3ID3v2::m_playCounter},
        {QStringLiteral("TRCK"), &clsMP3ID3v2::m_track},
        {QStringLiteral("TENC"), &clsMP3ID3v2::m_encodedBy},
        {QStringLiteral("WXXX"), &clsMP3ID3v2::m_linkTo},
        {QStringLiteral("TCOP"), &clsMP3ID3v2::m_copyright},
        {QStringLiteral("TOPE"), &clsMP3ID3v2::m_originalArtist},
        {QStringLiteral("TCOM"), &clsMP3ID3v2::m_composer},
        {QStringLiteral("COMM"), &clsMP3ID3v2::m_comment},
        {QStringLiteral("TYER"), &clsMP3ID3v2::m_year},
        {QStringLiteral("TIT2"), &clsMP3ID3v2::m_title},
        {QStringLiteral("TPE1"), &clsMP3ID3v2::m_artist},
        {QStringLiteral("TALB"), &clsMP3ID3v2::m_album},
        {QStringLiteral("WOAF"), &clsMP3ID3v2::m_audioURL},
        {QStringLiteral("WOAR"), &clsMP3ID3v2::m_artistURL},
        {QStringLiteral("WCOM"), &clsMP3ID3v2::m_buyURL},
        {QStringLiteral("USLT"), &clsMP3ID3v2::m_lyrics},
    };
    if (key == QLatin1String("TBPM")) {
        QString bpm = t;
        // "120 BPM" becomes "120". Spaces inside are also removed, so "1 20" becomes "120".
        bpm.remove(QLatin1String("BPM"), Qt::CaseInsensitive);
        bpm = TrimBlanks(bpm);
        bpm.remove(QLatin1Char(' '));
        m_bpm = TrimBlanks(bpm);
    } else if (key == QLatin1String("TCON")) {
        const qsizetype p1 = t.indexOf(QLatin1Char('('));
        const qsizetype p2 = t.indexOf(QLatin1Char(')'));
        if (p1 >= 0 && p2 >= 0) {
            qint64 number = 0;
            // The number must be a whole decimal between the first "(" and the first ")". For ")("
            // p2 is before p1, so the text is not taken as a number.
            const bool whole = p2 > p1 && ParseWholeNumber(t.mid(p1 + 1, p2 - p1 - 1), number);
            if (!whole) {
                // "(abc)Rock" sets the id to 0 and keeps the whole text as the name.
                m_genreId = 0;
                m_genreName = t;
            } else if (number < 0 || number > 255) {
                // "(300)" keeps the whole text as the name and leaves m_genreId as it was.
                m_genreName = t;
            } else {
                m_genreId = static_cast<quint8>(number);
                const QString after = t.mid(p2 + 1);
                // "(17)Rock" gives id 17 and name "Rock". "(17)" alone, or one character after
                // ")", takes the name from the genre table.
                m_genreName = after.size() > 1 ? after : tags::GenreName(m_genreId);
            }
        } else {
            m_genreName = t;
        }
    } else if (auto f = kFields.constFind(key); f != kFields.constEnd()) {
        this->*(f.value()) = t;
    }
}

}  // namespace tags
