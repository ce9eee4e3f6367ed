// Analysis list files on the real main window (offscreen): the open and save commands driven
// from the File menu with the dialogs, message boxes and yields going through their hooks, real
// files in a temporary folder.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "faketime.h"
#include "filedialogs.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "listfiles.h"
#include "listrows.h"
#include "listtestutil.h"
#include "programvalues.h"
#include "qtestsupport.h"
#include "yieldpacer.h"

using namespace mainwindow;
using services::ScopedOverride;
using testsupport::FileDialogRecorder;
using testsupport::FilesIn;
using testsupport::MessageRecorder;
using testsupport::ReadFile;
using testsupport::Row;
using testsupport::WriteFile;

namespace {

// The filter is kept in its "description|pattern" form. The dialog tests compare against
// services::ConvertDialogFilter(kFilter), so they do not depend on the converted shape.
const QString kFilter = QStringLiteral("Tarnwell Analysis List Files (*.tal)|*.tal");
// The import prefix of the status panel. As the expected texts show, it is followed by " 0%
// complete" at the first yield and by "  33% complete" and "  67% complete" later: one space
// before "0%", two before the two-digit values.
const QString kImporting = QStringLiteral("Importing BPM analysis list from .tal file...");
// The save prefix. The test that saves through the menu expects "  100% complete" after it, still
// on show while the message about the saved file is open.
const QString kSaving = QStringLiteral("Saving BPM analysis list to .tal file...");

// "key|path|file|bpm|conf" of every row, for comparisons that print well.
QStringList Describe(AnalysisListModel& model) {
    QStringList out;
    for (int i = 0; i < model.count(); ++i) {
        const ListRow& r = model.at(i);
        // The five fields are joined with '|', so a mismatch prints as readable text. Their order
        // (status key, path, file name, BPM, confidence) is the order every expected string in
        // this file is written in.
        out << QStringList{r.statusKey, r.path, r.fileName, r.bpm, r.confidence}.join('|');
    }
    return out;
}

}  // namespace

// QtTest calls init() before each slot and cleanup() after it. Every test therefore starts with
// its own empty temporary folder and a newly loaded window, and no rows, files or last-folder
// value carry over from one test to the next.
class TestListFiles : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void openFromTheMenu();
    void saveFromTheMenu();
    void roundTrip();
    void saveNames_data();
    void saveNames();
    void loadEdgeCases_data();
    void loadEdgeCases();
    void pathsThatLoadNothing();
    void nulInAPath();
    void unreadableListFile();
    void loadProgressAndRedrawPoints();
    void refusals();
    void failedSaveKeepsTheOldFile();
    void targetCannotBeCreated();
    void rowRemovedWhileSaving();
    void sortedListPlacesLoadedRows();
    void loadIntoASortedListSelectsEveryRow_data();
    void loadIntoASortedListSelectsEveryRow();
    void loadIntoASortedList_data();
    void loadIntoASortedList();
    void rendersWhileLoading();
    void hostileLines();
    void saveLeavesOutRowsItCannotHold();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void namesThroughTheWindow();

private:
    // Only joins the name to the temporary folder. Nothing is created; touch() does that.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Creates an empty file and returns its full path. Loads need files that really exist, because
    // a loaded row whose file is missing comes back as SaveFailure (see the "missing file" case
    // and roundTrip).
    QString touch(const QString& name) {
        listtest::Touch(path(name));
        return path(name);
    }
    // Puts rows straight into the window's list, without going through Add Folder or a load.
    void setRows(const QVector<ListRow>& rows) { testsupport::FillList(*m_window, rows); }
    // Saves the current list through the menu as `name`; returns the messages shown.
    QStringList saveAs(const QString& chosen) {
        FileDialogRecorder dialogs;
        dialogs.choices = {{chosen}};
        MessageRecorder messages;
        m_window->controls().mnuFile_SaveAnalysisList->trigger();
        return messages.titles();
    }

    // cleanup() resets the window first and the folder second.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<frmTempoProbe> m_window;
};

void TestListFiles::init() {
    // A fresh QTemporaryDir per test. QVERIFY returns from init() if the folder could not be made,
    // and that fails the test.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The trailing '/' matters: the dialogs build their start path by appending a name straight
    // onto this value, for example lastFolder + "*.tal".
    services::g_LastFolder = m_dir->path() + "/";
    m_window = std::make_unique<frmTempoProbe>();
    // Runs the form's start-up before any test uses its menus, panels or list.
    m_window->Form_Load();
}

void TestListFiles::cleanup() {
    m_window.reset();
    m_dir.reset();
}

// Writes a two-row list file by hand and opens it from the File menu. The test checks the dialog
// request, the rows read, the selection, the panels, the cursor, the focus, and that the last
// folder is left alone.
void TestListFiles::openFromTheMenu() {
    const QString a = touch("a.mp3");
    const QString b = touch(QStringLiteral("Bläck ♫.wav"));
    const QString list = path("songs.tal");
    // The file format: one line per row, ending in CR LF. Fields are wrapped in paired markers and
    // separated by TABs. The name with non-ASCII letters is written as UTF-8 and must come back as
    // the same QString.
    QVERIFY(WriteFile(list, ("<|Icon|>CompletedFile<|Icon|>\t<|File|>" + a.toUtf8() +
                             "<|File|>\t<|BPM|>120<|BPM|>\t<|Conf|>91%<|Conf|>\r\n"
                             "<|Icon|>MusicFile<|Icon|>\t<|File|>" +
                             b.toUtf8() + "<|File|>\t<|BPM|>-<|BPM|>\t<|Conf|>-<|Conf|>\r\n")));
    // Captured before the command, both to predict the dialog's start path and to prove that
    // opening does not move the last folder.
    const QString lastFolder = services::g_LastFolder;

    FileDialogRecorder dialogs;
    // One queued answer for the single Open dialog.
    dialogs.choices = {{list}};
    MessageRecorder messages;
    m_window->controls().mnuFile_OpenAnalysisList->trigger();

    QCOMPARE(dialogs.seen.size(), 1);
    const services::FileDialogRequest& r = dialogs.seen[0];
    QCOMPARE(r.mode, services::FileDialogRequest::Mode::OpenSingle);
    QCOMPARE(r.title, QStringLiteral("Browse for Tarnwell Analysis List File"));
    // The Open dialog starts in the last folder with a "*.tal" wildcard appended.
    QCOMPARE(r.startPath, lastFolder + "*.tal");
    QCOMPARE(r.filters, services::ConvertDialogFilter(kFilter));
    QCOMPARE(r.defaultSuffix, QStringLiteral("tal"));

    QCOMPARE(messages.titles(), QStringList{});
    // Status keys, BPM and confidence texts come back exactly as written, and the file name column
    // is the part of the path after the last '/'.
    QCOMPARE(Describe(m_window->listModel()),
             (QStringList{"CompletedFile|" + a + "|a.mp3|120|91%",
                          "MusicFile|" + b + QStringLiteral("|Bläck ♫.wav|-|-")}));
    QVERIFY(!m_window->isListEmpty());
    // Every row the load brought in is selected, which is what the status panel reports as 2 / 2.
    QCOMPARE(m_window->CountSelectedItems(), 2);
    QCOMPARE(m_window->controls().sbPanel1->text(), QStringLiteral("Selected Rows:  2 / 2"));
    QCOMPARE(m_window->controls().sbPanel2->text(), QStringLiteral("Ready"));
    QVERIFY(m_window->controls().pbProgress->isHidden());
    QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);
    // After the load the keyboard focus is on the list view.
    QCOMPARE(m_window->focusWidget(), m_window->controls().lvFiles);
    QVERIFY(m_window->controls().lvFiles->updatesEnabled());
    QCOMPARE(services::g_LastFolder, lastFolder);  // opening leaves it

    // Cancelling the dialog changes nothing.
    FileDialogRecorder cancelled;
    // The new recorder has no answer queued, so the dialog counts as cancelled. The request is
    // still recorded, and the two rows from the earlier load stay.
    m_window->controls().mnuFile_OpenAnalysisList->trigger();
    QCOMPARE(cancelled.seen.size(), 1);
    QCOMPARE(m_window->listModel().count(), 2);
}

// Saves three rows through the File menu into a subfolder. The test checks the dialog request, the
// bytes written, the progress state while the message is open, and the panels, cursor and last
// folder afterwards.
void TestListFiles::saveFromTheMenu() {
    const QString sub = path("lists");
    QVERIFY(QDir().mkpath(sub));
    setRows({Row("/srv/m/a.mp3", StatusKey::CompletedFile, "128", "93%"),
             Row(QStringLiteral("/srv/m/Ünï/b c.ogg"), StatusKey::AnalysisInProc, "-", "-"),
             Row("/srv/m/d.wav", StatusKey::ErrorFile, "Timeout", "41%")});
    const QString lastFolder = services::g_LastFolder;

    FileDialogRecorder dialogs;
    // The chosen name has no suffix; the file actually written is "My List.tal" (target below).
    dialogs.choices = {{sub + "/My List"}};
    MessageRecorder messages;
    QString panelAtMessage;
    int barAtMessage = -1;
    // Runs while the message box is open. The panel text and bar value it captures show that the
    // finished progress state is still on screen at that moment; afterwards the panel reads
    // "Ready" and the bar is hidden.
    messages.whileOpen = [&](const services::MessageBoxRequest&) {
        panelAtMessage = m_window->controls().sbPanel2->text();
        barAtMessage = m_window->controls().pbProgress->isHidden()
                           ? -1
                           : m_window->controls().pbProgress->value();
    };
    m_window->controls().mnuFile_SaveAnalysisList->trigger();

    QCOMPARE(dialogs.seen.size(), 1);
    const services::FileDialogRequest& r = dialogs.seen[0];
    QCOMPARE(r.mode, services::FileDialogRequest::Mode::Save);
    QCOMPARE(r.title, QStringLiteral("Tarnwell: Save Your Tarnwell Analysis List File"));
    // The Save dialog starts in the last folder with a default name that already carries the .tal
    // suffix.
    QCOMPARE(r.startPath, lastFolder + "Tarnwell Analysis List.tal");
    QCOMPARE(r.filters, services::ConvertDialogFilter(kFilter));
    QCOMPARE(r.defaultSuffix, QStringLiteral("tal"));

    const QString target = sub + "/My List.tal";
    QCOMPARE(messages.titles(), QStringList{"Analysis List File Saved"});
    QCOMPARE(messages.shown[0].text, "Tarnwell Analysis List File created:   \n'" + target + "'");
    QCOMPARE(messages.shown[0].icon, QMessageBox::Information);
    QCOMPARE(panelAtMessage, kSaving + "  100% complete");
    // The bar's value at the message is 3, one step for each of the three rows saved.
    QCOMPARE(barAtMessage, 3);
    QCOMPARE(FilesIn(sub), QStringList{"My List.tal"});  // no temporary file left beside it
    // The AnalysisInProc row is written as MusicFile, so a row still being analysed is saved as an
    // unanalysed file. The non-ASCII path is written as its UTF-8 bytes.
    QCOMPARE(ReadFile(target),
             QByteArray("<|Icon|>CompletedFile<|Icon|>\t<|File|>/srv/m/a.mp3<|File|>\t"
                        "<|BPM|>128<|BPM|>\t<|Conf|>93%<|Conf|>\r\n"
                        "<|Icon|>MusicFile<|Icon|>\t<|File|>/srv/m/\xc3\x9cn\xc3\xaf/b c.ogg"
                        "<|File|>\t<|BPM|>-<|BPM|>\t<|Conf|>-<|Conf|>\r\n"
                        "<|Icon|>ErrorFile<|Icon|>\t<|File|>/srv/m/d.wav<|File|>\t"
                        "<|BPM|>Timeout<|BPM|>\t<|Conf|>41%<|Conf|>\r\n"));
    // Unlike opening, a save moves the last folder to the folder the file went into, with a
    // trailing '/'.
    QCOMPARE(services::g_LastFolder, sub + "/");
    QCOMPARE(m_window->controls().sbPanel2->text(), QStringLiteral("Ready"));
    QVERIFY(m_window->controls().pbProgress->isHidden());
    QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);
    // The list itself is unchanged by saving.
    QCOMPARE(m_window->listModel().at(1).statusKey, StatusKey::AnalysisInProc);
}

// Saves nine rows with eight different status keys, deletes one of their files, and opens the file
// again. Every field comes back except where the loading rules change the status.
void TestListFiles::roundTrip() {
    const QVector<ListRow> rows = {
        Row(touch("one.mp3"), StatusKey::MusicFile, "-", "-"),
        Row(touch("two.mp3"), StatusKey::CompletedFile, "128", "91%"),
        Row(touch("three.wav"), StatusKey::ErrorFile, "Timeout", "44%"),
        Row(touch("four.ogg"), StatusKey::ErrorFile, "Skipped", "-"),
        Row(touch(QStringLiteral("fünf ♫.mp3")), StatusKey::SaveSuccessful, "100", "Entered"),
        Row(touch("six.mp3"), StatusKey::MusicFileWithBPM, "97", "-"),
        Row(touch("seven.flac"), StatusKey::AnalysisInProc, "-", "-"),
        Row(touch("eight.mp3"), StatusKey::SaveFailure, "140", "Entered"),
        Row(touch("nine.mp3"), StatusKey::SaveInProg, "", ""),
    };
    setRows(rows);
    // Nothing is selected when the save runs, yet every row is written: the save does not follow
    // the selection.
    m_window->DeselectAll();
    QCOMPARE(saveAs(path("round")), QStringList{"Analysis List File Saved"});
    QVERIFY(QFile::remove(rows[2].path));  // vanished since the save

    // The list is emptied first, so the comparison below sees only what the load brought in.
    m_window->ShowEmptyListRow();
    MessageRecorder messages;
    // Calls the loader directly with a path, skipping the Open dialog.
    OpenAnalysisList(*m_window, path("round.tal"));
    QCOMPARE(messages.titles(), QStringList{});

    QStringList expected;
    for (int i = 0; i < rows.size(); ++i) {
        ListRow r = rows[i];
        // Worked through: "seven.flac" goes in as AnalysisInProc and comes back as MusicFile.
        // "three.wav" (index 2) comes back as SaveFailure because its file was removed. "nine.mp3"
        // keeps SaveInProg along with its empty BPM and confidence.
        if (r.statusKey == StatusKey::AnalysisInProc) r.statusKey = StatusKey::MusicFile;
        if (i == 2) r.statusKey = StatusKey::SaveFailure;
        expected << QStringList{r.statusKey, r.path, r.fileName, r.bpm, r.confidence}.join('|');
    }
    QCOMPARE(Describe(m_window->listModel()), expected);
    // All nine loaded rows end up selected, counted both by the window and by the list of selected
    // row ids.
    QCOMPARE(m_window->CountSelectedItems(), rows.size());
    QCOMPARE(m_window->SelectedRowIds().size(), rows.size());
}

// The name typed in the Save dialog, and the name of the file that ends up in the folder.
void TestListFiles::saveNames_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    // ".tal" is added when the name does not already end in it. "List.TAL" shows the check ignores
    // letter case. "songs.txt" shows another suffix is kept and ".tal" appended after it, not
    // swapped in. "ab" and "abc" are names shorter than the suffix itself.
    QTest::newRow("list") << "list"
                          << "list.tal";
    QTest::newRow("List.TAL") << "List.TAL"
                              << "List.TAL";
    QTest::newRow("abc") << "abc"
                         << "abc.tal";
    QTest::newRow("songs.txt") << "songs.txt"
                               << "songs.txt.tal";
    QTest::newRow("ab") << "ab"
                        << "ab.tal";
}

void TestListFiles::saveNames() {
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    setRows({Row("/srv/m/a.mp3", StatusKey::MusicFile, "-", "-")});
    FileDialogRecorder dialogs;
    dialogs.choices = {{path(typed)}};
    MessageRecorder messages;
    m_window->controls().mnuFile_SaveAnalysisList->trigger();
    QCOMPARE(messages.titles(), QStringList{"Analysis List File Saved"});
    // The message quotes the full path of the file written, which may differ from the name typed.
    QVERIFY(messages.shown[0].text.endsWith("'" + path(saved) + "'"));
    // The folder holds exactly that one file: nothing under the typed name and no leftover
    // temporary file.
    QCOMPARE(FilesIn(m_dir->path()), QStringList{saved});
}

// Each case is the raw bytes of a list file and the rows expected after loading it. An empty
// expectation means the old row must still be there.
void TestListFiles::loadEdgeCases_data() {
    // %E stands for an existing file, %M for a missing one.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("rows");  // empty: the list stays as it was

    // An empty file loads nothing, and the list is not cleared.
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    // Only text ending in CR LF counts as a line. With no CR LF at all there is no line, so
    // nothing loads.
    QTest::newRow("no CR LF") << QByteArray("<|File|>%E<|File|>") << QStringList{};
    // Bare LF line ends count for nothing either.
    QTest::newRow("LF line ends only")
        << QByteArray("<|File|>%E<|File|>\n<|File|>%E<|File|>\n") << QStringList{};
    // The final line lacks its CR LF and is dropped. Only the first line loads, e.mp3 with its own
    // values.
    QTest::newRow("last line without CR LF")
        << QByteArray(
               "<|Icon|>CompletedFile<|Icon|>\t<|File|>%E<|File|>\t<|BPM|>99<|BPM|>\t"
               "<|Conf|>80%<|Conf|>\r\n<|Icon|>MusicFile<|Icon|>\t<|File|>%E<|File|>")
        << QStringList{"CompletedFile|%E|e.mp3|99|80%"};
    // Markers are matched regardless of letter case, and an opening marker need not match its
    // closing marker's case.
    QTest::newRow("markers in another case")
        << QByteArray(
               "<|icon|>ErrorFile<|ICON|>\t<|file|>%E<|File|>\t<|bpm|>Skipped<|Bpm|>\t"
               "<|CONF|>-<|conf|>\r\n")
        << QStringList{"ErrorFile|%E|e.mp3|Skipped|-"};
    // With more than two BPM markers, the text between the first two is taken: 120, not 130.
    QTest::newRow("three BPM markers")
        << QByteArray("<|File|>%E<|File|>\t<|BPM|>120<|BPM|>130<|BPM|>\t<|Conf|>9%<|Conf|>\r\n")
        << QStringList{"MusicFile|%E|e.mp3|120|9%"};
    // A field without its closing marker reads as empty. The status still comes from the icon, so
    // the row stays CompletedFile.
    QTest::newRow("missing BPM and confidence pairs")
        << QByteArray("<|Icon|>CompletedFile<|Icon|>\t<|File|>%E<|File|>\t<|BPM|>120\r\n")
        << QStringList{"CompletedFile|%E|e.mp3||"};
    // Without the closing path marker the path is empty, so the file name is empty too and the row
    // is SaveFailure. The BPM pair is still read.
    QTest::newRow("missing path pair")
        << QByteArray("<|Icon|>CompletedFile<|Icon|>\t<|File|>%E\t<|BPM|>120<|BPM|>\r\n")
        << QStringList{"SaveFailure|||120|"};
    // A row saved while under analysis loads as MusicFile.
    QTest::newRow("file under analysis")
        << QByteArray("<|Icon|>AnalysisInProc<|Icon|>\t<|File|>%E<|File|>\r\n")
        << QStringList{"MusicFile|%E|e.mp3||"};
    // The path names no file, so the status becomes SaveFailure, while BPM and confidence keep
    // their texts.
    QTest::newRow("missing file")
        << QByteArray(
               "<|Icon|>SaveSuccessful<|Icon|>\t<|File|>%M<|File|>\t<|BPM|>101<|BPM|>\t"
               "<|Conf|>Entered<|Conf|>\r\n")
        << QStringList{"SaveFailure|%M|m.mp3|101|Entered"};
    // Field order does not matter, and text outside any marker pair ("junk") is ignored. With no
    // icon pair the row becomes MusicFile.
    QTest::newRow("fields in another order without TABs")
        << QByteArray("<|Conf|>7%<|Conf|><|BPM|>88<|BPM|>junk<|File|>%E<|File|>\r\n")
        << QStringList{"MusicFile|%E|e.mp3|88|7%"};
    // A line that holds only CR LF still yields a row: every field empty and the status
    // SaveFailure.
    QTest::newRow("an empty line") << QByteArray("\r\n") << QStringList{"SaveFailure||||"};
}

void TestListFiles::loadEdgeCases() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, rows);
    const QString existing = touch("e.mp3");
    const QString missing = path("m.mp3");
    // The placeholders are replaced in the raw bytes here and in the expected strings further
    // down, so both use the same real paths.
    content.replace("%E", existing.toUtf8()).replace("%M", missing.toUtf8());
    const QString list = path("edge.tal");
    QVERIFY(WriteFile(list, content));

    // A row the load must replace. An empty expectation means it must survive unchanged.
    setRows({Row("/srv/old.mp3", StatusKey::CompletedFile, "77", "50%")});
    const QStringList before = Describe(m_window->listModel());
    MessageRecorder messages;
    OpenAnalysisList(*m_window, list);
    QCOMPARE(messages.titles(), QStringList{});
    QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(m_window->controls().pbProgress->isHidden());
    if (rows.isEmpty()) {
        // Nothing loaded: the list is exactly what it was before, old row included.
        QCOMPARE(Describe(m_window->listModel()), before);
        return;
    }
    for (QString& r : rows) r.replace("%E", existing).replace("%M", missing);
    // Compared as whole lists, so the old row is gone and the rows appear in file order.
    QCOMPARE(Describe(m_window->listModel()), rows);
    QCOMPARE(m_window->CountSelectedItems(), rows.size());
}

// Four paths that must each leave the list as it was, with no message: an empty path, a missing
// file, a folder named like a list file, and a named pipe.
void TestListFiles::pathsThatLoadNothing() {
    setRows({Row("/srv/old.mp3", StatusKey::CompletedFile, "77", "50%")});
    const QStringList before = Describe(m_window->listModel());
    QVERIFY(QDir().mkpath(path("folder.tal")));
    MessageRecorder messages;
    // Mode 0600 lets the test itself read and write the pipe. If the loader tried to read it, the
    // test would hang rather than fail.
    QVERIFY(mkfifo(QFile::encodeName(path("pipe.tal")).constData(), 0600) == 0);
    // A named pipe would block the reader until someone writes: it is not a list file.
    for (const QString& p :
         {QString(), path("nothing here.tal"), path("folder.tal"), path("pipe.tal")}) {
        OpenAnalysisList(*m_window, p);
        QCOMPARE(Describe(m_window->listModel()), before);
    }
    QCOMPARE(messages.titles(), QStringList{});
}

// A path holding a NUL byte becomes a row, but it is never treated as naming a file.
void TestListFiles::nulInAPath() {
    // No file name holds a NUL: such a path names nothing, and is not even handed to the file
    // system (which would complain once per line).
    const QString e = touch("e.mp3");
    const QByteArray content = "<|Icon|>CompletedFile<|Icon|>\t<|File|>" + e.toUtf8() + '\0' +
                               "x<|File|>\t<|BPM|>120<|BPM|>\t<|Conf|>9<|Conf|>\r\n";
    QVERIFY(WriteFile(path("nul.tal"), content));
    // Any warning at all during the load fails the test. This catches the path being passed to a
    // file call that warns about the NUL.
    QTest::failOnWarning(QRegularExpression(".*"));
    OpenAnalysisList(*m_window, path("nul.tal"));
    QCOMPARE(m_window->listModel().count(), 1);
    const ListRow& row = m_window->listModel().at(0);
    // SaveFailure, because the path with the NUL in it names no file.
    QCOMPARE(row.statusKey, StatusKey::SaveFailure);
    // The path keeps the NUL and the text after it; nothing is cut at the NUL.
    QCOMPARE(row.path, e + QChar(0) + "x");
    QCOMPARE(row.bpm, QStringLiteral("120"));
}

// Opens a file that opens but cannot be read. The load must show its error message and leave the
// list and the window state unchanged.
void TestListFiles::unreadableListFile() {
    // A file that opens but cannot be read (even by root): the load ends with its message and
    // the list stays as it was.
    setRows({Row("/srv/old.mp3", StatusKey::CompletedFile, "77", "50%")});
    const QStringList before = Describe(m_window->listModel());
    MessageRecorder messages;
    Qt::CursorShape atMessage = Qt::ArrowCursor;
    // Records the cursor while the error box is open: the wait cursor is still showing then, and
    // is reset afterwards.
    messages.whileOpen = [&](const services::MessageBoxRequest&) {
        atMessage = m_window->cursor().shape();
    };
    OpenAnalysisList(*m_window, QStringLiteral("/proc/self/mem"));
    QCOMPARE(messages.titles(), QStringList{"Analysis List Error"});
    QVERIFY2(messages.shown[0].text.startsWith("An error occurred while opening your analysis "
                                               "list: \nError Description: "),
             qPrintable(messages.shown[0].text));
    // The code in parentheses is Qt's file error, and QFileDevice::ReadError has the value 1.
    QVERIFY(messages.shown[0].text.endsWith("  (1)"));  // a read error
    QCOMPARE(messages.shown[0].icon, QMessageBox::Warning);
    QCOMPARE(atMessage, Qt::WaitCursor);
    QCOMPARE(Describe(m_window->listModel()), before);
    QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(m_window->controls().pbProgress->isHidden());
}

// Two parts: the progress texts at each yield of a small load, then when the list is painted
// during a 700-row load.
void TestListFiles::loadProgressAndRedrawPoints() {
    // Three lines, a yield after every row (each row takes the pacer's interval): the texts at
    // each yield, then "Ready". A file this small is read without a yield.
    QByteArray content;
    for (int i = 0; i < 3; ++i) content += "<|File|>/srv/" + QByteArray::number(i) + "<|File|>\r\n";
    QVERIFY(WriteFile(path("three.tal"), content));
    QStringList atYields;
    bool lockedAtYields = true;
    {
        // The clock moves 10 ms at each look. The callback records the panel text and the list's
        // update state at every yield.
        testsupport::FakeTime time(10, [&] {
            atYields << m_window->controls().sbPanel2->text();
            // Stays true only if list updates were off at every single yield.
            lockedAtYields = lockedAtYields && !m_window->controls().lvFiles->updatesEnabled();
        });
        OpenAnalysisList(*m_window, path("three.tal"));
    }
    // Worked through: the three yields come with 0, 1 and 2 of the 3 rows done. 1/3 shows as 33%
    // and 2/3 as 67%, and no yield shows 100%.
    QCOMPARE(atYields, (QStringList{kImporting + " 0% complete", kImporting + "  33% complete",
                                    kImporting + "  67% complete"}));
    QVERIFY(lockedAtYields);
    QCOMPARE(m_window->controls().sbPanel2->text(), QStringLiteral("Ready"));
    // The load turns list updates back on when it ends.
    QVERIFY(m_window->controls().lvFiles->updatesEnabled());

    // Many lines: the list is drawn only after row 1 and every 300th row after it, and a redraw
    // point that comes too soon after the last drawing is passed over.
    content.clear();
    for (int i = 0; i < 700; ++i)
        content += "<|File|>/srv/" + QByteArray::number(i) + "<|File|>\r\n";
    QVERIFY(WriteFile(path("many.tal"), content));
    listtest::PaintCounter counter;
    counter.model = &m_window->listModel();
    // Paint events only reach the viewport once the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto paintsWhileLoading = [&](qint64 clockStepMs) {
        counter.rowsAtPaint.clear();
        // Events are processed at each yield so paints can happen mid-load. The filter counts the
        // rows present at each paint.
        testsupport::FakeTime time(clockStepMs, [] { QCoreApplication::processEvents(); });
        m_window->controls().lvFiles->viewport()->installEventFilter(&counter);
        OpenAnalysisList(*m_window, path("many.tal"));
        m_window->controls().lvFiles->viewport()->removeEventFilter(&counter);
        QList<int> duringLoad = counter.rowsAtPaint;
        // Drops the paint that comes after the load, when all 700 rows are present.
        duringLoad.removeAll(700);  // after the load
        return duringLoad;
    };
    // Time passing: the list is painted when the load begins (the rows it had), once it is
    // cleared, and then at every redraw point, showing the rows counted so far.
    m_window->ShowEmptyListRow();
    // 1 is the one row the list had before the load, 0 is the cleared list, and then the redraw
    // points at rows 1, 301 and 601. The next point, 901, lies past 700.
    QCOMPARE(paintsWhileLoading(10), (QList<int>{1, 0, 1, 301, 601}));
    QCOMPARE(m_window->listModel().count(), 700);
    QCOMPARE(m_window->CountSelectedItems(), 700);
    // All 700 rows selected as one contiguous range, not one range per batch.
    QCOMPARE(m_window->selectionModel()->selection().size(), 1);  // all rows: one run
    // Time standing still: after row 1, every redraw point comes too soon.
    m_window->ShowEmptyListRow();
    // With the clock standing still, 301 and 601 come too soon after the paint at row 1, so they
    // are skipped.
    QCOMPARE(paintsWhileLoading(0), (QList<int>{1, 0, 1}));
    QCOMPARE(m_window->CountSelectedItems(), 700);
}

// The ways the commands refuse to run: an analysis in progress, a cancelled Save dialog, and an
// empty list.
void TestListFiles::refusals() {
    setRows({Row("/srv/m/a.mp3", StatusKey::CompletedFile, "128", "93%")});
    m_window->setAnalysisInProgress(true);
    {
        FileDialogRecorder dialogs;
        MessageRecorder messages;
        m_window->controls().mnuFile_OpenAnalysisList->trigger();
        m_window->controls().mnuFile_SaveAnalysisList->trigger();
        // While an analysis runs, both commands stop before any dialog opens.
        QVERIFY(dialogs.seen.isEmpty());
        QCOMPARE(messages.titles(), (QStringList{"Analysis In Progress", "Analysis In Progress"}));
        QCOMPARE(messages.shown[0].text,
                 QStringLiteral("There is currently a music file audio analysis in progress.  \n"
                                "You must stop the current analysis before opening an analysis "
                                "list.  "));
        QCOMPARE(messages.shown[1].text,
                 QStringLiteral("There is currently a music file audio analysis in progress.  \n"
                                "You must stop the current analysis before saving your analysis "
                                "list.  "));
        // The refusal message uses the Information icon.
        QCOMPARE(messages.shown[1].icon, QMessageBox::Information);
    }
    m_window->setAnalysisInProgress(false);

    // A cancelled save dialog: nothing written, no message, the folder kept.
    {
        const QString lastFolder = services::g_LastFolder;
        FileDialogRecorder dialogs;
        MessageRecorder messages;
        // No answer is queued, so the Save dialog counts as cancelled.
        m_window->controls().mnuFile_SaveAnalysisList->trigger();
        QCOMPARE(dialogs.seen.size(), 1);
        QCOMPARE(messages.titles(), QStringList{});
        QCOMPARE(services::g_LastFolder, lastFolder);
        // Nothing was written to the folder.
        QCOMPARE(FilesIn(m_dir->path()), QStringList{});
    }

    // Empties the list, so the save has no rows to write.
    m_window->ShowEmptyListRow();
    {
        FileDialogRecorder dialogs;
        MessageRecorder messages;
        m_window->controls().mnuFile_SaveAnalysisList->trigger();
        // An empty list is refused before the Save dialog opens.
        QVERIFY(dialogs.seen.isEmpty());
        QCOMPARE(messages.titles(), QStringList{"No Music Files In List"});
        QCOMPARE(messages.shown[0].text,
                 QStringLiteral("You must add music files to the analysis list before using "
                                "this function.   "));
    }
}

// A save that fails partway through must leave the earlier file under the same name intact, with
// no partial or temporary file beside it.
void TestListFiles::failedSaveKeepsTheOldFile() {
    // An earlier list file under the target name.
    setRows({Row("/srv/m/old.mp3", StatusKey::CompletedFile, "128", "93%")});
    QCOMPARE(saveAs(path("keep.tal")), QStringList{"Analysis List File Saved"});
    const QByteArray old = ReadFile(path("keep.tal"));
    QVERIFY(!old.isEmpty());

    // The new list is far larger than the process may now write (a file size limit applies to
    // every user, root included): the save fails part way.
    QVector<ListRow> many;
    for (int i = 0; i < 2000; ++i)
        many << Row(QStringLiteral("/srv/m/song %1.mp3").arg(i), StatusKey::MusicFile, "-", "-");
    setRows(many);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the size limit fails with an error instead of the signal
    // ending the process.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    FileDialogRecorder dialogs;
    dialogs.choices = {{path("keep.tal")}};
    MessageRecorder messages;
    m_window->controls().mnuFile_SaveAnalysisList->trigger();
    // The limit and the signal handler are restored before any check. A failing QCOMPARE returns
    // early, and would otherwise leave the limit in force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    QCOMPARE(messages.titles(), QStringList{"Analysis List Error"});
    QVERIFY2(messages.shown[0].text.startsWith("An error occurred while saving your analysis "
                                               "list: \nError Description: "),
             qPrintable(messages.shown[0].text));
    // The message ends with the error code in parentheses.
    QVERIFY(messages.shown[0].text.endsWith(")"));
    QCOMPARE(messages.shown[0].icon, QMessageBox::Warning);
    // The old file keeps every byte, and it is still the only file in the folder.
    QCOMPARE(ReadFile(path("keep.tal")), old);  // the old list is intact
    QCOMPARE(FilesIn(m_dir->path()), QStringList{"keep.tal"});
    QVERIFY(m_window->controls().pbProgress->isHidden());
    QCOMPARE(m_window->controls().sbPanel2->text(), QStringLiteral("Ready"));
    QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);
}

// The file cannot be created in either case: the chosen folder does not exist, or a folder already
// has the target name.
void TestListFiles::targetCannotBeCreated() {
    setRows({Row("/srv/m/a.mp3", StatusKey::CompletedFile, "128", "93%")});
    QVERIFY(QDir().mkpath(path("taken.tal")));
    for (const QString& chosen : {path("no such folder/list.tal"), path("taken.tal")}) {
        FileDialogRecorder dialogs;
        dialogs.choices = {{chosen}};
        MessageRecorder messages;
        m_window->controls().mnuFile_SaveAnalysisList->trigger();
        QCOMPARE(messages.titles(), QStringList{"Can't Create Analysis List File"});
        QCOMPARE(messages.shown[0].text,
                 QStringLiteral("The Tarnwell Analysis List File could not be created   "));
        QCOMPARE(messages.shown[0].icon, QMessageBox::Critical);
        // The folder chosen is taken as the last folder all the same.
        QCOMPARE(services::g_LastFolder, chosen.section('/', 0, -2) + "/");
        QVERIFY(m_window->controls().pbProgress->isHidden());
    }
    // The folder that had the target's name is left as it was.
    QVERIFY(QFileInfo(path("taken.tal")).isDir());
}

// Removes the middle row at the save's first yield. The file then holds rows 1 and 3, and the save
// still reports success.
void TestListFiles::rowRemovedWhileSaving() {
    setRows({Row("/srv/1.mp3", StatusKey::MusicFile, "-", "-"),
             Row("/srv/2.mp3", StatusKey::MusicFile, "-", "-"),
             Row("/srv/3.mp3", StatusKey::MusicFile, "-", "-")});
    int yields = 0;
    ScopedOverride<services::Seams::YieldFn> hook(services::Seams::yieldHook(), [&] {
        // The count makes the removal happen only once, at the first yield.
        if (++yields == 1) m_window->listModel().removeRowIds({m_window->listModel().idAt(1)});
    });
    QCOMPARE(saveAs(path("removed.tal")), QStringList{"Analysis List File Saved"});
    QCOMPARE(ReadFile(path("removed.tal")),
             QByteArray("<|Icon|>MusicFile<|Icon|>\t<|File|>/srv/1.mp3<|File|>\t<|BPM|>-<|BPM|>\t"
                        "<|Conf|>-<|Conf|>\r\n<|Icon|>MusicFile<|Icon|>\t<|File|>/srv/3.mp3<|File|>"
                        "\t<|BPM|>-<|BPM|>\t<|Conf|>-<|Conf|>\r\n"));
}

void TestListFiles::sortedListPlacesLoadedRows() {
    QByteArray content;
    for (const char* name : {"b.mp3", "c.mp3", "a.mp3"})
        content += QByteArray("<|File|>/srv/") + name + "<|File|>\r\n";
    QVERIFY(WriteFile(path("sorted.tal"), content));
    // Sorts by file name. If the first call leaves the list descending, a second call flips it to
    // ascending.
    m_window->SortListViewByColumn(AnalysisListModel::ColFileName);
    if (m_window->controls().lvFiles->header()->sortIndicatorOrder() != Qt::AscendingOrder)
        m_window->SortListViewByColumn(AnalysisListModel::ColFileName);
    OpenAnalysisList(*m_window, path("sorted.tal"));
    // Lets any queued events run before the row order is read.
    QCoreApplication::processEvents();
    QStringList names;
    for (int i = 0; i < m_window->listModel().count(); ++i)
        names << m_window->listModel().at(i).fileName;
    // The loaded rows are in ascending name order, not the b, c, a order of the file, and all
    // three are selected.
    QCOMPARE(names, (QStringList{"a.mp3", "b.mp3", "c.mp3"}));
    QCOMPARE(m_window->CountSelectedItems(), 3);
}

// A list file opened with Ctrl+O into a list sorted by a heading click: every row it loads is
// selected, wherever the sort puts it (older rows of the load can come to lie between the
// newest ones), so that the status panel counts them all, Ctrl+C copies them all and Del removes
// them all.
void TestListFiles::loadIntoASortedListSelectsEveryRow_data() {
    // The paths of the files, given in the order the list file lists them.
    QTest::addColumn<QStringList>("files");  // relative paths, in the file's order
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("headingClicks");  // the first click sorts descending
    QTest::newRow("four names, ascending by name")
        << QStringList{"m.mp3", "b.mp3", "a.mp3", "z.mp3"} << int(AnalysisListModel::ColFileName)
        << 2;
    // The list's first row goes between the others. The rest come in with the second row
    // first and the last row last in the sort order, so that the stretch of the last 25 rows
    // begins and ends with rows of the second batch and holds the first row.
    QString ascending = QStringLiteral("mbacdefghijklnopqrstuvwxyz");
    QString descending = QStringLiteral("myzxwvutsrqponlkjihgfedcba");
    const auto names = [](const QString& letters, const QString& pattern) {
        QStringList out;
        for (const QChar letter : letters) out << pattern.arg(letter);
        return out;
    };
    QTest::newRow("26 names, ascending by name")
        << names(ascending, "%1.mp3") << int(AnalysisListModel::ColFileName) << 2;
    QTest::newRow("26 names, descending by name")
        << names(descending, "%1.mp3") << int(AnalysisListModel::ColFileName) << 1;
    QTest::newRow("26 paths, ascending by path")
        << names(ascending, "%1/song.mp3") << int(AnalysisListModel::ColPath) << 2;
    QTest::newRow("26 paths, descending by path")
        << names(descending, "%1/song.mp3") << int(AnalysisListModel::ColPath) << 1;
    QStringList scrambled;
    // 7 and 26 share no factor, so (i * 7) % 26 visits every letter exactly once. i = 0, 1, 2, 3,
    // 4 give a, h, o, v, c.
    for (int i = 0; i < 26; ++i)
        scrambled << QStringLiteral("%1.mp3").arg(QChar('a' + (i * 7) % 26));
    QTest::newRow("26 names in no order, ascending by name")
        << scrambled << int(AnalysisListModel::ColFileName) << 2;
}

void TestListFiles::loadIntoASortedListSelectsEveryRow() {
    QFETCH(QStringList, files);
    QFETCH(int, column);
    QFETCH(int, headingClicks);
    QByteArray content;
    for (const QString& file : files)
        content += "<|Icon|>MusicFile<|Icon|>\t<|File|>" + touch(file).toUtf8() +
                   "<|File|>\t<|BPM|>-<|BPM|>\t<|Conf|>-<|Conf|>\r\n";
    QVERIFY(WriteFile(path("list.tal"), content));
    frmTempoProbe& w = *m_window;
    w.resize(w.width(), 640);  // taller, for more rows; as wide as its design
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QHeaderView* header = w.controls().lvFiles->header();
    // Each click lands 10 pixels into the column's heading, halfway down it.
    for (int i = 0; i < headingClicks; ++i)
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    // Confirms the clicks sorted by the column the case asked for.
    QCOMPARE(w.listModel().sortColumn(), column);
    FileDialogRecorder dialogs;
    dialogs.choices = {{path("list.tal")}};
    // Ctrl+O runs the Open command. The queued answer picks the list file.
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);

    const int n = int(files.size());
    QCOMPARE(w.listModel().count(), n);
    QStringList shown = Describe(w.listModel());
    QStringList expected = shown;
    std::sort(expected.begin(), expected.end());
    // Every row is MusicFile, so sorting the described strings sorts them by path. For the name
    // cases all files share one folder, so path order is name order; for the path cases the
    // leading letter folder decides. An odd number of clicks means descending, as the data's
    // comment says.
    if (headingClicks % 2 == 1) std::reverse(expected.begin(), expected.end());
    QCOMPARE(shown, expected);  // in the sort order the clicks chose
    QCOMPARE(w.controls().sbPanel1->text(), QStringLiteral("Selected Rows:  %1 / %1").arg(n));
    // Collects the unselected rows so that a failure names them.
    QVector<int> unselected;
    for (int r = 0; r < n; ++r)
        if (!w.selectionModel()->isRowSelected(r)) unselected << r;
    QCOMPARE(unselected, QVector<int>());

    QTest::keyClick(w.controls().lvFiles, Qt::Key_C, Qt::ControlModifier);
    const QStringList copied =
        QGuiApplication::clipboard()->text().split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(copied.size(), n);
    // Each copied line starts with the row's path before the first TAB, in the order the list
    // shows.
    for (int r = 0; r < n; ++r) QCOMPARE(copied[r].section('\t', 0, 0), w.listModel().at(r).path);

    // Delete removes the selected rows. With every row selected, the list ends up empty.
    QTest::keyClick(w.controls().lvFiles, Qt::Key_Delete);
    QVERIFY(w.isListEmpty());
    QCOMPARE(w.controls().sbPanel1->text(), QStringLiteral("Selected Rows:  0 / 0"));
}

// A long list loaded into a sorted list comes out in the order that loading it unsorted and
// sorting afterwards gives (equal texts in file order, letter case ignored), every row selected,
// whether it enters the list in many batches (time passing) or in two (time standing still).
void TestListFiles::loadIntoASortedList_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("clockStepMs");
    // 0 stands for a clock that stands still and 10 for time passing, so every sort case runs both
    // ways.
    for (const int step : {0, 10}) {
        const QByteArray clock = step ? ", time passing" : ", time standing still";
        QTest::newRow("by name, ascending" + clock)
            << int(AnalysisListModel::ColFileName) << int(Qt::AscendingOrder) << step;
        QTest::newRow("by name, descending" + clock)
            << int(AnalysisListModel::ColFileName) << int(Qt::DescendingOrder) << step;
        QTest::newRow("by BPM, ascending" + clock)
            << int(AnalysisListModel::ColBPM) << int(Qt::AscendingOrder) << step;
        QTest::newRow("by confidence, descending" + clock)
            << int(AnalysisListModel::ColConfidence) << int(Qt::DescendingOrder) << step;
    }
}

void TestListFiles::loadIntoASortedList() {
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(int, clockStepMs);
    QByteArray content;
    // Names that differ only in letter case. Sorting ignores case, so these pairs count as equal
    // and must keep their file order.
    const char* names[] = {"Beat", "beat", "Alpha", "alpha", "zulu", "Zulu", "mid"};
    for (int i = 0; i < 1000; ++i) {
        // i % 7 and i % 13 repeat together every 91 rows, so each name appears about 11 times
        // among the 1000.
        const QString name = QStringLiteral("%1 %2.mp3").arg(names[i % 7]).arg(i % 13);
        // Every fifth row (i % 5 == 0) points into a "gone" folder that does not exist. Worked
        // through for i = 13: "mid 0.mp3", touched, BPM 80 + 91 % 90 = 81, confidence 13%.
        const QString file = i % 5 ? touch(name) : path("gone/" + name);
        content += "<|Icon|>CompletedFile<|Icon|>\t<|File|>" + file.toUtf8() + "<|File|>\t<|BPM|>" +
                   QByteArray::number(80 + (i * 7) % 90) + "<|BPM|>\t<|Conf|>" +
                   QByteArray::number(i % 17) + "%<|Conf|>\r\n";
    }
    QVERIFY(WriteFile(path("long.tal"), content));

    // Loaded unsorted, then sorted: the order to compare with.
    OpenAnalysisList(*m_window, path("long.tal"));
    // The expected order: loaded unsorted, then sorted by the model in one go.
    m_window->listModel().sort(column, Qt::SortOrder(order));
    const QStringList sortedAfter = Describe(m_window->listModel());

    m_window->ShowEmptyListRow();
    // The sort is set on the empty list before the load, so rows arrive into a list that is
    // already sorted.
    m_window->listModel().sort(column, Qt::SortOrder(order));
    {
        // Events are processed at each yield, so with time passing the rows go in over many
        // batches.
        testsupport::FakeTime time(clockStepMs, [] { QCoreApplication::processEvents(); });
        OpenAnalysisList(*m_window, path("long.tal"));
    }
    QCOMPARE(Describe(m_window->listModel()), sortedAfter);
    QCOMPARE(m_window->CountSelectedItems(), 1000);
    QVERIFY(!m_window->isListEmpty());
    QCOMPARE(m_window->controls().sbPanel1->text(), QStringLiteral("Selected Rows:  1000 / 1000"));
}

void TestListFiles::rendersWhileLoading() {
    // What a person sees: the progress bar and its text part way through a load, then the list.
    const QString dir = testsupport::RenderDir();
    QByteArray content;
    for (int i = 0; i < 40; ++i)
        content += "<|Icon|>CompletedFile<|Icon|>\t<|File|>" +
                   touch(QStringLiteral("Track %1 - Somebody ♫.mp3").arg(i)).toUtf8() +
                   "<|File|>\t<|BPM|>" + QByteArray::number(90 + i) + "<|BPM|>\t<|Conf|>" +
                   QByteArray::number(60 + i) + "%<|Conf|>\r\n";
    QVERIFY(WriteFile(path("render.tal"), content));
    m_window->resize(m_window->width(), 640);  // taller, for more rows; as wide as its design
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    int yields = 0;
    bool saved = false;
    {
        testsupport::FakeTime time(10, [&] {
            // Only the 17th yield takes the screenshot, partway through the 40 rows.
            if (++yields != 17) return;
            // The load keeps list updates off. They are turned on just for the grab and off again,
            // so the rest of the load runs as it would have.
            m_window->controls().lvFiles->setUpdatesEnabled(true);
            saved = m_window->grab().save(dir + "/listfiles-loading.png");
            m_window->controls().lvFiles->setUpdatesEnabled(false);
        });
        OpenAnalysisList(*m_window, path("render.tal"));
    }
    QVERIFY(saved);
    QVERIFY(m_window->grab().save(dir + "/listfiles-loaded.png"));
}

void TestListFiles::hostileLines() {
    // Lines with a 20 MB path and a 20 MB BPM field between ordinary ones: the load goes through,
    // the two rows name no file and no tempo, and the list draws them like any other row.
    const QString a = touch("a.mp3");
    const QString b = touch("b.mp3");
    const QString c = touch("c.wav");
    // 20 MiB of 'x', used once as a path name and once as a BPM text.
    const QByteArray big(20 * 1024 * 1024, 'x');
    const QByteArray content = "<|Icon|>CompletedFile<|Icon|>\t<|File|>" + a.toUtf8() +
                               "<|File|>\t<|BPM|>120<|BPM|>\t<|Conf|>91<|Conf|>\r\n"
                               "<|Icon|>CompletedFile<|Icon|>\t<|File|>" +
                               m_dir->path().toUtf8() + "/" + big +
                               "<|File|>\t<|BPM|>128<|BPM|>\t<|Conf|>90<|Conf|>\r\n"
                               "<|Icon|>CompletedFile<|Icon|>\t<|File|>" +
                               b.toUtf8() + "<|File|>\t<|BPM|>" + big +
                               "<|BPM|>\t<|Conf|>88<|Conf|>\r\n"
                               "<|Icon|>MusicFile<|Icon|>\t<|File|>" +
                               c.toUtf8() + "<|File|>\t<|BPM|>-<|BPM|>\t<|Conf|>-<|Conf|>\r\n";
    QVERIFY(WriteFile(path("hostile.tal"), content));

    m_window->resize(m_window->width(), 640);  // taller, for more rows; as wide as its design
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Events keep being processed through the load (its longest pause is measured by the
    // list-file benchmark). The clock moves on by the pacer's interval at every look, so the
    // load yields at every chance it has, however fast or slow the machine.
    int ticks = 0;
    // A zero-interval timer. Its ticks count only if events are handled while the load runs.
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();
    {
        // The clock moves one pacer interval at each look, so every check for a yield finds that
        // the interval has passed.
        testsupport::FakeTime time(services::YieldPacer::kIntervalMs,
                                   [] { QCoreApplication::processEvents(); });
        MessageRecorder messages;
        OpenAnalysisList(*m_window, path("hostile.tal"));
        QCOMPARE(messages.titles(), QStringList{});
    }
    ticker.stop();
    QVERIFY(ticks > 0);

    AnalysisListModel& model = m_window->listModel();
    QCOMPARE(model.count(), 4);
    // The path is kept to its first kListPathFieldLimit + 1 characters, one past the limit. Its
    // file name is the part after the last '/'.
    const QString cutPath = (m_dir->path() + "/" + QString(big)).left(kListPathFieldLimit + 1);
    // Both oversized rows become SaveFailure. For the BPM row that happens even though b.mp3
    // exists, and its BPM is cut to kListTextFieldLimit + 1 'x' characters.
    QCOMPARE(
        Describe(model),
        (QStringList{"CompletedFile|" + a + "|a.mp3|120|91",
                     "SaveFailure|" + cutPath + "|" + cutPath.section('/', -1) + "|128|90",
                     "SaveFailure|" + b + "|b.mp3|" + QString(kListTextFieldLimit + 1, 'x') + "|88",
                     "MusicFile|" + c + "|c.wav|-|-"}));
    QCOMPARE(m_window->CountSelectedItems(), 4);

    // Every row is as high as the others and visible, and its texts fit what the list can show.
    QTreeView* view = m_window->controls().lvFiles;
    view->clearSelection();  // so the texts show in their own colours
    // The height of one cell in column 1, used as the measure for every other cell.
    const int height = view->visualRect(model.index(0, 1)).height();
    QVERIFY(height > 0);
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < AnalysisListModel::kColumnCount; ++col) {
            const QRect rect = view->visualRect(model.index(r, col));
            QCOMPARE(rect.height(), height);
            // Each cell has to overlap the visible part of the viewport.
            QVERIFY(view->viewport()->rect().intersects(rect));
        }
    const QString dir = testsupport::RenderDir();
    QVERIFY(m_window->grab().save(dir + "/listfiles-hostile.png"));
}

// Rows a save cannot write safely are left out; the rest are saved, the list itself is untouched,
// and a second message gives the count.
void TestListFiles::saveLeavesOutRowsItCannotHold() {
    // A CR LF or a marker in a path, and a loaded BPM text holding an LF, would load back as
    // other rows: such rows are left out, the rest saved, and the user told how many.
    setRows({Row("/srv/m/one.mp3", StatusKey::CompletedFile, "120", "91"),
             Row("/srv/m/two\r\nlines.mp3", StatusKey::MusicFile, "-", "-"),
             Row("/srv/m/x<|bpm|>y.mp3", StatusKey::MusicFile, "-", "-"),
             Row("/srv/m/three.wav", StatusKey::ErrorFile, "Time\nout", "44"),
             Row("/srv/m/<|Files|> four.wav", StatusKey::ErrorFile, "Timeout", "44")});
    MessageRecorder messages;
    FileDialogRecorder dialogs;
    dialogs.choices = {{path("some.tal")}};
    QList<int> barAtMessages;
    // Records the bar at each of the two messages. Both show 5, one step for each row, the skipped
    // rows included.
    messages.whileOpen = [&](const services::MessageBoxRequest&) {
        barAtMessages << (m_window->controls().pbProgress->isHidden()
                              ? -1
                              : m_window->controls().pbProgress->value());
    };
    m_window->controls().mnuFile_SaveAnalysisList->trigger();

    QCOMPARE(messages.titles(),
             (QStringList{"Analysis List File Saved", "Rows Left Out Of Analysis List File"}));
    QCOMPARE(messages.shown[0].text,
             "Tarnwell Analysis List File created:   \n'" + path("some.tal") + "'");
    // The count comes in its own box with a Warning icon and only an OK button.
    QCOMPARE(messages.shown[1].icon, QMessageBox::Warning);
    QCOMPARE(messages.shown[1].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(messages.shown[1].text,
             QStringLiteral("Some rows could not be saved in the Tarnwell Analysis List File: "
                            "their file path or one of their texts holds a line break or one of "
                            "the markers <|Icon|>, <|File|>, <|BPM|> and <|Conf|>.   \n"
                            "Rows left out: 3   "));
    QCOMPARE(barAtMessages, (QList<int>{5, 5}));  // every row was stepped through
    // Three rows are left out: the path with CR LF, the path holding the lower-case "<|bpm|>"
    // (markers are matched regardless of case), and the BPM text with LF.
    QCOMPARE(ReadFile(path("some.tal")),
             QByteArray("<|Icon|>CompletedFile<|Icon|>\t<|File|>/srv/m/one.mp3<|File|>\t"
                        "<|BPM|>120<|BPM|>\t<|Conf|>91<|Conf|>\r\n"
                        "<|Icon|>ErrorFile<|Icon|>\t<|File|>/srv/m/<|Files|> four.wav<|File|>\t"
                        "<|BPM|>Timeout<|BPM|>\t<|Conf|>44<|Conf|>\r\n"));
    QCOMPARE(m_window->listModel().count(), 5);  // the list itself keeps every row
    QVERIFY(m_window->controls().pbProgress->isHidden());
}

// Each case checks whether the save asks before replacing a file, and which files hold what
// afterwards.
void TestListFiles::overwriteQuestion_data() {
    // The save dialog asks about the name it returns; the name written may be another one.
    QTest::addColumn<QString>("chosen");        // what the dialog returns
    QTest::addColumn<QStringList>("existing");  // files present before (a trailing '/': folder)
    QTest::addColumn<int>("answer");            // to the question, when asked
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("written");  // the file that holds the list afterwards, if any
    const QString question = QStringLiteral("Replace Analysis List File?");
    const QString saved = QStringLiteral("Analysis List File Saved");
    // "songs.txt" is saved as "songs.txt.tal". A file already under that longer name makes the
    // save ask, and No writes nothing.
    QTest::newRow("songs.txt over songs.txt.tal, No")
        << "songs.txt" << QStringList{"songs.txt.tal"} << int(QMessageBox::No)
        << QStringList{question} << QString();
    QTest::newRow("songs.txt over songs.txt.tal, Yes")
        << "songs.txt" << QStringList{"songs.txt.tal"} << int(QMessageBox::Yes)
        << QStringList{question, saved} << "songs.txt.tal";
    QTest::newRow("x over x.tal, No") << "x" << QStringList{"x.tal"} << int(QMessageBox::No)
                                      << QStringList{question} << QString();
    // Only "songs.txt" exists. The file written is "songs.txt.tal", so there is no question and
    // songs.txt keeps its bytes.
    QTest::newRow("songs.txt, only songs.txt there")
        << "songs.txt" << QStringList{"songs.txt"} << int(QMessageBox::No) << QStringList{saved}
        << "songs.txt.tal";
    // When the chosen name already ends in .tal (in either case), the save writes that very name
    // and does not ask again.
    QTest::newRow("list.tal as confirmed")
        << "list.tal" << QStringList{"list.tal"} << int(QMessageBox::No) << QStringList{saved}
        << "list.tal";
    QTest::newRow("LIST.TAL as confirmed")
        << "LIST.TAL" << QStringList{"LIST.TAL"} << int(QMessageBox::No) << QStringList{saved}
        << "LIST.TAL";
    // A folder under the target name brings no question; the case ends at the create error, and
    // the Yes answer is never used.
    QTest::newRow("a folder of that name")
        << "d" << QStringList{"d.tal/"} << int(QMessageBox::Yes)
        << QStringList{"Can't Create Analysis List File"} << QString();
}

void TestListFiles::overwriteQuestion() {
    QFETCH(QString, chosen);
    QFETCH(QStringList, existing);
    QFETCH(int, answer);
    QFETCH(QStringList, messages);
    QFETCH(QString, written);
    QMap<QString, QByteArray> before;
    for (const QString& e : existing) {
        if (e.endsWith('/')) {
            QVERIFY(QDir().mkpath(path(e)));
            continue;
        }
        const QByteArray old = "an earlier list: " + e.toUtf8() + "\r\n";
        QVERIFY(WriteFile(path(e), old));
        before.insert(e, old);
    }
    setRows({Row("/srv/m/a.mp3", StatusKey::CompletedFile, "128", "93")});
    // The bytes the single row is expected to produce, built with the same line formatter the save
    // uses.
    const QByteArray list = FormatListFileLine(m_window->listModel().at(0)).toUtf8();

    FileDialogRecorder dialogs;
    dialogs.choices = {{path(chosen)}};
    MessageRecorder recorder;
    // The first answer goes to the replace question and OK to any message after it.
    recorder.answers = {QMessageBox::StandardButton(answer), QMessageBox::Ok};
    m_window->controls().mnuFile_SaveAnalysisList->trigger();

    QCOMPARE(recorder.titles(), messages);
    if (messages.first() == QStringLiteral("Replace Analysis List File?")) {
        const auto& q = recorder.shown.first();
        QCOMPARE(q.icon, QMessageBox::Question);
        QCOMPARE(q.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(q.defaultButton, QMessageBox::No);
        // The question names the file that would be written, as ListFileSaveName derives it from
        // the chosen name.
        const QString target = path(ListFileSaveName(chosen));
        QCOMPARE(q.text, "The Tarnwell Analysis List File '" + target +
                             "' already exists.   \nDo you want to replace it?   ");
    }
    // Files not written keep every byte; the one written holds the list.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (it.key() != written) QCOMPARE(ReadFile(path(it.key())), it.value());
    if (!written.isEmpty()) QCOMPARE(ReadFile(path(written)), list);
    QStringList expectedFiles = before.keys();
    // The expected folder contents are the files there before, plus the written file if it is new.
    if (!written.isEmpty() && !expectedFiles.contains(written)) expectedFiles << written;
    expectedFiles.sort();
    QCOMPARE(FilesIn(m_dir->path()), expectedFiles);  // nothing else, no temporary file
    // The last folder moves to the folder chosen even when nothing was written.
    QCOMPARE(services::g_LastFolder, m_dir->path() + "/");
    QVERIFY(m_window->controls().pbProgress->isHidden());
    QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);
}

// Adds a folder through the window, saves the list and opens it again. Names the list cannot store
// are dropped at each step.
void TestListFiles::namesThroughTheWindow() {
    // As a user: Add Folder on a folder holding a name with CR LF, one with a marker text and
    // one that is not valid UTF-8, save the list, open it again.
    listtest::RawTempDir music;
    // The folder is handled as bytes, so names that are not valid UTF-8 can be made.
    const QByteArray root = music.bytes();
    for (const QByteArray& name : {QByteArray("/01 Plain.mp3"), QByteArray("/02 Line\r\nBreak.mp3"),
                                   QByteArray("/03 a<|File|>b.wav"), QByteArray("/04 Bad\xff.mp3"),
                                   QByteArray("/05 Fine \xc3\xa9t\xc3\xa9.ogg")})
        QVERIFY(listtest::TouchRaw(root + name));
    const QString dir = music.path();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    MessageRecorder messages;
    testsupport::FolderPickerRecorder picker;
    picker.folder = dir;
    // The picker answers the Add Folder click with the folder made above.
    QTest::mouseClick(m_window->controls().cmdAddFolder, Qt::LeftButton);

    QCOMPARE(messages.titles(), QStringList{"Music Files Not Added"});
    // One file is not added: the one whose name is not valid UTF-8.
    QVERIFY(messages.shown[0].text.endsWith("\nFiles not added: 1   "));
    const QStringList added = {
        "MusicFile|" + dir + "/01 Plain.mp3|01 Plain.mp3|-|-",
        "MusicFile|" + dir + "/02 Line\r\nBreak.mp3|02 Line\r\nBreak.mp3|-|-",
        "MusicFile|" + dir + "/03 a<|File|>b.wav|03 a<|File|>b.wav|-|-",
        "MusicFile|" + dir + QStringLiteral("/05 Fine été.ogg|05 Fine été.ogg|-|-")};
    QCOMPARE(Describe(m_window->listModel()), added);
    // The rows the list holds are the files themselves, also the one with CR LF in its name.
    for (int r = 0; r < m_window->listModel().count(); ++r)
        QVERIFY(QFileInfo(m_window->listModel().at(r).path).isFile());
    const QString renders = testsupport::RenderDir();
    QVERIFY(m_window->grab().save(renders + "/listfiles-names.png"));

    messages.shown.clear();
    FileDialogRecorder dialogs;
    // Two queued answers: the first for the Save dialog and the second for the Open dialog later
    // on.
    dialogs.choices = {{path("names")}, {path("names.tal")}};
    m_window->controls().mnuFile_SaveAnalysisList->trigger();
    QCOMPARE(messages.titles(),
             (QStringList{"Analysis List File Saved", "Rows Left Out Of Analysis List File"}));
    // Two rows are left out of the saved file: the name with CR LF and the name with a marker in
    // it.
    QVERIFY(messages.shown[1].text.endsWith("\nRows left out: 2   "));

    messages.shown.clear();
    m_window->ShowEmptyListRow();
    m_window->controls().mnuFile_OpenAnalysisList->trigger();
    QCOMPARE(messages.titles(), QStringList{});
    // The list that comes back holds only the two rows that were saved, and both are selected.
    QCOMPARE(Describe(m_window->listModel()), (QStringList{added[0], added[3]}));
    QCOMPARE(m_window->CountSelectedItems(), 2);
}

// QTEST_MAIN supplies main(), which creates the application object and runs every private slot as
// a test.
QTEST_MAIN(TestListFiles)
#include "tst_listfiles.moc"
