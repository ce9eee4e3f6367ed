// Round trips checked by independent readers (python3-mutagen and the id3v2 tool): after BPM
// and Update, the file must hold the new TBPM as an ID3v2.3 tag, every other frame as before
// (apart from the documented conversions of a 2.4 tag), texts that a 2.3 reader shows as
// mutagen reads them, and its audio bytes unchanged.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "clsmp3id3v2.h"
#include "tagtestutil.h"

using namespace tagtest;
using tags::clsMP3ID3v2;

namespace {

QJsonObject Oracle(const char* command, const QString& path) {
    const std::string out = RunOracle({QString::fromLatin1(command), path});
    EXPECT_EQ(out.rfind("ERROR", 0), std::string::npos) << out;
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

QJsonObject Dump(const QString& path) {
    return Oracle("dump", path);
}

// Bytes after the ID3v2 tag area at the start of data (all of data without one).
QByteArray AfterTag(const QByteArray& data) {
    if (!data.startsWith("ID3") || data.size() < 10) return data;
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    qint64 size = (qint64(p[6] & 0x7F) << 21) | (qint64(p[7] & 0x7F) << 14) |
                  (qint64(p[8] & 0x7F) << 7) | qint64(p[9] & 0x7F);
    if (data[3] == 4 && (p[5] & 0x10)) size += 10;
    return data.mid(10 + size);
}

}  // namespace

class RoundTripTest : public testing::Test {
protected:
    // textsConverted: the tag is version 2.4 with texts that 2.3 holds in another encoding, so
    // the text model's cleaned texts may differ afterwards (the cleaning works on bytes).
    void check(const QString& path, bool expectInPlace, bool textsConverted = false) {
        const QByteArray before = ReadFile(path);
        const QJsonObject old = Oracle("expect23", path);

        clsMP3ID3v2 tag;
        tag.setTempFolder(temp.path() + '/');
        tag.setMP3File(path);
        // Without an ID3v2 tag the values came from the ID3v1 trailer, which stays behind the
        // audio; the new tag holds only TBPM.
        const QString title = tag.HasID3v2Tag() ? tag.Title() : QString();
        const qint32 frames = tag.FrameCount();
        tag.setBPM("140");
        ASSERT_TRUE(tag.Update());

        const QByteArray after = ReadFile(path);
        EXPECT_EQ(after.size() == before.size(), expectInPlace);
        EXPECT_EQ(AfterTag(after), AfterTag(before));

        const QJsonObject now = Dump(path);
        EXPECT_EQ(now.value("version").toArray(), QJsonArray({2, 3, 0}));
        EXPECT_EQ(now.value("tbpm").toString(), QString("140"));
        EXPECT_EQ(now.value("frames").toArray(), old.value("frames").toArray())
            << QJsonDocument(now).toJson().constData() << "\nexpected\n"
            << QJsonDocument(old).toJson().constData();
        EXPECT_EQ(RunOracle({QStringLiteral("id3v2check"), path}), "OK\n");

        clsMP3ID3v2 again;
        again.setMP3File(path);
        EXPECT_EQ(again.BPM(), QString("140"));
        if (!textsConverted) {
            EXPECT_EQ(again.Title(), title);
        }
        EXPECT_EQ(again.TagVersion(), 3);
        if (frames > 0) {
            // The frame the text model had, TBPM moved (or added) last.
            EXPECT_EQ(again.Frame(again.FrameCount()), QString("TBPM"));
        }
        EXPECT_TRUE(FilesIn(temp.path()).isEmpty());
    }

    QString path(const char* name) { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    QTemporaryDir temp;
};

TEST_F(RoundTripTest, TagsMadeByMutagen) {
    struct Case {
        int version;
        int padding;
        bool inPlace;
    } const cases[] = {{3, 1024, true}, {3, 0, false}, {4, 1024, true}, {4, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "v2." << c.version << " padding " << c.padding);
        const QString p = path("m.mp3");
        ASSERT_TRUE(WriteFile(p, MpegSilence(20)));
        ASSERT_EQ(RunOracle({"make", p, QString::number(c.version), QString::number(c.padding)}),
                  "");
        const QJsonObject made = Dump(p);
        ASSERT_EQ(made.value("tbpm").toString(), QString("100"));
        ASSERT_EQ(made.value("version").toArray().at(1).toInt(), c.version);
        {
            clsMP3ID3v2 tag;
            tag.setMP3File(p);
            EXPECT_EQ(tag.BPM(), QString("100"));
            EXPECT_EQ(tag.Artist(), QString("Artist"));
            EXPECT_EQ(tag.GenreID(), 17);
        }
        check(p, c.inPlace);
        // A second write of the same tag always fits.
        check(p, true);
    }
}

TEST_F(RoundTripTest, HandMadeTagsOfEveryVersion) {
    const QByteArray picture = QByteArray("\x89PNG") + QByteArray(3000, '\x42');
    struct Case {
        const char* name;
        QByteArray tag;
        bool inPlace;
    } const cases[] = {
        {"2.2 padded",
         Tag(2,
             Frame22("TT2", Text("Two")) + Frame22("TP1", Text("Artist")) +
                 Frame22("COM", Text(QByteArray("eng\0note", 8))) +
                 Frame22("PIC", QByteArray("\0PNG\x03\0", 6) + picture) +
                 Frame22("TBP", Text("90")) + Frame22("TXX", Text(QByteArray("k\0v", 3))),
             4000),
         true},
        {"2.2 tight",
         Tag(2,
             Frame22("TT2", Text("Two")) + Frame22("TBP", Text("90")) +
                 Frame22("TAL", QByteArray("\x01\xFF\xFEU\0n\0i\0", 9)),
             0),
         false},
        {"2.3 tight without TBPM",
         Tag(3,
             Frame23("TIT2", Text("Three")) + Frame23("TCON", Text("(17)Rock")) +
                 Frame23("COMM", Text(QByteArray("eng\0a", 5))) +
                 Frame23("COMM", Text(QByteArray("deu\0b", 5))),
             0),
         false},
        {"2.3 padded", Tag(3, Frame23("TIT2", Text("Three")) + Frame23("TBPM", Text("1")), 500),
         true},
        {"2.4 padded",
         Tag(4,
             Frame24("TIT2", Text(QByteArray(300, 'F'))) + Frame24("TDRC", Text("2001")) +
                 Frame24("TPE1", QByteArray("\x03"
                                            "Caf\xC3\xA9",
                                            6)) +
                 Frame24("TBPM", Text("2")),
             700),
         true},
        {"2.4 tight", Tag(4, Frame24("TIT2", Text("Four")), 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = path("h.mp3");
        ASSERT_TRUE(WriteFile(p, c.tag + MpegSilence(10)));
        check(p, c.inPlace);
    }
}

// Tags built in ways a reader easily gets wrong (empty frames, frame sizes in the other
// version's form, the short frames of version 2.2), and texts and frames that version 2.3 holds
// otherwise or not at all: no frame is lost, and the tag written is valid version 2.3.
TEST_F(RoundTripTest, UnusualTagsLoseNoFrame) {
    const QByteArray comm = Text(QByteArray("eng\0note", 8));
    const QByteArray longTitle(300, 'T');
    const QByteArray picture = QByteArray("\0image/png\0\x03\0", 13) + QByteArray(1000, '\x42');
    struct Case {
        const char* name;
        QByteArray tag;
        bool inPlace;
        // Frames the reader must see, id and text.
        std::vector<std::pair<const char*, const char*>> read;
    } const cases[] = {
        {"2.3 with empty frames in the middle",
         Tag(3,
             Frame23("TIT2", "") + Frame23("TXXX", "") + Frame23("TPE1", Text("Artist")) +
                 Frame23("COMM", comm) + Frame23("TBPM", Text("90")),
             300),
         true,
         {{"TPE1", "Artist"}, {"COMM", "engnote"}, {"TBPM", "90"}}},
        {"2.4 with empty frames in the middle",
         Tag(4,
             Frame24("TIT2", "") + Frame24("TXXX", "") + Frame24("TPE1", Text("Artist")) +
                 Frame24("COMM", comm),
             0),
         true,  // the empty frames leave room
         {{"TPE1", "Artist"}, {"COMM", "engnote"}}},
        {"2.4 with big-endian frame sizes",
         Tag(4,
             Frame23("TIT2", Text(longTitle)) + Frame23("APIC", picture) +
                 Frame23("TPE1", Text("Artist")) + Frame23("TBPM", Text("120")),
             200),
         true,
         {{"TIT2", longTitle.constData()}, {"TPE1", "Artist"}, {"TBPM", "120"}}},
        {"2.2 with short frames at the end",
         Tag(2,
             Frame22("TT2", Text("Title")) + Frame22("TP1", Text("Artist")) +
                 Frame22("TRK", Text("4")) + Frame22("TYE", Text("1")),
             0),
         false,
         {{"TIT2", "Title"}, {"TRCK", "4"}, {"TYER", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = path("unusual.mp3");
        ASSERT_TRUE(WriteFile(p, c.tag + MpegSilence(10)));
        {
            clsMP3ID3v2 tag;
            tag.setMP3File(p);
            for (const auto& [id, text] : c.read)
                EXPECT_EQ(tag.FrameText(id, 1), QString::fromLatin1(text)) << id;
        }
        check(p, c.inPlace);
    }

    // Texts in UTF-8 and UTF-16BE in every kind of frame, and the frames only 2.4 has.
    for (int padding : {4000, 0}) {
        SCOPED_TRACE(testing::Message() << "2.4 texts, padding " << padding);
        const QString p = path("texts.mp3");
        ASSERT_TRUE(WriteFile(p, MpegSilence(10)));
        ASSERT_EQ(RunOracle({"make24texts", p, QString::number(padding)}), "");
        check(p, padding > 0, true);
    }
}

TEST_F(RoundTripTest, FilesWithoutID3v2) {
    const QString v1 = path("v1.mp3");
    ASSERT_TRUE(WriteFile(
        v1, MpegSilence(10) + V1Trailer("Old Title", "Old Artist", "Album", "1999", "c", 4, 17)));
    {
        clsMP3ID3v2 tag;
        tag.setMP3File(v1);
        EXPECT_TRUE(tag.HasID3v1Tag());
        EXPECT_EQ(tag.Title(), QString("Old Title"));
    }
    check(v1, false);

    const QString bare = path("bare.mp3");
    ASSERT_TRUE(WriteFile(bare, MpegSilence(10)));
    check(bare, false);
}
