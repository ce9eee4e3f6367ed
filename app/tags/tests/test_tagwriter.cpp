// Writing the tag: in place, through a rebuilt copy, and failures that must leave the file alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>

#include "clsmp3id3v2.h"
#include "scratchfiles.h"
#include "tagtestutil.h"

using namespace tagtest;
using tags::clsMP3ID3v2;
using tags::WriteStep;

namespace {

mode_t ModeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

}  // namespace

class WriterTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(temp.isValid());
        tag.setTempFolder(temp.path() + '/');
    }
    QString file(const QByteArray& data) {
        const QString path = dir.filePath(QStringLiteral("w%1.mp3").arg(++n));
        EXPECT_TRUE(WriteFile(path, data));
        return path;
    }
    // Reads the file, sets its BPM and writes it.
    bool writeBpm(const QString& path, const QString& bpm) {
        tag.setMP3File(path);
        tag.setBPM(bpm);
        return tag.Update();
    }
    QString readBpm(const QString& path) {
        clsMP3ID3v2 check;
        check.setMP3File(path);
        return check.BPM();
    }
    // Whether `other` was made and lies on another file system than the test's files.
    bool onAnotherFileSystem(const QTemporaryDir& other) const {
        struct stat a {
        }, b{};
        return other.isValid() && ::stat(QFile::encodeName(other.path()).constData(), &a) == 0 &&
               ::stat(QFile::encodeName(dir.path()).constData(), &b) == 0 && a.st_dev != b.st_dev;
    }
    QTemporaryDir dir;
    QTemporaryDir temp;
    int n = 0;
    clsMP3ID3v2 tag;
};

TEST_F(WriterTest, InPlaceInsideTheExistingExtent) {
    const QByteArray audio = MpegSilence(4);
    const QByteArray tit2 = TextFrame23("TIT2", "Song");
    const QByteArray tbpm = TextFrame23("TBPM", "90");
    const QString path = file(Tag(3, tit2 + tbpm, 2038 - tit2.size() - tbpm.size()) + audio);
    ASSERT_TRUE(writeBpm(path, "128"));

    const QByteArray want = QByteArray("ID3\x03\0\0", 6) + SyncSafe(2038) + tit2 +
                            QByteArray(
                                "TBPM\0\0\0\x04\0\0\0"
                                "128",
                                14);
    const QByteArray data = ReadFile(path);
    ASSERT_EQ(data.size(), 2048 + audio.size());
    EXPECT_EQ(data.left(want.size()), want);
    EXPECT_EQ(data.mid(want.size(), 2048 - want.size()), QByteArray(2048 - want.size(), '\0'));
    EXPECT_EQ(data.mid(2048), audio);
    EXPECT_TRUE(FilesIn(temp.path()).isEmpty());
}

TEST_F(WriterTest, NewTagForAFileWithoutOne) {
    const QByteArray audio = MpegSilence(3);
    const QString path = file(audio);
    ASSERT_TRUE(writeBpm(path, "97"));
    const QByteArray data = ReadFile(path);
    ASSERT_EQ(data.size(), 2048 + audio.size());
    EXPECT_EQ(data.left(10), QByteArray("ID3\x03\0\0\x00\x00\x0F\x76", 10));
    EXPECT_EQ(data.mid(10, 13), QByteArray("TBPM\0\0\0\x03\0\0\0"
                                           "97",
                                           13));
    EXPECT_EQ(data.mid(23, 2048 - 23), QByteArray(2048 - 23, '\0'));
    EXPECT_EQ(data.mid(2048), audio);
    EXPECT_EQ(readBpm(path), QString("97"));
    EXPECT_TRUE(FilesIn(temp.path()).isEmpty());
    EXPECT_EQ(FilesIn(dir.path()).size(), 1);

    // The second write fits in place.
    ASSERT_TRUE(writeBpm(path, "98"));
    EXPECT_EQ(ReadFile(path).size(), 2048 + audio.size());
    EXPECT_EQ(readBpm(path), QString("98"));
}

TEST_F(WriterTest, TagAreaGrowsToTheNextMultipleOf2048) {
    // L = 10 + (12 for the TIT2 frame carried over) + 11 + BPM text + 4; the existing
    // extent is 2048.
    struct Case {
        int length;
        bool hadTag;
        qint64 area;
    } const cases[] = {
        {2047, true, 2048},   // L < E: in place
        {2048, true, 4096},   // L = E: rebuilt
        {2048, false, 4096},  // L = 2048 exactly gives 4096
        {2047, false, 2048},
    };
    const QByteArray audio = MpegSilence(2);
    for (const Case& c : cases) {
        const QString path = file(
            (c.hadTag ? Tag(3, TextFrame23("TIT2", "x"), 2048 - 10 - 12) : QByteArray()) + audio);
        const int textLength = c.length - 25 - (c.hadTag ? 12 : 0);
        ASSERT_TRUE(writeBpm(path, QString(textLength, '1'))) << c.length;
        const QByteArray data = ReadFile(path);
        EXPECT_EQ(data.size(), c.area + audio.size()) << c.length;
        EXPECT_EQ(data.mid(6, 4), SyncSafe(quint32(c.area - 10))) << c.length;
        EXPECT_EQ(data.mid(c.area), audio);
    }
}

TEST_F(WriterTest, RebuildKeepsABigPictureUnchanged) {
    QByteArray picture = "\0image/jpeg\0\x03\0" + QByteArray(100000, '\xAB');
    picture[0] = 0;
    const QByteArray apic = Frame23("APIC", picture);
    const QByteArray audio = MpegSilence(5);
    const QString path = file(Tag(3, TextFrame23("TIT2", "Pic") + apic, 0) + audio);
    ASSERT_TRUE(writeBpm(path, "120"));
    const QByteArray data = ReadFile(path);
    const qint64 length = 10 + 14 + apic.size() + 14 + 4;
    const qint64 area = (length / 2048 + 1) * 2048;
    ASSERT_EQ(data.size(), area + audio.size());
    EXPECT_EQ(data.mid(10 + 14, apic.size()), apic);
    EXPECT_EQ(data.mid(area), audio);
    EXPECT_EQ(readBpm(path), QString("120"));
}

TEST_F(WriterTest, FrameOrderAndTextFrames) {
    const QByteArray comm = Frame23("COMM", Text(QByteArray("eng\0hi", 6)));
    const QString path =
        file(Tag(3, TextFrame23("TIT2", "Old") + TextFrame23("TBPM", "1") + comm, 500));
    tag.setMP3File(path);
    tag.setTitle(QString::fromUtf8("Caf\u00e9 \u0416"));
    tag.setBPM("128");
    tag.AddTag("XID3", "never");
    ASSERT_TRUE(tag.Update());
    const QByteArray data = ReadFile(path);
    const QByteArray want = comm + Frame23("TIT2", QByteArray("\0Caf\xE9 ?", 7)) +
                            TextFrame23("TBPM", "128") + QByteArray(4, '\0');
    EXPECT_EQ(data.mid(10, want.size()), want);
    EXPECT_FALSE(data.contains("XID3"));

    // A long text: its size counts the encoding byte and the leading NUL character.
    tag.setLyrics(QString(70000, 'x'));
    ASSERT_TRUE(tag.Update());
    const QByteArray grown = ReadFile(path);
    const qsizetype at = grown.indexOf("USLT");
    ASSERT_GT(at, 0);
    EXPECT_EQ(grown.mid(at + 4, 4), QByteArray("\x00\x01\x11\x72", 4));
    EXPECT_EQ(grown.mid(at + 10, 2), QByteArray(2, '\0'));
}

TEST_F(WriterTest, JunkBeforeTheTagIsKept) {
    const QByteArray old =
        QByteArray(200, 'j') + Tag(3, TextFrame23("TIT2", "T"), 100) + MpegSilence(2);
    const QString path = file(old);
    ASSERT_TRUE(writeBpm(path, "100"));
    const QByteArray data = ReadFile(path);
    ASSERT_EQ(data.size(), 2048 + old.size());
    EXPECT_EQ(data.mid(2048), old);
    clsMP3ID3v2 check;
    check.setMP3File(path);
    EXPECT_EQ(check.BPM(), QString("100"));
    // The frames read from the old tag travel into the new one.
    EXPECT_EQ(check.Title(), QString("T"));
}

TEST_F(WriterTest, OtherVersionsAreWrittenAs23) {
    const QString v22 = file(
        Tag(2, Frame22("TT2", Text("Two")) + Frame22("TBP", Text("5")) + Frame22("TT1", ""), 0) +
        MpegSilence(2));
    ASSERT_TRUE(writeBpm(v22, "22"));
    QByteArray data = ReadFile(v22);
    EXPECT_EQ(data.at(3), 3);
    EXPECT_EQ(data.mid(10, 14), TextFrame23("TIT2", "Two"));
    EXPECT_EQ(data.mid(24, 13), TextFrame23("TBPM", "22"));
    EXPECT_EQ(data.mid(37, 4), QByteArray(4, '\0'));

    const QString v24 =
        file(Tag(4,
                 Frame24("TIT2", Text(QByteArray(200, 'T'))) +
                     Frame24("TPE1", QByteArray("\0A\xFF\0B", 5), 0x40, 0x02) +
                     Frame24("TALB", QByteArray("\0\0\0\x04", 4) + Text("Alb"), 0, 0x01),
                 0, 0x10) +
             QByteArray("3DI\x04\0\x10\0\0\0\0", 10) + MpegSilence(2));
    ASSERT_TRUE(writeBpm(v24, "24"));
    data = ReadFile(v24);
    EXPECT_EQ(data.mid(10, 211), TextFrame23("TIT2", QByteArray(200, 'T')));
    EXPECT_EQ(data.mid(221, 14), Frame23("TPE1",
                                         QByteArray("\0A\xFF"
                                                    "B",
                                                    4),
                                         0x80, 0));
    EXPECT_EQ(data.mid(235, 14), TextFrame23("TALB", "Alb"));
    EXPECT_FALSE(data.contains("3DI"));
    EXPECT_TRUE(data.endsWith(MpegSilence(2)));
    clsMP3ID3v2 check;
    check.setMP3File(v24);
    EXPECT_EQ(check.BPM(), QString("24"));
    EXPECT_EQ(check.Artist(), QString("AB"));
}

TEST_F(WriterTest, KeepsModeAndFollowsSymbolicLinks) {
    const QString path = file(MpegSilence(2));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(writeBpm(path, "64"));
    EXPECT_EQ(ModeOf(path), 0640u);

    const QString link = dir.filePath("link.mp3");
    ASSERT_TRUE(QFile::link(path, link));
    tag.setMP3File(link);
    tag.setLyrics(QString(5000, 'l'));  // forces a rebuild
    ASSERT_TRUE(tag.Update());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readBpm(path), QString("64"));
    EXPECT_EQ(ModeOf(path), 0640u);
}

TEST_F(WriterTest, RefusalsLeaveTheFileAlone) {
    const QByteArray original = Tag(3, TextFrame23("TIT2", "T"), 0) + MpegSilence(2);

    // Read-only.
    const QString readOnly = file(original);
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
    EXPECT_FALSE(writeBpm(readOnly, "1"));
    EXPECT_EQ(ReadFile(readOnly), original);

    // A changed id of three characters (version 2.2 TPA) cannot be written.
    const QString v22 = file(Tag(2, Frame22("TPA", Text("1/2")), 0) + MpegSilence(1));
    tag.setMP3File(v22);
    tag.AddTag("TPA", "2/2");
    EXPECT_FALSE(tag.Update());

    // Gone between reading and writing.
    const QString gone = file(original);
    tag.setMP3File(gone);
    tag.setBPM("3");
    QFile::remove(gone);
    EXPECT_FALSE(tag.Update());
    EXPECT_FALSE(QFile::exists(gone));

    // A tag that was not read to its end: the frame after TIT2 runs past the tag. Writing in
    // place would fit, but would lose what the reader could not see.
    const QByteArray overrun = Tag(3,
                                   TextFrame23("TIT2", "T") + "TALB" + BigEndian(5000) +
                                       QByteArray(2, '\0') + Text("album"),
                                   1000) +
                               MpegSilence(2);
    const QString overrunning = file(overrun);
    EXPECT_FALSE(writeBpm(overrunning, "5"));
    EXPECT_EQ(ReadFile(overrunning), overrun);
    EXPECT_EQ(tag.LastError().number, EBADMSG);
    EXPECT_TRUE(tag.LastError().source.endsWith(".cMP3ID3v2"));
    EXPECT_TRUE(FilesIn(temp.path()).isEmpty());

    // No temporary folder to rebuild in.
    const QString noTemp = file(original);
    tag.setTempFolder(dir.filePath("missing/"));
    EXPECT_FALSE(writeBpm(noTemp, "4"));
    EXPECT_EQ(ReadFile(noTemp), original);
    EXPECT_TRUE(FilesIn(temp.path()).isEmpty());
}

// Every step of the rebuild that fails leaves the file as it was and no temporary file behind,
// on the same file system as the temporary folder and across file systems.
TEST_F(WriterTest, FailuresDuringTheRebuild) {
    QTemporaryDir shm(QStringLiteral("/dev/shm/tagtest-XXXXXX"));
    const bool crossAvailable = onAnotherFileSystem(shm);
    struct Case {
        bool cross;
        WriteStep step;
    } const cases[] = {
        {false, WriteStep::CreateTemp}, {false, WriteStep::WriteTemp}, {false, WriteStep::Flush},
        {false, WriteStep::Replace},    {true, WriteStep::CreateTemp}, {true, WriteStep::WriteTemp},
        {true, WriteStep::CopyBeside},  {true, WriteStep::Flush},      {true, WriteStep::Replace},
    };
    const QByteArray original = Tag(3, TextFrame23("TIT2", "T"), 0) + MpegSilence(3);
    for (const Case& c : cases) {
        if (c.cross && !crossAvailable) continue;
        SCOPED_TRACE(testing::Message() << "cross " << c.cross << " step " << int(c.step));
        const QString tempFolder = (c.cross ? shm.path() : temp.path()) + '/';
        const QString path = file(original);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0604), 0);
        const QStringList before = FilesIn(dir.path());
        tag.setTempFolder(tempFolder);
        std::vector<WriteStep> seen;
        tag.setFaultHook([&](WriteStep s) {
            seen.push_back(s);
            return s == c.step;
        });
        EXPECT_FALSE(writeBpm(path, "111"));
        EXPECT_EQ(seen.back(), c.step);
        EXPECT_EQ(ReadFile(path), original);
        EXPECT_TRUE(FilesIn(tempFolder).isEmpty());
        EXPECT_EQ(FilesIn(dir.path()), before);

        // The same write succeeds without the fault.
        tag.setFaultHook({});
        EXPECT_TRUE(writeBpm(path, "111"));
        EXPECT_EQ(readBpm(path), QString("111"));
        EXPECT_TRUE(ReadFile(path).endsWith(MpegSilence(3)));
        EXPECT_EQ(ModeOf(path), 0604u);
        EXPECT_TRUE(FilesIn(tempFolder).isEmpty());
        EXPECT_EQ(FilesIn(dir.path()), before);
    }
}

// The program's end removes the files listed for it (services::ScratchFiles) and then ends the
// process at once. Whichever step of the rebuild it comes at, the copies are among them: no copy
// is left in either folder, and the file holds its old tag, or the new one once replaced. (The
// writer does not yield while a copy exists, so in the program the end comes between writes;
// the list covers an end that comes sooner.) Here the writer goes on after the end, as the
// process would not, and must not harm the file either.
TEST_F(WriterTest, TheProgramsEndDuringTheRebuildLeavesNoCopy) {
    QTemporaryDir shm(QStringLiteral("/dev/shm/tagtest-XXXXXX"));
    const bool crossAvailable = onAnotherFileSystem(shm);
    struct Case {
        bool cross;
        WriteStep step;
        int copies;     // listed when the end comes (once replaced: the one left in the
                        // temporary folder)
        bool replaced;  // the file holds the new tag afterwards
    } const cases[] = {
        {false, WriteStep::CreateTemp, 0, true},  {false, WriteStep::WriteTemp, 1, false},
        {false, WriteStep::Flush, 1, false},      {false, WriteStep::Replace, 1, false},
        {false, WriteStep::FlushFolder, 0, true}, {true, WriteStep::CreateTemp, 0, true},
        {true, WriteStep::WriteTemp, 1, false},   {true, WriteStep::CopyBeside, 1, false},
        {true, WriteStep::Flush, 2, false},       {true, WriteStep::Replace, 2, false},
        {true, WriteStep::FlushFolder, 1, true},
    };
    const QByteArray audio = MpegSilence(3);
    const QByteArray original = Tag(3, TextFrame23("TIT2", "T"), 0) + audio;
    for (const Case& c : cases) {
        if (c.cross && !crossAvailable) continue;
        SCOPED_TRACE(testing::Message() << "cross " << c.cross << " step " << int(c.step));
        const QString tempFolder = (c.cross ? shm.path() : temp.path()) + '/';
        const QString path = file(original);
        const QStringList before = FilesIn(dir.path());
        tag.setTempFolder(tempFolder);
        QStringList listed;
        tag.setFaultHook([&](WriteStep s) {
            if (s == c.step) {
                listed = services::ScratchFiles::Listed();
                services::ScratchFiles::RemoveAll();
            }
            return false;
        });
        EXPECT_EQ(writeBpm(path, "111"), c.replaced);
        EXPECT_EQ(listed.size(), c.copies) << listed.join(' ').toStdString();
        for (const QString& copy : listed)
            EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(".tarnwell-tag-"));
        EXPECT_TRUE(FilesIn(tempFolder).isEmpty());
        EXPECT_EQ(FilesIn(dir.path()), before);
        if (c.replaced) {
            EXPECT_EQ(readBpm(path), QString("111"));
            EXPECT_TRUE(ReadFile(path).endsWith(audio));
        } else {
            EXPECT_EQ(ReadFile(path), original);
        }
        // Nothing stays listed for a later end.
        EXPECT_TRUE(services::ScratchFiles::Listed().isEmpty());
    }
    tag.setFaultHook({});
}

// The rebuilt copy reaches the disk before its name replaces the file's, and the folder that
// records the rename after it; a folder that cannot be flushed no longer matters to the file.
TEST_F(WriterTest, TheReplaceIsFlushed) {
    QTemporaryDir shm(QStringLiteral("/dev/shm/tagtest-XXXXXX"));
    const bool crossAvailable = onAnotherFileSystem(shm);
    using Steps = std::vector<WriteStep>;
    struct Case {
        bool cross;
        bool durable;
        Steps steps;
    } const cases[] = {
        {false,
         true,
         {WriteStep::CreateTemp, WriteStep::WriteTemp, WriteStep::Flush, WriteStep::Replace,
          WriteStep::FlushFolder}},
        {false, false, {WriteStep::CreateTemp, WriteStep::WriteTemp, WriteStep::Replace}},
        {true,
         true,
         {WriteStep::CreateTemp, WriteStep::WriteTemp, WriteStep::CopyBeside, WriteStep::Flush,
          WriteStep::Replace, WriteStep::FlushFolder}},
        {true,
         false,
         {WriteStep::CreateTemp, WriteStep::WriteTemp, WriteStep::CopyBeside, WriteStep::Replace}},
    };
    for (const Case& c : cases) {
        if (c.cross && !crossAvailable) continue;
        SCOPED_TRACE(testing::Message() << "cross " << c.cross << " durable " << c.durable);
        tag.setTempFolder((c.cross ? shm.path() : temp.path()) + '/');
        tag.setDurableReplace(c.durable);
        Steps seen;
        tag.setFaultHook([&](WriteStep s) {
            seen.push_back(s);
            return false;
        });
        const QString path = file(MpegSilence(2));
        EXPECT_TRUE(writeBpm(path, "100"));
        EXPECT_EQ(seen, c.steps);
        EXPECT_EQ(readBpm(path), QString("100"));
    }

    tag.setTempFolder(temp.path() + '/');
    tag.setDurableReplace(true);
    tag.setFaultHook([](WriteStep s) { return s == WriteStep::FlushFolder; });
    const QString path = file(MpegSilence(2));
    EXPECT_TRUE(writeBpm(path, "101"));
    EXPECT_EQ(readBpm(path), QString("101"));
    EXPECT_NE(tag.LastError().number, 0);
    EXPECT_TRUE(FilesIn(temp.path()).isEmpty());
}

TEST_F(WriterTest, UpdateDoesNotChangeTheObject) {
    const QString path =
        file(Tag(3, TextFrame23("TIT2", "T") + TextFrame23("TBPM", "1"), 0) + MpegSilence(1));
    tag.setMP3File(path);
    tag.setBPM("77");
    ASSERT_TRUE(tag.Update());
    const QByteArray first = ReadFile(path);
    EXPECT_EQ(tag.RawFrames().size(), 2u);
    EXPECT_TRUE(tag.ChangedFrameIDs().contains("TBPM"));
    ASSERT_TRUE(tag.Update());
    EXPECT_EQ(ReadFile(path), first);
}
