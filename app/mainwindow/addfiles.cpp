#include "addfiles.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTreeView>
#include <algorithm>
#include <memory>

#include "clsmp3id3v2.h"
#include "commandsupport.h"
#include "coreseams.h"
#include "filedialogs.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "numeric.h"
#include "pathutils.h"
#include "programobjects.h"
#include "programvalues.h"
#include "seams.h"

namespace mainwindow {

namespace {

const QString kMsgTitleNoFilesToImport = QStringLiteral("No Files To Import");
const QString kMsgTextNoFilesToImport =
    QStringLiteral("The selected folder does not contain any Music Files   ");
const QString kMsgTitleErrorAddingFile = QStringLiteral("Error Adding Music File");
const QString kMsgTextErrorAddingFileBefore =
    QStringLiteral("An error occurred while adding music file '");
const QString kMsgTextErrorAddingFileAfter = QStringLiteral("' to the list: \n");
const QString kMsgTextErrorAddingFiles =
    QStringLiteral("An error occurred while adding a music files to the list: \n");
const QString kMsgTitleErrorAddingFolder = QStringLiteral("Error Adding Music Files");
const QString kMsgTextErrorAddingFolder =
    QStringLiteral("An error occurred while adding all music files from the selected folder: \n");

const QString kDialogFilter = QStringLiteral(
    "All File Types (*.*)|*.*|All Music File Types|*.cda;*.mpg;*.mpeg;*.m2v; *.avi;*.asf;*.wmv;"
    "*.mid; *.midi;*.rmi;*.kar;*.miz; *.mod;*.mdz;*.nst;*.stm; *.stz;*.s3m;*.s3z;*.it; "
    "*.itz;*.xm;*.xmz;*.mtm; *.ult;*.669;*.far;*.amf; *.okt;*.ptm;*.mp3;*.mp2; "
    "*.mp1;*.aac;*.apl;*.m4a; *.mp4;*.nsv;*.ogg;*.wav; *.voc;*.au;*.snd;*.aif; "
    "*.aiff;*.wma;*.flac|");
const QString kDialogTitle =
    QStringLiteral("Tarnwell") + QStringLiteral(":  Browse for a Music File");
const QString kDialogDefaultExtension = QStringLiteral(".mp3");

const QString kMsgTitleNamesNotValid = QStringLiteral("Music Files Not Added");
// File names are UTF-8 to this program, whatever the locale says.
const QString kMsgTextNamesNotValid = QStringLiteral(
    "Some music files could not be added to the analysis list because their names are not valid "
    "in the system's character encoding (UTF-8).   \nFiles not added: %1   ");

const QString kAddingOperation = QStringLiteral("Adding music files into analysis list...");

// The list redraws (and the selection count refreshes) after this many files.
constexpr int kRedrawEvery = 300;

QString WithSeparator(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

struct DirCloser {
    void operator()(DIR* d) const {
        if (d) closedir(d);
    }
};

// True when `raw` is valid in the system's encoding: its text gives the same bytes back.
bool Decodable(const QByteArray& raw, const QString& decoded) {
    return QFile::encodeName(decoded) == raw;
}

struct ListedEntry {
    QByteArray raw;  // the name as the folder holds it
    QString name;
    bool undecodable = false;
    bool directory = false;
    quint64 device = 0;
    quint64 inode = 0;
};

bool NameBefore(const ListedEntry& a, const ListedEntry& b) {
    const int c = a.name.compare(b.name, Qt::CaseInsensitive);
    if (c != 0) return c < 0;
    if (a.name != b.name) return a.name < b.name;
    // Names that are not valid text can decode alike; their bytes still tell them apart.
    return a.raw < b.raw;
}

// Reads the whole listing of one folder (links followed to see what they lead to), sorted.
bool ListFolder(const QByteArray& encodedFolder, QVector<ListedEntry>& out) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(encodedFolder.constData()));
    if (!dir) return false;
    while (const dirent* e = readdir(dir.get())) {
        const QByteArray raw(e->d_name);
        if (raw == "." || raw == "..") continue;
        ListedEntry entry;
        entry.raw = raw;
        entry.name = QFile::decodeName(raw);
        entry.undecodable = !Decodable(raw, entry.name);
        struct stat st {};
        // A link counts as what it leads to; a broken link as a file (adding it finds nothing).
        if (fstatat(dirfd(dir.get()), e->d_name, &st, 0) == 0) {
            entry.directory = S_ISDIR(st.st_mode);
            entry.device = quint64(st.st_dev);
            entry.inode = quint64(st.st_ino);
        }
        out.push_back(std::move(entry));
    }
    std::sort(out.begin(), out.end(), NameBefore);
    return true;
}

// The loop both additions share, over entries 0 to `last`: from the last to the first when
// `lastFirst` (the open-file dialog's names), else from the first (a folder's search).
// `addEntry(i)` adds entry i and tells whether it was a music file that its name kept out of
// the list; those are counted into `undecodable`. After each entry the display shows the
// entries done so far of `last`, the loop yields, and after every entry whose index is a
// multiple of kRedrawEvery (0 included) the list is drawn with the selection count refreshed;
// it stays locked against redrawing in between, and is unlocked and drawn at the end.
template <typename AddEntry>
void AddEntries(frmTempoProbe& w, qint32 last, bool lastFirst, ProgressScope& progress,
                RedrawLock& lock, qint32& undecodable, AddEntry&& addEntry) {
    lock.Lock();
    for (qint32 done = 0; done <= last; ++done) {
        const qint32 i = lastFirst ? last - done : done;
        if (addEntry(i)) ++undecodable;
        progress.Step(done, last);
        services::YieldToEvents();
        if (i % kRedrawEvery == 0) {
            lock.Unlock();
            w.UpdateSelectedRowsStatus();
            w.repaint();
            lock.Lock();
        }
    }
    lock.Unlock();
    w.repaint();
}

}  // namespace

FileSearchList::FileSearchList() : m_entries(kInitialRoom) {}

void FileSearchList::Append(const QString& folder, const QString& name, bool undecodable) {
    m_entries[m_count] = FileEntry{folder, name, undecodable};
    ++m_count;
    if (m_count >= UpperIndex()) m_entries.resize(m_entries.size() + kGrowth);
}

qint32 SearchPatternLimit() {
    return PATH_MAX;
}

void FindFilesInFolder(const QString& folder, bool includeSubfolders, FileSearchList& list) {
    FindFilesInFolder(QFile::encodeName(folder), includeSubfolders, list);
}

void FindFilesInFolder(const QByteArray& encodedFolder, bool includeSubfolders,
                       FileSearchList& list) {
    QByteArray encoded = encodedFolder;
    if (!encoded.endsWith('/')) encoded += '/';
    // The folder, "*.*" and the terminating NUL must fit the platform's path limit.
    if (encoded.size() + 3 + 1 > SearchPatternLimit()) return;
    // Below a folder whose own path is not valid text, no path is.
    const QString folder = QFile::decodeName(encoded);
    const bool folderUndecodable = !Decodable(encoded, folder);

    QVector<ListedEntry> entries;
    if (!ListFolder(encoded, entries)) return;

    struct stat self {};
    const bool known = stat(encoded.constData(), &self) == 0;
    if (known) list.m_descent.push_back({quint64(self.st_dev), quint64(self.st_ino)});

    for (const ListedEntry& entry : entries) {
        if (!entry.directory) {
            list.Append(folder, entry.name, folderUndecodable || entry.undecodable);
        } else if (includeSubfolders) {
            const std::pair<quint64, quint64> id{entry.device, entry.inode};
            // A folder the search is already inside (reached again through a link) is not
            // listed a second time: that would repeat the descent without end.
            if (!list.m_descent.contains(id)) FindFilesInFolder(encoded + entry.raw, true, list);
        }
        services::YieldToEvents();
    }

    if (known) list.m_descent.pop_back();
}

FoundFiles FindFiles(const QString& folder, bool includeSubfolders) {
    return FindFiles(QFile::encodeName(folder), includeSubfolders);
}

FoundFiles FindFiles(const QByteArray& encodedFolder, bool includeSubfolders) {
    FileSearchList list;
    FindFilesInFolder(encodedFolder, includeSubfolders, list);
    FoundFiles found;
    found.folders.reserve(list.Count());
    found.names.reserve(list.Count());
    found.undecodable.reserve(list.Count());
    for (qint32 i = 0; i < list.Count(); ++i) {
        found.folders.push_back(list.At(i).folder);
        found.names.push_back(list.At(i).name);
        found.undecodable.push_back(list.At(i).undecodable);
    }
    found.last = list.Count() - 1;
    return found;
}

bool MusicFileNameLost(const QString& path) {
    return path.contains(QChar::ReplacementCharacter) && services::IsMusicFile(path) &&
           !QFileInfo::exists(path);
}

qint32 CountUndecodableMusicFiles(const QByteArray& encodedPath, bool includeSubfolders) {
    if (Decodable(encodedPath, QFile::decodeName(encodedPath))) return 0;
    struct stat st {};
    if (stat(encodedPath.constData(), &st) != 0) return 0;
    if (S_ISREG(st.st_mode)) return services::IsMusicFile(QFile::decodeName(encodedPath)) ? 1 : 0;
    if (!S_ISDIR(st.st_mode)) return 0;
    const FoundFiles found = FindFiles(encodedPath, includeSubfolders);
    qint32 count = 0;
    for (qint32 i = 0; i <= found.last; ++i)
        if (services::IsMusicFile(found.folders[i] + found.names[i])) ++count;
    return count;
}

QString ReadTagBPM(const QString& path) {
    tags::clsMP3ID3v2* shared = start::g_ID3v2Tag;
    if (shared && !shared->IsBusy()) {
        shared->setMP3File(path);
        return shared->BPM();
    }
    tags::clsMP3ID3v2 own;
    own.setMP3File(path);
    return own.BPM();
}

FileRowResult MakeFileRow(const QString& path) {
    FileRowResult result;
    if (!services::FileExists(path)) return result;
    if (!services::IsMusicFile(path)) return result;

    ListRow row;
    row.statusKey = StatusKey::MusicFile;
    row.path = path;
    row.fileName = services::GetFileName(path);
    if (services::GetExtension(path) == QLatin1String(".mp3")) {
        const QString tagBPM = ReadTagBPM(path);
        if (const std::optional<double> value = services::ParseNumber(tagBPM)) {
            const std::optional<qint16> whole = services::ToInt16(*value);
            if (!whole) {
                result.outcome = FileRowResult::Outcome::Failed;
                result.error = services::OverflowError();
                return result;
            }
            row.statusKey = StatusKey::MusicFileWithBPM;
            row.bpm = QString::number(*whole);
        }
    }
    result.outcome = FileRowResult::Outcome::Row;
    result.row = std::move(row);
    return result;
}

AddFiles::AddFiles(frmTempoProbe& window) : QObject(&window), m_window(window) {
    setObjectName(QStringLiteral("AddFiles"));
    connect(window.controls().cmdAddFile, &QPushButton::clicked, this, &AddFiles::cmdAddFile_Click);
    connect(window.controls().mnuFile_AddFiles, &QAction::triggered, this,
            &AddFiles::mnuFile_AddFiles_Click);
    connect(window.controls().cmdAddFolder, &QPushButton::clicked, this,
            &AddFiles::cmdAddFolder_Click);
    connect(window.controls().mnuFile_AddFolder, &QAction::triggered, this,
            &AddFiles::mnuFile_AddFolder_Click);
}

bool AddFiles::IncludeSubfolders() const {
    // Checked or greyed both mean yes.
    return m_window.controls().chkAddSubDirs->checkState() != Qt::Unchecked;
}

void AddFiles::mnuFile_AddFiles_Click() {
    cmdAddFile_Click();
}

void AddFiles::mnuFile_AddFolder_Click() {
    cmdAddFolder_Click();
}

void AddFiles::cmdAddFile_Click() {
    frmTempoProbe& w = m_window;
    services::g_LastFolder = WithSeparator(services::g_LastFolder);
    const QString result =
        services::ShowOpenFileDialog(&w, services::g_LastFolder + QStringLiteral("*.*"),
                                     kDialogFilter, kDialogTitle, true, kDialogDefaultExtension);
    if (result.isEmpty() || result == services::kUserCanceled) return;

    BusyPointer pointer(w, Qt::BusyCursor);
    try {
        if (w.isListEmpty()) w.listModel().clearRows();

        QString folder;
        QStringList names;
        bool shown = false;
        const qsizetype nul = result.indexOf(QChar(0));
        if (nul < 0) {
            folder = services::GetFolder(result, true);
            names << services::GetFileName(result);
        } else {
            folder = WithSeparator(result.left(nul));
            // Entry 0 is the folder itself; it names no file and is passed over when adding.
            names = result.split(QChar(0));
            shown = w.ShowProgressBar(qint32(names.size() - 1));
        }
        services::g_LastFolder = folder;
        AddMusicFiles(shown, folder, names);
    } catch (const std::exception&) {
        // The command ends quietly; what was added stays.
    }
}

void AddFiles::AddMusicFiles(bool shown, QString folder, const QStringList& names) {
    frmTempoProbe& w = m_window;
    BusyPointer pointer(w, Qt::BusyCursor);
    RedrawLock lock(w.controls().lvFiles);
    lock.Unlock();
    ProgressScope progress(w, kAddingOperation);
    qint32 undecodable = 0;
    try {
        progress.Adopt(shown);
        folder = WithSeparator(folder);
        AddEntries(w, qint32(names.size()) - 1, true, progress, lock, undecodable, [&](qint32 i) {
            const QString path = folder + names[i];
            if (services::FileExists(path)) {
                AddFileToList(path);
                return false;
            }
            return MusicFileNameLost(path);
        });
        progress.Hide();
        w.UpdateSelectedRowsStatus();
        pointer.Restore();
        w.controls().lvFiles->setFocus();
    } catch (const std::exception& e) {
        lock.Unlock();
        w.UpdateSelectedRowsStatus();
        pointer.Restore();
        Report(&w, kMsgTitleErrorAddingFile,
               kMsgTextErrorAddingFiles +
                   services::NumberedDescription(services::ErrorFromException(e)));
        progress.Hide();
    }
    ReportUndecodableNames(undecodable);
}

void AddFiles::cmdAddFolder_Click() {
    AddMusicFolder(IncludeSubfolders(), kShowBrowseDialogBox);
}

void AddFiles::AddMusicFolder(bool includeSubfolders, QString folder, qint32* undecodableCount) {
    frmTempoProbe& w = m_window;
    if (folder == kShowBrowseDialogBox) {
        folder = services::ShowFolderPicker(&w, services::g_LastFolder);
        if (folder.isEmpty() || folder == services::kUserCanceled) return;
    }

    BusyPointer pointer(w, Qt::BusyCursor);
    RedrawLock lock(w.controls().lvFiles);
    lock.Unlock();
    ProgressScope progress(w, kAddingOperation);
    qint32 undecodable = 0;
    try {
        const FoundFiles found = FindFiles(folder, includeSubfolders);
        if (found.last == -1) {
            pointer.Restore();
            Inform(&w, kMsgTitleNoFilesToImport, kMsgTextNoFilesToImport);
            return;
        }
        if (w.isListEmpty()) {
            w.listModel().clearRows();
            w.clearListEmpty();
        }
        progress.Show(found.last);
        AddEntries(w, found.last, false, progress, lock, undecodable, [&](qint32 i) {
            const QString path = found.folders[i] + found.names[i];
            // An undecodable entry's text may happen to name another file: it is never used.
            if (found.undecodable[i]) return services::IsMusicFile(path);
            if (services::FileExists(path)) AddFileToList(path);
            return false;
        });
        services::g_LastFolder = WithSeparator(folder);
        progress.Hide();
        w.UpdateSelectedRowsStatus();
        pointer.Restore();
        w.controls().lvFiles->setFocus();
    } catch (const std::exception& e) {
        lock.Unlock();
        pointer.Restore();
        Report(&w, kMsgTitleErrorAddingFolder,
               kMsgTextErrorAddingFolder +
                   services::NumberedDescription(services::ErrorFromException(e)));
        progress.Hide();
    }
    if (undecodableCount)
        *undecodableCount += undecodable;
    else
        ReportUndecodableNames(undecodable);
}

void AddFiles::ReportUndecodableNames(qint32 count) {
    if (count <= 0) return;
    Inform(&m_window, kMsgTitleNamesNotValid, kMsgTextNamesNotValid.arg(count));
}

RowId AddFiles::AddFileToList(const QString& pathIn) {
    frmTempoProbe& w = m_window;
    const QString path = services::TrimBlanks(pathIn);
    FileRowResult result;
    try {
        result = MakeFileRow(path);
    } catch (const std::exception& e) {
        result.outcome = FileRowResult::Outcome::Failed;
        result.error = services::ErrorFromException(e);
    }
    if (result.outcome == FileRowResult::Outcome::NotAdded) return kNoRow;
    if (result.outcome == FileRowResult::Outcome::Failed) {
        Report(&w, kMsgTitleErrorAddingFile,
               kMsgTextErrorAddingFileBefore + path + kMsgTextErrorAddingFileAfter +
                   services::NumberedDescription(result.error));
        return kNoRow;
    }

    AnalysisListModel& model = w.listModel();
    // Reading the tag yields: a removal that emptied the list meanwhile has put the placeholder
    // row back, which must not stay among the files.
    if (w.isListEmpty()) model.clearRows();
    const RowId id = model.appendRow(result.row);
    w.selectionModel()->select(model.index(model.rowOf(id), 0),
                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w.clearListEmpty();
    return id;
}

}  // namespace mainwindow
