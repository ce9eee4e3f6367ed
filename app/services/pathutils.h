#pragma once

// Path, value and text helpers shared by the list, the tag library and the analysis run.
// Pure functions over QString, except FileExists, which asks the file system; callable from any
// thread.

#include <QString>
#include <QVariant>

namespace services {

// The text without its leading and trailing blanks (U+0020 only; tabs and line breaks stay),
// the way the program trims names and settings.
QString TrimBlanks(const QString& text);

// "." and the lower-case extension of a path (text after the last dot anywhere in the text,
// blanks trimmed), or "" when the text has no dot. A dot in a folder name counts when the
// file name has none.
QString GetExtension(const QString& path);

// True when a regular file (or a link to one) is at `path`: the program's one test that a file
// exists. Folders, devices and named pipes do not count (opening a pipe would wait for a writer
// forever), nor does an empty path or one holding a NUL character (it names no file).
bool FileExists(const QString& path);

// True when the extension of `path` is one of the 48 music and video extensions the audio
// library can play.
bool IsMusicFile(const QString& path);

// The text up to the last '/' (included when `withSeparator`), or `path` unchanged when it
// has no separator.
QString GetFolder(const QString& path, bool withSeparator);

// The text after the last '/' (or the whole text), leading and trailing blanks removed.
QString GetFileName(const QString& path);

// `ifEqual` when `a` and `b` are both null (invalid QVariant) or both non-null with equal
// text forms (case-sensitive); otherwise `ifNotEqual`.
QVariant IIfEqual(const QVariant& a, const QVariant& b, const QVariant& ifEqual,
                  const QVariant& ifNotEqual);

// The larger / smaller of two 32-bit integers.
qint32 MaxLong(qint32 a, qint32 b);
qint32 MinLong(qint32 a, qint32 b);

// Occurrences of `search` in `text`, overlapping ones included; `exact` compares character
// codes, otherwise letter case is ignored. A match can start at any character but the last
// one (enough for the two-character line breaks it counts). An empty search text gives 0.
qint32 CountOccurrences(const QString& text, const QString& search, bool exact);

}  // namespace services
