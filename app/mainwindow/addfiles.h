#pragma once

// The folder search behind Add Folder and dropped folders: every file of a folder, and with
// subfolders every file below it, depth-first. User-interface thread; the search yields to the
// event loop after every directory entry, so a second search may start inside it (each search
// keeps its own list).
//
// Order: each folder is listed by name (letter case ignored, then exact), and a subfolder's
// files stand where the subfolder stands among its parent's entries. Every file counts, music
// or not; callers test the names afterwards.
//
// Folders that cannot be listed contribute nothing. A folder whose listing pattern (folder,
// "*.*" and the terminating NUL) would exceed the platform's path limit is not listed, and a
// link that leads back into a folder the search is already inside is not followed, so links
// looping into a parent end the descent instead of repeating it.

#include <QString>
#include <QStringList>
#include <QVector>
#include <utility>

#include "analysislistmodel.h"
#include "runtimeerror.h"

namespace mainwindow {

// One file found: the folder it was found in (ending with '/') and its name.
struct FileEntry {
    QString folder;
    QString name;
};

// The working list of one search. It starts with room for 1001 entries (indices 0 to 1000) and
// grows by 1000 entries whenever the count reaches its upper index.
class FileSearchList {
public:
    static constexpr qint32 kInitialRoom = 1001;
    static constexpr qint32 kGrowth = 1000;

    FileSearchList();
    void Append(const QString& folder, const QString& name);
    qint32 Count() const { return m_count; }
    qint32 UpperIndex() const { return qint32(m_entries.size()) - 1; }
    const FileEntry& At(qint32 i) const { return m_entries[i]; }

private:
    friend void FindFilesInFolder(const QString&, bool, FileSearchList&);
    QVector<FileEntry> m_entries;
    qint32 m_count = 0;
    // Folders being listed from the search's root down to the current one (device, inode).
    QVector<std::pair<quint64, quint64>> m_descent;
};

// Result of FindFiles: parallel lists in the order found, and the last index (-1: none).
struct FoundFiles {
    QStringList folders;
    QStringList names;
    qint32 last = -1;
};

// The longest listing pattern, in bytes with its terminating NUL, that the platform can open.
qint32 SearchPatternLimit();

// Lists `folder` (and, when asked, its subfolders) and returns what it found.
FoundFiles FindFiles(const QString& folder, bool includeSubfolders);

// Lists one folder into `list`, descending into subfolders at once when asked.
void FindFilesInFolder(const QString& folder, bool includeSubfolders, FileSearchList& list);

// What adding one path gives, decided before anything is appended: nothing (no such file, or
// not a music file), a row, or a failure (a tag BPM beyond the 16-bit range).
struct FileRowResult {
    enum class Outcome { NotAdded, Row, Failed };
    Outcome outcome = Outcome::NotAdded;
    ListRow row;
    RuntimeError error;
};

// The BPM text of an MP3 file's tag ("" when it has none). Reads through the program-wide tag
// object, or through an object of its own while that one is busy (or does not exist): a busy
// object ignores a new file, and its BPM would be another file's.
QString ReadTagBPM(const QString& path);

// The row for `path` (blanks already trimmed): status "MusicFile" with BPM "-", or for an MP3
// file whose tag BPM is numeric "MusicFileWithBPM" with that BPM as a whole number (halves to
// the even neighbour). Only regular files count as existing.
FileRowResult MakeFileRow(const QString& path);

}  // namespace mainwindow
