#pragma once

// Filling the analysis list with music files: Add Files (the open-file dialog, several files at
// once), Add Folder (the folder picker, with or without subfolders) and, for the drop handler,
// single files and folders. Every file reaches the list through AddFileToList, which appends
// one selected row. Created once by frmTempoProbe::InstallCommands(); it connects itself to the
// window's buttons and menu entries. User-interface thread only.
//
// The loops yield to the event loop after every file, so other commands (another addition, a
// removal, a run) may run inside them; they hold the list's redraw lock and release it every
// 300 files (and on every way out) to redraw the list and refresh the selection count.
//
// The folder search behind Add Folder and dropped folders: every file of a folder, and with
// subfolders every file below it, depth-first. The search yields to the event loop after every
// directory entry, so a second search may start inside it (each search keeps its own list).
//
// Order: each folder is listed by name (letter case ignored, then exact), and a subfolder's
// files stand where the subfolder stands among its parent's entries. Every file counts, music
// or not; callers test the names afterwards.
//
// Names that are not valid in the system's encoding (Linux allows any bytes in a name) have no
// text that opens them: their decoded text stands in for them, with the bytes it could not read
// replaced. The search still descends into such folders through their bytes and lists what it
// finds, flagged as undecodable, so that the additions can tell the user how many music files
// they could not add, once at the end of the command ("Music Files Not Added"). A drop carries
// the bytes of its names as well; the open-file dialog gives only text, in which such a name
// holds the replacement character and names nothing.
//
// Folders that cannot be listed contribute nothing. A folder whose listing pattern (folder,
// "*.*" and the terminating NUL) would exceed the platform's path limit is not listed, and a
// link that leads back into a folder the search is already inside is not followed, so links
// looping into a parent end the descent instead of repeating it.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <utility>

#include "analysislistmodel.h"
#include "numberederror.h"

namespace mainwindow {

class frmTempoProbe;

// One file found: the folder it was found in (ending with '/') and its name; `undecodable`
// when the bytes of its name or of a folder above it are not valid in the system's encoding,
// so that folder + name names no file.
struct FileEntry {
    QString folder;
    QString name;
    bool undecodable = false;
};

// The working list of one search. It starts with room for 1001 entries (indices 0 to 1000) and
// grows by 1000 entries whenever the count reaches its upper index.
class FileSearchList {
public:
    static constexpr qint32 kInitialRoom = 1001;
    static constexpr qint32 kGrowth = 1000;

    FileSearchList();
    void Append(const QString& folder, const QString& name, bool undecodable = false);
    qint32 Count() const { return m_count; }
    qint32 UpperIndex() const { return qint32(m_entries.size()) - 1; }
    const FileEntry& At(qint32 i) const { return m_entries[i]; }

private:
    friend void FindFilesInFolder(const QByteArray&, bool, FileSearchList&);
    QVector<FileEntry> m_entries;
    qint32 m_count = 0;
    // Folders being listed from the search's root down to the current one (device, inode).
    QVector<std::pair<quint64, quint64>> m_descent;
};

// Result of FindFiles: parallel lists in the order found, and the last index (-1: none).
struct FoundFiles {
    QStringList folders;
    QStringList names;
    QList<bool> undecodable;  // see FileEntry
    qint32 last = -1;
};

// The longest listing pattern, in bytes with its terminating NUL, that the platform can open.
qint32 SearchPatternLimit();

// Lists `folder` (and, when asked, its subfolders) and returns what it found.
FoundFiles FindFiles(const QString& folder, bool includeSubfolders);
// The same for a folder given by the bytes of its path.
FoundFiles FindFiles(const QByteArray& encodedFolder, bool includeSubfolders);

// Lists one folder into `list`, descending into subfolders at once when asked.
void FindFilesInFolder(const QString& folder, bool includeSubfolders, FileSearchList& list);
// The same for a folder given by the bytes of its path.
void FindFilesInFolder(const QByteArray& encodedFolder, bool includeSubfolders,
                       FileSearchList& list);

// True when `path` names nothing because the name it came from was not valid in the system's
// encoding (it holds the replacement character in its place) and it would otherwise have been
// added (a music file by its extension). For paths that come only as text, from the open-file
// dialog.
bool MusicFileNameLost(const QString& path);

// The music files at `encodedPath` (a file, or a folder and, when asked, its subfolders) whose
// paths are not valid in the system's encoding: what a drop of that path could not add.
qint32 CountUndecodableMusicFiles(const QByteArray& encodedPath, bool includeSubfolders);

// What adding one path gives, decided before anything is appended: nothing (no such file, or
// not a music file), a row, or a failure (a tag BPM beyond the 16-bit range).
struct FileRowResult {
    enum class Outcome { NotAdded, Row, Failed };
    Outcome outcome = Outcome::NotAdded;
    ListRow row;
    services::NumberedError error;
};

// The BPM text of an MP3 file's tag ("" when it has none). Reads through the program-wide tag
// object, or through an object of its own while that one is busy (or does not exist): a busy
// object ignores a new file, and its BPM would be another file's.
QString ReadTagBPM(const QString& path);

// The row for `path` (blanks already trimmed): status "MusicFile" with BPM "-", or for an MP3
// file whose tag BPM is numeric "MusicFileWithBPM" with that BPM as a whole number (halves to
// the even neighbour). Only regular files count as existing.
FileRowResult MakeFileRow(const QString& path);

class AddFiles : public QObject {
    Q_OBJECT
public:
    // The folder argument of AddMusicFolder that asks the user for the folder.
    static inline const QString kShowBrowseDialogBox = QStringLiteral("ShowBrowseDialogBox");

    explicit AddFiles(frmTempoProbe& window);

    // Add Files: the open-file dialog in the last folder used; the chosen files are added in
    // the reverse of the dialog's order.
    void cmdAddFile_Click();
    void mnuFile_AddFiles_Click();
    // Add Folder: the folder picker, then every file the search finds (subfolders as the
    // "Add Subfolders" check box says).
    void cmdAddFolder_Click();
    void mnuFile_AddFolder_Click();

    // Adds folder + names[i] for i from the last index down to 0 (files that do not exist are
    // passed over); with `shown` the progress display (already granted) shows the percentage.
    void AddMusicFiles(bool shown, QString folder, const QStringList& names);
    // Adds every file found in `folder` (kShowBrowseDialogBox: ask for it first); "No Files To
    // Import" when the search finds nothing. Sets the last folder used afterwards. Music files
    // whose names are not valid in the system's encoding are counted into `undecodableCount`
    // when given (its caller tells the user once for its whole command), else told at the end.
    void AddMusicFolder(bool includeSubfolders, QString folder, qint32* undecodableCount = nullptr);
    // Adds one existing music file as a selected row and clears the empty-list flag; other
    // paths are passed over silently. Returns the new row's id, or kNoRow.
    RowId AddFileToList(const QString& path);
    // Tells the user how many music files a command could not add for their names (nothing
    // when `count` is 0).
    void ReportUndecodableNames(qint32 count);

private:
    bool IncludeSubfolders() const;

    frmTempoProbe& m_window;
};

}  // namespace mainwindow
