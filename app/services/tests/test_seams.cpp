/*
 * Checks that each seam function calls its replaceable hook when one is installed and otherwise
 * does the real thing: it processes events, reads the clocks or shows a real Qt dialog.
 * ScopedOverride installs a hook for the length of its scope and puts the earlier hook back when
 * it ends, so overrides nest. MessageRecorder takes the place of the message box hook, records
 * each box and supplies the button set in its answers. The real-dialog tests call OnNextModal
 * before the blocking call, because the dialog function does not return until its callback has
 * closed the modal.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include "modalhelper.h"
#include "sandbox.h"
#include "seamrecorders.h"
#include "seams.h"

using namespace services;
using namespace testsupport;

TEST(Seams, ScopedOverrideRestoresTheEarlierHook) {
    int outer = 0, inner = 0;
    {
        // The outer hook counts the first and last yields. The inner override takes over for the
        // two yields in between and then restores the outer hook, giving 2 and 2.
        ScopedOverride a(Seams::yieldHook(), [&] { ++outer; });
        YieldToEvents();
        {
            ScopedOverride b(Seams::yieldHook(), [&] { ++inner; });
            YieldToEvents();
            YieldToEvents();
        }
        YieldToEvents();
    }
    EXPECT_EQ(outer, 2);
    EXPECT_EQ(inner, 2);
    // Once both scopes have ended no hook is left, so YieldToEvents falls back to its default
    // path.
    EXPECT_FALSE(static_cast<bool>(Seams::yieldHook()));
}

TEST(Seams, DefaultYieldRunsPendingEvents) {
    bool ran = false;
    // A zero-delay single shot only runs when the event loop processes pending events, so ran
    // becomes true only if the default yield does that.
    QTimer::singleShot(0, [&] { ran = true; });
    YieldToEvents();
    EXPECT_TRUE(ran);
}

TEST(Seams, ClockIsSteadyAndReplaceable) {
    const qint64 a = NowMs();
    const qint64 b = NowMs();
    // Two consecutive reads of a steady clock never go backwards.
    EXPECT_GE(b, a);
    qint64 fake = 1000;
    ScopedOverride clock(Seams::clockHook(), [&] { return fake; });
    EXPECT_EQ(NowMs(), 1000);
    // Adding five minutes (300000 ms) to 1000 gives 301000. This shows NowMs asks the hook on
    // every call rather than keeping the first value.
    fake += 5 * 60 * 1000;
    EXPECT_EQ(NowMs(), 301000);
}

TEST(Seams, LocalTimeIsTheWallClockAndReplaceable) {
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime now = LocalNow();
    EXPECT_LE(before, now);
    EXPECT_EQ(now.timeSpec(), Qt::LocalTime);
    // A fixed local date and time that the real clock would not return.
    const QDateTime fake(QDate(2024, 3, 1), QTime(10, 0, 59));
    ScopedOverride clock(Seams::localTimeHook(), [&] { return fake; });
    EXPECT_EQ(LocalNow(), fake);
}

TEST(Seams, MsgBoxPassesEverythingToTheHook) {
    MessageRecorder rec;
    rec.answers = {QMessageBox::Cancel};
    EXPECT_EQ(MsgBox(QMessageBox::Question, QStringLiteral("T"), QStringLiteral("a\nb"),
                     QMessageBox::Ok | QMessageBox::Cancel),
              QMessageBox::Cancel);
    // Each MsgBox call adds exactly one recorded entry, holding the icon, title, text and buttons
    // unchanged.
    ASSERT_EQ(rec.shown.size(), 1);
    EXPECT_EQ(rec.shown[0].icon, QMessageBox::Question);
    EXPECT_EQ(rec.shown[0].title, QStringLiteral("T"));
    EXPECT_EQ(rec.shown[0].text, QStringLiteral("a\nb"));
    EXPECT_EQ(rec.shown[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
}

TEST(Seams, RealMessageBoxShowsTheTextsAndReturnsTheButtonPressed) {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The callback gets the modal widget while MsgBox is still blocked. Clicking Cancel closes the
    // box, and that button becomes MsgBox's return value.
    OnNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->button(QMessageBox::Cancel)->click();
    });
    const auto pressed =
        MsgBox(QMessageBox::Warning, QStringLiteral("Missing System File: 'x'"),
               QStringLiteral("line 1\nline 2"), QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(pressed, QMessageBox::Cancel);
    EXPECT_EQ(title, QStringLiteral("Missing System File: 'x'"));
    EXPECT_EQ(text, QStringLiteral("line 1\nline 2"));
    EXPECT_EQ(icon, QMessageBox::Warning);
}

TEST(Seams, RealFileDialogStartsInTheFolderOfTheGivenName) {
    const QString folder = TestRoot() + QStringLiteral("/dialog-start");
    QDir().mkpath(folder);
    QFile f(folder + QStringLiteral("/song.mp3"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    QString shownFolder;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    OnNextModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        shownFolder = dialog->directory().absolutePath();
        mode = dialog->fileMode();
        dialog->selectFile(folder + QStringLiteral("/song.mp3"));
        // accept is reached through the QDialog interface. The call is virtual, so the file
        // dialog's own accept still handles the selected file.
        static_cast<QDialog*>(dialog)->accept();
    });
    FileDialogRequest request;
    // OpenMultiple must show a dialog in ExistingFiles mode. The start path names a file that does
    // not exist, yet the dialog opens in its folder.
    request.mode = FileDialogRequest::Mode::OpenMultiple;
    request.startPath = folder + QStringLiteral("/nothing-yet.mp3");
    request.filters = {QStringLiteral("Music (*.mp3)"), QStringLiteral("All (*)")};
    const FileDialogResult result = ShowFileDialog(request);
    EXPECT_EQ(shownFolder, folder);
    EXPECT_EQ(mode, QFileDialog::ExistingFiles);
    ASSERT_TRUE(result.accepted);
    EXPECT_EQ(result.files, QStringList{folder + QStringLiteral("/song.mp3")});
}

TEST(Seams, RealDialogsReportCancel) {
    // Each OnNextModal covers one modal only, so it is registered again before each dialog.
    // Rejecting yields false, kUserCanceled and an invalid colour.
    OnNextModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_FALSE(ShowFileDialog(FileDialogRequest{}).accepted);

    OnNextModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(ShowFolderPicker(nullptr, TestRoot()), kUserCanceled);

    OnNextModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_FALSE(ShowColorDialog(nullptr, Qt::green).isValid());
}

TEST(Seams, RealColourDialogReturnsTheChosenColour) {
    OnNextModal([](QWidget* w) {
        auto* dialog = qobject_cast<QColorDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        // The chosen colour replaces the green starting colour in the value returned.
        dialog->setCurrentColor(QColor(12, 34, 56));
        dialog->accept();
    });
    EXPECT_EQ(ShowColorDialog(nullptr, Qt::green, QStringLiteral("Meter colour")),
              QColor(12, 34, 56));
}
