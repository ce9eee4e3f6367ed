// Genre table, MPEG header, ID3v1 trailer, code page and the text model of the tag object.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "clsmp3id3v1.h"
#include "clsmp3id3v2.h"
#include "genretable.h"
#include "mpegheader.h"
#include "specialfolders.h"
#include "tagtestutil.h"
#include "windows1252.h"

using namespace tagtest;
using tags::clsMP3ID3v1;
using tags::clsMP3ID3v2;

TEST(GenreTable, NamesAndRange) {
    const std::pair<int, const char*> cases[] = {
        {0, "Blues"},        {17, "Rock"},      {40, "Alt.Rock"},    {59, "Gangsta Rap"},
        {67, "Psychedelic"}, {79, "Hard Rock"}, {80, "Folk"},        {81, "Folk/Rock"},
        {84, "Fast-Fusion"}, {85, "Bebob"},     {123, "A Cappella"}, {133, "Afro-Punk"},
        {134, "Polsk Punk"}, {147, "Synthpop"}, {148, ""},           {200, ""},
        {255, ""},
    };
    clsMP3ID3v2 v2;
    clsMP3ID3v1 v1;
    for (const auto& [id, name] : cases) {
        EXPECT_EQ(tags::GenreName(quint8(id)), QString::fromLatin1(name)) << id;
        EXPECT_EQ(v2.GenreName(quint8(id)), QString::fromLatin1(name)) << id;
        EXPECT_EQ(v1.GenreName(quint8(id)), QString::fromLatin1(name)) << id;
    }
}

// Each case gives the four header bytes, the header's file position and the file length, then the
// expected bit rate, frame count, seconds, layer and version. The counts are taken over length
// minus position minus the 128-byte trailer, which the last case spells out. For example, (4000128
// - 129) / 417 = 9592 frames, and 3999999 bytes * 8 / 128000 bit/s = 249 seconds.
TEST(MPEGHeader, DecodesTheTables) {
    struct Case {
        unsigned char h[4];
        qint64 position, length;
        qint32 bitRate, frames, seconds, layers;
        float version;
    } const cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 1, 4000128, 128, 9592, 249, 3, 1.0f},
        // MPEG 2 Layer III, 80 kbit/s at 16000 Hz: frames of 720 bytes.
        {{0xFF, 0xF3, 0x98, 0xC4}, 1, 1000, 80, 871 / 720, 0, 3, 2.0f},
        {{0xFF, 0xFD, 0xE0, 0x00}, 1, 1129, 384, 0, 0, 2, 1.0f},
        // MPEG 2 Layer II, bit-rate index 1: 8 kbit/s at 22050 Hz.
        {{0xFF, 0xF5, 0x10, 0x00}, 1, 1129, 8, 1000 / 52, 8000 / 1000 / 8, 2, 2.0f},
        // MPEG 2.5 Layer III, 8 kbit/s at 11025 Hz.
        {{0xFF, 0xE3, 0x10, 0x00}, 1, 1129, 8, 1000 / 104, 1, 3, 2.5f},
        // Sample-rate index 3: nothing.
        {{0xFF, 0xFB, 0x9C, 0x00}, 1, 4000128, 0, 0, 0, 0, 0.0f},
        // Free format: no bit rate, no estimates, but version and layer.
        {{0xFF, 0xFB, 0x00, 0x00}, 1, 4000128, 0, 0, 0, 3, 1.0f},
        // Reserved layer: no bit rate.
        {{0xFF, 0xF9, 0x90, 0x00}, 1, 4000128, 0, 0, 0, 0, 1.0f},
        // Audio of 2^28 bytes and more: the frame count is set, the seconds overflow and stop.
        {{0xFF, 0xFB, 0x90, 0x64}, 1, 300000000, 128, (300000000 - 129) / 417, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        // The fields are compared one by one so that a single case can report a zero bit rate and
        // still check the version and layer it kept.
        const tags::MPEGHeaderValues v = tags::DecodeMPEGHeader(c.h, c.position, c.length);
        // Prints the second and third header bytes in hex. These are the ones that differ between
        // cases, so a failure names its case.
        SCOPED_TRACE(testing::Message() << std::hex << int(c.h[1]) << int(c.h[2]));
        EXPECT_EQ(v.bitRate, c.bitRate);
        EXPECT_EQ(v.numberFrames, c.frames);
        EXPECT_EQ(v.songLength, c.seconds);
        EXPECT_EQ(v.numLayers, c.layers);
        EXPECT_FLOAT_EQ(v.mpegVersion, c.version);
    }
}

// The same header and size as the first decode case, read from a real file through setMP3File.
// QFile::resize pads the file with zero bytes up to 4000128, so the getters must give the numbers
// the table gave.
TEST(MPEGHeader, ReadThroughTheTagObject) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.mp3");
    ASSERT_TRUE(WriteFile(path, QByteArray("\xFF\xFB\x90\x64", 4)));
    ASSERT_TRUE(QFile::resize(path, 4000128));
    clsMP3ID3v2 tag;
    tag.setMP3File(path);
    EXPECT_EQ(tag.BitRate(), 128);
    EXPECT_EQ(tag.NumberFrames(), 9592);
    EXPECT_EQ(tag.SongLength(), 249);
    EXPECT_FLOAT_EQ(tag.MPEGVersion(), 1.0f);
    EXPECT_EQ(tag.NumLayers(), 3);
}

// Builds all 256 byte values in order, so the index into the decoded text equals the byte value.
TEST(Windows1252, RoundTripsEveryByteAndReplacesTheRest) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) all += char(b);
    const QString text = tags::DecodeWindows1252(all);
    EXPECT_EQ(text[0x80], QChar(0x20AC));
    EXPECT_EQ(text[0x85], QChar(0x2026));
    EXPECT_EQ(text[0xE9], QChar(0xE9));
    // Every one of the 256 bytes has to survive decode and encode unchanged, including the 0x80 to
    // 0x9F range, which decodes to code points above Latin-1.
    EXPECT_EQ(tags::EncodeWindows1252(text), all);
    // A character with no Windows-1252 byte becomes '?', while one that has a byte outside Latin-1
    // is encoded back to that byte.
    EXPECT_EQ(tags::EncodeWindows1252(QString::fromUtf8("a\u0416\u20AC")), QByteArray("a?\x80"));
}

class ID3v1Test : public testing::Test {
protected:
    // Numbers each file from n, so several cases in one test never overwrite each other.
    // EXPECT_TRUE reports a failed write but still returns the path.
    QString file(const QByteArray& data) {
        const QString path = dir.filePath(QStringLiteral("t%1.mp3").arg(++n));
        EXPECT_TRUE(WriteFile(path, data));
        return path;
    }
    QTemporaryDir dir;
    int n = 0;
};

// A trailer of spaces or of embedded NUL bytes is cleaned: trailing spaces go and a NUL inside the
// title is dropped, so "Ab\0Cd" reads as "AbCd". The track comes from the trailer's track
// argument.
TEST_F(ID3v1Test, ReadsTheTrailer) {
    struct Case {
        QByteArray trailer;
        const char* title;
        const char* comment;
        int track;
    } const cases[] = {
        {V1Trailer("Song", "A"), "Song", "", 0},
        {V1Trailer("Song" + QByteArray(26, ' '), "A"), "Song", "", 0},
        {V1Trailer(QByteArray("Ab\0Cd", 5), "A"), "AbCd", "", 0},
        {V1Trailer("T", "A", "", "", "c", 7, 17), "T", "c", 7},
    };
    for (const Case& c : cases) {
        clsMP3ID3v1 v1;
        // One frame of silence goes in front, because a file that is only the 128-byte trailer is
        // not taken as tagged (see below).
        v1.setMP3File(file(MpegSilence(1) + c.trailer));
        EXPECT_TRUE(v1.HasID3v1Tag());
        EXPECT_EQ(v1.Title(), QString::fromLatin1(c.title));
        EXPECT_EQ(v1.Comment(), QString::fromLatin1(c.comment));
        EXPECT_EQ(v1.Track(), c.track);
    }
    // A full 30-byte version 1.0 comment: 28 characters, the last one is the track.
    QByteArray t = V1Trailer("T", "A");
    // Offset 97 is the start of the 30-byte comment field: 3 bytes "TAG" plus the 30-byte title,
    // artist and album fields and the 4-byte year.
    t.replace(97, 30, QByteArray("abcdefghijklmnopqrstuvwxyzABCD"));
    clsMP3ID3v1 v1;
    v1.setMP3File(file(MpegSilence(1) + t));
    EXPECT_EQ(v1.Comment(), QString("abcdefghijklmnopqrstuvwxyzAB"));
    // Byte 29 ('D') is read as the track even though byte 28 ('C') is not zero. The comment is cut
    // to 28 characters, so 'C' is lost.
    EXPECT_EQ(v1.Track(), 'D');
    EXPECT_EQ(v1.GenreID(), 255);
    EXPECT_EQ(v1.GenreName(v1.GenreID()), QString());

    // A file that is only a trailer is not long enough to hold one.
    v1.setMP3File(file(V1Trailer("T", "A")));
    EXPECT_FALSE(v1.HasID3v1Tag());
    EXPECT_EQ(v1.GenreID(), 255);
    // A missing file clears the tag flag and leaves a non-zero error number with a source ending
    // in ".cMP3ID3v1".
    v1.setMP3File(dir.filePath("missing.mp3"));
    EXPECT_FALSE(v1.HasID3v1Tag());
    EXPECT_NE(v1.LastError().number, 0);
    EXPECT_TRUE(v1.LastError().source.endsWith(".cMP3ID3v1"));
}

// The first Update appends a 128-byte trailer after the untouched audio. The second rewrites that
// trailer in place rather than adding another.
TEST_F(ID3v1Test, UpdateAppendsOrRewrites) {
    const QByteArray audio = MpegSilence(2);
    const QString path = file(audio);
    clsMP3ID3v1 v1;
    v1.setMP3File(path);
    EXPECT_FALSE(v1.HasID3v1Tag());
    v1.setTitle("A title that is longer than thirty characters");
    v1.setArtist(QString::fromUtf8("Ren\u00e9"));
    v1.setTrack(3);
    v1.setGenreID(17);
    v1.Update();
    QByteArray data = ReadFile(path);
    ASSERT_EQ(data.size(), audio.size() + 128);
    EXPECT_EQ(data.left(audio.size()), audio);
    // "TAG" followed by the first 30 characters of the title: longer titles are cut, not refused.
    EXPECT_EQ(data.mid(audio.size(), 33), "TAGA title that is longer than th");
    // The artist is written in Windows-1252, so é is the single byte 0xE9, and the field is padded
    // with spaces, not NUL bytes.
    EXPECT_EQ(data.mid(audio.size() + 33, 5), "Ren\xE9 ");

    // Reading the file again proves the track and genre bytes round-trip, not just the text
    // fields.
    v1.setMP3File(path);
    EXPECT_EQ(v1.Artist(), QString::fromUtf8("Ren\u00e9"));
    EXPECT_EQ(v1.Track(), 3);
    EXPECT_EQ(v1.GenreID(), 17);
    v1.setTitle("New");
    v1.Update();
    // The size is unchanged, so the existing trailer was overwritten rather than a second one
    // appended.
    EXPECT_EQ(ReadFile(path).size(), audio.size() + 128);
    v1.setMP3File(path);
    EXPECT_EQ(v1.Title(), QString("New"));

    // Files of 128 bytes or less are not written to.
    const QString small = file(QByteArray(100, 'x'));
    v1.setMP3File(small);
    v1.Update();
    EXPECT_EQ(ReadFile(small), QByteArray(100, 'x'));
}

class TextModelTest : public testing::Test {
protected:
    // Writes a version 2.3 tag with two frames and 100 bytes of padding ahead of two frames of
    // silence. Every test in this fixture starts from that model, with TIT2 before TBPM.
    void SetUp() override {
        path = dir.filePath("model.mp3");
        ASSERT_TRUE(WriteFile(
            path, Tag(3, Frame23("TIT2", Text("Song")) + Frame23("TBPM", Text("120")), 100) +
                      MpegSilence(2)));
        tag.setMP3File(path);
        ASSERT_EQ(tag.FrameCount(), 2);
    }
    QTemporaryDir dir;
    QString path;
    clsMP3ID3v2 tag;
};

TEST_F(TextModelTest, SettersMoveTheirFrameLast) {
    // Frame positions are 1-based: 0 and anything past FrameCount give an empty id.
    EXPECT_EQ(tag.Frame(1), QString("TIT2"));
    EXPECT_EQ(tag.Frame(2), QString("TBPM"));
    EXPECT_EQ(tag.Frame(3), QString());
    EXPECT_EQ(tag.Frame(0), QString());
    // A freshly read file has no changed ids. Setters add ids to this set (TBPM below).
    EXPECT_TRUE(tag.ChangedFrameIDs().isEmpty());
    // Replacing a value moves its id to the end of the frame order, still with a single instance.
    tag.setTitle("  New  ");
    EXPECT_EQ(tag.Frame(1), QString("TBPM"));
    EXPECT_EQ(tag.Frame(2), QString("TIT2"));
    EXPECT_EQ(tag.TagsInFrame("TIT2"), 1);
    // The getter trims, but FrameText returns the stored text with its spaces, so what is written
    // is what the setter received.
    EXPECT_EQ(tag.Title(), QString("New"));  // trimmed getter
    EXPECT_EQ(tag.FrameText("TIT2", 1), QString("  New  "));
    // Setting TBPM, which is already last, leaves the order as it is and records TBPM as changed.
    tag.setBPM("128");
    EXPECT_EQ(tag.Frame(2), QString("TBPM"));
    EXPECT_EQ(tag.FrameText("TBPM", 1), QString("128"));
    EXPECT_EQ(tag.BPM(), QString("128"));
    EXPECT_TRUE(tag.ChangedFrameIDs().contains("TBPM"));

    // Frames whose text starts with a NUL character.
    tag.setComment("c");
    tag.setLyrics("l");
    tag.setLinkTo("u");
    // The stored text starts with a NUL character ahead of the value, and the Lyrics getter
    // returns only the value.
    EXPECT_EQ(tag.FrameText("COMM", 1), QString(QChar(0)) + "c");
    EXPECT_EQ(tag.FrameText("USLT", 1), QString(QChar(0)) + "l");
    EXPECT_EQ(tag.FrameText("WXXX", 1), QString(QChar(0)) + "u");
    EXPECT_EQ(tag.Lyrics(), QString("l"));
}

TEST_F(TextModelTest, GenreSetters) {
    // A plain name is stored as given. Setting an id afterwards prefixes "(17)" to the name
    // already held, and setOtherGenreName replaces only the text after that prefix.
    tag.setGenreString("Rock");
    EXPECT_EQ(tag.FrameText("TCON", 1), QString("Rock"));
    tag.setGenreID(17);
    EXPECT_EQ(tag.FrameText("TCON", 1), QString("(17)Rock"));
    tag.setOtherGenreName(" Mine ");
    EXPECT_EQ(tag.FrameText("TCON", 1), QString("(17) Mine "));
    EXPECT_EQ(tag.OtherGenreName(), QString(" Mine "));
    // OtherGenreName keeps the spaces, while GenreString trims them. All three setters keep TCON
    // at a single instance.
    EXPECT_EQ(tag.GenreString(), QString("Mine"));
    EXPECT_EQ(tag.TagsInFrame("TCON"), 1);
}

TEST_F(TextModelTest, AddRemoveInstances) {
    // Each AddTag appends one more instance under the same id. Instances are numbered from 1 in
    // the order they were added.
    tag.AddTag("TXXX", "a");
    tag.AddTag("TXXX", "b");
    tag.AddTag("TXXX", "c");
    EXPECT_EQ(tag.TagsInFrame("TXXX"), 3);
    EXPECT_EQ(tag.FrameText("TXXX", 1), QString("a"));
    EXPECT_EQ(tag.FrameText("TXXX", 2), QString("b"));

    // Removing instance 2 shifts the later ones down: "c" becomes instance 2 and index 3 is empty.
    tag.RemoveTag("TXXX", 2);
    EXPECT_EQ(tag.TagsInFrame("TXXX"), 2);
    EXPECT_EQ(tag.FrameText("TXXX", 1), QString("a"));
    EXPECT_EQ(tag.FrameText("TXXX", 2), QString("c"));
    EXPECT_EQ(tag.FrameText("TXXX", 3), QString());
    tag.RemoveTag("TXXX", 1);
    EXPECT_EQ(tag.FrameText("TXXX", 1), QString("c"));
    EXPECT_EQ(tag.FrameText("TIT2", 1), QString("Song"));
    EXPECT_EQ(tag.FrameText("TBPM", 1), QString("120"));
    // Removing the last instance removes the id itself, so FrameCount drops back to the two frames
    // from SetUp. The other frames keep their text.
    tag.RemoveTag("TXXX", 1);
    EXPECT_EQ(tag.TagsInFrame("TXXX"), 0);
    EXPECT_EQ(tag.FrameCount(), 2);

    // Instances that are not held: only the error record changes.
    tag.RemoveTag("TIT2", 2);
    EXPECT_EQ(tag.LastError().number, 5);
    EXPECT_EQ(tag.TagsInFrame("TIT2"), 1);
    EXPECT_FALSE(tag.ChangedFrameIDs().contains("TIT2"));

    // Removing an id that is not held still marks it as changed but leaves FrameCount alone.
    tag.RemoveFrame("TPE1");
    EXPECT_EQ(tag.FrameCount(), 2);
    EXPECT_TRUE(tag.ChangedFrameIDs().contains("TPE1"));
    EXPECT_TRUE(tag.LastError().source.endsWith(".cMP3ID3v2"));

    // Removing a whole id drops every instance and closes the gap in the frame order, so TBPM
    // becomes frame 1.
    tag.RemoveFrame("TIT2");
    EXPECT_EQ(tag.FrameCount(), 1);
    EXPECT_EQ(tag.FrameText("TIT2", 1), QString());
    EXPECT_EQ(tag.Frame(1), QString("TBPM"));
}

TEST(TagObject, StartsEmptyWithTheUserTempFolder) {
    clsMP3ID3v2 tag;
    EXPECT_EQ(tag.TempFolder(), services::UserTempFolder());
    EXPECT_EQ(tag.FrameCount(), 0);
    // With nothing read, the genre id is 255 (no table entry) and Update has no file to write, so
    // it returns false.
    EXPECT_EQ(tag.GenreID(), 255);
    EXPECT_FALSE(tag.Update());
}

// The copy has the same bytes as the MP3 but a .wav name. Only the extension decides that nothing
// is parsed, yet MP3File still records the path.
TEST_F(TextModelTest, NotAnMp3LeavesNoModel) {
    const QString wav = dir.filePath("x.wav");
    ASSERT_TRUE(QFile::copy(path, wav));
    tag.setMP3File(wav);
    EXPECT_EQ(tag.MP3File(), wav);
    EXPECT_EQ(tag.FrameCount(), 0);
    EXPECT_EQ(tag.BPM(), QString());
    EXPECT_EQ(tag.GenreID(), 255);
    EXPECT_FALSE(tag.HasID3v2Tag());
    // The setter still stores the value in its field, but no frame is created. Update refuses, and
    // the .wav stays byte for byte equal to its source.
    tag.setBPM("90");
    EXPECT_EQ(tag.BPM(), QString("90"));  // the field only
    EXPECT_EQ(tag.FrameCount(), 0);
    EXPECT_FALSE(tag.Update());
    EXPECT_EQ(ReadFile(wav), ReadFile(path));
}
