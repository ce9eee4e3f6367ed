// Direct handling of the list on the real main window, driven with the mouse and the keyboard:
// the in-place BPM editor, the selection count on mouse-up and keys, Ctrl+A, Ctrl+C byte for
// byte, drops of files, folders and other data, and a whole session as a user would run it.

#include <QAction>
#include <QClipboard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include "clsmp3id3v2.h"
#include "programobjects.h"
#include "twips.h"
#include "windowfixture.h"

using namespace mainwindow;
using namespace listtest;
using FrmControls = frmTempoProbe::Controls;

namespace {

QPoint CellCentre(QTreeView* view, int row, int column) {
    return view->visualRect(view->model()->index(row, column)).center();
}

QStringList Names(const AnalysisListModel& model) {
    QStringList names;
    for (int r = 0; r < model.count(); ++r) names << model.at(r).fileName;
    return names;
}

void DoubleClickRow(WindowFixture& f, int row) {
    // Press and release first, as a person's double-click does, then the double-click.
    const QPoint at = CellCentre(f.list(), row, AnalysisListModel::ColFileName);
    QTest::mouseClick(f.list()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(f.list()->viewport(), Qt::LeftButton, {}, at);
}

// Delivers a drop of `data` onto the list's rows, as the desktop does: enter, move, drop.
bool Drop(WindowFixture& f, QMimeData* data) {
    QWidget* target = f.list()->viewport();
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

}  // namespace

class TestListEditing : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Double-click opens the editor over the BPM cell with the row's BPM (selected) or empty;
    // what is typed and how the edit ends decides the row's texts.
    void editBPM_data() {
        QTest::addColumn<QString>("bpm");
        QTest::addColumn<QString>("editorText");
        QTest::addColumn<QString>("typed");  // after clearing when not empty
        QTest::addColumn<int>("endKey");
        QTest::addColumn<QStringList>("after");  // BPM, confidence, key
        QTest::addColumn<QStringList>("messages");
        const QStringList unchangedTimeout{"Timeout", "40%", StatusKey::ErrorFile};
        const QStringList unchanged120{"120", "40%", StatusKey::ErrorFile};
        QTest::newRow("Timeout row, type 128, Enter")
            << "Timeout"
            << ""
            << "128" << int(Qt::Key_Return)
            << QStringList{"128", "Entered", StatusKey::CompletedFile} << QStringList{};
        QTest::newRow("keypad Enter commits too")
            << "Timeout"
            << ""
            << "99" << int(Qt::Key_Enter) << QStringList{"99", "Entered", StatusKey::CompletedFile}
            << QStringList{};
        QTest::newRow("BPM 120 shown selected, Esc keeps it")
            << "120"
            << "120"
            << "" << int(Qt::Key_Escape) << unchanged120 << QStringList{};
        QTest::newRow("Esc after typing keeps the row")
            << "120"
            << "120"
            << "77" << int(Qt::Key_Escape) << unchanged120 << QStringList{};
        QTest::newRow("a letter is removed at once")
            << "Timeout"
            << ""
            << "1a2" << int(Qt::Key_Return)
            << QStringList{"12", "Entered", StatusKey::CompletedFile}
            << QStringList{"Numbers Only"};
        // A typed decimal point stays; the digits after it round the BPM, halves to even.
        QTest::newRow("128.50 is 128")
            << "Timeout"
            << ""
            << "128.50" << int(Qt::Key_Return)
            << QStringList{"128", "Entered", StatusKey::CompletedFile} << QStringList{};
        QTest::newRow("129.5 is 130")
            << "Timeout"
            << ""
            << "129.5" << int(Qt::Key_Return)
            << QStringList{"130", "Entered", StatusKey::CompletedFile} << QStringList{};
        QTest::newRow("a comma is a decimal separator too")
            << "Timeout"
            << ""
            << "96,7" << int(Qt::Key_Return)
            << QStringList{"97", "Entered", StatusKey::CompletedFile} << QStringList{};
        QTest::newRow("a second point is removed")
            << "Timeout"
            << ""
            << "1.2.5" << int(Qt::Key_Return)
            << QStringList{"1", "Entered", StatusKey::CompletedFile} << QStringList{"Numbers Only"};
        QTest::newRow("40000 is too large") << "Timeout"
                                            << ""
                                            << "40000" << int(Qt::Key_Return) << unchangedTimeout
                                            << QStringList{"Error Editing BPM Value"};
        QTest::newRow("32767.5 is too large")
            << "Timeout"
            << ""
            << "32767.5" << int(Qt::Key_Return) << unchangedTimeout
            << QStringList{"Error Editing BPM Value"};
        // However many digits a number has, it is above the range, not something else.
        QTest::newRow("20 digits are too large")
            << "Timeout"
            << ""
            << "12345678901234567890" << int(Qt::Key_Return) << unchangedTimeout
            << QStringList{"Error Editing BPM Value"};
        QTest::newRow("40 digits are too large")
            << "Timeout"
            << ""
            << "9999999999999999999999999999999999999999" << int(Qt::Key_Return) << unchangedTimeout
            << QStringList{"Error Editing BPM Value"};
        QTest::newRow("20 digits after leading zeros are too large")
            << "Timeout"
            << ""
            << "000012345678901234567890" << int(Qt::Key_Return) << unchangedTimeout
            << QStringList{"Error Editing BPM Value"};
        QTest::newRow("20 digits with decimals are too large")
            << "Timeout"
            << ""
            << "12345678901234567890.25" << int(Qt::Key_Return) << unchangedTimeout
            << QStringList{"Error Editing BPM Value"};
        QTest::newRow("leading zeros before a BPM that fits")
            << "Timeout"
            << ""
            << "000000000000000000000000128.4" << int(Qt::Key_Return)
            << QStringList{"128", "Entered", StatusKey::CompletedFile} << QStringList{};
        QTest::newRow("32767 still fits")
            << "Timeout"
            << ""
            << "32767" << int(Qt::Key_Return)
            << QStringList{"32767", "Entered", StatusKey::CompletedFile} << QStringList{};
        QTest::newRow("cleared editor, Enter")
            << "120"
            << "120"
            << "" << int(Qt::Key_Return) << unchanged120 << QStringList{};
    }
    void editBPM() {
        QFETCH(QString, bpm);
        QFETCH(QString, editorText);
        QFETCH(QString, typed);
        QFETCH(int, endKey);
        QFETCH(QStringList, after);
        QFETCH(QStringList, messages);
        WindowFixture f;
        f.Fill({Row("/m/a.mp3"), Row("/m/b.mp3", StatusKey::ErrorFile, bpm, "40%")});
        DoubleClickRow(f, 1);
        QLineEdit* editor = f.window->controls().txtEdit;
        QVERIFY(f.editing->isEditorOpen());
        QVERIFY(editor->hasFocus());
        QCOMPARE(editor->text(), editorText);
        QCOMPARE(editor->selectedText(), editorText);
        // Over the BPM cell, as wide as the column.
        const QRect cell = f.list()->visualRect(f.model().index(1, AnalysisListModel::ColBPM));
        const double dpi = services::LogicalDpi(f.list());
        QCOMPARE(editor->width(), f.list()->columnWidth(AnalysisListModel::ColBPM));
        QCOMPARE(editor->x(), cell.x() + services::TwipsToPixels(30, dpi));
        QCOMPARE(editor->y(), cell.y() + services::TwipsToPixels(20, dpi));

        if (!editorText.isEmpty() && !typed.isEmpty()) QTest::keyClick(editor, Qt::Key_Delete);
        if (typed.isEmpty() && endKey == Qt::Key_Return) editor->clear();
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, Qt::Key(endKey));

        const ListRow& row = f.model().at(1);
        QCOMPARE((QStringList{row.bpm, row.confidence, row.statusKey}), after);
        QCOMPARE(f.model().at(0).bpm, QStringLiteral("-"));
        QVERIFY(!f.editing->isEditorOpen());
        QCOMPARE(f.messages.titles(), messages);
        if (messages.contains("Error Editing BPM Value")) {
            QCOMPARE(f.messages.shown[0].text,
                     QStringLiteral("An error occurred while manually changing the BPM value "
                                    "for 'b.mp3': \nDescription: Overflow"));
            QCOMPARE(f.messages.shown[0].icon, QMessageBox::Warning);
        }
        // Enter and Esc hand the keyboard back to the list.
        QVERIFY(f.list()->hasFocus());
    }

    // A typed BPM of 0, or one that rounds to 0, is no tempo. It is refused with the message the
    // editor shows for what is not a number, and nothing is written: after Enter the editor
    // stays open on the text for a correction; a click elsewhere closes it. The row keeps its
    // BPM, and so does the MP3 file's tag when Save BPMs writes the row.
    void zeroIsNoTempo_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enter");  // else a click on the list ends the edit
        for (const char* typed : {"0", "00", ".4", ",4", "0.5", "0000000000000000000000000"})
            QTest::addRow("%s, Enter", typed) << typed << true;
        for (const char* typed : {"0", ".4"})
            QTest::addRow("%s, a click on the list", typed) << typed << false;
    }
    void zeroIsNoTempo() {
        QFETCH(QString, typed);
        QFETCH(bool, enter);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("song.mp3");
        QVERIFY(WriteMp3(path, "100"));
        if (!start::g_ID3v2Tag) start::g_ID3v2Tag = new tags::clsMP3ID3v2;  // lives to the end
        WindowFixture f;
        f.Fill({Row(path, StatusKey::CompletedFile, "120", "80%")});
        DoubleClickRow(f, 0);
        QLineEdit* editor = f.window->controls().txtEdit;
        QCOMPARE(editor->selectedText(), QStringLiteral("120"));
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, typed);
        if (enter)
            QTest::keyClick(editor, Qt::Key_Return);
        else
            QTest::mouseClick(f.list()->viewport(), Qt::LeftButton, {},
                              CellCentre(f.list(), 0, AnalysisListModel::ColFileName));

        QCOMPARE(f.messages.titles(), QStringList{"Numbers Only"});
        QCOMPARE(f.messages.shown[0].icon, QMessageBox::Information);
        QCOMPARE(f.messages.shown[0].buttons, QMessageBox::Ok);
        QCOMPARE(f.messages.shown[0].text,
                 QStringLiteral("You can only enter numeric values in this field, including a "
                                "decimal point"));
        const ListRow& row = f.model().at(0);
        QCOMPARE((QStringList{row.bpm, row.confidence, row.statusKey}),
                 (QStringList{"120", "80%", StatusKey::CompletedFile}));
        QCOMPARE(f.editing->isEditorOpen(), enter);
        if (enter) {
            QCOMPARE(editor->text(), typed);
            QVERIFY(editor->hasFocus());
            QVERIFY(f.window->grab().save(testsupport::RenderDir() + "/list_editor_refused.png"));
            // Corrected in place, the value goes in.
            editor->selectAll();
            QTest::keyClicks(editor, "121");
            QTest::keyClick(editor, Qt::Key_Return);
            QVERIFY(!f.editing->isEditorOpen());
            QCOMPARE(f.model().at(0).bpm, QStringLiteral("121"));
            QVERIFY(f.list()->hasFocus());
        }
        const QString saved = enter ? QStringLiteral("121") : QStringLiteral("120");

        f.Select({0});
        QTest::mouseClick(f.window->controls().cmdSaveBPMToID3, Qt::LeftButton);
        QCOMPARE(f.messages.titles(),
                 (QStringList{"Numbers Only", "Save BPMs to MP3 ID3 Tags?", "All Files Saved"}));
        QCOMPARE(f.model().at(0).statusKey, StatusKey::SaveSuccessful);
        const std::string dump = testsupport::RunOracle({QStringLiteral("dump"), path});
        const QJsonObject tag = QJsonDocument::fromJson(QByteArray::fromStdString(dump)).object();
        QCOMPARE(tag.value("tbpm").toString(), saved);
    }

    // The key that closes a message box goes down in that box; its release then comes to the
    // editor, where it must neither commit nor close it.
    void releaseWithoutItsPressDoesNothing() {
        WindowFixture f;
        f.Fill({Row("/m/a.mp3", StatusKey::ErrorFile, "Timeout", "40%")});
        DoubleClickRow(f, 0);
        QLineEdit* editor = f.window->controls().txtEdit;
        QTest::keyClicks(editor, "12a");  // the filter's message comes on the letter's release
        QCOMPARE(f.messages.titles(), QStringList{"Numbers Only"});
        QCOMPARE(f.messages.shown[0].text,
                 QStringLiteral("You can only enter numeric values in this field, including a "
                                "decimal point"));
        QCOMPARE(editor->text(), QStringLiteral("12"));
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QKeyEvent lone(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(editor, &lone);
            QVERIFY(f.editing->isEditorOpen());
        }
        QCOMPARE(f.model().at(0).bpm, QStringLiteral("Timeout"));
        QCOMPARE(f.model().at(0).confidence, QStringLiteral("40%"));
        // A press taken before the editor had the focus does not pair with a release after.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(f.list(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &release);
        QVERIFY(f.editing->isEditorOpen());
        // A whole press and release still commits.
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(!f.editing->isEditorOpen());
        QCOMPARE(f.model().at(0).bpm, QStringLiteral("12"));
        QCOMPARE(f.model().at(0).confidence, QStringLiteral("Entered"));
        QCOMPARE(f.messages.shown.size(), 1);
    }

    void doubleClickOnPlaceholderDoesNothing() {
        WindowFixture f;
        DoubleClickRow(f, 0);
        QVERIFY(!f.editing->isEditorOpen());
        QVERIFY(f.ShowsPlaceholderOnly());
    }

    // With no current row (all deselected), the editor stays closed.
    void doubleClickWithoutCurrentRow() {
        WindowFixture f;
        f.Fill({Row("/m/a.mp3")});
        f.window->DeselectAll();
        f.editing->lvFiles_DblClick();
        QVERIFY(!f.editing->isEditorOpen());
    }

    // Losing the focus commits, except to a menu or another application; a second
    // double-click commits; a row sorted away or removed meanwhile is followed or left alone.
    void commitPaths() {
        WindowFixture f;
        f.Fill({Row("/m/a.mp3"), Row("/m/b.mp3"), Row("/m/c.mp3")});
        QLineEdit* editor = f.window->controls().txtEdit;

        DoubleClickRow(f, 0);
        QTest::keyClicks(editor, "101");
        QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
        QApplication::sendEvent(editor, &popup);
        QFocusEvent otherWindow(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(editor, &otherWindow);
        QVERIFY(f.editing->isEditorOpen());
        f.window->controls().txtImmediateBPM->setFocus(Qt::TabFocusReason);  // the focus moves on
        QVERIFY(!f.editing->isEditorOpen());
        QCOMPARE(f.model().at(0).bpm, QStringLiteral("101"));

        // A second double-click while the editor is open commits.
        f.list()->setCurrentIndex(f.model().index(1, 0));
        f.editing->lvFiles_DblClick();
        QTest::keyClicks(editor, "102");
        f.editing->lvFiles_DblClick();
        QVERIFY(!f.editing->isEditorOpen());
        QCOMPARE(f.model().at(1).bpm, QStringLiteral("102"));

        // The row is sorted to another place while the edit is open: it still gets the value.
        f.list()->setCurrentIndex(f.model().index(2, 0));
        f.editing->lvFiles_DblClick();
        const RowId c = f.editing->editRow();
        QTest::keyClicks(editor, "103");
        f.model().sort(AnalysisListModel::ColFileName, Qt::DescendingOrder);
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(f.model().rowData(c)->bpm, QStringLiteral("103"));
        QCOMPARE(f.model().at(0).fileName, QStringLiteral("c.mp3"));

        // The row is removed while the edit is open: nothing is written anywhere.
        f.list()->setCurrentIndex(f.model().index(0, 0));
        f.editing->lvFiles_DblClick();
        QTest::keyClicks(editor, "104");
        f.model().removeRowIds({f.editing->editRow()});
        const QStringList before = f.Column(AnalysisListModel::ColBPM);
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(!f.editing->isEditorOpen());
        QCOMPARE(f.Column(AnalysisListModel::ColBPM), before);
        QVERIFY(f.messages.shown.isEmpty());
    }

    // A menu opened with the editor open, from the keyboard (Alt+T, arrows, Enter or Esc) as
    // with the mouse: opening it commits nothing and closes nothing, so "Remove selected files"
    // refuses as it does while an edit is open and the typed BPM waits in the editor, which has
    // the focus again; a command that gives the focus to the list commits the edit, both ways.
    void menusLeaveTheEditOpen_data() {
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<QString>("item");  // "remove", "select all", or "" for Esc
        QTest::addColumn<bool>("committed");
        for (const bool keyboard : {true, false}) {
            const QByteArray way = keyboard ? "keyboard: " : "mouse: ";
            QTest::newRow(way + "Remove selected files") << keyboard << "remove" << false;
            QTest::newRow(way + "closed with Esc") << keyboard << "" << false;
            QTest::newRow(way + "Select all files") << keyboard << "select all" << true;
        }
    }
    void menusLeaveTheEditOpen() {
        QFETCH(bool, keyboard);
        QFETCH(QString, item);
        QFETCH(bool, committed);
        WindowFixture f;
        f.Fill({Row("/m/a.mp3"), Row("/m/b.mp3", StatusKey::ErrorFile, "Timeout", "40%"),
                Row("/m/c.mp3")});
        const FrmControls& c = f.window->controls();
        DoubleClickRow(f, 1);
        QLineEdit* editor = c.txtEdit;
        QVERIFY(editor->hasFocus());
        QTRY_COMPARE(f.panel1(), QStringLiteral("Selected Rows:  1 / 3"));
        QTest::keyClicks(editor, "96");

        QAction* chosen = item == "remove"       ? c.mnuTools_RemoveSelected
                          : item == "select all" ? c.mnuTools_SelectAll
                                                 : nullptr;
        if (keyboard) {
            QTest::keyClick(editor, Qt::Key_T, Qt::AltModifier);
            QTRY_COMPARE(QApplication::activePopupWidget(), c.MNU_Tools);
            if (!c.MNU_Tools->activeAction()) QTest::keyClick(c.MNU_Tools, Qt::Key_Down);
            QCOMPARE(c.MNU_Tools->activeAction(), c.MNU_Tools_ListSelection->menuAction());
            QTest::keyClick(c.MNU_Tools, Qt::Key_Right);
            QTRY_COMPARE(QApplication::activePopupWidget(), c.MNU_Tools_ListSelection);
            if (chosen) {
                for (int i = 0; i < 12 && c.MNU_Tools_ListSelection->activeAction() != chosen; ++i)
                    QTest::keyClick(c.MNU_Tools_ListSelection, Qt::Key_Down);
                QCOMPARE(c.MNU_Tools_ListSelection->activeAction(), chosen);
                QTest::keyClick(c.MNU_Tools_ListSelection, Qt::Key_Return);
            } else {
                QTest::keyClick(c.MNU_Tools_ListSelection, Qt::Key_Escape);
                QTest::keyClick(c.MNU_Tools, Qt::Key_Escape);
            }
        } else {
            QMenuBar* bar = f.window->menuBar();
            QTest::mouseClick(bar, Qt::LeftButton, {},
                              bar->actionGeometry(c.MNU_Tools->menuAction()).center());
            QTRY_COMPARE(QApplication::activePopupWidget(), c.MNU_Tools);
            QTest::mouseClick(
                c.MNU_Tools, Qt::LeftButton, {},
                c.MNU_Tools->actionGeometry(c.MNU_Tools_ListSelection->menuAction()).center());
            QTRY_COMPARE(QApplication::activePopupWidget(), c.MNU_Tools_ListSelection);
            if (chosen) {
                QTest::mouseClick(c.MNU_Tools_ListSelection, Qt::LeftButton, {},
                                  c.MNU_Tools_ListSelection->actionGeometry(chosen).center());
            } else {
                QTest::keyClick(c.MNU_Tools_ListSelection, Qt::Key_Escape);
                QTest::keyClick(c.MNU_Tools, Qt::Key_Escape);
            }
        }
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // Esc in a menu leaves its title highlighted in the menu bar, which then has the focus
        // until a last Esc.
        if (!chosen) {
            QCOMPARE(QApplication::focusWidget(), f.window->menuBar());
            QVERIFY(f.editing->isEditorOpen());
            QTest::keyClick(f.window->menuBar(), Qt::Key_Escape);
        }
        QCOMPARE(f.Names(), QStringList({"a.mp3", "b.mp3", "c.mp3"}));
        QVERIFY(f.messages.shown.isEmpty());
        if (committed) {
            QVERIFY(!f.editing->isEditorOpen());
            QCOMPARE(f.model().at(1).bpm, QStringLiteral("96"));
            QCOMPARE(f.SelectedRows(), QVector<int>({0, 1, 2}));
            return;
        }
        QVERIFY(f.editing->isEditorOpen());
        QCOMPARE(editor->text(), QStringLiteral("96"));
        QCOMPARE(f.model().at(1).bpm, QStringLiteral("Timeout"));
        QTRY_VERIFY(editor->hasFocus());
        QVERIFY(f.window->grab().save(testsupport::RenderDir() + "/list_editor_after_menu_" +
                                      (keyboard ? "keyboard" : "mouse") + "_" +
                                      (item.isEmpty() ? "esc" : item.replace(' ', '_')) + ".png"));
        // The edit goes on where it was: Enter commits what was typed.
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(!f.editing->isEditorOpen());
        QCOMPARE(f.model().at(1).bpm, QStringLiteral("96"));
        QCOMPARE(f.model().at(1).confidence, QStringLiteral("Entered"));
        // And Del, with the editor closed, removes the selected row.
        QTest::keyClick(f.list(), Qt::Key_Delete);
        QCOMPARE(f.Names(), QStringList({"a.mp3", "c.mp3"}));
    }

    // After a menu opened from the keyboard, the focus going from the menu bar to another
    // control of the window commits the edit, as leaving the editor for it would have.
    void focusLeavingTheMenuBarCommits() {
        WindowFixture f;
        f.Fill({Row("/m/a.mp3"), Row("/m/b.mp3")});
        const FrmControls& c = f.window->controls();
        DoubleClickRow(f, 0);
        QTest::keyClicks(c.txtEdit, "120");
        QTest::keyClick(c.txtEdit, Qt::Key_T, Qt::AltModifier);
        QTRY_COMPARE(QApplication::activePopupWidget(), c.MNU_Tools);
        QTest::keyClick(c.MNU_Tools, Qt::Key_Escape);  // the menu bar keeps the focus
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(QApplication::focusWidget(), f.window->menuBar());
        QVERIFY(f.editing->isEditorOpen());
        QCOMPARE(f.model().at(0).bpm, QStringLiteral("-"));
        c.txtImmediateBPM->setFocus(Qt::MouseFocusReason);
        QVERIFY(!f.editing->isEditorOpen());
        QCOMPARE(f.model().at(0).bpm, QStringLiteral("120"));
    }

    // A person's double-click on another row while editing: its press takes the focus from the
    // editor (which commits), then the double-click opens the editor on that row.
    void doubleClickAnotherRowWhileEditing() {
        WindowFixture f;
        f.Fill({Row("/m/a.mp3"), Row("/m/b.mp3", StatusKey::CompletedFile, "90", "80%")});
        DoubleClickRow(f, 0);
        QTest::keyClicks(f.window->controls().txtEdit, "111");
        DoubleClickRow(f, 1);
        QCOMPARE(f.model().at(0).bpm, QStringLiteral("111"));
        QVERIFY(f.editing->isEditorOpen());
        QCOMPARE(f.editing->editRow(), f.model().idAt(1));
        QCOMPARE(f.window->controls().txtEdit->text(), QStringLiteral("90"));
    }

    // Ctrl+A in the list selects all once (the menu shortcut or the list's key, never both);
    // on an empty list one message.
    void ctrlASelectsAll() {
        WindowFixture f;
        f.list()->setFocus();
        QTest::keyClick(f.list(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(f.messages.titles(), QStringList{"No Music Files To Analyze"});
        QVERIFY(f.SelectedRows().isEmpty());

        f.messages.shown.clear();
        f.Fill({Row("/m/a.mp3"), Row("/m/b.mp3"), Row("/m/c.mp3")});
        f.list()->setFocus();
        QTest::keyClick(f.list(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(f.SelectedRows(), QVector<int>({0, 1, 2}));
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  3 / 3"));
        QVERIFY(f.messages.shown.isEmpty());

        // With the menu entry out of reach the list's own key does it.
        f.window->DeselectAll();
        f.window->controls().mnuTools_SelectAll->setEnabled(false);
        QTest::keyClick(f.list(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(f.SelectedRows(), QVector<int>({0, 1, 2}));
    }

    // Ctrl+C: every selected row in list order, four values each followed by a TAB, CR LF;
    // the clipboard's plain text byte for byte.
    void ctrlCCopiesSelectedRows_data() {
        QTest::addColumn<QVector<int>>("selected");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("two rows, selected bottom first")
            << QVector<int>{2, 0}
            << QByteArray(
                   "/m/a.mp3\ta.mp3\t128\t95%\t\r\n"
                   "/m/Caf\xc3\xa9 d\xc3\xa9j\xc3\xa0/\xc3\xa7.wav\t\xc3\xa7.wav\tTimeout\t"
                   "40%\t\r\n");
        QTest::newRow("nothing selected") << QVector<int>{} << QByteArray();
        QTest::newRow("one row with empty texts")
            << QVector<int>{1} << QByteArray("/m/b.mp3\tb.mp3\t\t\t\r\n");
    }
    void ctrlCCopiesSelectedRows() {
        QFETCH(QVector<int>, selected);
        QFETCH(QByteArray, expected);
        WindowFixture f;
        f.Fill({Row("/m/a.mp3", StatusKey::CompletedFile, "128", "95%"),
                Row("/m/b.mp3", StatusKey::MusicFile, "", ""),
                Row(QString::fromUtf8("/m/Caf\xc3\xa9 d\xc3\xa9j\xc3\xa0/\xc3\xa7.wav"),
                    StatusKey::ErrorFile, "Timeout", "40%")});
        QGuiApplication::clipboard()->setText("stale");
        for (int r : selected)
            f.selection().select(f.model().index(r, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
        f.list()->setFocus();
        f.list()->setCurrentIndex(f.model().index(0, AnalysisListModel::ColPath));
        f.selection().clearSelection();
        f.Select(selected);
        QTest::keyClick(f.list(), Qt::Key_C, Qt::ControlModifier);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->data("text/plain"), expected);
        QCOMPARE(QGuiApplication::clipboard()->text().toUtf8(), expected);
    }

    // Panel 1 follows mouse-up, Shift combinations, Home and End; plain arrows leave it.
    void selectionCountRefreshes() {
        WindowFixture f;
        f.Fill({Row("/m/a.mp3"), Row("/m/b.mp3"), Row("/m/c.mp3"), Row("/m/d.mp3")});
        f.window->UpdateSelectedRowsStatus();
        f.list()->setFocus();
        QTest::mouseClick(f.list()->viewport(), Qt::LeftButton, {},
                          CellCentre(f.list(), 1, AnalysisListModel::ColPath));
        QTRY_COMPARE(f.panel1(), QStringLiteral("Selected Rows:  1 / 4"));
        QTest::keyClick(f.list(), Qt::Key_Down);
        QCOMPARE(f.SelectedRows(), QVector<int>{2});
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  1 / 4"));
        QTest::keyClick(f.list(), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  2 / 4"));
        f.selection().select(f.model().index(0, 0),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::keyClick(f.list(), Qt::Key_Up);
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  2 / 4"));
        QTest::keyClick(f.list(), Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(f.panel1(), QString("Selected Rows:  %1 / 4").arg(f.SelectedRows().size()));
        QTest::keyClick(f.list(), Qt::Key_Home);
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  1 / 4"));
    }

    // Clicks on a list with a scattered selection select what the same clicks select in a plain
    // tree view over Qt's own selection model, and the list paints the rows as selected as that
    // model would have them painted; Ctrl+C copies those rows and Del removes them.
    void clicksOnAScatteredSelection_data() {
        // Clicks on rows: "3" plain, "3c" with Ctrl, "3s" with Shift, "3cs" with both, "x" on
        // the empty part of the list, "d2-6c" a press on row 2 dragged to row 6 (with Ctrl),
        // "h2" on the heading of column 2 (sorting the list).
        QTest::addColumn<QString>("clicks");
        QTest::newRow("ctrl+click selected and unselected rows") << "3c 4c 3c 6c";
        QTest::newRow("plain click on a selected row") << "4";
        QTest::newRow("plain click on an unselected row") << "5";
        QTest::newRow("shift+click from a ctrl+clicked row") << "7c 11s";
        QTest::newRow("shift+click back and forth") << "2 9s 5s";
        QTest::newRow("shift+click after ctrl+clicks elsewhere") << "1c 9c 5s";
        QTest::newRow("ctrl+shift+click") << "5c 9cs";
        QTest::newRow("ctrl+drag from a selected row") << "d2-6c";
        QTest::newRow("ctrl+drag from an unselected row") << "d3-8c";
        QTest::newRow("plain drag") << "d1-5";
        QTest::newRow("plain drag from a selected row") << "d2-5";
        QTest::newRow("click on the empty part") << "3c x";
        // After a sort, a Shift+click replaces the rows of the Shift+click before it, wherever
        // the sort has put them.
        QTest::newRow("shift+click, sort, shift+click") << "3 6s h2 10s";
        QTest::newRow("shift+click, sort, ctrl+shift+click") << "3 6s h2 10cs";
        QTest::newRow("shift+click, sort twice, shift+click back") << "8 2s h2 h1 5s 0s";
        QTest::newRow("ctrl+clicks, shift+click, sort, shift+click") << "1c 4c 9s h3 2s";
    }
    void clicksOnAScatteredSelection() {
        QFETCH(QString, clicks);
        WindowFixture f;
        QVector<ListRow> rows;
        for (int i = 0; i < 12; ++i) rows << Row(QStringLiteral("/m/%1.mp3").arg(i));
        f.Fill(rows);
        f.window->resize(900, 700);
        QTreeView* list = f.list();
        QVector<RowRun> alternate;
        for (int r = 0; r < rows.size(); r += 2) alternate << RowRun{r, r};
        f.selection().selectRows(alternate, QItemSelectionModel::Select);

        AnalysisListModel oracleRows;
        oracleRows.appendRows(rows);
        QTreeView oracle;
        oracle.setModel(&oracleRows);
        oracle.setRootIsDecorated(false);
        oracle.setUniformRowHeights(true);
        oracle.setSelectionMode(QAbstractItemView::ExtendedSelection);
        oracle.setSelectionBehavior(QAbstractItemView::SelectRows);
        oracle.resize(list->size());
        // Heading clicks sort as the window's do: the list's one order flipped.
        oracle.header()->setSectionsClickable(true);
        connect(oracle.header(), &QHeaderView::sectionClicked, &oracleRows,
                [&oracleRows](int column) { oracleRows.sortByColumnFlipped(column); });
        oracle.show();
        QVERIFY(QTest::qWaitForWindowExposed(&oracle));
        for (const RowRun& r : alternate)
            oracle.selectionModel()->select(
                oracleRows.index(r.first, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);

        auto at = [](QTreeView* view, int row) {
            if (row < 0) {  // below the last row
                const QRect last = view->visualRect(view->model()->index(11, 1));
                return QPoint(last.center().x(), last.bottom() + 12);
            }
            return view->visualRect(view->model()->index(row, AnalysisListModel::ColPath)).center();
        };
        auto selected = [](QTreeView* view) {
            QVector<int> out;
            for (int r = 0; r < 12; ++r) {
                const bool on =
                    view->selectionModel()->inherits("mainwindow::ListSelectionModel")
                        ? static_cast<ListSelectionModel*>(view->selectionModel())->isRowSelected(r)
                        : view->selectionModel()->isRowSelected(r, {});
                if (on) out << r;
            }
            return out;
        };
        for (const QString& click : clicks.split(' ')) {
            Qt::KeyboardModifiers mods;
            if (click.contains('c')) mods |= Qt::ControlModifier;
            if (click.contains('s')) mods |= Qt::ShiftModifier;
            for (QTreeView* view : {list, &oracle}) {
                QWidget* port = view->viewport();
                if (click.startsWith('h')) {
                    QHeaderView* header = view->header();
                    const int column = click.mid(1).toInt();
                    QTest::mouseClick(
                        header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
                } else if (click.startsWith('d')) {
                    const QStringList ends =
                        QString(click).remove(QRegularExpression("[dcs]")).split('-');
                    QTest::mousePress(port, Qt::LeftButton, mods, at(view, ends[0].toInt()));
                    for (int r = ends[0].toInt() + 1; r <= ends[1].toInt(); ++r) {
                        QMouseEvent move(QEvent::MouseMove, at(view, r),
                                         port->mapToGlobal(at(view, r)), Qt::NoButton,
                                         Qt::LeftButton, mods);
                        QApplication::sendEvent(port, &move);
                    }
                    QTest::mouseRelease(port, Qt::LeftButton, mods, at(view, ends[1].toInt()));
                } else {
                    const int row = click == "x"
                                        ? -1
                                        : QString(click).remove(QRegularExpression("[cs]")).toInt();
                    QTest::mouseClick(port, Qt::LeftButton, mods, at(view, row));
                }
            }
            QCOMPARE(f.Names(), Names(oracleRows));
            QCOMPARE(selected(list), selected(&oracle));
        }
        QCOMPARE(f.window->CountSelectedItems(), selected(&oracle).size());
        QTRY_COMPARE(f.panel1(),
                     QStringLiteral("Selected Rows:  %1 / 12").arg(selected(&oracle).size()));

        // The picture: the same list with the same rows selected through Qt's selection model.
        const QImage ours = list->viewport()->grab().toImage();
        QItemSelectionModel plain(&f.model());
        for (int r : selected(&oracle))
            plain.select(f.model().index(r, 0),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        plain.setCurrentIndex(list->currentIndex(), QItemSelectionModel::NoUpdate);
        list->setSelectionModel(&plain);
        const QImage qts = list->viewport()->grab().toImage();
        list->setSelectionModel(f.window->selectionModel());
        QVERIFY(ours == qts);

        QStringList chosen, left;
        for (int r = 0; r < 12; ++r)
            (selected(&oracle).contains(r) ? chosen : left) << f.model().at(r).path;
        QApplication::setActiveWindow(f.window.get());  // the oracle's window came up last
        list->setFocus();
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        QStringList copied;
        for (const QString& line :
             QGuiApplication::clipboard()->text().split("\r\n", Qt::SkipEmptyParts))
            copied << line.section('\t', 0, 0);
        QCOMPARE(copied, chosen);
        QTest::keyClick(list, Qt::Key_Delete);
        if (left.isEmpty())
            QVERIFY(f.ShowsPlaceholderOnly());
        else
            QCOMPARE(f.Column(AnalysisListModel::ColPath), left);
    }

    // A session on a scattered selection, as a person runs it with real files: a click on the
    // "Music File Name" heading, a list file opened with Ctrl+O into the sorted list, the
    // completed rows selected from the Tools menu, two Ctrl+clicks, Ctrl+C, Del, and Ctrl+S.
    void scatteredSelectionSession() {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        QByteArray listFile;
        for (int i = 0; i < 40; ++i) {
            const QString file =
                root + QStringLiteral("/Music/Song %1.mp3").arg(i, 2, 10, QChar('0'));
            QVERIFY(WriteMp3(file, QByteArray()));
            const bool completed = i % 2 == 0;
            listFile += "<|Icon|>" + QByteArray(completed ? "CompletedFile" : "MusicFile") +
                        "<|Icon|>\t<|File|>" + file.toUtf8() + "<|File|>\t<|BPM|>" +
                        (completed ? QByteArray::number(100 + i) : QByteArray("-")) +
                        "<|BPM|>\t<|Conf|>" + (completed ? "90%" : "-") + "<|Conf|>\r\n";
        }
        QVERIFY(testsupport::WriteFile(root + "/songs.tal", listFile));
        WindowFixture f;
        f.window->resize(900, 700);
        testsupport::FileDialogRecorder dialogs;
        dialogs.choices = {{root + "/songs.tal"}};

        f.ClickHeading(AnalysisListModel::ColFileName);
        QTest::keyClick(f.window.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(f.model().count(), 40);
        QCOMPARE(f.Names().first(), QStringLiteral("Song 39.mp3"));  // descending by name
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  40 / 40"));

        f.window->controls().mnuTools_SelectAllCompleted->trigger();
        QVector<int> completed;
        for (int r = 0; r < 40; ++r)
            if (f.model().at(r).statusKey == StatusKey::CompletedFile) completed << r;
        QCOMPARE(f.SelectedRows(), completed);
        QCOMPARE(completed.size(), 20);
        QCOMPARE(completed[0], 1);  // Song 38, between two songs not analysed

        // Ctrl+click takes a completed row out and puts another row in.
        QTest::mouseClick(f.list()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          CellCentre(f.list(), 3, AnalysisListModel::ColPath));
        QTest::mouseClick(f.list()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          CellCentre(f.list(), 4, AnalysisListModel::ColPath));
        QVector<int> chosenRows = completed;
        chosenRows.removeOne(3);
        chosenRows.insert(1, 4);
        QCOMPARE(f.SelectedRows(), chosenRows);
        QTRY_COMPARE(f.panel1(), QStringLiteral("Selected Rows:  20 / 40"));
        QVERIFY(f.window->grab().save(testsupport::RenderDir() + "/list_scattered_selection.png"));

        QTest::keyClick(f.list(), Qt::Key_C, Qt::ControlModifier);
        QStringList copied = QGuiApplication::clipboard()->text().split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(copied.size(), 20);
        for (int i = 0; i < chosenRows.size(); ++i)
            QCOMPARE(copied[i].section('\t', 1, 1), f.model().at(chosenRows[i]).fileName);

        QStringList left;
        for (int r = 0; r < 40; ++r)
            if (!chosenRows.contains(r)) left << f.model().at(r).fileName;
        QTest::keyClick(f.list(), Qt::Key_Delete);
        QCOMPARE(f.Names(), left);
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  0 / 20"));

        dialogs.choices = {{root + "/left.tal"}};
        QTest::keyClick(f.window.get(), Qt::Key_S, Qt::ControlModifier);
        const QByteArray saved = testsupport::ReadFile(root + "/left.tal");
        QVERIFY(!saved.isEmpty());
        const QList<QByteArray> lines = saved.split('\n');
        QCOMPARE(lines.size(), 21);  // 20 lines, each ended by CR LF
        QVERIFY(lines[0].contains(("/" + left[0]).toUtf8()));
        QCOMPARE(f.messages.titles(), QStringList{"Analysis List File Saved"});
    }

    // Drops: files and folders in their order (the music test applies); other data gets the
    // instructions; only non-music files on an empty list leave no rows and no placeholder.
    // Music files whose names are not valid text are counted and told once for the whole drop.
    void drops_data() {
        QTest::addColumn<QByteArrayList>("dropped");  // relative paths; "text:" = plain text
        QTest::addColumn<bool>("startEmpty");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("emptyFlag");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("a file, then a folder")
            << QByteArrayList{"single.wav", "dir"} << false
            << QStringList{"old.mp3", "single.wav", "d1.mp3", "d2.ogg", "deeper.mp3"} << false
            << QStringList{};
        QTest::newRow("a folder, then a file on an empty list")
            << QByteArrayList{"dir", "single.wav"} << true
            << QStringList{"d1.mp3", "d2.ogg", "deeper.mp3", "single.wav"} << false
            << QStringList{};
        QTest::newRow("only files that are no music on an empty list")
            << QByteArrayList{"notes.txt"} << true << QStringList{} << true << QStringList{};
        QTest::newRow("plain text") << QByteArrayList{"text:hello"} << true << QStringList{""}
                                    << true << QStringList{"Drag And Drop Instructions"};
        QTest::newRow("an address that is no file")
            << QByteArrayList{"http://example.invalid/a.mp3"} << false << QStringList{"old.mp3"}
            << false << QStringList{"Drag And Drop Instructions"};
        QTest::newRow("an empty folder")
            << QByteArrayList{"empty"} << false << QStringList{"old.mp3"} << false
            << QStringList{"No Files To Import"};
        QTest::newRow("names that are not valid text")
            << QByteArrayList{"lost\xff.mp3", "single.wav",
                              "\xff"
                              "dir",
                              "mixed", "lost\xfe.txt"}
            << false << QStringList{"old.mp3", "single.wav", "ok.mp3"} << false
            << QStringList{"Music Files Not Added"};
    }

    void drops() {
        QFETCH(QByteArrayList, dropped);
        QFETCH(bool, startEmpty);
        QFETCH(QStringList, names);
        QFETCH(bool, emptyFlag);
        QFETCH(QStringList, messages);
        RawTempDir tmp;
        const QString root = tmp.path();
        for (const QString& p : QStringList{"single.wav", "notes.txt", "dir/d1.mp3", "dir/d2.ogg",
                                            "dir/sub/deeper.mp3", "dir/x.txt"})
            QVERIFY(Touch(root + "/" + p));
        for (const QByteArray& p : {QByteArray("lost\xff.mp3"), QByteArray("lost\xfe.txt"),
                                    QByteArray("\xff"
                                               "dir/a.mp3"),
                                    QByteArray("\xff"
                                               "dir/b.txt"),
                                    QByteArray("\xff"
                                               "dir/sub/c.wav"),
                                    QByteArray("mixed/ok.mp3"), QByteArray("mixed/m\xff.ogg")})
            QVERIFY(TouchRaw(tmp.bytes() + "/" + p));
        QDir(root).mkdir("empty");
        WindowFixture f;
        if (!startEmpty) {
            QVERIFY(Touch(root + "/old.mp3"));
            f.adding->AddFileToList(root + "/old.mp3");
        }
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QByteArray& d : dropped) {
            if (d.startsWith("text:"))
                data->setText(QString::fromUtf8(d.mid(5)));
            else if (d.startsWith("http:"))
                urls << QUrl(QString::fromUtf8(d));
            else  // as a file manager offers it: the name's bytes percent-encoded
                urls << QUrl::fromEncoded("file://" +
                                          (tmp.bytes() + "/" + d).toPercentEncoding("/"));
        }
        if (!urls.isEmpty()) data->setUrls(urls);
        QVERIFY(Drop(f, data));
        QCoreApplication::processEvents();  // the files come in once the drop has returned
        QCOMPARE(f.Names(), names);
        QCOMPARE(f.window->isListEmpty(), emptyFlag);
        QCOMPARE(f.messages.titles(), messages);
        if (messages == QStringList{"Drag And Drop Instructions"}) {
            QCOMPARE(f.messages.shown[0].text,
                     QStringLiteral("You can only drag in Media files to import into the "
                                    "Tarnwell analysis list.   "));
            QCOMPARE(f.messages.shown[0].icon, QMessageBox::Information);
        }
        if (messages == QStringList{"Music Files Not Added"}) {
            // The loose file, the undecodable folder's two music files (one in a subfolder) and
            // the one inside the valid folder.
            QVERIFY2(f.messages.shown[0].text.endsWith("\nFiles not added: 4   "),
                     qPrintable(f.messages.shown[0].text));
            QCOMPARE(f.messages.shown[0].icon, QMessageBox::Information);
        }
        if (dropped.contains("dir")) QCOMPARE(services::g_LastFolder, root + "/dir/");
        delete data;
    }

    // A session as a person runs it: buttons, the header, the Tools menu by keyboard, the
    // editor, Del; the window is rendered with the editor open.
    void userSession() {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        QVERIFY(WriteMp3(root + "/Album/01 Intro.mp3", "128"));
        QVERIFY(WriteMp3(root + "/Album/02 Theme.mp3", QByteArray()));
        QVERIFY(Touch(root + "/Album/cover.jpg"));
        QVERIFY(Touch(root + "/loose track.wav"));
        WindowFixture f;
        f.window->resize(900, 620);
        testsupport::FolderPickerRecorder picker;
        picker.folder = root;

        QTest::mouseClick(f.window->controls().cmdAddFolder, Qt::LeftButton);
        QCOMPARE(f.Names(), QStringList({"01 Intro.mp3", "02 Theme.mp3", "loose track.wav"}));
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  3 / 3"));

        // Tools > List Selection > Select all files with Pre-existing BPMs, by keyboard.
        QTest::keyClick(f.window.get(), Qt::Key_T, Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget());
        auto* tools = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QCOMPARE(tools, f.window->controls().MNU_Tools);
        if (!tools->activeAction()) QTest::keyClick(tools, Qt::Key_Down);
        QCOMPARE(tools->activeAction(), f.window->controls().MNU_Tools_ListSelection->menuAction());
        QTest::keyClick(tools, Qt::Key_Right);  // opens "List Selection"
        QTRY_COMPARE(QApplication::activePopupWidget(),
                     f.window->controls().MNU_Tools_ListSelection);
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_R);  // "P&re-existing"
        QTRY_COMPARE(f.SelectedRows(), QVector<int>{0});
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  1 / 3"));

        // Sort by file name: the first click sorts descending.
        f.ClickHeading(AnalysisListModel::ColFileName);
        QCOMPARE(f.Names(), QStringList({"loose track.wav", "02 Theme.mp3", "01 Intro.mp3"}));

        // Type a BPM for the theme.
        DoubleClickRow(f, 1);
        QVERIFY(f.editing->isEditorOpen());
        QTest::keyClicks(f.window->controls().txtEdit, "96");
        QVERIFY(f.window->grab().save(testsupport::RenderDir() + "/list_editor_open.png"));
        QTest::keyClick(f.window->controls().txtEdit, Qt::Key_Return);
        QCOMPARE(f.model().at(1).bpm, QStringLiteral("96"));
        QCOMPARE(f.model().at(1).statusKey, StatusKey::CompletedFile);

        // Select the completed ones and remove them with Del.
        f.window->controls().mnuTools_SelectAllCompleted->trigger();
        QCOMPARE(f.SelectedRows(), QVector<int>{1});
        QTest::keyClick(f.list(), Qt::Key_Delete);
        QCOMPARE(f.Names(), QStringList({"loose track.wav", "01 Intro.mp3"}));
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  0 / 2"));

        // Everything selected and removed with the button: the placeholder row returns.
        QTest::mouseClick(f.window->controls().cmdSelectAll, Qt::LeftButton);
        QTest::mouseClick(f.window->controls().cmdRemoveSelected, Qt::LeftButton);
        QVERIFY(f.ShowsPlaceholderOnly());
        QCOMPARE(f.panel1(), QStringLiteral("Selected Rows:  0 / 0"));
        QVERIFY(f.window->grab().save(testsupport::RenderDir() + "/list_empty_again.png"));
        QVERIFY(f.messages.shown.isEmpty());
    }
};

QTEST_MAIN(TestListEditing)
#include "tst_listediting.moc"
