#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "rawframe.h"
#include "tagcommon.h"
#include "yieldpacer.h"

namespace tags {

namespace detail {
class TagFile;
}

// Steps of the writer's rebuild through a temporary copy, for tests that make one fail.
enum class WriteStep {
    CreateTemp,   // creating the unique temporary file
    WriteTemp,    // writing the tag or copying the audio into it
    CopyBeside,   // copying the finished file beside the MP3 when the rename crosses file systems
    Flush,        // flushing the finished file to the disk
    Replace,      // renaming the finished file over the MP3
    FlushFolder,  // flushing the MP3's folder, which records the rename, to the disk
};
// Returns true to make the step fail as if the system had refused it.
using FaultHook = std::function<bool(WriteStep)>;

// The ID3v2 tag of one MP3 file at a time. Setting MP3File reads the file's tag (or, without
// one, its ID3v1 trailer) and its first MPEG audio frame header; the properties show the common
// frames as text; setting one replaces its frame; Update writes the tag back as ID3v2.3.
//
// Reading and writing yield to the program's event processing (services::YieldToEvents) every
// few milliseconds of work, so a window stays responsive however large the tag.
// Not re-entrant: while an operation is running (also during those yields) every other
// changing call on the same object is refused: it changes nothing and Update returns false.
// No call ever lets a failure escape.
class clsMP3ID3v2 {
public:
    clsMP3ID3v2();
    ~clsMP3ID3v2();
    clsMP3ID3v2(const clsMP3ID3v2&) = delete;
    clsMP3ID3v2& operator=(const clsMP3ID3v2&) = delete;

    // --- File and tag -------------------------------------------------------------------
    QString MP3File() const { return m_path; }
    // Clears the object, then reads the file when its extension is ".mp3" (any letter case).
    void setMP3File(const QString& sMP3File);

    bool HasID3v2Tag() const { return m_tagPosition >= 1; }
    bool HasID3v1Tag() const { return m_hasID3v1Tag; }
    quint8 ID3v2TagVersion() const { return m_tagVersion; }
    quint8 TagVersion() const { return m_tagVersion; }
    // The flags byte of the tag's header (unsynchronisation, extended header, footer).
    quint8 TagFlags() const { return m_tagFlags; }

    // --- Text model -------------------------------------------------------------------------
    qint32 FrameCount() const;
    QString Frame(qint32 Index) const;  // 1-based; "" when out of range
    qint32 TagsInFrame(const QString& Frame) const;
    // Text of one instance (1-based) of a frame id; "" when not held.
    QString FrameText(const QString& sFrame, qint32 instance) const;

    void RemoveFrame(const QString& sFrame);
    void AddTag(const QString& sFrame, const QString& sTag);
    void RemoveTag(const QString& sFrame, qint32 tagIndex);

    // --- Named frames -----------------------------------------------------------------------
    QString Title() const;
    void setTitle(const QString& sValue);
    QString Artist() const;
    void setArtist(const QString& sValue);
    QString Album() const;
    void setAlbum(const QString& sValue);
    QString Year() const;
    void setYear(const QString& sValue);
    QString Track() const;
    void setTrack(const QString& sValue);
    QString Comment() const;
    void setComment(const QString& sValue);
    QString Composer() const;
    void setComposer(const QString& sValue);
    QString EncodedBy() const;
    void setEncodedBy(const QString& sValue);
    QString Copyright() const { return m_copyright; }
    void setCopyright(const QString& sValue);
    QString OriginalArtist() const { return m_originalArtist; }
    void setOriginalArtist(const QString& sValue);
    QString LinkTo() const { return m_linkTo; }
    void setLinkTo(const QString& sValue);
    QString PlayCounter() const { return m_playCounter; }
    void setPlayCounter(const QString& sValue);
    QString Lyrics() const { return m_lyrics; }
    void setLyrics(const QString& sValue);
    QString AudioURL() const;
    void setAudioURL(const QString& sValue);
    QString BuyURL() const;
    void setBuyURL(const QString& sValue);
    QString ArtistURL() const;
    void setArtistURL(const QString& sValue);
    // The TBPM text, "" when the file has none.
    QString BPM() const;
    void setBPM(const QString& sValue);

    quint8 GenreID() const { return m_genreId; }  // 255 = no genre
    void setGenreID(quint8 byteValue);
    QString OtherGenreName() const { return m_genreName; }
    void setOtherGenreName(const QString& sValue);
    QString GenreString() const;
    void setGenreString(const QString& sValue);

    QString GenreName(quint8 GenreID) const;

    // --- MPEG audio header ------------------------------------------------------------------
    qint32 BitRate() const { return m_bitRate; }
    qint32 NumberFrames() const { return m_numberFrames; }
    qint32 SongLength() const { return m_songLength; }
    qint32 NumLayers() const { return m_numLayers; }
    float MPEGVersion() const { return m_mpegVersion; }

    // --- Writing ------------------------------------------------------------------------------
    // Writes the tag into the file as ID3v2.3: in place when it fits inside the existing tag,
    // otherwise through a complete copy that replaces the file only once finished. True when
    // the file now holds the tag; false leaves the file as it was. The copies (".tarnwell-tag-"
    // in the temporary folder, and beside the file when that lies on another file system) are
    // listed for the program's end (services::ScratchFiles) while they exist.
    bool Update();

    // --- Hooks and diagnostics ------------------------------------------------------------------
    bool IsBusy() const { return m_busy; }

    // Folder of the writer's temporary copies (from the user's temporary folder at creation).
    QString TempFolder() const { return m_tempFolder; }
    void setTempFolder(const QString& folder) { m_tempFolder = folder; }
    void setFaultHook(FaultHook hook) { m_fault = std::move(hook); }
    // Whether the rebuilt copy and its folder are flushed to the disk around the rename, so
    // that after a power cut the file's name holds the complete old or the complete new file.
    // On by default; the program never turns it off (the benchmark does, to measure its cost).
    void setDurableReplace(bool on) { m_durableReplace = on; }

    const TagError& LastError() const { return m_lastError; }
    const std::vector<RawFrame>& RawFrames() const { return m_rawFrames; }
    // True unless the reader stopped inside the tag's frames (a frame running past the tag or
    // the file, too many frames, a broken extended header); Update then refuses to write.
    bool TagReadWhole() const { return m_tagUnread.isEmpty(); }
    const QSet<QString>& ChangedFrameIDs() const { return m_changed; }

private:
    // Marks the object busy for the lifetime of one operation; a nested operation finds it
    // already marked and refuses.
    class Busy {
    public:
        explicit Busy(bool& flag) : m_flag(flag), m_entered(!flag) {
            if (m_entered) m_flag = true;
        }
        ~Busy() {
            if (m_entered) m_flag = false;
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
        explicit operator bool() const { return m_entered; }

    private:
        bool& m_flag;
        bool m_entered;
    };

    // Reader
    void ClearState();
    void ReadTags();
    qint64 FindID3v2Tag(detail::TagFile& file);
    void ReadID3v2Frames(detail::TagFile& file, qint64 position);
    void StoreFrame(const QString& id, const QString& text);
    QString StripNulls(const QString& text);
    QString StripInvalidCharacters(const QString& text);

    // Model
    // Key of one instance in m_frameData: the id, ":" and the 1-based instance number.
    static QString FrameDataKey(const QString& id, qint32 n);
    // Appends one instance of id to the text model.
    void AppendInstance(const QString& id, const QString& text);
    bool RemoveFrameUnguarded(const QString& sFrame);
    void AddTagUnguarded(const QString& sFrame, const QString& sTag);
    void ReplaceFrame(const QString& id, const QString& text);

    // Writer
    bool WriteTag();
    bool BuildTag(QByteArray& tag);
    bool InsertSpaceAtStart(detail::TagFile& file, const QByteArray& tag, qint64 tagArea,
                            qint64 copyFrom);
    bool FlushCopy(int fd);
    void FlushFolder(const QByteArray& folder);

    bool FailStep(WriteStep step) const;
    void RecordFailure(int number, const char* suffix = ".cMP3ID3v2");
    void RecordFailure(int number, const QString& description, const char* suffix = ".cMP3ID3v2");

    // State of the file last read
    QString m_path;
    qint32 m_tagPosition = 0;
    quint8 m_tagVersion = 0;
    quint8 m_tagFlags = 0;
    // Why the walk stopped before the end of the tag's frames; empty when it read them all.
    // The writer refuses to replace a tag that was not read whole.
    QString m_tagUnread;

    bool m_haveModel = false;  // the three collections exist
    QStringList m_frames;      // distinct ids in order of first addition
    QHash<QString, qint32> m_frameCounts;
    QHash<QString, QString> m_frameData;  // "id:n" -> text
    std::vector<RawFrame> m_rawFrames;
    QSet<QString> m_changed;

    QString m_title, m_artist, m_album, m_year, m_comment, m_track, m_composer, m_encodedBy,
        m_copyright, m_originalArtist, m_linkTo, m_playCounter, m_lyrics, m_audioURL, m_buyURL,
        m_artistURL, m_bpm, m_genreName;
    quint8 m_genreId = 255;
    bool m_hasID3v1Tag = false;

    qint32 m_bitRate = 0, m_numberFrames = 0, m_songLength = 0, m_numLayers = 0;
    float m_mpegVersion = 0;
    qint64 m_fileLength = 0;
    qint64 m_syncPosition = 0;

    QString m_tempFolder;
    // The window gets a turn while a tag is read or written: the pacer restarts when an
    // operation begins and steps at the natural steps of the work (a search chunk, a frame, a
    // block of characters), which each take far less than its interval.
    services::YieldPacer m_pacer;
    FaultHook m_fault;
    bool m_durableReplace = true;
    bool m_busy = false;
    TagError m_lastError;
};

}  // namespace tags
