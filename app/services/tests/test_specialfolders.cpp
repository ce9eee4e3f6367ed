/*
 * Checks how the special-folder functions derive their paths from the environment and the
 * executable's location. The tests that change TMPDIR or XDG_DATA_HOME keep the results in locals,
 * restore the saved value and only then check the results.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "sandbox.h"
#include "specialfolders.h"

using namespace services;
using namespace testsupport;

// The test main points HOME, XDG_DATA_HOME and TMPDIR into the temporary test root.

TEST(SpecialFolders, TempFolderEndsWithASeparator) {
    // The folder comes back with a trailing separator.
    EXPECT_EQ(UserTempFolder(), TestRoot() + QStringLiteral("/tmp/"));
    const QByteArray saved = qgetenv("TMPDIR");
    // With a 260-character folder name the path is too long, and the function returns an empty
    // string instead of the path.
    qputenv("TMPDIR",
            (TestRoot() + QLatin1Char('/') + QString(260, QLatin1Char('t'))).toLocal8Bit());
    QDir().mkpath(TestRoot() + QLatin1Char('/') + QString(260, QLatin1Char('t')));
    const QString tooLong = UserTempFolder();
    qputenv("TMPDIR", saved);
    EXPECT_EQ(tooLong, QString());
}

TEST(SpecialFolders, DocumentsFolderOnlyWhenItExists) {
    const QString docs = TestRoot() + QStringLiteral("/home/Documents");
    // The folder is removed first so that its absence gives an empty string. It is then created,
    // and the function returns its path.
    QDir(docs).removeRecursively();
    EXPECT_EQ(UserDocumentsFolder(), QString());
    ASSERT_TRUE(QDir().mkpath(docs));
    EXPECT_EQ(UserDocumentsFolder(), docs);
}

TEST(SpecialFolders, LocalDataFolderIsCreatedWhenMissing) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const QString data = TestRoot() + QStringLiteral("/fresh/share");
    qputenv("XDG_DATA_HOME", data.toLocal8Bit());
    ASSERT_FALSE(QFileInfo::exists(data));
    const QString got = UserLocalDataFolder();
    // Checked right after the call, so the folder must have been made by UserLocalDataFolder
    // itself.
    const bool created = QFileInfo(data).isDir();
    // A data home that cannot be created (under a regular file) gives "".
    qputenv("XDG_DATA_HOME",
            (TestRoot() + QStringLiteral("/fresh/share/../../blockfile/x")).toLocal8Bit());
    QFile block(TestRoot() + QStringLiteral("/blockfile"));
    block.open(QIODevice::WriteOnly);
    block.close();
    const QString blocked = UserLocalDataFolder();
    qputenv("XDG_DATA_HOME", saved);
    EXPECT_EQ(got, data);
    EXPECT_TRUE(created);
    EXPECT_EQ(blocked, QString());
}

TEST(SpecialFolders, ProgramFolderIsTheExecutablesFolder) {
    EXPECT_EQ(ProgramFolder(), QCoreApplication::applicationDirPath());
    // Unlike the temp folder, this path has no trailing separator.
    EXPECT_FALSE(ProgramFolder().endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(ProgramFolder() + QStringLiteral("/test_specialfolders")).isExecutable());
}
