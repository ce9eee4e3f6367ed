// Round trips checked by an independent reader (python3-mutagen): after BPM and Update, the
// file must hold the new TBPM as an ID3v2.3 tag, every other frame as before, and its audio
// bytes unchanged.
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

QJsonObject Dump(const QString& path) {
    const std::string out = RunOracle({QStringLiteral("dump"), path});
    EXPECT_EQ(out.rfind("ERROR", 0), std::string::npos) << out;
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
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
    void check(const QString& path, bool expectInPlace) {
        const QByteArray before = ReadFile(path);
        const QJsonObject old = Dump(path);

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
            << QJsonDocument(now).toJson().constData() << "\nwas\n"
            << QJsonDocument(old).toJson().constData();

        clsMP3ID3v2 again;
        again.setMP3File(path);
        EXPECT_EQ(again.BPM(), QString("140"));
        EXPECT_EQ(again.Title(), title);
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
