/*
 * Reads and writes the 128-byte ID3v1 trailer at the end of the file named by setMP3File. Setting
 * the path runs ReadTag at once, which clears every field and fills them only when the trailer
 * starts with "TAG". Update passes the fields, as changed by the setters, to WriteTag, which
 * overwrites an existing trailer or appends a new one. Open and write failures are recorded in
 * LastError by RecordFailure, while a short file or a missing marker is not an error.
 */
#include "clsmp3id3v1.h"

#include <cstring>

#include "genretable.h"
#include "tagfile.h"
#include "windows1252.h"

namespace tags {
namespace {

constexpr qint64 kTrailerSize = 128;

QByteArray Fitted(const QString& text, int width) {
    QByteArray bytes = EncodeWindows1252(text.left(width));
    // Truncates to width characters, then pads with blanks: "Hi" at width 4 gives "Hi  ", so each
    // field fills its slot exactly.
    bytes.append(width - bytes.size(), ' ');
    return bytes;
}

}  // namespace

void clsMP3ID3v1::setMP3File(const QString& sMP3File) {
    m_path = sMP3File;
    ReadTag();
}

QString clsMP3ID3v1::GenreName(quint8 genreId) const {
    return tags::GenreName(genreId);
}

void clsMP3ID3v1::Update() {
    WriteTag();
}

QString clsMP3ID3v1::StripNulls(const QString& text) {
    QString out = text;
    // NULs are removed wherever they sit, not only in trailing padding.
    out.remove(QChar(0));
    // Only blanks are trimmed, not other white space.
    qsizetype b = 0, e = out.size();
    while (b < e && out[b] == QLatin1Char(' ')) ++b;
    while (e > b && out[e - 1] == QLatin1Char(' ')) --e;
    return out.mid(b, e - b);
}

void clsMP3ID3v1::RecordFailure(int number) {
    m_lastError.number = number;
    m_lastError.description = QString::fromLocal8Bit(std::strerror(number));
    m_lastError.source = detail::ExecutableName() + QStringLiteral(".cMP3ID3v1");
}

void clsMP3ID3v1::ReadTag() {
    m_hasTag = false;
    m_comment.clear();
    m_artist.clear();
    m_album.clear();
    m_year.clear();
    m_title.clear();
    m_genreId = 255;
    m_track = 0;

    detail::TagFile file;
    if (!file.Open(m_path, false)) {
        RecordFailure(file.error());
        return;
    }
    // A file of exactly 128 bytes counts as having no tag, the same rule WriteTag applies.
    if (file.size() <= kTrailerSize) return;
    char t[kTrailerSize];
    if (!file.ReadAt(file.size() - kTrailerSize, t, kTrailerSize)) return;
    if (std::memcmp(t, "TAG", 3) != 0) return;
    m_hasTag = true;
    auto field = [&t](int offset, int width) {
        return StripNulls(DecodeWindows1252(t + offset, width));
    };
    // Offsets follow the 1.1 layout: 3+30=33, 33+30=63, 63+30=93, 93+4=97, 97+28=125; byte 125 is
    // skipped, 126 holds the track and 127 the genre.
    m_title = field(3, 30);
    m_artist = field(33, 30);
    m_album = field(63, 30);
    m_year = field(93, 4);
    m_comment = field(97, 28);
    m_track = static_cast<quint8>(t[126]);
    m_genreId = static_cast<quint8>(t[127]);
}

void clsMP3ID3v1::WriteTag() {
    detail::TagFile file;
    if (!file.Open(m_path, true)) {
        RecordFailure(file.error());
        return;
    }
    if (file.size() <= kTrailerSize) return;
    qint64 at = file.size() - kTrailerSize;
    char head[3];
    if (!file.ReadAt(at, head, 3)) {
        RecordFailure(file.error());
        return;
    }
    // Without the marker, at moves to the file's end, so the new trailer is appended instead of
    // overwriting the last 128 bytes of audio.
    if (std::memcmp(head, "TAG", 3) != 0) at = file.size();

    QByteArray t("TAG");
    t += Fitted(m_title, 30);
    t += Fitted(m_artist, 30);
    t += Fitted(m_album, 30);
    t += Fitted(m_year, 4);
    t += Fitted(m_comment, 28);
    // The zero at byte 125 ends the 28-byte comment, so byte 126 is read as the track.
    t += char(0);
    t += static_cast<char>(m_track);
    t += static_cast<char>(m_genreId);
    if (!file.WriteAt(at, t.constData(), t.size())) RecordFailure(file.error());
    if (!file.Close()) RecordFailure(file.error());
}

}  // namespace tags
