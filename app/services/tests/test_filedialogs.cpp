/*
 * Tests drive the file-open dialog helpers through recorders, so no real dialog or message box
 * appears. A FileDialogRecorder keeps each request that ShowOpenFileDialog makes in seen, and
 * hands back the scripted answers set in choices. A MessageRecorder keeps any message box in
 * shown. ConvertDialogFilter is checked first: it turns a list of description|pattern pairs into
 * Qt filter strings. The ShowOpenFileDialog tests then check four things: the start folder, the
 * fields of the request, the answer string built from the chosen files, and the warning shown when
 * that answer would not fit in 32000 characters.
 */
#include <gtest/gtest.h>

#include "filedialogs.h"
#include "seamrecorders.h"
#include "specialfolders.h"

using namespace services;
using namespace testsupport;

namespace {

// Descriptions and patterns alternate, all separated by bars. The patterns inside one pair are
// separated by semicolons.
const QString kFilter = QStringLiteral("Music Files (*.mp3;*.wav)|*.mp3;*.wav|All Files (*.*)|*.*");

}  // namespace

TEST(ConvertDialogFilter, Pairs) {
    // Each pair becomes its description followed by its patterns in parentheses, with semicolons
    // turned into spaces and *.* turned into *. For example, "All Files (*.*)|*.*" yields "All
    // Files (*.*) (*)".
    EXPECT_EQ(ConvertDialogFilter(kFilter),
              (QStringList{QStringLiteral("Music Files (*.mp3;*.wav) (*.mp3 *.wav)"),
                           QStringLiteral("All Files (*.*) (*)")}));
    EXPECT_EQ(ConvertDialogFilter(QStringLiteral("Lists|*.tal")),
              QStringList{QStringLiteral("Lists (*.tal)")});
    EXPECT_EQ(ConvertDialogFilter(QString()), QStringList{});
    // A trailing description that has no pattern after it is dropped rather than producing an
    // entry of its own.
    EXPECT_EQ(ConvertDialogFilter(QStringLiteral("Odd|*.a|Dangling")),
              QStringList{QStringLiteral("Odd (*.a)")});
}

TEST(ShowOpenFileDialog, NoneOrEmptyStartsInTheProgramFolder) {
    // The <NONE> marker matches in any letter case. An empty start path is treated the same way,
    // and both open the dialog in ProgramFolder().
    for (const char* name : {"<NONE>", "<none>", "<NoNe>", ""}) {
        FileDialogRecorder script;
        ShowOpenFileDialog(nullptr, QString::fromUtf8(name), kFilter, QStringLiteral("Add"), true,
                           QStringLiteral("mp3"));
        ASSERT_EQ(script.seen.size(), 1) << name;
        EXPECT_EQ(script.seen[0].startPath, ProgramFolder()) << name;
    }
    FileDialogRecorder script;
    // Any other start path, here a folder with a trailing slash, reaches the dialog unchanged.
    ShowOpenFileDialog(nullptr, QStringLiteral("/music/last/"), kFilter, QStringLiteral("Add"),
                       true, QString());
    ASSERT_EQ(script.seen.size(), 1);
    EXPECT_EQ(script.seen[0].startPath, QStringLiteral("/music/last/"));
}

TEST(ShowOpenFileDialog, PassesModeTitleFiltersAndSuffix) {
    FileDialogRecorder script;
    // This is a single-selection call with the suffix given with a leading dot. The request must
    // carry the OpenSingle mode and the suffix without its dot.
    ShowOpenFileDialog(nullptr, QStringLiteral("/m/a.tal"), QStringLiteral("Analysis Lists|*.tal"),
                       QStringLiteral("Open Analysis List"), false, QStringLiteral(".tal"));
    ASSERT_EQ(script.seen.size(), 1);
    const FileDialogRequest& seen = script.seen[0];
    EXPECT_EQ(seen.mode, FileDialogRequest::Mode::OpenSingle);
    EXPECT_EQ(seen.title, QStringLiteral("Open Analysis List"));
    EXPECT_EQ(seen.filters, QStringList{QStringLiteral("Analysis Lists (*.tal)")});
    // filterIndex 0 preselects the first converted filter.
    EXPECT_EQ(seen.filterIndex, 0);
    EXPECT_EQ(seen.defaultSuffix, QStringLiteral("tal"));

    FileDialogRecorder multi;
    ShowOpenFileDialog(nullptr, QString(), kFilter, QString(), true, QString());
    ASSERT_EQ(multi.seen.size(), 1);
    EXPECT_EQ(multi.seen[0].mode, FileDialogRequest::Mode::OpenMultiple);
}

// A canceled dialog returns kUserCanceled in both modes. A single chosen file comes back as its
// full path. Several files come back as their shared folder, then each bare name with a NUL in
// front of it. No case may show a message.
TEST(ShowOpenFileDialog, Answers) {
    const QChar nul(0);
    struct Case {
        bool multiple;
        bool accepted;
        QStringList files;
        QString want;
    } const cases[] = {
        {true, false, {}, kUserCanceled},
        {false, false, {}, kUserCanceled},
        {false, true, {QStringLiteral("/m/a.tal")}, QStringLiteral("/m/a.tal")},
        {true, true, {QStringLiteral("/m/a.mp3")}, QStringLiteral("/m/a.mp3")},
        {true,
         true,
         {QStringLiteral("/m/x/a.mp3"), QStringLiteral("/m/x/b c.mp3"),
          QStringLiteral("/m/x/d.wav")},
         QStringLiteral("/m/x") + nul + QStringLiteral("a.mp3") + nul + QStringLiteral("b c.mp3") +
             nul + QStringLiteral("d.wav")},
        {true,
         true,
         {QStringLiteral("/a.mp3"), QStringLiteral("/b.mp3")},
         QStringLiteral("/") + nul + QStringLiteral("a.mp3") + nul + QStringLiteral("b.mp3")},
    };
    // Files in the root folder give "/" itself as the folder part, never an empty string, as the
    // last case shows.
    for (const Case& c : cases) {
        FileDialogRecorder script;
        MessageRecorder rec;
        // An empty choice list plays the user canceling. Otherwise the case's files are the
        // selection the dialog returns.
        script.choices = {c.accepted ? c.files : QStringList()};
        EXPECT_EQ(ShowOpenFileDialog(nullptr, QString(), kFilter, QString(), c.multiple, QString()),
                  c.want);
        EXPECT_TRUE(rec.shown.isEmpty());
    }
}

TEST(ShowOpenFileDialog, TooManyNamesForTheBuffer) {
    // folder NUL name NUL name ... NUL NUL must fit into 32000 characters.
    auto choice = [](qsizetype totalChars) {
        const QString folder = QStringLiteral("/m");
        QStringList files;
        // Each filler name costs one NUL plus 100 characters: the 96 repeated letters and a
        // four-digit counter. The loop stops before one more name would pass the total.
        qsizetype used = folder.size() + 2;  // the two closing NULs
        while (used + 1 + 100 <= totalChars) {
            files << folder + QStringLiteral("/") +
                         QString(96, QLatin1Char(char('a' + files.size() % 26))) +
                         QStringLiteral("%1").arg(files.size(), 4, 10, QLatin1Char('0'));
            used += 1 + 100;
        }
        // The last name soaks up whatever is left, with one character kept back for its own
        // leading NUL. This makes folder, NULs, names and closing NULs add up to exactly
        // totalChars.
        const qsizetype rest = totalChars - used - 1;
        files << folder + QStringLiteral("/") + QString(rest, QLatin1Char('z'));
        return files;
    };
    // 32000 is the largest total accepted. One character more, or far more, must be refused.
    for (const auto& [total, fits] :
         {std::pair{qsizetype(32000), true}, std::pair{qsizetype(32001), false},
          std::pair{qsizetype(200000), false}}) {
        FileDialogRecorder script;
        MessageRecorder rec;
        script.choices = {choice(total)};
        const QString got =
            ShowOpenFileDialog(nullptr, QString(), kFilter, QString(), true, QString());
        if (fits) {
            // The returned string lacks the two closing NULs, so its length is the total minus 2.
            EXPECT_EQ(got.size() + 2, total);
            EXPECT_TRUE(rec.shown.isEmpty());
        } else {
            // On overflow the call returns kUserCanceled and shows exactly one Warning box. Its
            // text, including the trailing spaces, is matched exactly.
            EXPECT_EQ(got, kUserCanceled) << total;
            ASSERT_EQ(rec.shown.size(), 1);
            EXPECT_EQ(rec.shown[0].icon, QMessageBox::Warning);
            EXPECT_EQ(rec.shown[0].title, QStringLiteral("Too Many Files Specified"));
            EXPECT_EQ(rec.shown[0].text,
                      QStringLiteral("You have selected more file names than can be handled at "
                                     "once.  \nTry inserting files in smaller groups.   "));
        }
    }
}
