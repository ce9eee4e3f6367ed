// Adding files and folders on the real main window, with real files in temporary folders: the
// open-file dialog's folder + NUL + names answer added in reverse, the folder picker and the
// depth-first search, MP3 tag BPMs, the messages, redraw points every 300 files, and other
// commands running inside an addition's yields.
//
// Where a test looks at the yields, the program's clock stands still (FakeTime with a step of
// 0): an MP3 file's tag is read on the way, and the tag reader yields whenever its interval has
// passed, which on a busy machine it sometimes has. The yields seen are then the addition's own,
// one after each file, however slow the machine.

#include <QAction>
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "clsmp3id3v2.h"
#include "faketime.h"
#include "filedialogs.h"
#include "programobjects.h"
#include "windowfixture.h"

using namespace mainwindow;
using namespace listtest;
using testsupport::FakeTime;
using testsupport::FileDialogRecorder;
using testsupport::FolderPickerRecorder;

namespace {

const QString kAdding = QStringLiteral("Adding music files into analysis list...  ");

}  // namespace

class TestAddFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init() { services::g_LastFolder = QDir::tempPath(); }

    // The dialog's answer: one path, or the folder and the names; appended in reverse.
    void addFilesFromDialog_data() {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("seenAtYields");  // panel 2 percentages; none: no display
        QTest::newRow("three files")
            << QStringList{"a.mp3", "b.wav", "c.ogg"} << false
            << QStringList{"c.ogg", "b.wav", "a.mp3"} << QStringList{"0", "33", "67", "100"};
        QTest::newRow("one file") << QStringList{"b.wav"} << false << QStringList{"b.wav"}
                                  << QStringList{};
        QTest::newRow("a file that is no music")
            << QStringList{"notes.txt", "a.mp3"} << false << QStringList{"a.mp3"}
            << QStringList{"0", "50", "100"};
        QTest::newRow("cancelled") << QStringList{} << true << QStringList{} << QStringList{};
    }
    void addFilesFromDialog() {
        QFETCH(QStringList, chosen);
        QFETCH(bool, cancel);
        QFETCH(QStringList, added);
        QFETCH(QStringList, seenAtYields);
        QTemporaryDir tmp;
        for (const QString& name : QStringList{"a.mp3", "b.wav", "c.ogg", "notes.txt"})
            QVERIFY(Touch(tmp.path() + "/" + name));
        WindowFixture f;
        f.Fill({Row("/m/old1.mp3"), Row("/m/old2.mp3")});
        f.Select({1});
        QStringList files;
        for (const QString& name : chosen) files << tmp.path() + "/" + name;
        FileDialogRecorder dialog;
        dialog.choices = {cancel ? QStringList() : files};
        const QString lastFolderBefore = services::g_LastFolder;

        QStringList seen;
        bool locked = true;
        FakeTime stopped(0, [&] {
            locked = locked && !f.list()->updatesEnabled();
            if (f.window->controls().pbProgress->isVisible())
                seen << f.panel2().mid(kAdding.size()).section('%', 0, 0);
        });
        f.window->controls().cmdAddFile->click();

        QCOMPARE(dialog.seen.size(), 1);
        const services::FileDialogRequest& request = dialog.seen[0];
        QCOMPARE(request.mode, services::FileDialogRequest::Mode::OpenMultiple);
        QCOMPARE(request.title, QStringLiteral("Tarnwell:  Browse for a Music File"));
        QCOMPARE(request.startPath, lastFolderBefore + "/*.*");
        QCOMPARE(request.defaultSuffix, QStringLiteral("mp3"));
        QCOMPARE(request.filters.size(), 2);
        QVERIFY(request.filters[1].startsWith("All Music File Types (*.cda *.mpg"));
        QVERIFY(request.filters[1].endsWith("*.wma *.flac)"));

        QStringList expected{"old1.mp3", "old2.mp3"};
        expected << added;
        QCOMPARE(f.Names(), expected);
        QVector<int> selected{1};
        for (int i = 0; i < added.size(); ++i) selected << 2 + i;
        QCOMPARE(f.SelectedRows(), selected);
        QCOMPARE(seen, seenAtYields);
        QVERIFY(locked);
        QVERIFY(f.list()->updatesEnabled());
        QCOMPARE(services::g_LastFolder, cancel ? lastFolderBefore + "/" : tmp.path() + "/");
        if (!cancel) {
            QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  %1 / %2")
                                     .arg(selected.size())
                                     .arg(expected.size()));
            QCOMPARE(f.panel2(), QStringLiteral("Ready"));
            QVERIFY(f.window->controls().pbProgress->isHidden());
            QCOMPARE(f.window->cursor().shape(), Qt::ArrowCursor);
        }
        QVERIFY(f.messages.shown.isEmpty());
    }

    // The empty list: its placeholder goes when files come; cancelling leaves it; a choice of
    // no music files leaves neither rows nor placeholder.
    void addFilesToEmptyList_data() {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("emptyFlag");
        QTest::newRow("music") << QStringList{"a.mp3"} << false << QStringList{"a.mp3"} << false;
        QTest::newRow("cancelled") << QStringList{} << true << QStringList{""} << true;
        QTest::newRow("no music") << QStringList{"notes.txt", "more.txt"} << false << QStringList{}
                                  << true;
    }
    void addFilesToEmptyList() {
        QFETCH(QStringList, chosen);
        QFETCH(bool, cancel);
        QFETCH(QStringList, names);
        QFETCH(bool, emptyFlag);
        QTemporaryDir tmp;
        for (const QString& name : QStringList{"a.mp3", "notes.txt", "more.txt"})
            QVERIFY(Touch(tmp.path() + "/" + name));
        WindowFixture f;
        QStringList files;
        for (const QString& name : chosen) files << tmp.path() + "/" + name;
        FileDialogRecorder dialog;
        dialog.choices = {cancel ? QStringList() : files};
        f.window->controls().mnuFile_AddFiles->trigger();
        QCOMPARE(f.Names(), names);
        QCOMPARE(f.window->isListEmpty(), emptyFlag);
        if (cancel) QVERIFY(f.ShowsPlaceholderOnly());
    }

    // Subfolders A and B listed before x and y: A's files, B's files, x, y; only x and y
    // without subfolders. The picker starts in the last folder, which becomes the folder added.
    void addFolderDepthFirst_data() {
        QTest::addColumn<int>("checkState");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("checked") << int(Qt::Checked) << QStringList{"a1.mp3", "a2.wav", "deep.ogg",
                                                                    "b1.mp3", "x.mp3",  "y.wav"};
        QTest::newRow("greyed counts as checked")
            << int(Qt::PartiallyChecked)
            << QStringList{"a1.mp3", "a2.wav", "deep.ogg", "b1.mp3", "x.mp3", "y.wav"};
        QTest::newRow("unchecked") << int(Qt::Unchecked) << QStringList{"x.mp3", "y.wav"};
    }
    void addFolderDepthFirst() {
        QFETCH(int, checkState);
        QFETCH(QStringList, names);
        QTemporaryDir tmp;
        const QString root = tmp.path();
        for (const QString& p : QStringList{"y.wav", "x.mp3", "B/b1.mp3", "B/skip.txt", "A/a2.wav",
                                            "A/a1.mp3", "A/sub/deep.ogg"})
            QVERIFY(Touch(root + "/" + p));
        WindowFixture f;
        f.window->controls().chkAddSubDirs->setTristate(true);
        f.window->controls().chkAddSubDirs->setCheckState(Qt::CheckState(checkState));
        FolderPickerRecorder picker;
        picker.folder = root;
        services::g_LastFolder = "/somewhere/else/";
        f.window->controls().cmdAddFolder->click();
        QCOMPARE(picker.seen.size(), 1);
        QCOMPARE(picker.seen[0], QStringLiteral("/somewhere/else/"));
        QCOMPARE(f.Names(), names);
        QCOMPARE(f.Column(AnalysisListModel::ColPath).first(),
                 root + (names.size() == 2 ? "/x.mp3" : "/A/a1.mp3"));
        QCOMPARE(f.SelectedRows().size(), names.size());
        QCOMPARE(services::g_LastFolder, root + "/");
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  %1 / %1").arg(names.size()));
        QVERIFY(!f.window->isListEmpty());
        QVERIFY(f.messages.shown.isEmpty());
    }

    void addFolderEdgeCases_data() {
        QTest::addColumn<QStringList>("files");  // relative to the folder picked
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QStringList>("names");  // list afterwards ("" = placeholder)
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("emptyFlag");
        QTest::newRow("empty folder")
            << QStringList{} << false << QStringList{""} << "No Files To Import" << true;
        QTest::newRow("picker cancelled")
            << QStringList{"a.mp3"} << true << QStringList{""} << QString() << true;
        QTest::newRow("only files that are no music")
            << QStringList{"a.txt", "b.jpg"} << false << QStringList{} << QString() << false;
        QTest::newRow("exactly one music file")
            << QStringList{"one.flac"} << false << QStringList{"one.flac"} << QString() << false;
    }
    void addFolderEdgeCases() {
        QFETCH(QStringList, files);
        QFETCH(bool, cancel);
        QFETCH(QStringList, names);
        QFETCH(QString, message);
        QFETCH(bool, emptyFlag);
        QTemporaryDir tmp;
        for (const QString& p : files) QVERIFY(Touch(tmp.path() + "/" + p));
        WindowFixture f;
        FolderPickerRecorder picker;
        picker.folder = cancel ? services::kUserCanceled : tmp.path();
        int maxShown = -1;
        services::ScopedOverride yields(services::Seams::yieldHook(), [&] {
            if (f.window->controls().pbProgress->isVisible())
                maxShown = f.window->controls().pbProgress->maximum();
        });
        const QString lastBefore = services::g_LastFolder;
        f.commands->metaObject();  // the fixture's objects exist
        f.window->controls().mnuFile_AddFolder->trigger();
        QCOMPARE(f.Names(), names);
        QCOMPARE(f.window->isListEmpty(), emptyFlag);
        if (message.isEmpty()) {
            QVERIFY(f.messages.shown.isEmpty());
        } else {
            QCOMPARE(f.messages.titles(), QStringList{message});
            QCOMPARE(f.messages.shown[0].text,
                     QStringLiteral("The selected folder does not contain any Music Files   "));
            QVERIFY(f.ShowsPlaceholderOnly());
            QCOMPARE(services::g_LastFolder, lastBefore);
        }
        // A single file found asks for 0 steps, which the display shows as one.
        if (files.size() == 1 && !cancel) QCOMPARE(maxShown, 1);
    }

    // Names that are not valid text (Linux takes any bytes in a name) cannot be added: each
    // command says how many music files it left out, once, at its end.
    void namesNotValidText_data() {
        QTest::addColumn<QString>("command");        // "folder" (picker) or "files" (dialog)
        QTest::addColumn<QByteArrayList>("files");   // relative
        QTest::addColumn<QByteArrayList>("chosen");  // what the dialog answers
        QTest::addColumn<bool>("startEmpty");
        QTest::addColumn<QStringList>("names");  // the list afterwards
        QTest::addColumn<int>("notAdded");       // 0: no message
        const QString lost(QChar::ReplacementCharacter);
        const QByteArrayList mixed{"good.mp3",
                                   "bad\xff.mp3",
                                   "bad\xef\xbf\xbd.mp3",
                                   "cover\xfe.jpg",
                                   "\xff"
                                   "dir/inner.mp3",
                                   "\xff"
                                   "dir/sub/deep.wav",
                                   "ok/x\xc3.ogg"};
        QTest::newRow("folder") << "folder" << mixed << QByteArrayList{} << false
                                << QStringList{"old.mp3", "bad" + lost + ".mp3", "good.mp3"} << 4;
        QTest::newRow("folder with only such names, on an empty list")
            << "folder" << QByteArrayList{"a\xff.mp3", "b\xfe.wav", "notes\xff.txt"}
            << QByteArrayList{} << true << QStringList{} << 2;
        QTest::newRow("folder without them")
            << "folder" << QByteArrayList{"good.mp3", "ok/fine.wav"} << QByteArrayList{} << false
            << QStringList{"old.mp3", "good.mp3", "fine.wav"} << 0;
        QTest::newRow("files") << "files" << QByteArrayList{"good.mp3", "only\xff.mp3", "x\xfe.txt"}
                               << QByteArrayList{"good.mp3", "only\xff.mp3", "x\xfe.txt"} << false
                               << QStringList{"old.mp3", "good.mp3"} << 1;
    }
    void namesNotValidText() {
        QFETCH(QString, command);
        QFETCH(QByteArrayList, files);
        QFETCH(QByteArrayList, chosen);
        QFETCH(bool, startEmpty);
        QFETCH(QStringList, names);
        QFETCH(int, notAdded);
        RawTempDir tmp;
        for (const QByteArray& p : files) QVERIFY(TouchRaw(tmp.bytes() + "/" + p));
        QTemporaryDir other;
        QVERIFY(Touch(other.path() + "/old.mp3"));
        WindowFixture f;
        f.window->controls().chkAddSubDirs->setCheckState(Qt::Checked);
        if (!startEmpty) f.adding->AddFileToList(other.path() + "/old.mp3");
        FolderPickerRecorder picker;
        picker.folder = tmp.path();
        QStringList picked;
        for (const QByteArray& c : chosen) picked << QFile::decodeName(tmp.bytes() + "/" + c);
        FileDialogRecorder dialog;
        dialog.choices = {picked};
        if (command == "folder")
            f.window->controls().cmdAddFolder->click();
        else
            f.window->controls().cmdAddFile->click();

        QCOMPARE(f.Names(), names);
        QVERIFY(!f.window->isListEmpty());
        // Every row names a file that exists.
        for (int r = 0; r < f.model().count(); ++r)
            QVERIFY2(QFileInfo(f.model().at(r).path).isFile(), qPrintable(f.model().at(r).path));
        if (notAdded == 0) {
            QVERIFY(f.messages.shown.isEmpty());
            return;
        }
        QCOMPARE(f.messages.titles(), QStringList{"Music Files Not Added"});
        QCOMPARE(f.messages.shown[0].icon, QMessageBox::Information);
        QCOMPARE(f.messages.shown[0].text,
                 QStringLiteral("Some music files could not be added to the analysis list because "
                                "their names are not valid in the system's character encoding "
                                "(UTF-8).   \nFiles not added: %1   ")
                     .arg(notAdded));
    }

    void sameFileTwiceGivesTwoRows() {
        QTemporaryDir tmp;
        QVERIFY(Touch(tmp.path() + "/a.mp3"));
        WindowFixture f;
        FileDialogRecorder dialog;
        dialog.choices = {{tmp.path() + "/a.mp3"}, {tmp.path() + "/a.mp3"}};
        f.adding->cmdAddFile_Click();
        f.adding->cmdAddFile_Click();
        QCOMPARE(f.Names(), QStringList({"a.mp3", "a.mp3"}));
        QVERIFY(f.model().idAt(0) != f.model().idAt(1));
    }

    // MP3 files come in with their tag BPM; a BPM beyond 16 bits is reported and that file
    // left out, the others added.
    void mp3TagBPMs() {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        QVERIFY(WriteMp3(root + "/1 tag128.mp3", "128"));
        QVERIFY(WriteMp3(root + "/2 tag127.5.mp3", "127.5"));
        QVERIFY(WriteMp3(root + "/3 tag126.5.mp3", "126.5"));
        QVERIFY(WriteMp3(root + "/4 none.mp3", QByteArray()));
        QVERIFY(WriteMp3(root + "/5 huge.mp3", "40000"));
        QVERIFY(WriteMp3(root + "/6 wave.wav", "128"));
        tags::clsMP3ID3v2 shared;
        start::g_ID3v2Tag = &shared;
        WindowFixture f;
        FolderPickerRecorder picker;
        picker.folder = root;
        f.adding->cmdAddFolder_Click();
        start::g_ID3v2Tag = nullptr;
        QCOMPARE(f.Names(), QStringList({"1 tag128.mp3", "2 tag127.5.mp3", "3 tag126.5.mp3",
                                         "4 none.mp3", "6 wave.wav"}));
        QCOMPARE(f.Column(AnalysisListModel::ColBPM), QStringList({"128", "128", "126", "-", "-"}));
        QCOMPARE(f.Column(AnalysisListModel::ColConfidence),
                 QStringList({"-", "-", "-", "-", "-"}));
        QStringList keys;
        for (int r = 0; r < f.model().count(); ++r) keys << f.model().at(r).statusKey;
        QCOMPARE(keys, QStringList({StatusKey::MusicFileWithBPM, StatusKey::MusicFileWithBPM,
                                    StatusKey::MusicFileWithBPM, StatusKey::MusicFile,
                                    StatusKey::MusicFile}));
        QCOMPARE(f.messages.titles(), QStringList{"Error Adding Music File"});
        QCOMPARE(f.messages.shown[0].icon, QMessageBox::Warning);
        QCOMPARE(f.messages.shown[0].text,
                 QStringLiteral("An error occurred while adding music file '") + root +
                     QStringLiteral("/5 huge.mp3' to the list: \nError Description: (6)  "
                                    "Overflow"));
    }

    // Blanks around a path are trimmed; the trimmed path is what the row holds.
    void trimmedPath() {
        QTemporaryDir tmp;
        QVERIFY(Touch(tmp.path() + "/a.mp3"));
        WindowFixture f;
        QVERIFY(f.adding->AddFileToList("  " + tmp.path() + "/a.mp3 ") != kNoRow);
        QCOMPARE(f.model().at(0).path, tmp.path() + "/a.mp3");
        QVERIFY(!f.window->isListEmpty());
        QCOMPARE(f.adding->AddFileToList(tmp.path() + "/missing.mp3"), kNoRow);
        QCOMPARE(f.model().count(), 1);
    }

    // A folder of 1000 music files: the list stays locked while files are added and redraws
    // (with the selection count) after loop positions 0, 300, 600 and 900, and at the end.
    void redrawEvery300Files() {
        QTemporaryDir tmp;
        for (int i = 0; i < 1000; ++i)
            QVERIFY(Touch(QString("%1/t%2.wav").arg(tmp.path()).arg(i, 4, 10, QLatin1Char('0'))));
        WindowFixture f;
        QVERIFY(f.exposed);
        PaintCounter paints;
        paints.model = &f.model();
        f.list()->viewport()->installEventFilter(&paints);
        FolderPickerRecorder picker;
        picker.folder = tmp.path();
        QStringList panelAtYields;
        bool locked = true;
        int yields = 0;
        services::ScopedOverride hook(services::Seams::yieldHook(), [&] {
            // The search's yields come first; the lock holds during the addition's.
            if (++yields > 1000) locked = locked && !f.list()->updatesEnabled();
            if (panelAtYields.isEmpty() || panelAtYields.last() != f.panel1())
                panelAtYields << f.panel1();
            services::Seams::DefaultYield();
        });
        f.adding->cmdAddFolder_Click();
        f.list()->viewport()->removeEventFilter(&paints);

        QCOMPARE(f.model().count(), 1000);
        QVERIFY(locked);
        QCOMPARE(yields, 1000 + 1000);  // the search's and the addition's
        QCOMPARE(panelAtYields,
                 QStringList({"Selected Rows:  0 / 0", "Selected Rows:  1 / 1",
                              "Selected Rows:  301 / 301", "Selected Rows:  601 / 601",
                              "Selected Rows:  901 / 901"}));
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  1000 / 1000"));
        QCOMPARE(paints.rowsAtPaint, QList<int>({1, 301, 601, 901, 1000}));
    }

    // Links that loop back into a parent folder: the addition ends, each file once.
    void folderWithLinkLoop() {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        QVERIFY(Touch(root + "/a.mp3"));
        QVERIFY(Touch(root + "/sub/b.mp3"));
        QVERIFY(QFile::link(root, root + "/sub/back"));
        QVERIFY(QFile::link("..", root + "/sub/up"));
        WindowFixture f;
        FolderPickerRecorder picker;
        picker.folder = root;
        f.adding->cmdAddFolder_Click();
        QCOMPARE(f.Names(), QStringList({"a.mp3", "b.mp3"}));
    }

    // A removal of every row inside an addition's yields puts the placeholder back; the
    // addition's next file must not leave it among the files.
    void removalInsideAnAddition() {
        QTemporaryDir tmp;
        for (int i = 0; i < 4; ++i) QVERIFY(Touch(QString("%1/f%2.mp3").arg(tmp.path()).arg(i)));
        WindowFixture f;
        FolderPickerRecorder picker;
        picker.folder = tmp.path();
        int yields = 0;
        FakeTime stopped(0, [&] {
            // Yields 1-4 belong to the search; 5 and 6 follow the first two added files.
            if (++yields == 6) {
                f.commands->mnuTools_SelectAll_Click();
                f.commands->mnuTools_RemoveSelected_Click();
                QVERIFY(f.ShowsPlaceholderOnly());
            }
        });
        f.adding->cmdAddFolder_Click();
        QCOMPARE(f.Names(), QStringList({"f2.mp3", "f3.mp3"}));
        QVERIFY(!f.window->isListEmpty());
        QCOMPARE(f.SelectedRows(), QVector<int>({0, 1}));
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  2 / 2"));
        QVERIFY(f.messages.shown.isEmpty());
    }

    // A second addition inside the first one's yields: both sets of files arrive; the second
    // finds the progress display taken and adds without it.
    void additionInsideAnAddition() {
        QTemporaryDir one, two;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(Touch(QString("%1/one%2.mp3").arg(one.path()).arg(i)));
            QVERIFY(Touch(QString("%1/two%2.mp3").arg(two.path()).arg(i)));
        }
        WindowFixture f;
        int yields = 0;
        QString panel2DuringInner;
        FakeTime stopped(0, [&] {
            if (++yields == 4) {  // just after the first file of the outer addition
                FolderPickerRecorder picker;
                picker.folder = two.path();
                f.adding->cmdAddFolder_Click();
                panel2DuringInner = f.panel2();
            }
        });
        FolderPickerRecorder picker;
        picker.folder = one.path();
        f.adding->cmdAddFolder_Click();
        QCOMPARE(f.Names(), QStringList({"one0.mp3", "two0.mp3", "two1.mp3", "two2.mp3", "one1.mp3",
                                         "one2.mp3"}));
        QCOMPARE(panel2DuringInner, kAdding + "0% complete");  // the outer one's text
        QCOMPARE(f.panel2(), QStringLiteral("Ready"));
        QVERIFY(f.window->controls().pbProgress->isHidden());
        QCOMPARE(services::g_LastFolder, one.path() + "/");
    }
};

QTEST_MAIN(TestAddFiles)
#include "tst_addfiles.moc"
