#pragma once

#include <QString>

#include "tagcommon.h"

namespace tags {

// The 128-byte ID3v1 trailer (layout 1.1) at the end of an MP3 file.
class clsMP3ID3v1 {
public:
    clsMP3ID3v1() = default;

    QString MP3File() const { return m_path; }
    // Stores the path and reads the trailer.
    void setMP3File(const QString& sMP3File);

    bool HasID3v1Tag() const { return m_hasTag; }

    QString Title() const { return m_title; }
    void setTitle(const QString& v) { m_title = v; }
    QString Artist() const { return m_artist; }
    void setArtist(const QString& v) { m_artist = v; }
    QString Album() const { return m_album; }
    void setAlbum(const QString& v) { m_album = v; }
    QString Year() const { return m_year; }
    void setYear(const QString& v) { m_year = v; }
    QString Comment() const { return m_comment; }
    void setComment(const QString& v) { m_comment = v; }
    quint8 Track() const { return m_track; }
    void setTrack(quint8 v) { m_track = v; }
    quint8 GenreID() const { return m_genreId; }
    void setGenreID(quint8 v) { m_genreId = v; }

    QString GenreName(quint8 genreId) const;

    // Writes the fields into the trailer: in place over an existing one, otherwise appended.
    // Files of 128 bytes or less are left alone.
    void Update();

    const TagError& LastError() const { return m_lastError; }

private:
    void ReadTag();
    void WriteTag();
    static QString StripNulls(const QString& text);
    void RecordFailure(int number);

    QString m_path;
    bool m_hasTag = false;
    QString m_title, m_artist, m_album, m_year, m_comment;
    quint8 m_track = 0;
    quint8 m_genreId = 255;
    TagError m_lastError;
};

}  // namespace tags
