/*
 * Tests check the path and text helpers: extension and music-file detection, splitting a path into
 * folder and file name, a QVariant equality choice, 32-bit min and max, substring counting, and
 * trimming of spaces only. Throughout, trailing spaces are ignored where a name or extension is
 * read, and splitting happens at the last slash.
 */
#include <gtest/gtest.h>

#include "pathutils.h"

using namespace services;

namespace {
QString U(const char* s) {
    return QString::fromUtf8(s);
}
}  // namespace

TEST(GetExtension, Cases) {
    struct Case {
        const char* path;
        const char* want;
    } const cases[] = {
        {"/Music/Track.MP3 ", ".mp3"},
        {"/Music/Track", ""},
        {"/my.music/Track", ".music/track"},
        {"", ""},
        {"a.", "."},
        {"/Music/archive.tar.GZ", ".gz"},
    };
    // The extension runs from the last point to the end of the path, even across a slash:
    // /my.music/Track gives .music/track. It is lowercased, with trailing spaces dropped. A path
    // with no point gives an empty string.
    for (const Case& c : cases) EXPECT_EQ(GetExtension(U(c.path)), U(c.want)) << c.path;
}

TEST(IsMusicFile, KnowsTheFortyEightExtensionsInAnyCase) {
    const char* known[] = {".flac", ".cda",  ".mpg", ".mpeg", ".m2v", ".avi", ".asf",  ".wmv",
                           ".mid",  ".midi", ".rmi", ".kar",  ".miz", ".mod", ".mdz",  ".nst",
                           ".stm",  ".stz",  ".s3m", ".s3z",  ".it",  ".itz", ".xm",   ".xmz",
                           ".mtm",  ".ult",  ".669", ".far",  ".amf", ".okt", ".ptm",  ".mp3",
                           ".mp2",  ".mp1",  ".aac", ".apl",  ".m4a", ".mp4", ".nsv",  ".nsa",
                           ".ogg",  ".wav",  ".voc", ".au",   ".snd", ".aif", ".aiff", ".wma"};
    for (const char* ext : known) {
        // Matching ignores letter case and trailing spaces, and needs the whole final extension:
        // .mp3.txt, x.wa and .mp3x are all refused.
        EXPECT_TRUE(IsMusicFile(QStringLiteral("/m/song") + U(ext))) << ext;
        EXPECT_TRUE(IsMusicFile(QStringLiteral("/m/SONG") + U(ext).toUpper())) << ext;
    }
    for (const char* other :
         {"/m/book.m4b", "/m/song", "/m/list.tal", "/m/a.mp3.txt", "/m/x.wa", "/m/.mp3x"})
        EXPECT_FALSE(IsMusicFile(U(other))) << other;
    EXPECT_TRUE(IsMusicFile(QStringLiteral("/m/Track.NSA  ")));
}

TEST(GetFolderAndFileName, SplitAtTheLastSeparator) {
    struct Case {
        const char* path;
        const char* withSep;
        const char* withoutSep;
        const char* name;
    } const cases[] = {
        {"/Music/a.mp3", "/Music/", "/Music", "a.mp3"},
        {"a.mp3", "a.mp3", "a.mp3", "a.mp3"},
        {"/Music/ a.mp3 ", "/Music/", "/Music", "a.mp3"},
        {"/a.mp3", "/", "", "a.mp3"},
        {"/Music/Sub/", "/Music/Sub/", "/Music/Sub", ""},
        {" b.mp3 ", " b.mp3 ", " b.mp3 ", "b.mp3"},
    };
    // With a slash, the folder ends at the last slash: /a.mp3 gives / with the separator and an
    // empty string without it. With no slash, both folder forms are the whole path untouched. The
    // file name is trimmed of surrounding spaces.
    for (const Case& c : cases) {
        EXPECT_EQ(GetFolder(U(c.path), true), U(c.withSep)) << c.path;
        EXPECT_EQ(GetFolder(U(c.path), false), U(c.withoutSep)) << c.path;
        EXPECT_EQ(GetFileName(U(c.path)), U(c.name)) << c.path;
    }
}

TEST(IIfEqual, NullsAndTextForms) {
    const QVariant x = QStringLiteral("x"), y = QStringLiteral("y");
    EXPECT_EQ(IIfEqual(true, true, x, y), x);
    // Two nulls count as equal, but a null never equals a value, not even 0. A number equals its
    // text, and true equals "True", yet "a" and "A" differ.
    EXPECT_EQ(IIfEqual(QVariant(), QVariant(), x, y), x);
    EXPECT_EQ(IIfEqual(QVariant(), 0, x, y), y);
    EXPECT_EQ(IIfEqual(0, QVariant(), x, y), y);
    EXPECT_EQ(IIfEqual(5, QStringLiteral("5"), x, y), x);
    EXPECT_EQ(IIfEqual(QStringLiteral("a"), QStringLiteral("A"), x, y), y);
    EXPECT_EQ(IIfEqual(true, QStringLiteral("True"), x, y), x);
    EXPECT_EQ(IIfEqual(QString(), QString(), x, y), x);  // empty texts are not null
}

TEST(MaxMinLong, PickTheRightOne) {
    EXPECT_EQ(MaxLong(3, 7), 7);
    EXPECT_EQ(MaxLong(7, 3), 7);
    // The extremes of the 32-bit range are still picked correctly.
    EXPECT_EQ(MaxLong(-2147483647 - 1, 2147483647), 2147483647);
    EXPECT_EQ(MinLong(3, 7), 3);
    EXPECT_EQ(MinLong(-1, -1), -1);
    EXPECT_EQ(MinLong(2147483647, -2147483647 - 1), -2147483647 - 1);
}

TEST(CountOccurrences, Cases) {
    struct Case {
        QString text;
        QString search;
        bool exact;
        qint32 want;
    } const cases[] = {
        {QStringLiteral("a\r\nb\r\nc\r\n"), QStringLiteral("\r\n"), true, 3},
        {QStringLiteral("aaaa"), QStringLiteral("aa"), true, 3},
        {QStringLiteral("aaaa"), QStringLiteral("a"), true,
         3},  // no match starts at the last character
        {QString(), QStringLiteral("\r\n"), true, 0},
        {QString(), QString(), false, 0},
        {QStringLiteral("abc"), QString(), true, 0},
        {QStringLiteral("<|BPM|>x<|bpm|>"), QStringLiteral("<|bpm|>"), true, 1},
        {QStringLiteral("<|BPM|>x<|bpm|>"), QStringLiteral("<|bpm|>"), false, 2},
        {QStringLiteral("abc"), QStringLiteral("d"), false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CountOccurrences(c.text, c.search, c.exact), c.want)
            << c.text.toStdString() << " / " << c.search.toStdString();
}

TEST(TrimBlanks, OnlySpaces) {
    // Only space characters are trimmed: tabs and newlines stay, and an all-space text becomes
    // empty. For the same reason, GetFileName keeps a trailing tab.
    EXPECT_EQ(TrimBlanks(QStringLiteral("  a b  ")), QStringLiteral("a b"));
    EXPECT_EQ(TrimBlanks(QStringLiteral("\ta\n")), QStringLiteral("\ta\n"));
    EXPECT_EQ(TrimBlanks(QStringLiteral("   ")), QString());
    EXPECT_EQ(TrimBlanks(QString()), QString());
    EXPECT_EQ(GetFileName(QStringLiteral("/m/ a.mp3\t")), QStringLiteral("a.mp3\t"));
}
