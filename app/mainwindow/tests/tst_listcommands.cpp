// The Tools menu's list commands and the list buttons on the real main window: the placeholder
// row in every command, select by status, select all/none, invert, reset with its guards, and
// removal with its progress texts, redraw lock, run stop and yields that let other commands in.

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <random>

#include "windowfixture.h"

using namespace mainwindow;
using namespace listtest;

namespace {

// Title and text of the Information box shown when a command that needs rows finds the list empty;
// select all, select none and remove expect both, while reset has its own wording.
const QString kNoFilesToAnalyze = QStringLiteral("No Music Files To Analyze");
// The text is compared exactly, so its three trailing spaces are part of what the window must
// show.
const QString kNoFilesToAnalyzeText = QStringLiteral(
    "You must add one or more music files to the analysis list before using this function.   ");

// One row of every key a file row can carry, in this order.
QVector<ListRow> RowsOfEveryKey() {
    // Position matters: the select-by-status expectations index into this list, e.g. errors at 2
    // and 9 and completed at 1 and 8, so reordering or adding rows changes those vectors and the
    // "/ 10" totals.
    return {Row("/m/0.mp3", StatusKey::MusicFile),
            Row("/m/1.mp3", StatusKey::CompletedFile, "120", "90%"),
            Row("/m/2.mp3", StatusKey::ErrorFile, "Skipped"),
            Row("/m/3.mp3", StatusKey::AnalysisInProc),
            Row("/m/4.mp3", StatusKey::SaveFailure, "99", "80%"),
            Row("/m/5.mp3", StatusKey::SaveInProg, "98", "80%"),
            Row("/m/6.mp3", StatusKey::SaveSuccessful, "97", "80%"),
            Row("/m/7.mp3", StatusKey::MusicFileWithBPM, "128"),
            Row("/m/8.mp3", StatusKey::CompletedFile, "100", "Entered"),
            Row("/m/9.mp3", StatusKey::ErrorFile, "Timeout", "40%")};
}

}  // namespace

// QtTest runs each private slot as a test; a slot ending in _data supplies the rows its namesake
// is run once for.
class TestListCommands : public QObject {
    Q_OBJECT
private slots:
    // The default locale is set to C so that text built through a default-constructed QLocale
    // comes out the same on every machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // The placeholder row of an empty list in every command.
    void emptyListInEveryCommand_data() {
        // The action column must be the objectName of an existing QAction, since the lookup's
        // result is triggered without a check.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("placeholderSelected");
        QTest::newRow("select all")
            << "mnuTools_SelectAll" << kNoFilesToAnalyze << kNoFilesToAnalyzeText << false;
        QTest::newRow("select none")
            << "mnuTools_SelectNone" << kNoFilesToAnalyze << kNoFilesToAnalyzeText << false;
        QTest::newRow("remove") << "mnuTools_RemoveSelected" << kNoFilesToAnalyze
                                << kNoFilesToAnalyzeText << false;
        QTest::newRow("reset")
            << "mnuTools_ResetFileStatuses"
            << "No Music Files In List"
            << "You must add music files to the analysis list before using this function.   "
            << false;
        // The five select-by-status commands show no message on an empty list and leave nothing
        // selected.
        for (const char* status : {"mnuTools_SelectAllUnAnalyzed", "mnuTools_SelectAllErrors",
                                   "mnuTools_SelectAllPreExistingBPMs",
                                   "mnuTools_SelectAllCompleted", "mnuTools_SelectAllSuccessSaved"})
            QTest::newRow(status) << status << QString() << QString() << false;
        // The only row that expects the placeholder row 0 to end up selected.
        QTest::newRow("invert selects the placeholder")
            << "mnuTools_InvertSelection" << QString() << QString() << true;
    }
    void emptyListInEveryCommand() {
        QFETCH(QString, action);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, placeholderSelected);
        // Each run builds its own window, so the recorded messages and the selection start empty.
        WindowFixture f;
        QVERIFY(f.ShowsPlaceholderOnly());
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  0 / 0"));
        // The placeholder selected beforehand must not make removal or reset act on it.
        if (action == "mnuTools_RemoveSelected" || action == "mnuTools_ResetFileStatuses")
            f.Select({0});

        f.window->findChild<QAction*>(action)->trigger();

        // An empty title means no message at all; otherwise exactly one box, checked by title,
        // text and Information icon.
        if (title.isEmpty()) {
            QVERIFY(f.messages.shown.isEmpty());
        } else {
            QCOMPARE(f.messages.titles(), QStringList{title});
            QCOMPARE(f.messages.shown[0].text, text);
            QCOMPARE(f.messages.shown[0].icon, QMessageBox::Information);
        }
        QVERIFY(f.ShowsPlaceholderOnly());
        // Remove and reset had the placeholder selected beforehand, so their selection afterwards
        // is not compared; only the other commands' selection is.
        if (action != "mnuTools_RemoveSelected" && action != "mnuTools_ResetFileStatuses")
            QCOMPARE(f.SelectedRows(), placeholderSelected ? QVector<int>{0} : QVector<int>{});
        QCOMPARE(f.model().at(0).path, kEmptyListText);
        // The counter stays "0 / 0" even when invert has selected the placeholder, so the
        // placeholder counts neither as a row nor as a selection.
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  0 / 0"));
    }

    // Exactly the rows with the command's key end up selected, whatever was selected before.
    void selectByStatus_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QVector<int>>("expected");
        // Matching is by exact key: un-analyzed takes row 0 but not MusicFileWithBPM at 7;
        // completed takes rows 1 and 8 whatever their confidence; saved takes 6 but not
        // SaveFailure 4 or SaveInProg 5; AnalysisInProc at 3 is matched by none.
        QTest::newRow("un-analyzed") << "mnuTools_SelectAllUnAnalyzed" << QVector<int>{0};
        QTest::newRow("errors") << "mnuTools_SelectAllErrors" << QVector<int>{2, 9};
        QTest::newRow("pre-existing BPMs")
            << "mnuTools_SelectAllPreExistingBPMs" << QVector<int>{7};
        QTest::newRow("completed") << "mnuTools_SelectAllCompleted" << QVector<int>{1, 8};
        QTest::newRow("saved") << "mnuTools_SelectAllSuccessSaved" << QVector<int>{6};
    }
    void selectByStatus() {
        QFETCH(QString, action);
        QFETCH(QVector<int>, expected);
        WindowFixture f;
        f.Fill(RowsOfEveryKey());
        // Every row is selected first, so a command that added to the selection instead of
        // replacing it would fail, e.g. "saved" must go from 10 selected to 1.
        f.Select({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        // The current row is put on row 3, which no command here selects, so the current row must
        // not stay selected after the command.
        f.list()->setCurrentIndex(f.model().index(3, 0));
        f.window->findChild<QAction*>(action)->trigger();
        QCOMPARE(f.SelectedRows(), expected);
        // Panel 1 reads "Selected Rows:" with two spaces, the count, " / " and the row total, e.g.
        // "Selected Rows:  2 / 10" for errors.
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  %1 / 10").arg(expected.size()));
        QVERIFY(f.messages.shown.isEmpty());
        QVERIFY(f.list()->hasFocus());
    }

    // Letter case counts: a key that differs only in case is another key.
    void selectByStatusIsCaseSensitive() {
        WindowFixture f;
        // The first row's key differs from CompletedFile only in letter case; the command's slot
        // is called directly, and only row 1 may end up selected.
        f.Fill({Row("/m/a", "completedfile"), Row("/m/b", StatusKey::CompletedFile)});
        f.commands->mnuTools_SelectAllCompleted_Click();
        QCOMPARE(f.SelectedRows(), QVector<int>{1});
    }

    void selectAllNoneInvert() {
        WindowFixture f;
        f.Fill(RowsOfEveryKey());
        f.Select({1, 2});
        f.window->controls().cmdSelectAll->click();
        QCOMPARE(f.SelectedRows().size(), 10);
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  10 / 10"));
        f.window->controls().cmdSelectNone->click();
        QVERIFY(f.SelectedRows().isEmpty());
        // Select none clears the current index as well as the selection.
        QVERIFY(!f.list()->currentIndex().isValid());
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  0 / 10"));
        f.Select({0, 4, 5});
        // Inverting {0, 4, 5} among ten rows yields the other seven; a second invert restores the
        // first set, so inversion depends only on which rows are selected.
        f.window->controls().mnuTools_InvertSelection->trigger();
        QCOMPARE(f.SelectedRows(), QVector<int>({1, 2, 3, 6, 7, 8, 9}));
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  7 / 10"));
        f.window->controls().mnuTools_InvertSelection->trigger();
        QCOMPARE(f.SelectedRows(), QVector<int>({0, 4, 5}));
        QVERIFY(f.messages.shown.isEmpty());
    }

    // Reset: the guards in their order, the question, and only the selected rows change.
    void resetGuards_data() {
        // The rows fix the order of the guards: a run is reported before an empty list, and an
        // empty list before an empty selection.
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("title");
        // With both a run and an empty list the run's message wins, which shows the run check
        // comes first.
        QTest::newRow("run first, even on an empty list")
            << true << true << false << "Analysis In Progress";
        QTest::newRow("run with rows selected") << true << false << true << "Analysis In Progress";
        QTest::newRow("empty list") << false << true << false << "No Music Files In List";
        QTest::newRow("nothing selected") << false << false << false << "No Music Files Selected";
    }
    void resetGuards() {
        QFETCH(bool, running);
        QFETCH(bool, empty);
        QFETCH(bool, selected);
        QFETCH(QString, title);
        WindowFixture f;
        if (!empty) f.Fill(RowsOfEveryKey());
        if (selected) f.Select({1});
        f.window->setAnalysisInProgress(running);
        // The BPM column is taken before the command; whichever guard stops it, exactly one box
        // appears and the column is unchanged.
        const QStringList bpmsBefore = f.Column(AnalysisListModel::ColBPM);
        f.window->controls().mnuTools_ResetFileStatuses->trigger();
        QCOMPARE(f.messages.titles(), QStringList{title});
        if (title == "Analysis In Progress")
            QCOMPARE(f.messages.shown[0].text,
                     QStringLiteral("There is currently a music file audio analysis in "
                                    "progress.  \nYou must stop the current analysis before "
                                    "resetting music file BPM values.  "));
        if (title == "No Music Files Selected")
            QCOMPARE(
                f.messages.shown[0].text,
                QStringLiteral("You must select one or more rows before using this function.   "));
        QCOMPARE(f.Column(AnalysisListModel::ColBPM), bpmsBefore);
    }

    void resetAsksThenResetsSelectedRows_data() {
        // The answer is carried as an int in the test data and cast back to
        // QMessageBox::StandardButton when it is queued.
        QTest::addColumn<int>("answer");
        QTest::newRow("OK") << int(QMessageBox::Ok);
        QTest::newRow("Cancel") << int(QMessageBox::Cancel);
    }
    void resetAsksThenResetsSelectedRows() {
        QFETCH(int, answer);
        WindowFixture f;
        const QVector<ListRow> rows = RowsOfEveryKey();
        f.Fill(rows);
        f.Select({1, 7, 9});
        // Queued answer that the recorded message box returns to the reset's confirmation
        // question.
        f.messages.answers = {QMessageBox::StandardButton(answer)};
        f.commands->mnuTools_ResetFileStatuses_Click();
        QCOMPARE(f.messages.titles(), QStringList{"Clear BPM Values?"});
        QCOMPARE(f.messages.shown[0].text,
                 QStringLiteral("Are you sure you want to reset calculated BPM values and "
                                "accuracies for all selected lines?"));
        QCOMPARE(f.messages.shown[0].icon, QMessageBox::Question);
        QCOMPARE(f.messages.shown[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
        // On OK only rows 1, 7 and 9 change, e.g. row 9 goes from ErrorFile "Timeout" "40%" to
        // MusicFile "-" "-"; paths never change, and on Cancel every row equals its input.
        for (int r = 0; r < rows.size(); ++r) {
            const ListRow& now = f.model().at(r);
            const bool reset = answer == QMessageBox::Ok && (r == 1 || r == 7 || r == 9);
            QCOMPARE(now.bpm, reset ? QStringLiteral("-") : rows[r].bpm);
            QCOMPARE(now.confidence, reset ? QStringLiteral("-") : rows[r].confidence);
            QCOMPARE(now.statusKey, reset ? StatusKey::MusicFile : rows[r].statusKey);
            QCOMPARE(now.path, rows[r].path);
        }
        // The selection is kept whichever answer was given.
        QCOMPARE(f.SelectedRows(), QVector<int>({1, 7, 9}));
    }

    // Removing rows 2 and 3 of 4 keeps 1 and 4 in order, none selected; removing all leaves
    // the placeholder row. Progress texts, the redraw lock and a yield per position throughout.
    void removeSelected_data() {
        QTest::addColumn<QVector<int>>("selected");
        QTest::addColumn<QStringList>("left");
        // Panel 2's percentage as each yield finds it: the opening 0, then each step's.
        QTest::addColumn<QStringList>("seenAtYields");
        // Each list has one entry per yield, four in all for four rows, and starts with the "0"
        // shown before any row goes.
        QTest::newRow("rows 2 and 3 of 4") << QVector<int>{1, 2} << QStringList{"0.mp3", "3.mp3"}
                                           << QStringList{"0", "25", "33", "50"};
        QTest::newRow("all four") << QVector<int>{0, 1, 2, 3} << QStringList{}
                                  << QStringList{"0", "0", "0", "0"};
        QTest::newRow("first and last") << QVector<int>{0, 3} << QStringList{"1.mp3", "2.mp3"}
                                        << QStringList{"0", "0", "33", "67"};
    }
    void removeSelected() {
        QFETCH(QVector<int>, selected);
        QFETCH(QStringList, left);
        QFETCH(QStringList, seenAtYields);
        WindowFixture f;
        f.Fill({Row("/m/0.mp3"), Row("/m/1.mp3"), Row("/m/2.mp3"), Row("/m/3.mp3")});
        f.Select(selected);

        // Counts the progress bar's value changes; four are expected for four rows, whichever of
        // them are selected.
        int steps = 0;
        QObject::connect(f.window->controls().pbProgress, &QProgressBar::valueChanged,
                         f.window.get(), [&] { ++steps; });
        // Each flag is ANDed at every yield, so a single yield without the redraw lock, the wait
        // cursor or the visible bar fails the test.
        bool lockedThroughout = true, busyPointer = true, progressShown = true;
        QStringList seen;
        // While the override lives, the sampler runs at each yield the removal makes; it records
        // the window's state and then calls DefaultYield so pending events are still processed.
        services::ScopedOverride sampler(services::Seams::yieldHook(), [&] {
            lockedThroughout = lockedThroughout && !f.list()->updatesEnabled();
            busyPointer = busyPointer && f.window->cursor().shape() == Qt::WaitCursor;
            progressShown = progressShown && f.window->controls().pbProgress->isVisible();
            const QString t = f.panel2();
            QVERIFY(t.startsWith(QStringLiteral("Removing selected music files...  ")));
            QVERIFY(t.endsWith(QStringLiteral("% complete")));
            // For "Removing selected music files...  25% complete", splitting on the two spaces
            // gives "25% complete" as section 1, and the part before '%' gives "25".
            seen << t.section(QStringLiteral("  "), 1, 1).section('%', 0, 0);
            services::Seams::DefaultYield();
        });
        f.window->controls().mnuTools_RemoveSelected->trigger();

        QCOMPARE(seen, seenAtYields);
        QCOMPARE(steps, 4);  // one step per position, reaching the maximum
        QCOMPARE(f.window->controls().pbProgress->maximum(), 4);
        QVERIFY(lockedThroughout);
        QVERIFY(busyPointer);
        QVERIFY(progressShown);
        // Names of a list holding only the placeholder is one empty string, which is why "all
        // four" expects {""}.
        QCOMPARE(f.Names(), left.isEmpty() ? QStringList{""} : left);
        QCOMPARE(f.window->isListEmpty(), left.isEmpty());
        if (left.isEmpty()) QVERIFY(f.ShowsPlaceholderOnly());
        QVERIFY(f.SelectedRows().isEmpty());
        // The total after the removal is 2 when two of four rows went and 0 when only the
        // placeholder is left.
        QCOMPARE(f.panel1(), left.isEmpty() ? QStringLiteral("Selected Rows:  0 / 0")
                                            : QStringLiteral("Selected Rows:  0 / 2"));
        // After the removal every piece of state it set up is undone: panel 2 reads Ready, the bar
        // is hidden, redraws are on, the cursor is an arrow and the list has the focus.
        QCOMPARE(f.panel2(), QStringLiteral("Ready"));
        QVERIFY(f.window->controls().pbProgress->isHidden());
        QVERIFY(f.list()->updatesEnabled());
        QCOMPARE(f.window->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(f.list()->hasFocus());
        QVERIFY(f.messages.shown.isEmpty());
    }

    void removeGuards() {
        WindowFixture f;
        f.Fill({Row("/m/0.mp3"), Row("/m/1.mp3")});
        // Fill leaves nothing selected, so the button shows "No Music Files Selected" and both
        // rows stay.
        f.window->controls().cmdRemoveSelected->click();
        QCOMPARE(f.messages.titles(), QStringList{"No Music Files Selected"});
        QCOMPARE(f.model().count(), 2);

        // An open BPM edit: nothing at all happens, not even a message.
        f.Select({0});
        f.list()->setCurrentIndex(f.model().index(0, 0));
        // Opens the BPM editor on the current row 0 by calling the double-click handler directly.
        f.editing->lvFiles_DblClick();
        QVERIFY(f.editing->isEditorOpen());
        // The recorded messages are cleared so that the following check concerns only the removal
        // made while the edit is open.
        f.messages.shown.clear();
        f.window->controls().mnuTools_RemoveSelected->trigger();
        QVERIFY(f.messages.shown.isEmpty());
        QCOMPARE(f.model().count(), 2);
    }

    // During a run the removal asks first; Cancel leaves the run and the list alone, OK stops
    // the run before the first row goes.
    void removeDuringRun_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("Cancel") << int(QMessageBox::Cancel);
        QTest::newRow("OK") << int(QMessageBox::Ok);
    }
    void removeDuringRun() {
        QFETCH(int, answer);
        WindowFixture f;
        // The hooks record stop requests: a stop count, the last request's flag and an optional
        // onStop callback.
        f.window->setAnalysisHooks(&f.hooks);
        f.Fill({Row("/m/0.mp3", StatusKey::AnalysisInProc), Row("/m/1.mp3")});
        f.Select({0});
        f.window->setAnalysisInProgress(true);
        int rowsWhenStopped = -1;
        // The row count is taken at the moment of the stop; OK expects 2, so the run is stopped
        // before any row is removed.
        f.hooks.onStop = [&] { rowsWhenStopped = f.model().count(); };
        f.messages.answers = {QMessageBox::StandardButton(answer)};
        f.commands->mnuTools_RemoveSelected_Click();
        QCOMPARE(f.messages.titles(), QStringList{"Cancel BPM Analysis?"});
        QCOMPARE(f.messages.shown[0].text,
                 QStringLiteral("This will stop the BPM analysis that is currently in "
                                "progress.  \nDo you want to continue?"));
        QCOMPARE(f.messages.shown[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel) {
            // Cancel: no stop is requested, the run flag stays set and both rows remain.
            QCOMPARE(f.hooks.stops, 0);
            QVERIFY(f.window->isAnalysisInProgress());
            QCOMPARE(f.model().count(), 2);
        } else {
            QCOMPARE(f.hooks.stops, 1);
            QVERIFY(f.hooks.lastStopRequest);
            QCOMPARE(rowsWhenStopped, 2);
            QCOMPARE(f.Names(), QStringList{"1.mp3"});
        }
    }

    // Other commands run inside the removal's yields: the removal goes by the rows themselves,
    // so a sort, another removal or an addition meanwhile removes no wrong row.
    void removalSurvivesCommandsInsideItsYields() {
        WindowFixture f;
        f.Fill({Row("/m/a.mp3"), Row("/m/b.mp3"), Row("/m/c.mp3"), Row("/m/d.mp3"), Row("/m/e.mp3"),
                Row("/m/f.mp3")});
        // RowIds are taken before anything moves, so b and e can still be found after the sort and
        // the removals done during the yields.
        const RowId b = f.model().idAt(1), e = f.model().idAt(4);
        // Rows 1, 3 and 4 hold b, d and e.
        f.Select({1, 3, 4});  // b, d, e
        QTemporaryDir tmp;
        // A real file on disk for the addition made during the third yield.
        QVERIFY(Touch(tmp.path() + "/new.mp3"));
        int yields = 0;
        // The hook counts the removal's yields and runs a different command in each of the first
        // three; later yields do nothing.
        services::ScopedOverride guard(services::Seams::yieldHook(), [&] {
            ++yields;
            if (yields == 1) {
                // Sort descending by name: f e d c a (b already gone).
                f.model().sort(AnalysisListModel::ColFileName, Qt::DescendingOrder);
            } else if (yields == 2) {
                f.model().removeRowIds({e});  // a selected row goes by other means
            } else if (yields == 3) {
                f.adding->AddFileToList(tmp.path() + "/new.mp3");  // added, selected
            }
        });
        f.commands->mnuTools_RemoveSelected_Click();
        // b, the first selected row, is gone even though the sort moved every row.
        QVERIFY(!f.model().contains(b));
        // d went; a, c, f stayed; the row added meanwhile was not in the removal.
        QCOMPARE(f.Names(), QStringList({"new.mp3", "f.mp3", "c.mp3", "a.mp3"}));
        // No message is shown, so finding e already removed by other means is not an error for the
        // removal.
        QVERIFY(f.messages.shown.isEmpty());
    }

    // With another operation's progress on show, removal runs without progress texts.
    void removalWithoutProgressWhenTaken() {
        WindowFixture f;
        f.Fill({Row("/m/0.mp3"), Row("/m/1.mp3")});
        f.Select({0});
        // The bar is taken first with a maximum of 10, so the removal cannot take it.
        QVERIFY(f.window->ShowProgressBar(10));
        f.window->SetProgressStatus("Other operation  10% complete");
        f.commands->mnuTools_RemoveSelected_Click();
        // The removal still removes the selected row.
        QCOMPARE(f.Names(), QStringList{"1.mp3"});
        QCOMPARE(f.panel2(), QStringLiteral("Other operation  10% complete"));
        QVERIFY(!f.window->controls().pbProgress->isHidden());
        // The other operation's text, the visible bar and its value 0 are all left as they were.
        QCOMPARE(f.window->controls().pbProgress->value(), 0);
    }

    // Every command on a scattered selection of 120 rows (every other row, a random half, runs
    // of three with gaps): exactly the selected rows are reset, removed, copied or written, every
    // other row keeps its texts and status, and the Selected Rows panel counts right.
    void commandsOnScatteredSelections_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("pattern");
        for (const char* command : {"reset", "remove", "copy", "save tags", "select completed",
                                    "select all", "select none", "invert"})
            for (const char* pattern : {"alternating", "random", "runs"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(command, pattern)))
                    << command << pattern;
    }
    void commandsOnScatteredSelections() {
        QFETCH(QString, command);
        QFETCH(QString, pattern);
        // 120 rows cycle through six keys, keys[i % 6], so CompletedFile falls on the rows where i
        // % 6 is 0 or 3.
        const int n = 120;
        const QStringList keys = {StatusKey::CompletedFile,    StatusKey::MusicFile,
                                  StatusKey::ErrorFile,        StatusKey::CompletedFile,
                                  StatusKey::MusicFileWithBPM, StatusKey::SaveSuccessful};
        QVector<ListRow> rows;
        for (int i = 0; i < n; ++i) {
            // Paths are zero-padded to three digits and every seventh is a wav, e.g. row 6 is
            // "/nowhere/006.wav" and row 3 is "/nowhere/003.mp3" with BPM "63" and confidence
            // "3%".
            const QString key = keys[i % keys.size()];
            // No file exists at these paths: a tag save finds each selected completed MP3 gone.
            rows << Row(QStringLiteral("/nowhere/%1.%2")
                            .arg(i, 3, 10, QLatin1Char('0'))
                            .arg(i % 7 == 6 ? "wav" : "mp3"),
                        key,
                        key == StatusKey::MusicFile ? QStringLiteral("-") : QString::number(60 + i),
                        key == StatusKey::CompletedFile ? QStringLiteral("%1%").arg(i % 100)
                                                        : QStringLiteral("-"));
        }
        // A fixed seed gives the same "random" half on every run, since mt19937's output sequence
        // is fixed by the C++ standard.
        std::mt19937 random(5);
        QVector<bool> selected(n);
        // Alternating selects even rows; runs selects i % 5 below 3, i.e. rows 0, 1, 2, then 5, 6,
        // 7 and so on.
        for (int i = 0; i < n; ++i)
            selected[i] = pattern == "alternating" ? i % 2 == 0
                          : pattern == "random"    ? (random() & 1) != 0
                                                   : i % 5 < 3;
        WindowFixture f;
        f.Fill(rows);
        QVector<int> picked;
        for (int i = 0; i < n; ++i)
            if (selected[i]) picked << i;
        f.Select(picked);
        // Refreshes panel 1 so that the counter matches the selection made before the command
        // runs.
        f.window->UpdateSelectedRowsStatus();
        // A known stale text, so that a copy which writes nothing cannot pass against the expected
        // text.
        QGuiApplication::clipboard()->setText("stale");

        if (command == "reset") f.window->controls().mnuTools_ResetFileStatuses->trigger();
        if (command == "remove") f.window->controls().mnuTools_RemoveSelected->trigger();
        if (command == "save tags") f.window->controls().mnuFile_SaveBPMsToID3Tags->trigger();
        if (command == "select completed")
            f.window->controls().mnuTools_SelectAllCompleted->trigger();
        if (command == "select all") f.window->controls().mnuTools_SelectAll->trigger();
        if (command == "select none") f.window->controls().mnuTools_SelectNone->trigger();
        if (command == "invert") f.window->controls().mnuTools_InvertSelection->trigger();
        if (command == "copy") {
            // Ctrl+C is sent to the list, which needs the focus to receive it.
            f.list()->setFocus();
            QTest::keyClick(f.list(), Qt::Key_C, Qt::ControlModifier);
        }

        // What each row should be now, and which rows should be selected.
        QVector<ListRow> expectedRows;
        QVector<int> expectedSelected;
        QString copied;
        // The expected list comes from applying each command's rule to the input rows; removed
        // rows are skipped, and selected indices are counted in the positions of the rows that are
        // kept.
        for (int i = 0; i < n; ++i) {
            ListRow r = rows[i];
            bool keep = true, on = selected[i];
            if (command == "reset" && selected[i]) {
                r.bpm = r.confidence = QStringLiteral("-");
                r.statusKey = StatusKey::MusicFile;
            }
            // After a removal none of the rows left are selected.
            if (command == "remove") keep = !selected[i], on = false;
            // Only selected completed rows whose path ends in .mp3 change, to SaveFailure, because
            // no file exists at these paths; row 27, for example, is completed but
            // "/nowhere/027.wav", so it keeps CompletedFile.
            if (command == "save tags" && selected[i] && r.statusKey == StatusKey::CompletedFile &&
                r.path.endsWith(".mp3"))
                r.statusKey = StatusKey::SaveFailure;
            // Select completed changes no keys, so the key read here is the input key.
            if (command == "select completed") on = r.statusKey == StatusKey::CompletedFile;
            if (command == "select all") on = true;
            if (command == "select none") on = false;
            if (command == "invert") on = !selected[i];
            // Each copied row is path, file name, BPM and confidence, each followed by a tab, then
            // CR LF, in list order.
            if (command == "copy" && selected[i])
                copied +=
                    r.path + '\t' + r.fileName + '\t' + r.bpm + '\t' + r.confidence + "\t\r\n";
            if (!keep) continue;
            // The size before appending is the index the row will have once the removed rows are
            // gone.
            if (on) expectedSelected << expectedRows.size();
            expectedRows << r;
        }
        QCOMPARE(f.model().count(), expectedRows.size());
        for (int r = 0; r < expectedRows.size(); ++r) {
            const ListRow& now = f.model().at(r);
            QCOMPARE(now.path, expectedRows[r].path);
            QCOMPARE(now.fileName, expectedRows[r].fileName);
            QCOMPARE(now.statusKey, expectedRows[r].statusKey);
            QCOMPARE(now.bpm, expectedRows[r].bpm);
            QCOMPARE(now.confidence, expectedRows[r].confidence);
        }
        QCOMPARE(f.SelectedRows(), expectedSelected);
        QCOMPARE(f.window->CountSelectedItems(), expectedSelected.size());
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  %1 / %2")
                                 .arg(expectedSelected.size())
                                 .arg(expectedRows.size()));
        if (command == "copy") QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        // Reset asks its one question; save tags asks and then reports "All Files Saved"; every
        // other command shows no message.
        const QStringList asked = command == "reset" ? QStringList{"Clear BPM Values?"}
                                  : command == "save tags"
                                      ? QStringList{"Save BPMs to MP3 ID3 Tags?", "All Files Saved"}
                                      : QStringList{};
        QCOMPARE(f.messages.titles(), asked);
    }

    // The header: one order for the list, flipped by every click; text order.
    void headerClicksSort() {
        WindowFixture f;
        f.Fill({Row("/m/a.mp3", StatusKey::CompletedFile, "95"),
                Row("/m/b.mp3", StatusKey::CompletedFile, "100"),
                Row("/m/c.mp3", StatusKey::MusicFile, "-")});
        // BPMs sort as text, so descending puts "95" before "100" and "-" last, since '-' sorts
        // below any digit.
        f.ClickHeading(AnalysisListModel::ColBPM);  // the first click: descending
        QCOMPARE(f.Column(AnalysisListModel::ColBPM), QStringList({"95", "100", "-"}));
        f.ClickHeading(AnalysisListModel::ColBPM);  // ascending: "100" before "95" as text
        QCOMPARE(f.Column(AnalysisListModel::ColBPM), QStringList({"-", "100", "95"}));
        // The list has a single order that every heading click flips, whichever column is clicked:
        // after descending, then ascending, this click is descending again.
        f.ClickHeading(AnalysisListModel::ColFileName);  // the same order flips again
        QCOMPARE(f.Names(), QStringList({"c.mp3", "b.mp3", "a.mp3"}));
        // The list stays sorted: a file added now takes its place.
        QTemporaryDir tmp;
        QVERIFY(Touch(tmp.path() + "/bb.mp3"));
        // The new file takes its place in the descending name order, "bb.mp3" above "b.mp3" since
        // 'b' sorts after '.', and it alone is selected.
        f.adding->AddFileToList(tmp.path() + "/bb.mp3");
        QCOMPARE(f.Names(), QStringList({"c.mp3", "bb.mp3", "b.mp3", "a.mp3"}));
        QCOMPARE(f.SelectedRows(), QVector<int>{1});
    }
};

// QTEST_MAIN creates the application and runs every slot; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestListCommands)
#include "tst_listcommands.moc"
