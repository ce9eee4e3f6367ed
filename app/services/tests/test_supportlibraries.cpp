/*
 * Checks EnsureSupportLibrary: when the named library is missing from the folder, it asks with an
 * Ok/Cancel question box. On Ok it writes the embedded Qt resource into that folder. When writing
 * fails it shows a second, warning box that ends with an error description. MessageRecorder takes
 * the place of both boxes and answers them, so the tests run without any real dialog. The
 * two-argument form uses ProgramFolder and a numeric resource id.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "mp3fixtures.h"  // ReadFile
#include "seamrecorders.h"
#include "specialfolders.h"
#include "supportlibraries.h"

using namespace services;
using namespace testsupport;

namespace {

// The expected failure box. The error description after this text varies, so tests compare only
// the prefix.
const QString kFailTitle = QStringLiteral("Couldn't Extract BPM Detection DLLs");
const QString kFailText = QStringLiteral(
    "An error occurred while extracting and writing the DLLs necessary to suport audio input BPM "
    "detection.\n"
    "BPM detection functionality will be disabled.");

}  // namespace

// An existing file is kept even if its bytes differ from the resource, and no question is asked.
TEST(EnsureSupportLibrary, PresentLibraryIsLeftAlone) {
    QTemporaryDir folder;
    QFile f(folder.filePath(QStringLiteral("libtempoprobe.so")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("an older build");
    f.close();
    MessageRecorder rec;
    EnsureSupportLibrary(folder.path(), QStringLiteral("libtempoprobe.so"),
                         QStringLiteral(":/dll/102"));
    EXPECT_TRUE(rec.shown.isEmpty());
    EXPECT_EQ(ReadFile(f.fileName()), QByteArray("an older build"));
}

TEST(EnsureSupportLibrary, OkWritesTheEmbeddedCopyByteForByte) {
    QTemporaryDir folder;
    MessageRecorder rec;
    rec.answers = {QMessageBox::Ok};
    EnsureSupportLibrary(folder.path(), QStringLiteral("libfmodex.so"),
                         QStringLiteral(":/dll/101"));

    ASSERT_EQ(rec.shown.size(), 1);
    EXPECT_EQ(rec.shown[0].icon, QMessageBox::Question);
    EXPECT_EQ(rec.shown[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(rec.shown[0].title, QStringLiteral("Missing System File: 'libfmodex.so'"));
    EXPECT_EQ(
        rec.shown[0].text,
        QStringLiteral(
            "A DLL file 'libfmodex.so' that is necessary to run Tarnwell does not exist in the "
            "program installation folder.\nWould you like Tarnwell to extract and install it for "
            "you? \n\nPress Ok to install the missing file, or press Cancel to disable Audio Input "
            "BPM Detection and start the program."));
    const QString target = folder.filePath(QStringLiteral("libfmodex.so"));
    // The written file matches the resource byte for byte. The non-empty check stops two empty
    // reads from passing as equal.
    EXPECT_EQ(ReadFile(target), ReadFile(QStringLiteral(":/dll/101")));
    EXPECT_FALSE(ReadFile(target).isEmpty());
    EXPECT_TRUE(QFileInfo(target).isReadable());
    // No temporary file left beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("libfmodex.so")});
}

TEST(EnsureSupportLibrary, CancelWritesNothing) {
    QTemporaryDir folder;
    MessageRecorder rec;
    // On Cancel only the question is shown, and the folder stays empty.
    rec.answers = {QMessageBox::Cancel};
    EnsureSupportLibrary(folder.path(), QStringLiteral("libtempotap.so"),
                         QStringLiteral(":/dll/103"));
    EXPECT_EQ(rec.shown.size(), 1);
    EXPECT_TRUE(
        QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST(EnsureSupportLibrary, FailuresShowTheExtractMessageAndLeaveNoPartialFile) {
    QTemporaryDir folder;
    // A folder takes the library's name, so the file cannot be written there.
    QDir(folder.path()).mkdir(QStringLiteral("libtempotap.so"));  // a folder in the library's place
    // A regular file called "file" makes the path file/sub impossible to create.
    QFile blocker(folder.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    struct Case {
        QString folder;
        QString resource;
    } const cases[] = {
        {folder.filePath(QStringLiteral("file/sub")),
         QStringLiteral(":/dll/103")},                 // folder cannot exist
        {folder.path(), QStringLiteral(":/dll/103")},  // name taken by a folder
        {folder.filePath(QStringLiteral("empty")),
         QStringLiteral(":/dll/999")},  // no such resource
    };
    // Created before the loop so that, in the third case, only the missing resource :/dll/999 can
    // fail.
    QDir(folder.path()).mkdir(QStringLiteral("empty"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        MessageRecorder rec;
        EnsureSupportLibrary(c.folder, QStringLiteral("libtempotap.so"), c.resource);
        // Index 0 is the question and index 1 is the failure warning.
        ASSERT_EQ(rec.shown.size(), 2);
        EXPECT_EQ(rec.shown[1].icon, QMessageBox::Warning);
        EXPECT_EQ(rec.shown[1].title, kFailTitle);
        EXPECT_TRUE(
            rec.shown[1].text.startsWith(kFailText + QStringLiteral("\nError Description: ")))
            << rec.shown[1].text.toStdString();
        // The text must be longer than the prefix, so a non-empty description follows it.
        EXPECT_GT(rec.shown[1].text.size(),
                  (kFailText + QStringLiteral("\nError Description: ")).size());
    }
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("libtempotap.so"))).isDir());
    EXPECT_TRUE(QDir(folder.filePath(QStringLiteral("empty")))
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // After all cases the folder holds just the three entries made above: the libtempotap.so
    // folder, file and empty. No partial or temporary file is left.
    EXPECT_EQ(QDir(folder.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .size(),
              3);
}

TEST(EnsureSupportLibrary, ReadOnlyProgramFolder) {
    QTemporaryDir folder;
    // Removing the owner's write permission should make writing the library fail.
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Root writes anyway; the case is then covered by the folder that cannot exist above.
    QFile probe(folder.filePath(QStringLiteral("probe")));
    // If the probe can still be written, permissions are not enforced for this user. Write access
    // is restored and the test is skipped.
    if (probe.open(QIODevice::WriteOnly)) {
        probe.close();
        probe.remove();
        QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner);
        GTEST_SKIP() << "permissions are not enforced for this user";
    }
    MessageRecorder rec;
    EnsureSupportLibrary(folder.path(), QStringLiteral("libfmodex.so"),
                         QStringLiteral(":/dll/101"));
    // Write access is restored before the asserts, so QTemporaryDir can still remove the folder if
    // an ASSERT ends the test early.
    QFile::setPermissions(folder.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_EQ(rec.shown.size(), 2);
    EXPECT_EQ(rec.shown[1].title, kFailTitle);
    EXPECT_TRUE(
        QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST(EnsureSupportLibrary, ResourceIdsNameTheEmbeddedCopies) {
    // Uses the real program folder (the test's own), with a name nothing else uses.
    const QString name = QStringLiteral("tarnwell-test-support-%1.so").arg(::getpid());
    const QString target = QDir(ProgramFolder()).filePath(name);
    MessageRecorder rec;
    EnsureSupportLibrary(name, 102);
    // The id 102 picks the same bytes as the resource ":/dll/102", written into ProgramFolder.
    EXPECT_EQ(ReadFile(target), ReadFile(QStringLiteral(":/dll/102")));
    QFile::remove(target);
    // With the file written, only the question box was shown.
    EXPECT_EQ(rec.shown.size(), 1);
}
