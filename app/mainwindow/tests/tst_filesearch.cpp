// The folder search and what adding one path makes of it, on real files in temporary folders:
// depth-first order, subfolders on and off, link loops, the path limit, a search started inside
// another one, the tag BPM of MP3 files and the separate tag object while the shared one is busy.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>

#include "addfiles.h"
#include "clsmp3id3v2.h"
#include "faketime.h"
#include "listtestutil.h"
#include "programobjects.h"

using namespace mainwindow;

namespace {

QStringList Paths(const FoundFiles& f) {
    QStringList out;
    for (int i = 0; i <= f.last; ++i) out << f.folders[i] + f.names[i];
    return out;
}

QStringList Under(const QString& root, const QStringList& relative) {
    QStringList out;
    for (const QString& r : relative) out << root + QLatin1Char('/') + r;
    return out;
}

}  // namespace

class TestFileSearch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Subfolders A and B listed before the files x and y: A's files, B's files, x, y.
    void depthFirstInListingOrder_data() {
        QTest::addColumn<bool>("subfolders");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("with subfolders") << true
                                         << QStringList({"A/a1.mp3", "A/a2.txt", "A/deeper/d.wav",
                                                         "A/z.ogg", "B/b1.mp3", "x.mp3", "y.wav"});
        QTest::newRow("without subfolders") << false << QStringList({"x.mp3", "y.wav"});
    }
    void depthFirstInListingOrder() {
        QFETCH(bool, subfolders);
        QFETCH(QStringList, expected);
        QTemporaryDir tmp;
        const QString root = tmp.path();
        for (const QString& f : QStringList{"y.wav", "x.mp3", "B/b1.mp3", "A/z.ogg",
                                            "A/deeper/d.wav", "A/a2.txt", "A/a1.mp3"})
            QVERIFY(listtest::Touch(root + "/" + f));
        QDir(root).mkpath("B/empty");

        const FoundFiles found = FindFiles(root, subfolders);
        QCOMPARE(Paths(found), Under(root, expected));
        QCOMPARE(found.last, expected.size() - 1);
        // Each entry's folder ends with the separator; the root is taken with or without one.
        for (const QString& f : found.folders) QVERIFY(f.endsWith('/'));
        QCOMPARE(Paths(FindFiles(root + "/", subfolders)), Under(root, expected));
    }

    void namesInOrderIgnoringLetterCase() {
        QTemporaryDir tmp;
        for (const QString& f :
             QStringList{"b.mp3", "C.mp3", "a.mp3", "B.mp3", "Ä.mp3", ".hidden.mp3"})
            QVERIFY(listtest::Touch(tmp.path() + "/" + f));
        const FoundFiles found = FindFiles(tmp.path(), true);
        QCOMPARE(found.names,
                 QStringList({".hidden.mp3", "a.mp3", "B.mp3", "b.mp3", "C.mp3", "Ä.mp3"}));
    }

    void nothingFound_data() {
        QTest::addColumn<QString>("relative");
        QTest::newRow("missing folder") << "nowhere";
        QTest::newRow("empty folder") << "empty";
        QTest::newRow("a file, not a folder") << "file.mp3";
    }
    void nothingFound() {
        QFETCH(QString, relative);
        QTemporaryDir tmp;
        QDir(tmp.path()).mkdir("empty");
        listtest::Touch(tmp.path() + "/file.mp3");
        const FoundFiles found = FindFiles(tmp.path() + "/" + relative, true);
        QCOMPARE(found.last, -1);
        QVERIFY(found.names.isEmpty());
    }

    // Links lead where they point; a link back into a folder the search is inside is not
    // followed again, however many such links there are (two per level would otherwise double
    // the work at every level down to the path limit).
    void linkLoopsEnd() {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        QVERIFY(listtest::Touch(root + "/f.mp3"));
        QVERIFY(listtest::Touch(root + "/sub/g.mp3"));
        QVERIFY(listtest::Touch(root + "/other/h.mp3"));
        QVERIFY(QFile::link(root, root + "/self1"));
        QVERIFY(QFile::link(root, root + "/self2"));
        QVERIFY(QFile::link("..", root + "/sub/up1"));
        QVERIFY(QFile::link("..", root + "/sub/up2"));
        QVERIFY(QFile::link("../other", root + "/sub/side"));  // not a loop: followed
        QVERIFY(QFile::link(root + "/nothing-there", root + "/sub/broken.mp3"));

        const FoundFiles found = FindFiles(root, true);
        QCOMPARE(Paths(found), Under(root, {"f.mp3", "other/h.mp3", "sub/broken.mp3", "sub/g.mp3",
                                            "sub/side/h.mp3"}));
        // Started inside the loop, the search still ends.
        const FoundFiles inner = FindFiles(root + "/sub/up1/sub", true);
        QVERIFY(inner.names.contains("g.mp3"));
        QVERIFY(inner.last < 10);
    }

    // A folder whose listing pattern would pass the platform's path limit is not listed; the
    // folders above it are.
    void pathLimitEndsTheDescent() {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        const QString part(200, QLatin1Char('d'));
        int fd = open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(fd >= 0);
        QString path = root;
        QStringList expectedFound;
        // Each level holds one file; levels stop at a depth whose pattern no longer fits.
        for (int level = 0; level < 25; ++level) {
            const QByteArray name = QFile::encodeName(part);
            QCOMPARE(mkdirat(fd, name.constData(), 0700), 0);
            const int next = openat(fd, name.constData(), O_RDONLY | O_DIRECTORY);
            close(fd);
            QVERIFY(next >= 0);
            fd = next;
            path += "/" + part;
            const int file = openat(fd, "t.mp3", O_CREAT | O_WRONLY, 0600);
            QVERIFY(file >= 0);
            close(file);
            const qsizetype pattern = QFile::encodeName(path + "/").size() + 3 + 1;
            // Folders sort before "t.mp3": the deepest file found comes first.
            if (pattern <= SearchPatternLimit()) expectedFound.prepend(path + "/t.mp3");
        }
        close(fd);
        QVERIFY(expectedFound.size() < 25);  // the tree does reach past the limit
        QCOMPARE(Paths(FindFiles(root, true)), expectedFound);

        // Remove the deep tree from the bottom up: the temporary folder cannot reach it.
        const QByteArray name = QFile::encodeName(part);
        QVector<int> fds{open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY)};
        for (int level = 0; level < 25; ++level)
            fds << openat(fds.last(), name.constData(), O_RDONLY | O_DIRECTORY);
        for (int level = 25; level >= 1; --level) {
            unlinkat(fds[level], "t.mp3", 0);
            close(fds[level]);
            unlinkat(fds[level - 1], name.constData(), AT_REMOVEDIR);
        }
        close(fds[0]);
    }

    // Names that are not valid text (any bytes but '/' and NUL make a name here): listed as their
    // decoded text, flagged, also below a folder whose own name is not valid text; a valid name
    // that decodes to the same text as an invalid one stays a file of its own.
    void undecodableNamesAreFlagged_data() {
        QTest::addColumn<bool>("subfolders");
        QTest::addColumn<QStringList>("expected");  // decoded relative path, "!" when flagged
        const QString lost(QChar::ReplacementCharacter);
        QTest::newRow("with subfolders") << true
                                         << QStringList{"bad" + lost + ".mp3",
                                                        "!bad" + lost + ".mp3",
                                                        "!cover" + lost + ".jpg",
                                                        "good.mp3",
                                                        "ok/fine.wav",
                                                        "!ok/x" + lost + ".ogg",
                                                        "!" + lost + "dir/inner.mp3",
                                                        "!" + lost + "dir/sub/deep.wav"};
        QTest::newRow("without subfolders")
            << false
            << QStringList{"bad" + lost + ".mp3", "!bad" + lost + ".mp3", "!cover" + lost + ".jpg",
                           "good.mp3"};
    }
    void undecodableNamesAreFlagged() {
        QFETCH(bool, subfolders);
        QFETCH(QStringList, expected);
        listtest::RawTempDir tmp;
        const QByteArray root = tmp.bytes();
        for (const QByteArray& name :
             {QByteArray("/good.mp3"), QByteArray("/bad\xff.mp3"),
              QByteArray("/bad\xef\xbf\xbd.mp3"),  // valid: the replacement character itself
              QByteArray("/cover\xfe.jpg"), QByteArray("/ok/fine.wav"), QByteArray("/ok/x\xc3.ogg"),
              QByteArray("/\xff"
                         "dir/inner.mp3"),
              QByteArray("/\xff"
                         "dir/sub/deep.wav")})
            QVERIFY(listtest::TouchRaw(root + name));

        const FoundFiles found = FindFiles(tmp.path(), subfolders);
        QStringList got;
        for (int i = 0; i <= found.last; ++i)
            got << (found.undecodable[i] ? "!" : "") +
                       (found.folders[i] + found.names[i]).mid(tmp.path().size() + 1);
        QCOMPARE(got, expected);
        // Every unflagged entry names its file; no flagged one names anything of its own.
        for (int i = 0; i <= found.last; ++i)
            if (!found.undecodable[i])
                QVERIFY(QFileInfo(found.folders[i] + found.names[i]).isFile());
    }

    // What the additions count when a name came as text (dialog, drop) or as bytes (drop).
    void lostNames_data() {
        QTest::addColumn<QByteArray>("relative");
        QTest::addColumn<bool>("subfolders");
        QTest::addColumn<bool>("lostAsText");
        QTest::addColumn<int>("undecodableMusic");
        QTest::newRow("music file") << QByteArray("lost\xff.mp3") << true << true << 1;
        QTest::newRow("other file") << QByteArray("lost\xff.txt") << true << false << 0;
        QTest::newRow("valid name") << QByteArray("ok.mp3") << true << false << 0;
        QTest::newRow("valid replacement character")
            << QByteArray("valid\xef\xbf\xbd.mp3") << true << false << 0;
        QTest::newRow("nothing there") << QByteArray("gone\xff.mp3") << true << true << 0;
        QTest::newRow("folder, subfolders") << QByteArray("d\xff") << true << false << 3;
        QTest::newRow("folder alone") << QByteArray("d\xff") << false << false << 2;
    }
    void lostNames() {
        QFETCH(QByteArray, relative);
        QFETCH(bool, subfolders);
        QFETCH(bool, lostAsText);
        QFETCH(int, undecodableMusic);
        listtest::RawTempDir tmp;
        const QByteArray root = tmp.bytes() + "/";
        for (const char* name : {"lost\xff.mp3", "lost\xff.txt", "ok.mp3", "valid\xef\xbf\xbd.mp3",
                                 "d\xff/1.mp3", "d\xff/2.wav", "d\xff/notes.txt", "d\xff/s/3.ogg"})
            QVERIFY(listtest::TouchRaw(root + name));
        // The text a dialog or a drop gives for the name: the bytes decoded.
        QCOMPARE(MusicFileNameLost(QFile::decodeName(root + relative)), lostAsText);
        QCOMPARE(CountUndecodableMusicFiles(root + relative, subfolders), undecodableMusic);
    }

    // The working list starts with room for 1001 entries and grows by 1000 when full.
    void workingListGrowsInSteps() {
        FileSearchList list;
        QCOMPARE(list.UpperIndex(), 1000);
        QList<qint32> uppers;
        for (int i = 0; i < 3001; ++i) {
            list.Append("/f/", QString::number(i));
            if (uppers.isEmpty() || uppers.last() != list.UpperIndex()) uppers << list.UpperIndex();
        }
        QCOMPARE(uppers, QList<qint32>({1000, 2000, 3000, 4000}));
        QCOMPARE(list.Count(), 3001);
        QCOMPARE(list.At(2999).name, QStringLiteral("2999"));
    }

    // The search yields after every entry; a search started inside one of those yields keeps
    // its own list, and the outer search goes on unharmed.
    void searchInsideSearchKeepsItsOwnList() {
        QTemporaryDir tmp;
        const QString a = tmp.path() + "/a", b = tmp.path() + "/b";
        for (int i = 0; i < 5; ++i) QVERIFY(listtest::Touch(QString("%1/%2.mp3").arg(a).arg(i)));
        QVERIFY(listtest::Touch(a + "/sub/s.mp3"));
        for (int i = 0; i < 3; ++i) QVERIFY(listtest::Touch(QString("%1/n%2.wav").arg(b).arg(i)));

        int yields = 0;
        FoundFiles inner;
        services::ScopedOverride guard(services::Seams::yieldHook(), [&] {
            if (++yields == 2) inner = FindFiles(b, true);
        });
        const FoundFiles outer = FindFiles(a, true);
        QCOMPARE(outer.names, QStringList({"0.mp3", "1.mp3", "2.mp3", "3.mp3", "4.mp3", "s.mp3"}));
        QCOMPARE(inner.names, QStringList({"n0.wav", "n1.wav", "n2.wav"}));
        // Outer: five files and a folder, one file inside it; inner: three files.
        QCOMPARE(yields, 6 + 1 + 3);
    }

    // The row for one path: existence, music test, tag BPM.
    void fileRow_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("tagBPM");  // null: no BPM frame; "file": plain file
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("bpm");
        using O = FileRowResult::Outcome;
        QTest::newRow("tag 128") << "a.mp3" << QByteArray("128") << int(O::Row)
                                 << StatusKey::MusicFileWithBPM << "128";
        QTest::newRow("tag 127.5 rounds to even 128")
            << "b.mp3" << QByteArray("127.5") << int(O::Row) << StatusKey::MusicFileWithBPM
            << "128";
        QTest::newRow("tag 126.5 rounds to even 126")
            << "c.MP3" << QByteArray("126.5") << int(O::Row) << StatusKey::MusicFileWithBPM
            << "126";
        QTest::newRow("no BPM frame")
            << "d.mp3" << QByteArray() << int(O::Row) << StatusKey::MusicFile << "-";
        QTest::newRow("words in the BPM frame")
            << "e.mp3" << QByteArray("fast") << int(O::Row) << StatusKey::MusicFile << "-";
        QTest::newRow("tag BPM beyond 16 bits")
            << "f.mp3" << QByteArray("40000") << int(O::Failed) << QString() << QString();
        QTest::newRow("mp3 without any tag")
            << "g.mp3" << QByteArray("file") << int(O::Row) << StatusKey::MusicFile << "-";
        QTest::newRow("wav is never read")
            << "h.wav" << QByteArray("128") << int(O::Row) << StatusKey::MusicFile << "-";
        QTest::newRow("not a music file")
            << "i.txt" << QByteArray("file") << int(O::NotAdded) << QString() << QString();
        QTest::newRow("missing file")
            << "missing.mp3" << QByteArray("none") << int(O::NotAdded) << QString() << QString();
        QTest::newRow("a folder with a music name")
            << "dir.mp3" << QByteArray("dir") << int(O::NotAdded) << QString() << QString();
    }
    void fileRow() {
        QFETCH(QString, name);
        QFETCH(QByteArray, tagBPM);
        QFETCH(int, outcome);
        QFETCH(QString, key);
        QFETCH(QString, bpm);
        QTemporaryDir tmp;
        const QString path = tmp.path() + "/" + name;
        if (tagBPM == "file")
            QVERIFY(listtest::Touch(path));
        else if (tagBPM == "dir")
            QVERIFY(QDir().mkpath(path));
        else if (tagBPM != "none")
            QVERIFY(listtest::WriteMp3(path, tagBPM));

        const FileRowResult r = MakeFileRow(path);
        QCOMPARE(int(r.outcome), outcome);
        if (r.outcome == FileRowResult::Outcome::Row) {
            QCOMPARE(r.row.statusKey, key);
            QCOMPARE(r.row.path, path);
            QCOMPARE(r.row.fileName, name);
            QCOMPARE(r.row.bpm, bpm);
            QCOMPARE(r.row.confidence, QStringLiteral("-"));
        }
        if (r.outcome == FileRowResult::Outcome::Failed) {
            QCOMPARE(r.error.number, 6);
            QCOMPARE(r.error.description, QStringLiteral("Overflow"));
        }
    }

    // While the program-wide tag object reads one file (and yields), a second read goes through
    // an object of its own: each sees its own file's BPM.
    void busyTagObjectIsNotShared() {
        QTemporaryDir tmp;
        const QString outer = tmp.path() + "/outer.mp3", inner = tmp.path() + "/inner.mp3";
        QVERIFY(listtest::WriteMp3(outer, "100"));
        QVERIFY(listtest::WriteMp3(inner, "140"));
        tags::clsMP3ID3v2 shared;
        start::g_ID3v2Tag = &shared;
        FileRowResult innerRow;
        int yields = 0;
        FileRowResult outerRow;
        {
            // Every chance to yield is taken, so the outer read yields while it is busy.
            testsupport::FakeTime time(1000, [&] {
                if (++yields == 1 && shared.IsBusy()) innerRow = MakeFileRow(inner);
            });
            outerRow = MakeFileRow(outer);
        }
        start::g_ID3v2Tag = nullptr;
        QVERIFY(yields >= 1);
        QCOMPARE(innerRow.row.bpm, QStringLiteral("140"));
        QCOMPARE(outerRow.row.bpm, QStringLiteral("100"));
        QCOMPARE(shared.MP3File(), outer);  // the shared object read only its own file
    }
};

QTEST_MAIN(TestFileSearch)
#include "tst_filesearch.moc"
