// Saving BPMs into MP3 tags on the real main window: real MP3 files in a temporary folder, the
// program-wide tag object, and python3-mutagen reading the results back.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <memory>

#include "clsmp3id3v2.h"
#include "faketime.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "listrows.h"
#include "mp3fixtures.h"
#include "mp3oracle.h"
#include "programobjects.h"
#include "qtestsupport.h"
#include "tagsaving.h"

using namespace mainwindow;
using testsupport::MessageRecorder;

namespace {

// Expected message box titles and status panel text; the tests compare recorded dialogs and the
// status panel against these exact strings.
const QString kAskTitle = QStringLiteral("Save BPMs to MP3 ID3 Tags?");
const QString kDoneTitle = QStringLiteral("All Files Saved");
const QString kProgress = QStringLiteral("Saving BPMs to selected MP3 ID3 tags...");

// A small MP3: a version 2.3 tag with a title and a BPM, then silent MPEG frames.
QByteArray SmallMp3() {
    using namespace testsupport;
    // The TBPM of 100 is what any file the save leaves alone still reads back, as several tests
    // check. unwritableFiles writes this file in place, which shows its tag has room for a new
    // BPM.
    return Tag(3, Frame23("TIT2", Text("Song")) + Frame23("TBPM", Text("100")), 64) +
           MpegSilence(12);
}

// Runs the oracle's dump command and parses its standard output as JSON. Output that does not
// parse gives an empty object, so a lookup such as ["tbpm"] then yields an empty string.
QJsonObject Dump(const QString& path) {
    const std::string out = testsupport::RunOracle({QStringLiteral("dump"), path});
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

// Makes a file immutable for the life of the object (root cannot write it either); ok() is
// false where the file system or the process cannot set the flag.
class ImmutableFile {
public:
    // Encodes the path once for ::open and sets the flag at once. A failure only shows in ok(); it
    // does not throw.
    explicit ImmutableFile(const QString& path) : m_path(QFile::encodeName(path)) {
        m_ok = setFlag(true);
    }
    // Clears only a flag this object set. Otherwise the temporary folder could not delete the
    // immutable file afterwards.
    ~ImmutableFile() {
        if (m_ok) setFlag(false);
    }
    bool ok() const { return m_ok; }

private:
    // Reads the inode flags, changes only the immutable bit and writes them back. Returns false if
    // the open or either ioctl fails, for example without the capability or on a file system
    // lacking these ioctls. The descriptor is closed on both paths.
    bool setFlag(bool on) {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }
    QByteArray m_path;
    bool m_ok = false;
};

}  // namespace

// Each test gets a fresh temporary folder and a freshly loaded window from init(), and both are
// dropped in cleanup(). The program-wide tag object is shared by all tests.
class TestTagSaving : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void passWritesSelectedFinishedRows();
    void bpmsThatAreNoTempo_data();
    void bpmsThatAreNoTempo();
    void zeroFromAListFile();
    void unwritableFiles_data();
    void unwritableFiles();
    void refusals();
    void cancelChangesNothing();
    void onlyOtherFilesSelected();
    void secondSaveIsRefused();
    void rowRemovedWhileWriting();
    void oneRowForTheRun();
    void noTagObject();

private:
    // Writes the bytes under `name` in this test's folder, replacing any file of that name, and
    // returns the full path. The default contents are the small tagged MP3.
    QString mp3(const QString& name, const QByteArray& bytes = SmallMp3()) {
        const QString p = m_dir->filePath(name);
        testsupport::WriteFile(p, bytes);
        return p;
    }
    // Appends the row, then selects it as a whole row by looking up its current model row from the
    // id. The returned id is what later checks use, because ids still resolve after other rows are
    // removed.
    RowId add(const QString& key, const QString& path, const QString& bpm, bool selected) {
        const ListRow r = testsupport::Row(path, key, bpm, QStringLiteral("90%"));
        AnalysisListModel& model = m_window->listModel();
        const RowId id = testsupport::AddToList(*m_window, r);
        if (selected)
            m_window->selectionModel()->select(
                model.index(model.rowOf(id), 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return id;
    }
    // A row that is no longer in the model reads as "(gone)", which differs from every real status
    // key, so a removal fails a status comparison instead of dereferencing null.
    QString status(RowId id) const {
        const ListRow* r = m_window->listModel().rowData(id);
        return r ? r->statusKey : QStringLiteral("(gone)");
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<frmTempoProbe> m_window;
};

void TestTagSaving::initTestCase() {
    // Created once for the whole run and never deleted. Its MP3File() therefore still names the
    // last file it read, which bpmsThatAreNoTempo relies on.
    if (!start::g_ID3v2Tag) start::g_ID3v2Tag = new tags::clsMP3ID3v2;  // lives to the end
}

void TestTagSaving::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Form_Load must run before any test touches controls or the list.
    m_window = std::make_unique<frmTempoProbe>();
    m_window->Form_Load();
}

void TestTagSaving::cleanup() {
    // The window goes before the folder its rows point into.
    m_window.reset();
    m_dir.reset();
}

// One pass over a mix of rows: only selected CompletedFile rows with a usable tempo on an existing
// MP3 are written. Every other row keeps its status, and its file keeps its bytes.
void TestTagSaving::passWritesSelectedFinishedRows() {
    // A rich tag (pictures, comments, lyrics...) that must come through untouched but for TBPM.
    const QString rich = mp3("rich.mp3", testsupport::MpegSilence(12));
    // The oracle's make command prints nothing on success, so any output fails here.
    QCOMPARE(testsupport::RunOracle({"make", rich, "3", "0"}), std::string());
    const QJsonObject richBefore = Dump(rich);

    // What each row must show after the pass. An empty tbpm means the file is compared byte for
    // byte with its copy from before.
    struct Expect {
        RowId id;
        QString path;
        QString status;
        QString tbpm;  // written BPM; empty: the file must stay byte for byte
    };
    QList<Expect> rows;
    auto row = [&](const QString& key, const QString& path, const QString& bpm, bool selected,
                   const QString& status, const QString& tbpm = QString()) {
        rows.append({add(key, path, bpm, selected), path, status, tbpm});
    };
    row("CompletedFile", rich, "128", true, "SaveSuccessful", "128");
    // The upper-case extension is still taken as MP3, and a file with no tag at all gets one.
    row("CompletedFile", mp3("upper.MP3", testsupport::MpegSilence(12)), "140", true,
        "SaveSuccessful",
        "140");  // no tag before
    // Not selected, so skipped even though it is finished with a tempo.
    row("CompletedFile", mp3("notselected.mp3"), "128", false, "CompletedFile");
    row("MusicFileWithBPM", mp3("withbpm.mp3"), "120", true, "MusicFileWithBPM");
    row("ErrorFile", mp3("error.mp3"), "Timeout", true, "ErrorFile");
    // Already saved: it stays SaveSuccessful and its file is not rewritten.
    row("SaveSuccessful", mp3("saved.mp3"), "99", true, "SaveSuccessful");
    // "Skipped", "-" and an empty BPM hold no tempo, so the rows stay CompletedFile.
    row("CompletedFile", mp3("skipped.mp3"), "Skipped", true, "CompletedFile");
    row("CompletedFile", mp3("dash.mp3"), "-", true, "CompletedFile");
    row("CompletedFile", mp3("empty.mp3"), "", true, "CompletedFile");
    // A WAV row is added before the file exists. It is not an MP3, so it stays CompletedFile
    // untouched.
    row("CompletedFile", m_dir->filePath("wave.wav"), "128", true, "CompletedFile");
    testsupport::WriteFile(m_dir->filePath("wave.wav"), "RIFF....WAVE");
    const QString gone = mp3("gone.mp3");
    // The file is deleted after its row is added, so writing it fails and the row becomes
    // SaveFailure.
    row("CompletedFile", gone, "128", true, "SaveFailure");
    QVERIFY(QFile::remove(gone));

    QMap<QString, QByteArray> before;
    // Taken after gone.mp3 is removed; that path is skipped in the checks below.
    for (const Expect& e : rows) before[e.path] = testsupport::ReadFile(e.path);

    MessageRecorder messages;
    // Ok answers the question. The panel is captured while the done box is open, because after the
    // pass it returns to "Ready".
    messages.answers = {QMessageBox::Ok};
    QString panelAtDone;
    messages.whileOpen = [&](const services::MessageBoxRequest& r) {
        if (r.title == kDoneTitle) panelAtDone = m_window->controls().sbPanel2->text();
    };
    QList<Qt::CursorShape> cursors;
    QStringList statusesWhileWriting;
    // Each time the callback runs during the pass it samples the cursor and the first row's
    // status, so what the user sees mid-save can be checked.
    auto yieldTime = std::make_unique<testsupport::FakeTime>(1000, [&] {
        cursors << m_window->cursor().shape();
        statusesWhileWriting << status(rows[0].id);
    });
    m_window->controls().cmdSaveBPMToID3->click();

    QCOMPARE(messages.titles(), (QStringList{kAskTitle, kDoneTitle}));
    QCOMPARE(messages.shown[0].icon, QMessageBox::Question);
    QCOMPARE(messages.shown[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(messages.shown[0].defaultButton, QMessageBox::Ok);
    QCOMPARE(messages.shown[0].text,
             QStringLiteral("Do you want to save all calculated BPM values for all selected MP3 "
                            "files to their ID3 tags?   \nThis will overwrite any previously "
                            "saved ID3 BPM information with all valid results below.   "));
    QCOMPARE(messages.shown[1].icon, QMessageBox::Information);
    QCOMPARE(messages.shown[1].text,
             QStringLiteral("All selected MP3 files with valid BPMs have been saved.   "));
    // By the time the done message shows, the progress text has reached 100%.
    QCOMPARE(panelAtDone, kProgress + "  100% complete");

    for (const Expect& e : rows) {
        QCOMPARE(status(e.id), e.status);
        if (e.path == gone) continue;
        if (e.tbpm.isEmpty()) {
            QVERIFY2(testsupport::ReadFile(e.path) == before[e.path], qPrintable(e.path));
        } else {
            QCOMPARE(Dump(e.path)["tbpm"].toString(), e.tbpm);
        }
    }
    // Every other frame of the rich tag is as it was.
    QCOMPARE(Dump(rich)["frames"], richBefore["frames"]);

    QVERIFY(!cursors.isEmpty());
    // The cursor is busy at every sample, and the status checks below show the arrow cursor,
    // "Ready" and a hidden progress bar afterwards.
    QVERIFY(std::all_of(cursors.begin(), cursors.end(),
                        [](Qt::CursorShape c) { return c == Qt::BusyCursor; }));
    QVERIFY(statusesWhileWriting.contains("SaveInProg"));
    QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(m_window->controls().sbPanel2->text(), QStringLiteral("Ready"));
    QVERIFY(m_window->controls().pbProgress->isHidden());
    QVERIFY(!IsTagSaveRunning());
}

// Each row gives the default locale, the BPM text shown in the list, and whether the save writes
// it.
void TestTagSaving::bpmsThatAreNoTempo_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("bpm");
    QTest::addColumn<bool>("written");
    const QLocale c = QLocale::c();
    // With this locale, "0,4" reads as 0.4 and "1,5" as 1.5.
    const QLocale german(QLocale::German, QLocale::Germany);  // decimal comma, point groups
    // The tag would hold these texts as they are, and they state no tempo there: 0, below 0,
    // or a whole number of 0 at the start.
    QTest::newRow("0") << c << "0" << false;
    QTest::newRow("00") << c << "00" << false;
    QTest::newRow("0.0") << c << "0.0" << false;
    QTest::newRow("-0") << c << "-0" << false;
    QTest::newRow("-3") << c << "-3" << false;
    QTest::newRow("0.4") << c << "0.4" << false;
    QTest::newRow(".4") << c << ".4" << false;
    QTest::newRow("0,4 (the locale's decimal comma)") << german << "0,4" << false;
    QTest::newRow("0.6 (the tag's whole number is 0)") << c << "0.6" << false;
    QTest::newRow("0,400 (400 with a group separator, 0 in the tag)") << c << "0,400" << false;
    QTest::newRow("1e-5 (1 in the tag, 0.00001 in the list)") << c << "1e-5" << false;
    // Tempos are written as the list shows them, as before.
    QTest::newRow("128") << c << "128" << true;
    QTest::newRow("1") << c << "1" << true;
    QTest::newRow("+5") << c << "+5" << true;
    QTest::newRow("128.7") << c << "128.7" << true;
    QTest::newRow("1,5 (the locale's decimal comma)") << german << "1,5" << true;
}

void TestTagSaving::bpmsThatAreNoTempo() {
    QFETCH(QLocale, locale);
    QFETCH(QString, bpm);
    QFETCH(bool, written);
    // A default-constructed QLocale is the current default. The guard restores it even when a
    // QCOMPARE returns early.
    const QLocale saved;
    QLocale::setDefault(locale);
    const auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });

    // A row with a tempo comes first: the tag object then holds its file unless the pass reads
    // the file of the row under test.
    const QString tempoFile = mp3("tempo.mp3");
    const QString file = mp3("case.mp3");
    // Adding the tempo row first lets MP3File() later show whether the row under test was ever
    // read.
    const RowId tempo = add("CompletedFile", tempoFile, "120", true);
    const RowId id = add("CompletedFile", file, bpm, true);
    const QByteArray before = testsupport::ReadFile(file);

    MessageRecorder messages;
    messages.answers = {QMessageBox::Ok};
    m_window->controls().cmdSaveBPMToID3->click();

    QCOMPARE(messages.titles(), (QStringList{kAskTitle, kDoneTitle}));
    QCOMPARE(status(tempo), QStringLiteral("SaveSuccessful"));
    QCOMPARE(Dump(tempoFile)["tbpm"].toString(), QStringLiteral("120"));
    // The list keeps the exact text either way; only the tag decides what is written.
    QCOMPARE(m_window->listModel().rowData(id)->bpm, bpm);  // the list shows what it showed
    if (written) {
        QCOMPARE(status(id), QStringLiteral("SaveSuccessful"));
        QCOMPARE(Dump(file)["tbpm"].toString(), bpm);
    } else {
        QCOMPARE(status(id), QStringLiteral("CompletedFile"));
        QVERIFY(testsupport::ReadFile(file) == before);
        // The tag object still names the first file, so the pass skipped this row without opening
        // its file.
        QCOMPARE(start::g_ID3v2Tag->MP3File(), tempoFile);  // the file was not even read
    }
}

void TestTagSaving::zeroFromAListFile() {
    // A list saved with a tempo of 0 (Accept At Half BPM on a 1 gives one), opened through the
    // File menu, then Save BPMs: the 0 stays in the list and out of the tag.
    const QString zero = mp3("zero.mp3");
    const QString tempo = mp3("tempo.mp3");
    const QString list = m_dir->filePath("songs.tal");
    // Two tab-separated rows, each ending in CRLF: one with a BPM of 0 and one with 126.
    testsupport::WriteFile(list, "<|Icon|>CompletedFile<|Icon|>\t<|File|>" + zero.toUtf8() +
                                     "<|File|>\t<|BPM|>0<|BPM|>\t<|Conf|>41%<|Conf|>\r\n"
                                     "<|Icon|>CompletedFile<|Icon|>\t<|File|>" +
                                     tempo.toUtf8() +
                                     "<|File|>\t<|BPM|>126<|BPM|>\t<|Conf|>88%<|Conf|>\r\n");
    const QByteArray zeroBefore = testsupport::ReadFile(zero);

    testsupport::FileDialogRecorder dialogs;
    // The open dialog is answered with the list file, and the question with Ok.
    dialogs.choices = {{list}};
    MessageRecorder messages;
    messages.answers = {QMessageBox::Ok};
    m_window->controls().mnuFile_OpenAnalysisList->trigger();
    QCOMPARE(m_window->CountSelectedItems(), 2);  // a loaded list is all selected
    m_window->controls().cmdSaveBPMToID3->click();

    QCOMPARE(dialogs.seen.size(), 1);
    QCOMPARE(messages.titles(), (QStringList{kAskTitle, kDoneTitle}));
    const AnalysisListModel& model = m_window->listModel();
    QCOMPARE(model.at(0).path, zero);
    QCOMPARE(model.at(0).statusKey, QStringLiteral("CompletedFile"));
    QCOMPARE(model.at(0).bpm, QStringLiteral("0"));
    QCOMPARE(model.at(0).confidence, QStringLiteral("41%"));
    QVERIFY(testsupport::ReadFile(zero) == zeroBefore);
    // The zero row's file still carries the 100 written by SmallMp3.
    QCOMPARE(Dump(zero)["tbpm"].toString(), QStringLiteral("100"));
    QCOMPARE(model.at(1).statusKey, QStringLiteral("SaveSuccessful"));
    QCOMPARE(Dump(tempo)["tbpm"].toString(), QStringLiteral("126"));
}

void TestTagSaving::unwritableFiles_data() {
    QTest::addColumn<bool>("immutable");
    QTest::newRow("no write permission") << false;
    QTest::newRow("immutable (root cannot write it either)") << true;
}

// Both files must fail cleanly whether the writer would work in place or through a copy.
void TestTagSaving::unwritableFiles() {
    QFETCH(bool, immutable);
    // Without room in the tag the writer rebuilds the file through a copy; with room it writes
    // in place: both ways must leave an unwritable file as it was.
    const QString inPlace = mp3("inplace.mp3");
    const QString rebuilt = mp3("rebuilt.mp3", testsupport::MpegSilence(12));
    const RowId a = add("CompletedFile", inPlace, "128", true);
    const RowId b = add("CompletedFile", rebuilt, "128", true);
    const QByteArray beforeA = testsupport::ReadFile(inPlace);
    const QByteArray beforeB = testsupport::ReadFile(rebuilt);

    // The locks live until this function returns, including on QSKIP. Their destructors clear the
    // flag before cleanup() deletes the folder.
    std::unique_ptr<ImmutableFile> lockA, lockB;
    if (immutable) {
        lockA = std::make_unique<ImmutableFile>(inPlace);
        lockB = std::make_unique<ImmutableFile>(rebuilt);
        if (!lockA->ok() || !lockB->ok())
            QSKIP(
                "This file system or process cannot make files immutable (chattr +i); the "
                "no-write-permission case covers the refusal.");
    } else {
        // Read-only for owner and group. A process with root rights could still write here, which
        // is what the immutable case covers.
        QVERIFY(QFile::setPermissions(inPlace, QFile::ReadOwner | QFile::ReadGroup));
        QVERIFY(QFile::setPermissions(rebuilt, QFile::ReadOwner | QFile::ReadGroup));
    }

    MessageRecorder messages;
    m_window->controls().mnuFile_SaveBPMsToID3Tags->trigger();
    QCOMPARE(messages.titles(), (QStringList{kAskTitle, kDoneTitle}));
    QCOMPARE(status(a), QStringLiteral("SaveFailure"));
    QCOMPARE(status(b), QStringLiteral("SaveFailure"));
    QCOMPARE(testsupport::ReadFile(inPlace), beforeA);
    QCOMPARE(testsupport::ReadFile(rebuilt), beforeB);
    // No copy of the file is left behind.
    QCOMPARE(testsupport::FilesIn(m_dir->path()), (QStringList{"inplace.mp3", "rebuilt.mp3"}));
}

// Three refusals in turn, each recorded separately: an empty list, no selection, and a running
// analysis. None of them may touch the file.
void TestTagSaving::refusals() {
    // Empty list (placeholder row only).
    {
        MessageRecorder messages;
        m_window->controls().mnuFile_SaveBPMsToID3Tags->trigger();
        QCOMPARE(messages.titles(), QStringList{"No MP3 Files In List"});
        QCOMPARE(messages.shown[0].text,
                 QStringLiteral("You must add MP3 files to the analysis list before using this "
                                "function.   "));
    }
    const QString file = mp3("a.mp3");
    const RowId id = add("CompletedFile", file, "128", false);
    {
        MessageRecorder messages;
        m_window->controls().mnuFile_SaveBPMsToID3Tags->trigger();
        QCOMPARE(messages.titles(), QStringList{"No Music Files Selected"});
        QCOMPARE(messages.shown[0].text,
                 QStringLiteral("You must select one or more rows before using this function.  "
                                " "));
    }
    // Row 0 is the only row, the one just added.
    m_window->selectionModel()->select(m_window->listModel().index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_window->setAnalysisInProgress(true);
    {
        MessageRecorder messages;
        m_window->controls().cmdSaveBPMToID3->click();
        QCOMPARE(messages.titles(), QStringList{"Analysis In Progress"});
        QCOMPARE(messages.shown[0].text,
                 QStringLiteral("There is currently a music file audio analysis in progress.  \n"
                                "You must stop the current analysis before saving BPM values to "
                                "MP3 ID3 tags.  "));
        QCOMPARE(messages.shown[0].icon, QMessageBox::Information);
    }
    m_window->setAnalysisInProgress(false);
    // After every refusal the row and its tag are unchanged.
    QCOMPARE(status(id), QStringLiteral("CompletedFile"));
    QCOMPARE(Dump(file)["tbpm"].toString(), QStringLiteral("100"));
}

void TestTagSaving::cancelChangesNothing() {
    const QString file = mp3("a.mp3");
    const RowId id = add("CompletedFile", file, "128", true);
    const QByteArray before = testsupport::ReadFile(file);
    MessageRecorder messages;
    // Cancelling ends things after the question; no progress bar appears.
    messages.answers = {QMessageBox::Cancel};
    m_window->controls().cmdSaveBPMToID3->click();
    QCOMPARE(messages.titles(), QStringList{kAskTitle});
    QCOMPARE(status(id), QStringLiteral("CompletedFile"));
    QCOMPARE(testsupport::ReadFile(file), before);
    QVERIFY(m_window->controls().pbProgress->isHidden());
}

// Only a WAV is selected: the question and the done message still appear, but nothing is written.
void TestTagSaving::onlyOtherFilesSelected() {
    const QString wav = m_dir->filePath("a.wav");
    testsupport::WriteFile(wav, "RIFF");
    const RowId id = add("CompletedFile", wav, "128", true);
    MessageRecorder messages;
    m_window->controls().cmdSaveBPMToID3->click();
    QCOMPARE(messages.titles(), (QStringList{kAskTitle, kDoneTitle}));
    QCOMPARE(status(id), QStringLiteral("CompletedFile"));
    QCOMPARE(testsupport::ReadFile(wav), QByteArray("RIFF"));
}

void TestTagSaving::secondSaveIsRefused() {
    const QString first = mp3("first.mp3");
    const QString second = mp3("second.mp3");
    // The pass has gone past the second file's row (not selected then) when it writes the
    // first file.
    const RowId b = add("CompletedFile", second, "131", false);
    // b sits above a and is unselected, so the pass has already gone past it when it reaches a.
    const RowId a = add("CompletedFile", first, "128", true);
    const QByteArray secondBefore = testsupport::ReadFile(second);

    MessageRecorder messages;
    bool nested = false;
    QString statusOfB;
    auto yieldTime = std::make_unique<testsupport::FakeTime>(1000, [&] {
        // Runs the re-entry only once, because the nested calls yield time again.
        if (nested) return;
        nested = true;
        // While the tag object is busy with the first file: the button again, and the run's
        // one-row save of another row.
        m_window->controls().cmdSaveBPMToID3->click();
        // b is selected now, but the pass has gone past it; the one-row save below must still be
        // refused while the pass runs.
        m_window->selectionModel()->select(m_window->listModel().index(0, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        SaveRowBPMToID3Tag(*m_window, b);
        statusOfB = status(b);
    });
    m_window->controls().cmdSaveBPMToID3->click();
    // Dropping the hook stops the callback from firing during the later single-row save.
    yieldTime.reset();

    QVERIFY(nested);
    QCOMPARE(messages.titles(), (QStringList{kAskTitle, "BPM Save In Progress", kDoneTitle}));
    QCOMPARE(messages.shown[1].text,
             QStringLiteral("BPM values are already being saved to MP3 ID3 tags.   \nPlease "
                            "wait until that save has finished.   "));
    QCOMPARE(statusOfB, QStringLiteral("CompletedFile"));  // refused, left for a later save
    QCOMPARE(testsupport::ReadFile(second), secondBefore);
    QCOMPARE(status(a), QStringLiteral("SaveSuccessful"));
    QCOMPARE(Dump(first)["tbpm"].toString(), QStringLiteral("128"));

    // Once the pass is over the row can be saved.
    SaveRowBPMToID3Tag(*m_window, b);
    QCOMPARE(status(b), QStringLiteral("SaveSuccessful"));
    QCOMPARE(Dump(second)["tbpm"].toString(), QStringLiteral("131"));
}

void TestTagSaving::rowRemovedWhileWriting() {
    const RowId a = add("CompletedFile", mp3("a.mp3"), "128", true);
    const RowId b = add("CompletedFile", mp3("b.mp3"), "129", true);
    const RowId c = add("MusicFile", mp3("c.mp3"), "-", true);
    bool removed = false;
    auto yieldTime = std::make_unique<testsupport::FakeTime>(1000, [&] {
        if (removed) return;
        removed = true;
        // Row a is removed at the first yield. The pass goes on with the remaining rows instead of
        // stopping.
        m_window->listModel().removeRowIds({a});
    });
    MessageRecorder messages;
    m_window->controls().cmdSaveBPMToID3->click();
    QCOMPARE(messages.titles(), (QStringList{kAskTitle, kDoneTitle}));
    QVERIFY(!m_window->listModel().contains(a));
    QCOMPARE(status(b), QStringLiteral("SaveSuccessful"));
    // A MusicFile row with "-" is left as it was.
    QCOMPARE(status(c), QStringLiteral("MusicFile"));
    QCOMPARE(Dump(m_dir->filePath("b.mp3"))["tbpm"].toString(), QStringLiteral("129"));
}

// Saves single rows directly, with no dialogs. An unselected row is left alone, "00" holds no
// tempo, surrounding spaces are accepted, and kNoRow is ignored.
void TestTagSaving::oneRowForTheRun() {
    const RowId a = add("CompletedFile", mp3("a.mp3"), " 87 ", true);
    const RowId b = add("CompletedFile", mp3("b.mp3"), "90", false);
    // "00" is what the threshold ending writes for a tempo that reads below 0.5.
    const RowId zero = add("CompletedFile", mp3("zero.mp3"), "00", true);
    const QByteArray zeroBefore = testsupport::ReadFile(m_dir->filePath("zero.mp3"));
    MessageRecorder messages;
    SaveRowBPMToID3Tag(*m_window, a);
    SaveRowBPMToID3Tag(*m_window, b);
    SaveRowBPMToID3Tag(*m_window, zero);
    SaveRowBPMToID3Tag(*m_window, kNoRow);
    // None of these calls shows a message.
    QCOMPARE(messages.titles(), QStringList{});
    QCOMPARE(status(a), QStringLiteral("SaveSuccessful"));
    QCOMPARE(status(b), QStringLiteral("CompletedFile"));
    QCOMPARE(Dump(m_dir->filePath("b.mp3"))["tbpm"].toString(), QStringLiteral("100"));
    QCOMPARE(status(zero), QStringLiteral("CompletedFile"));
    QVERIFY(testsupport::ReadFile(m_dir->filePath("zero.mp3")) == zeroBefore);
}

void TestTagSaving::noTagObject() {
    const QString file = mp3("a.mp3");
    add("MusicFile", mp3("first.mp3"), "-", true);
    const RowId id = add("CompletedFile", file, "128", true);
    tags::clsMP3ID3v2* saved = start::g_ID3v2Tag;
    // The global is cleared only around the click and restored before any QCOMPARE, so a failed
    // comparison cannot leave later tests without a tag object.
    start::g_ID3v2Tag = nullptr;
    MessageRecorder messages;
    m_window->controls().cmdSaveBPMToID3->click();
    start::g_ID3v2Tag = saved;
    // The missing tag object is reported once as an error, and the pass still ends with the done
    // message.
    QCOMPARE(messages.titles(), (QStringList{kAskTitle, "Error Saving BPM Values", kDoneTitle}));
    QCOMPARE(messages.shown[1].text,
             QStringLiteral("An error occurred while saving BPM ID3 tag information on line 2.   "
                            "\nError Description: The tag object is not available   (91)"));
    QCOMPARE(messages.shown[1].icon, QMessageBox::Warning);
    QCOMPARE(status(id), QStringLiteral("CompletedFile"));
}

// QTEST_MAIN creates the application and runs each slot between init() and cleanup().
QTEST_MAIN(TestTagSaving)
#include "tst_tagsaving.moc"
