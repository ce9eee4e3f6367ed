/*
 * Text helpers over paths and values. GetExtension, GetFileName and IsMusicFile cut at the last
 * '.' or '/' and trim with TrimBlanks. IIfEqual compares values by their text forms, and
 * CountOccurrences counts overlapping matches. FileExists alone asks the file system, through
 * QFileInfo.
 */
#include "pathutils.h"

#include <QFileInfo>
#include <array>

namespace services {

bool FileExists(const QString& path) {
    // The empty and NUL tests come before QFileInfo; isFile follows a link to its target.
    return !path.isEmpty() && !path.contains(QChar(0)) && QFileInfo(path).isFile();
}

namespace {

// Compared as written, with the dot, against GetExtension's lower-case result.
constexpr std::array<const char*, 48> kMusicExtensions = {
    ".flac", ".cda", ".mpg", ".mpeg", ".m2v", ".avi", ".asf",  ".wmv", ".mid", ".midi",
    ".rmi",  ".kar", ".miz", ".mod",  ".mdz", ".nst", ".stm",  ".stz", ".s3m", ".s3z",
    ".it",   ".itz", ".xm",  ".xmz",  ".mtm", ".ult", ".669",  ".far", ".amf", ".okt",
    ".ptm",  ".mp3", ".mp2", ".mp1",  ".aac", ".apl", ".m4a",  ".mp4", ".nsv", ".nsa",
    ".ogg",  ".wav", ".voc", ".au",   ".snd", ".aif", ".aiff", ".wma"};

constexpr QChar kSeparator = QLatin1Char('/');

// The text form used by IIfEqual: Booleans as the words the rest of the program shows.
QString TextForm(const QVariant& v) {
    // A Boolean becomes "True" or "False" instead of QVariant's "true" or "false", so true matches
    // the text "True".
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}

}  // namespace

QString TrimBlanks(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' ')) ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' ')) --end;
    return text.mid(begin, end - begin);
}

QString GetExtension(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return QString();
    // The dot is searched in the whole path: "x/a.b/c" gives ".b/c", and "song.MP3 " gives ".mp3".
    return QLatin1Char('.') + TrimBlanks(path.mid(dot + 1)).toLower();
}

bool IsMusicFile(const QString& path) {
    const QString ext = GetExtension(path).toLower();
    for (const char* known : kMusicExtensions)
        if (ext == QLatin1String(known)) return true;
    return false;
}

QString GetFolder(const QString& path, bool withSeparator) {
    const qsizetype sep = path.lastIndexOf(kSeparator);
    // With no '/', the path comes back whole, even when `withSeparator` is set.
    if (sep < 0) return path;
    // For "/a/b.mp3" the last '/' is at 2: this gives "/a/" with the separator and "/a" without
    // it.
    return path.left(withSeparator ? sep + 1 : sep);
}

QString GetFileName(const QString& path) {
    const qsizetype sep = path.lastIndexOf(kSeparator);
    if (sep < 0) return TrimBlanks(path);
    return TrimBlanks(path.mid(sep + 1));
}

QVariant IIfEqual(const QVariant& a, const QVariant& b, const QVariant& ifEqual,
                  const QVariant& ifNotEqual) {
    const bool aNull = !a.isValid();
    const bool bNull = !b.isValid();
    // Two null values count as equal, and a null value never equals a non-null one.
    if (aNull && bNull) return ifEqual;
    if (aNull || bNull) return ifNotEqual;
    return TextForm(a) == TextForm(b) ? ifEqual : ifNotEqual;
}

qint32 MaxLong(qint32 a, qint32 b) {
    return a > b ? a : b;
}

qint32 MinLong(qint32 a, qint32 b) {
    return a < b ? a : b;
}

qint32 CountOccurrences(const QString& text, const QString& search, bool exact) {
    // An empty search text would "match" at every position; nothing counts it.
    if (search.isEmpty()) return 0;
    const Qt::CaseSensitivity cs = exact ? Qt::CaseSensitive : Qt::CaseInsensitive;
    qint32 count = 0;
    qsizetype start = 0;  // zero-based; the search stops once it reaches the last character
    // An empty text fails this test at once. A match at the last character is never reached: "aa"
    // searched for "a" gives 1.
    while (start < text.size() - 1) {
        const qsizetype found = text.indexOf(search, start, cs);
        if (found < 0) break;
        ++count;
        // Moving one past the start of the match lets overlapping matches count: "aaa" searched
        // for "aa" gives 2.
        start = found + 1;
    }
    return count;
}

}  // namespace services
