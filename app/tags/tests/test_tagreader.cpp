// Reading ID3v2 tags (versions 2.2 to 2.4), the ID3v1 fallback and broken input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>

#include "clsmp3id3v2.h"
#include "tagtestutil.h"

using namespace tagtest;
using tags::clsMP3ID3v2;

class ReaderTest : public testing::Test {
protected:
    // Numbers every file from n so that repeated reads never reuse a path. The extension can be
    // changed to exercise the .mp3 check.
    QString file(const QByteArray& data, const QString& ext = QStringLiteral(".mp3")) {
        const QString path = dir.filePath(QStringLiteral("f%1").arg(++n) + ext);
        EXPECT_TRUE(WriteFile(path, data));
        return path;
    }
    // Every read goes through the same tag member, so one call must replace all state left by the
    // previous one.
    clsMP3ID3v2& read(const QByteArray& data) {
        tag.setMP3File(file(data));
        return tag;
    }
    QTemporaryDir dir;
    int n = 0;
    clsMP3ID3v2 tag;
};

TEST_F(ReaderTest, Version23WithPadding) {
    const QByteArray frames = Frame23("TIT2", Text("Song")) + Frame23("TBPM", Text("128 BPM"));
    // The padding is chosen so that frames plus padding fill exactly 4096 bytes, followed by three
    // frames of audio.
    read(Tag(3, frames, 4096 - frames.size()) + MpegSilence(3));
    EXPECT_TRUE(tag.HasID3v2Tag());
    EXPECT_EQ(tag.ID3v2TagVersion(), 3);
    EXPECT_EQ(tag.TagVersion(), 3);
    EXPECT_EQ(tag.Title(), QString("Song"));
    // The BPM getter keeps only the number, so "128 BPM" reads as "128".
    EXPECT_EQ(tag.BPM(), QString("128"));
    EXPECT_EQ(tag.FrameCount(), 2);
    EXPECT_EQ(tag.RawFrames().size(), 2u);
}

TEST_F(ReaderTest, BpmTexts) {
    // Digits and a decimal point are kept and everything else is removed, even between digits: "12
    // 8" and "1\r\n2" collapse to "128" and "12". Text with no digits gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"Bpm 97", "97"}, {"12 8", "128"}, {" 128bpm ", "128"}, {"128.5", "128.5"},
        {"BPM", ""},      {"", ""},        {"1\r\n2", "12"},
    };
    for (const auto& [text, want] : cases) {
        read(Tag(3, Frame23("TBPM", Text(text)), 10));
        EXPECT_EQ(tag.BPM(), QString(want)) << text;
    }
    // A tag without TBPM gives an empty BPM, not a value left over from the previous case.
    read(Tag(3, Frame23("TIT2", Text("x")), 10));
    EXPECT_EQ(tag.BPM(), QString());
}

// A number in parentheses that the table knows sets the id. A name after it of at most one
// character is replaced by the table name, while "My" is kept. Parentheses without a valid number
// give id 0 and keep the whole text, a number past the table gives 255, and spaces inside the
// parentheses are allowed.
TEST_F(ReaderTest, GenreTexts) {
    struct Case {
        const char* text;
        int id;
        const char* name;
    } const cases[] = {
        {"(17)Rock", 17, "Rock"},  {"(17)", 17, "Rock"}, {"(17)x", 17, "Rock"},
        {"(17)My", 17, "My"},      {"(RX)", 0, "(RX)"},  {"(300)", 255, "(300)"},
        {"Techno", 255, "Techno"}, {")17(", 0, ")17("},  {"()", 0, "()"},
        {"( 8 )Jz", 8, "Jz"},
    };
    for (const Case& c : cases) {
        read(Tag(3, Frame23("TCON", Text(c.text)), 10));
        EXPECT_EQ(tag.GenreID(), c.id) << c.text;
        EXPECT_EQ(tag.OtherGenreName(), QString(c.name)) << c.text;
    }
}

TEST_F(ReaderTest, FramesThatPassOnceOrNever) {
    // Nine raw frames: two COMM, two TXXX, one APIC, one NCON, one PRIV and two TPE1. They show
    // which ids the text model holds, and how often.
    const QByteArray frames = Frame23("COMM", Text(QByteArray("eng\0first", 9))) +
                              Frame23("COMM", Text(QByteArray("eng\0second", 10))) +
                              Frame23("TXXX", Text(QByteArray("a\0one", 5))) +
                              Frame23("TXXX", Text(QByteArray("b\0two", 5))) +
                              Frame23("APIC", Text(QByteArray("image/png\0\x03\0data", 16))) +
                              Frame23("NCON", "xx") + Frame23("PRIV", QByteArray("o\0\x01", 3)) +
                              Frame23("TPE1", Text("Art")) + Frame23("TPE1", Text("Last"));
    read(Tag(3, frames, 50));
    // RawFrames keeps every frame as read, whatever the text model took from it.
    EXPECT_EQ(tag.RawFrames().size(), 9u);
    // COMM and TXXX keep only their first instance, APIC and NCON never reach the model, and TPE1
    // keeps both instances.
    EXPECT_EQ(tag.TagsInFrame("COMM"), 1);
    EXPECT_EQ(tag.TagsInFrame("TXXX"), 1);
    EXPECT_EQ(tag.TagsInFrame("APIC"), 0);
    EXPECT_EQ(tag.TagsInFrame("NCON"), 0);
    EXPECT_EQ(tag.TagsInFrame("TPE1"), 2);
    // The NUL between language and text is dropped, so the comment reads "engfirst".
    EXPECT_EQ(tag.Comment(), QString("engfirst"));
    EXPECT_EQ(tag.FrameText("TXXX", 1), QString("aone"));
    // Artist returns the last TPE1 instance.
    EXPECT_EQ(tag.Artist(), QString("Last"));
}

TEST_F(ReaderTest, CharacterCleaning) {
    const struct {
        QByteArray payload;
        const char* want;
    } cases[] = {
        {QByteArray("\x01\xFF\xFEH\0e\0l\0l\0o\0", 13), "Hello"},  // UTF-16 LE
        {QByteArray("\x01\xFE\xFF\0H\0i", 7), "Hi"},               // UTF-16 BE
        {QByteArray("\0Caf\xE9", 5), "Caf"},                       // accent removed
        {QByteArray("\0a\x85z", 4), "a\u2026z"},                   // ellipsis kept
        {QByteArray("\0 (x)[y]{z} ~`", 14), "(x)[y]{z}"},
        {QByteArray("\0 A\r\nB\t ", 8), "AB"},
    };
    for (const auto& c : cases) {
        read(Tag(3, Frame23("TIT2", c.payload), 10));
        EXPECT_EQ(tag.Title(), QString::fromUtf8(c.want)) << c.payload.toHex().constData();
    }
}

TEST_F(ReaderTest, Version22) {
    // Version 2.2 three-letter ids are mapped onto their four-letter counterparts. PIC, TXX and an
    // unknown id are read raw but not put into the text model.
    const QByteArray frames =
        Frame22("TT2", Text("Two")) + Frame22("PIC", Text(QByteArray("PNG\x03\0data", 9))) +
        Frame22("TBP", Text("99")) + Frame22("TXX", Text(QByteArray("d\0v", 3))) +
        Frame22("XYZ", Text("skipped"));
    read(Tag(2, frames, 20));
    EXPECT_EQ(tag.TagVersion(), 2);
    EXPECT_EQ(tag.Frame(1), QString("TIT2"));
    EXPECT_EQ(tag.TagsInFrame("APIC"), 0);
    EXPECT_EQ(tag.TagsInFrame("XYZ"), 0);
    EXPECT_EQ(tag.TagsInFrame("TXXX"), 0);
    EXPECT_EQ(tag.Title(), QString("Two"));
    EXPECT_EQ(tag.BPM(), QString("99"));
    ASSERT_EQ(tag.RawFrames().size(), 5u);
    // Raw frames keep the 2.2 id as it was in the file, and 2.2 frames have no flag bytes.
    EXPECT_EQ(tag.RawFrames()[1].id, QByteArray("PIC"));
    EXPECT_FALSE(tag.RawFrames()[1].hasFlags);

    // A frame of size 0 does not end a version 2.2 walk.
    read(Tag(2, Frame22("TT1", "") + Frame22("TT2", Text("After")), 20));
    EXPECT_EQ(tag.Title(), QString("After"));
}

TEST_F(ReaderTest, Version24) {
    const QByteArray longText = QByteArray(300, 'L');
    QByteArray unsynced("\0A\xFF\0B", 5);
    // A 300-byte text needs a sync-safe size of more than one byte. Frame flag 0x02 marks frame
    // unsynchronisation, and 0x01 a four-byte data length in front of the data, which must be
    // skipped before the text.
    const QByteArray frames = Frame24("TIT2", Text(longText)) + Frame24("TPE1", unsynced, 0, 0x02) +
                              Frame24("TALB", QByteArray("\0\0\0\x04", 4) + Text("Alb"), 0, 0x01);
    read(Tag(4, frames, 30));
    EXPECT_EQ(tag.Title(), QString(longText));
    // After the 0x00 that follows 0xFF is removed, the artist still reads as "AB".
    EXPECT_EQ(tag.Artist(), QString("AB"));
    EXPECT_EQ(tag.Album(), QString("Alb"));
}

TEST_F(ReaderTest, ExtendedHeaderAndTagUnsynchronisation) {
    // A 2.3 extended header: a 4-byte size of 6 followed by 6 bytes. Tag flag 0x40 announces it,
    // and the frames start after it.
    const QByteArray ext23 = BigEndian(6) + QByteArray(6, '\0');
    read(Tag(3, ext23 + Frame23("TIT2", Text("Ext")), 10, 0x40));
    EXPECT_EQ(tag.Title(), QString("Ext"));

    // In 2.4 the extended header size is sync-safe and is followed by a flag-byte count of 1 and
    // one flag byte.
    const QByteArray ext24 = SyncSafe(6) + QByteArray("\x01\0", 2);
    read(Tag(4, ext24 + Frame24("TIT2", Text("Ext4")), 10, 0x40));
    EXPECT_EQ(tag.Title(), QString("Ext4"));

    // Whole-tag unsynchronisation in 2.3: the sizes count the restored bytes.
    QByteArray frame = Frame23("TBPM", QByteArray("\0"
                                                  "1\xFF"
                                                  "2",
                                                  4));
    QByteArray stuffed = frame;
    // Stuffs a 0x00 after every 0xFF, the way whole-tag unsynchronisation (tag flag 0x80) stores
    // the bytes. The raw payload must come back as the original four bytes.
    stuffed.replace(QByteArray("\xFF", 1), QByteArray("\xFF\0", 2));
    read(Tag(3, stuffed, 10, 0x80));
    EXPECT_EQ(tag.BPM(), QString("12"));
    ASSERT_EQ(tag.RawFrames().size(), 1u);
    EXPECT_EQ(tag.RawFrames()[0].payload, QByteArray("\0"
                                                     "1\xFF"
                                                     "2",
                                                     4));
}

TEST_F(ReaderTest, TagAfterJunkAndSearchLimits) {
    // 200 junk bytes before "ID3" do not hide the tag.
    read(QByteArray(200, 'j') + Tag(3, Frame23("TIT2", Text("Late")), 100) + MpegSilence(1));
    EXPECT_EQ(tag.Title(), QString("Late"));

    // Audio before any "ID3": the search stops at the first chunk with a frame sync.
    read(MpegSilence(20) + Tag(3, Frame23("TIT2", Text("Never")), 100));
    EXPECT_FALSE(tag.HasID3v2Tag());
    EXPECT_EQ(tag.Title(), QString());

    // "ID3" across the boundary of the first two 4096-byte chunks.
    read(QByteArray(4094, 'j') + Tag(3, Frame23("TIT2", Text("Edge")), 100));
    EXPECT_EQ(tag.Title(), QString("Edge"));
}

TEST_F(ReaderTest, ID3v1Fallback) {
    // Without an ID3v2 tag every field comes from the trailer. OriginalArtist is filled from the
    // same artist, and the track is given as text.
    read(MpegSilence(2) + V1Trailer("Title", "Artist", "Album", "1999", "Comm", 7, 17));
    EXPECT_FALSE(tag.HasID3v2Tag());
    EXPECT_TRUE(tag.HasID3v1Tag());
    EXPECT_EQ(tag.Title(), QString("Title"));
    EXPECT_EQ(tag.Artist(), QString("Artist"));
    EXPECT_EQ(tag.OriginalArtist(), QString("Artist"));
    EXPECT_EQ(tag.Album(), QString("Album"));
    EXPECT_EQ(tag.Year(), QString("1999"));
    EXPECT_EQ(tag.Comment(), QString("Comm"));
    EXPECT_EQ(tag.Track(), QString("7"));
    EXPECT_EQ(tag.GenreID(), 17);
    EXPECT_EQ(tag.OtherGenreName(), QString("Rock"));
    EXPECT_EQ(tag.FrameCount(), 0);
    EXPECT_TRUE(tag.RawFrames().empty());

    // With an empty artist, the title is still taken from the trailer, but HasID3v1Tag reports
    // false.
    read(MpegSilence(2) + V1Trailer("Title", ""));
    EXPECT_EQ(tag.Title(), QString("Title"));
    EXPECT_FALSE(tag.HasID3v1Tag());
}

TEST_F(ReaderTest, OnlyMp3ExtensionsAreRead) {
    const QByteArray data = Tag(3, Frame23("TIT2", Text("X")), 10);
    // The extension is compared without regard to case. Other extensions, or none, leave the model
    // empty even though the bytes are the same.
    for (const char* ext : {".MP3", ".mp3", ".Mp3"}) {
        tag.setMP3File(file(data, ext));
        EXPECT_EQ(tag.Title(), QString("X")) << ext;
    }
    for (const char* ext : {".mp2", ".wav", ""}) {
        tag.setMP3File(file(data, ext));
        EXPECT_EQ(tag.Title(), QString()) << ext;
        EXPECT_EQ(tag.FrameCount(), 0) << ext;
    }
}

TEST_F(ReaderTest, ReadingReplacesTheWholeState) {
    // Sets a title, a genre id and an unsaved BPM, which the next read, of a file with no tag,
    // must all clear.
    read(Tag(3, Frame23("TIT2", Text("One")) + Frame23("TCON", Text("(17)")), 10));
    tag.setBPM("77");
    read(MpegSilence(1));
    EXPECT_EQ(tag.Title(), QString());
    EXPECT_EQ(tag.BPM(), QString());
    EXPECT_EQ(tag.GenreID(), 255);
    EXPECT_TRUE(tag.ChangedFrameIDs().isEmpty());
    EXPECT_FALSE(tag.HasID3v2Tag());
}

// Broken tags and odd files: the reader keeps what it could read and never runs past the file.
// Update writes the tag only where every frame of the old one can be kept; otherwise it
// refuses and the file stays byte for byte as it was.
TEST_F(ReaderTest, BrokenInput) {
    // Each case names the input, the title still read, the raw frames kept and whether Update then
    // writes. Where a frame is cut or cannot be carried over, Update refuses. Where no tag, or
    // only an empty one, was found, it writes a fresh tag.
    const QByteArray good = Frame23("TIT2", Text("Good"));
    struct Case {
        const char* name;
        QByteArray data;
        const char* title;
        size_t rawFrames;
        bool writes;
    } const cases[] = {
        {"frame overruns the tag",
         Tag(3, good + "TALB" + BigEndian(500) + QByteArray(2, '\0') + "xx") + QByteArray(600, 'a'),
         "Good", 1, false},
        {"frame overruns the file",
         QByteArray("ID3\x03\0\0", 6) + SyncSafe(100000) + good + "TALB" + BigEndian(50000) +
             QByteArray(2, '\0') + "short",
         "Good", 1, false},
        {"file ends inside a frame header",
         QByteArray("ID3\x03\0\0", 6) + SyncSafe(100) + good + QByteArray("TALB\0\0", 6), "Good", 1,
         false},
        {"size with the top bit set",
         Tag(3, good + "TALB" + BigEndian(0x80000010) + QByteArray(2, '\0') + Text("x"), 40),
         "Good", 1, false},
        {"zero-size frames are skipped",
         Tag(3, good + Frame23("TALB", "") + Frame23("TPE1", Text("y")), 10), "Good", 2, true},
        {"zero-size 2.4 frames are skipped",
         Tag(4, Frame24("TALB", "") + Frame24("TIT2", Text("Good")), 10), "Good", 1, true},
        {"256 MB tag in 1 KB",
         QByteArray("ID3\x03\0\0\x7F\x7F\x7F\x7F", 10) + good + QByteArray(1000, 'z'), "Good", 1,
         false},
        {"256 MB frame in 1 KB",
         QByteArray("ID3\x03\0\0\x7F\x7F\x7F\x7F", 10) + good + "TALB" + BigEndian(0x0FFFFF00) +
             QByteArray(2, '\0') + QByteArray(900, 'z'),
         "Good", 1, false},
        {"2.4 size bytes with top bits",
         Tag(4, good.left(4) + "\xFF\xFF\xFF\xFF" + good.mid(8), 10), "", 0, false},
        {"2.2 id without a 2.3 counterpart",
         Tag(2, Frame22("TT2", Text("Good")) + Frame22("CRM", QByteArray("o\0x", 3)), 10), "Good",
         2, false},
        {"2.2 picture too short to convert",
         Tag(2, Frame22("TT2", Text("Good")) + Frame22("PIC", "P"), 0), "Good", 2, false},
        {"2.4 flags announce more than the frame holds",
         Tag(4, good + Frame24("TALB", "\x01\x02", 0, 0x01), 10), "Good", 2, false},
        {"2.4 compression without the data length",
         Tag(4, good + Frame24("TALB", "zzzz", 0, 0x08), 10), "Good", 2, false},
        {"truncated header", QByteArray("ID3\x03\0", 5), "", 0, true},
        {"header only", QByteArray("ID3\x03\0\0\0\0\0\x10", 10), "", 0, true},
        {"tag smaller than a frame header", Tag(3, "", 0) + good, "", 0, true},
        {"version 5", QByteArray("ID3\x05\0\0\0\0\0\x20", 10) + good, "", 0, true},
        {"ID3 at the end", QByteArray(100, 'x') + "ID3", "", 0, true},
        {"empty file", QByteArray(), "", 0, true},
        {"one byte", QByteArray("I"), "", 0, true},
        {"bad extended header", Tag(3, BigEndian(0x7FFFFFFF) + good, 10, 0x40), "", 0, false},
        {"2.2 frames of size 0 to the end", Tag(2, QByteArray("TT1\0\0\0", 6).repeated(10), 0), "",
         9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        read(c.data);
        EXPECT_EQ(tag.Title(), QString(c.title));
        EXPECT_EQ(tag.RawFrames().size(), c.rawFrames);
        // The payload bytes held across all raw frames may never exceed the file size. A declared
        // size of 256 MB in a 1 KB file must not be taken at its word.
        qint64 held = 0;
        for (const auto& r : tag.RawFrames()) held += r.payload.size();
        EXPECT_LE(held, c.data.size());

        const QString path = tag.MP3File();
        // A changed BPM gives Update something to write. A case that writes must read back with
        // the new BPM and its old title.
        tag.setBPM("101");
        EXPECT_EQ(tag.Update(), c.writes);
        if (c.writes) {
            clsMP3ID3v2 check;
            check.setMP3File(path);
            EXPECT_EQ(check.BPM(), QString("101"));
            EXPECT_EQ(check.Title(), QString(c.title));
        } else {
            // A refused write leaves the file unchanged, with error number EBADMSG and a
            // description.
            EXPECT_EQ(ReadFile(path), c.data);
            EXPECT_EQ(tag.LastError().number, EBADMSG);
            EXPECT_FALSE(tag.LastError().description.isEmpty());
        }
    }
}

// Frames at the end of a tag are read however few bytes they take, wherever the tag stands.
TEST_F(ReaderTest, ShortFramesAtTheEndOfTheTag) {
    // A 2.2 tag with no padding, so the last frame reaches the final byte of the tag. The second
    // read does the same for a 2.3 tag placed after junk.
    read(Tag(2, Frame22("TT2", Text("T")) + Frame22("TRK", Text("4")) + Frame22("TYE", Text("1")),
             0));
    EXPECT_EQ(tag.Track(), QString("4"));
    EXPECT_EQ(tag.Year(), QString("1"));
    EXPECT_TRUE(tag.TagReadWhole());

    read(QByteArray(200, 'j') +
         Tag(3, Frame23("TIT2", Text("Late")) + Frame23("TPE1", Text("End")), 0) + MpegSilence(1));
    EXPECT_EQ(tag.Title(), QString("Late"));
    EXPECT_EQ(tag.Artist(), QString("End"));
    EXPECT_TRUE(tag.TagReadWhole());
}

// Some encoders wrote 2.4 frame sizes as plain numbers; where only that reading steps from
// frame to frame, it is the one used.
TEST_F(ReaderTest, Version24FrameSizesWrittenPlain) {
    // Written plain, a size of 300 is 00 00 01 2C. Read as sync-safe that gives 1 * 128 + 44 = 172
    // bytes, which lands mid-text, so only the plain reading finds TBPM. The sync-safe cases must
    // still be read the sync-safe way, with and without padding.
    const QByteArray longTitle(300, 'L');
    const QByteArray bpm = Text("128");
    struct Case {
        const char* name;
        QByteArray tag;
    } const cases[] = {
        {"plain sizes", Tag(4, Frame23("TIT2", Text(longTitle)) + Frame23("TBPM", bpm), 100)},
        {"plain sizes, no padding",
         Tag(4, Frame23("TIT2", Text(longTitle)) + Frame23("TBPM", bpm), 0)},
        {"sync-safe sizes", Tag(4, Frame24("TIT2", Text(longTitle)) + Frame24("TBPM", bpm), 100)},
        {"sync-safe sizes, no padding",
         Tag(4, Frame24("TIT2", Text(longTitle)) + Frame24("TBPM", bpm), 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        read(c.tag + MpegSilence(1));
        EXPECT_EQ(tag.Title(), QString(longTitle));
        EXPECT_EQ(tag.BPM(), QString("128"));
        EXPECT_TRUE(tag.TagReadWhole());
    }
}

TEST_F(ReaderTest, FilesThatCannotBeRead) {
    // A folder named like an MP3 leaves no frames and an error whose source ends in
    // ".clsMP3ID3v2". Update then refuses.
    const QString folder = dir.filePath("folder.mp3");
    ASSERT_TRUE(QDir().mkdir(folder));
    tag.setMP3File(folder);
    EXPECT_EQ(tag.FrameCount(), 0);
    EXPECT_TRUE(tag.LastError().source.endsWith(".clsMP3ID3v2"));
    tag.setBPM("90");
    EXPECT_FALSE(tag.Update());

    // A FIFO must neither block the reader nor the writer.
    const QString fifo = dir.filePath("pipe.mp3");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    tag.setMP3File(fifo);
    EXPECT_EQ(tag.FrameCount(), 0);
    tag.setBPM("90");
    EXPECT_FALSE(tag.Update());

    tag.setMP3File(dir.filePath("missing.mp3"));
    EXPECT_NE(tag.LastError().number, 0);
    EXPECT_FALSE(tag.Update());

    // Skipped for root, since root can read a file even with mode 0.
    if (::geteuid() != 0) {
        const QString locked = file(Tag(3, Frame23("TIT2", Text("x")), 10));
        ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
        tag.setMP3File(locked);
        EXPECT_EQ(tag.Title(), QString());
    }
}

TEST_F(ReaderTest, NestedCallsDuringYieldsAreRefused) {
    const QString other = file(Tag(3, Frame23("TIT2", Text("Other")), 10));
    const QString mine =
        file(Tag(3, Frame23("TIT2", Text("Mine")) + Frame23("TBPM", Text("80")), 10));
    bool nestedUpdate = true;
    {
        // Every chance to yield is taken.
        FakeTime time(100, [&] {
            EXPECT_TRUE(tag.IsBusy());
            tag.setMP3File(other);
            tag.setBPM("999");
            tag.AddTag("TXXX", "x");
            nestedUpdate = tag.Update();
        });
        tag.setMP3File(mine);
        EXPECT_GT(time.yields(), 0);
    }
    EXPECT_FALSE(nestedUpdate);
    EXPECT_EQ(tag.MP3File(), mine);
    EXPECT_EQ(tag.Title(), QString("Mine"));
    EXPECT_EQ(tag.BPM(), QString("80"));
    EXPECT_EQ(tag.TagsInFrame("TXXX"), 0);
    EXPECT_FALSE(tag.IsBusy());

    // During the writer's yields too.
    tag.setBPM("81");
    {
        // A setBPM during Update's yields must not change what is being written: the file reads
        // back with 81.
        FakeTime time(100, [&] { tag.setBPM("999"); });
        EXPECT_TRUE(tag.Update());
        // One per frame carried (TIT2) and one per id written from the text model (TBPM).
        EXPECT_EQ(time.yields(), 2);
    }
    clsMP3ID3v2 check;
    check.setMP3File(mine);
    EXPECT_EQ(check.BPM(), QString("81"));
}

// The reader yields through the program's one hook, by elapsed time: a huge frame text costs a
// handful of yields per interval of work, not one per character.
TEST_F(ReaderTest, YieldsInProportionToTime) {
    // The 6-byte prefix holds a description "desc" between NUL bytes. The NULs are dropped, so the
    // stored text is 4 characters plus the 4 MiB of values.
    const QByteArray huge = QByteArray("\0desc\0", 6) + QByteArray(4 << 20, 'v');
    const QString path = file(Tag(3, Frame23("TXXX", huge) + Frame23("TBPM", Text("90")), 10));
    {
        // With a clock that never advances, there is never a reason to yield.
        FakeTime stopped(0);
        tag.setMP3File(path);
        EXPECT_EQ(stopped.yields(), 0);
    }
    // Each look at the clock 1 ms on: about one yield per ten looks, and a look once per 4096
    // characters of the two cleaning passes.
    FakeTime slow(1);
    tag.setMP3File(path);
    EXPECT_EQ(tag.BPM(), QString("90"));
    EXPECT_EQ(tag.FrameText("TXXX", 1).size(), 4 + (4 << 20));
    // 2 passes * 4194304 characters / 4096 = 2048 looks at the clock. At about one yield per ten
    // looks, the count must fall between 2048 / 11 = 186 and 2048 / 9 + 10 = 237.
    EXPECT_GE(slow.yields(), 2 * (4 << 20) / 4096 / 11);
    EXPECT_LE(slow.yields(), 2 * (4 << 20) / 4096 / 9 + 10);
}

// Millions of tiny frames would cost many times the file's size in memory; the walk stops, and
// since the frames after the cap were not read, the tag is not written over.
TEST_F(ReaderTest, ManyTinyFramesAreCapped) {
    // 200000 empty 2.2 title frames, 6 bytes each. The walk stops at 65536 frames, and
    // TagReadWhole reports that the rest was not read.
    const QByteArray frames = QByteArray("TT2\0\0\0", 6).repeated(200000);
    const QByteArray data = Tag(2, frames, 0) + MpegSilence(1);
    read(data);
    EXPECT_EQ(tag.RawFrames().size(), 65536u);
    EXPECT_EQ(tag.TagsInFrame("TIT2"), 65536);
    EXPECT_FALSE(tag.TagReadWhole());
    // Since frames past the cap were never read, writing would lose them, so Update refuses and
    // the file is unchanged.
    tag.setBPM("1");
    EXPECT_FALSE(tag.Update());
    EXPECT_EQ(ReadFile(tag.MP3File()), data);

    // Exactly as many frames as are read, then padding: the tag was read whole.
    read(Tag(2, QByteArray("TT2\0\0\x01x", 7).repeated(65536), 100) + MpegSilence(1));
    EXPECT_EQ(tag.RawFrames().size(), 65536u);
    EXPECT_TRUE(tag.TagReadWhole());
    tag.setBPM("1");
    EXPECT_TRUE(tag.Update());
}
