#include "addfiles.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <memory>

#include "clsmp3id3v2.h"
#include "coreseams.h"
#include "numeric.h"
#include "pathutils.h"
#include "programobjects.h"

namespace mainwindow {

namespace {

struct DirCloser {
    void operator()(DIR* d) const {
        if (d) closedir(d);
    }
};

struct ListedEntry {
    QString name;
    bool directory = false;
    quint64 device = 0;
    quint64 inode = 0;
};

bool NameBefore(const ListedEntry& a, const ListedEntry& b) {
    const int c = a.name.compare(b.name, Qt::CaseInsensitive);
    if (c != 0) return c < 0;
    return a.name < b.name;
}

// Reads the whole listing of one folder (links followed to see what they lead to), sorted.
bool ListFolder(const QByteArray& encodedFolder, QVector<ListedEntry>& out) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(encodedFolder.constData()));
    if (!dir) return false;
    while (const dirent* e = readdir(dir.get())) {
        const QByteArray raw(e->d_name);
        if (raw == "." || raw == "..") continue;
        ListedEntry entry;
        entry.name = QFile::decodeName(raw);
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

}  // namespace

FileSearchList::FileSearchList() : m_entries(kInitialRoom) {}

void FileSearchList::Append(const QString& folder, const QString& name) {
    m_entries[m_count] = FileEntry{folder, name};
    ++m_count;
    if (m_count >= UpperIndex()) m_entries.resize(m_entries.size() + kGrowth);
}

qint32 SearchPatternLimit() {
    return PATH_MAX;
}

void FindFilesInFolder(const QString& folderIn, bool includeSubfolders, FileSearchList& list) {
    QString folder = folderIn;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');

    const QByteArray encoded = QFile::encodeName(folder);
    // The folder, "*.*" and the terminating NUL must fit the platform's path limit.
    if (encoded.size() + 3 + 1 > SearchPatternLimit()) return;

    QVector<ListedEntry> entries;
    if (!ListFolder(encoded, entries)) return;

    struct stat self {};
    const bool known = stat(encoded.constData(), &self) == 0;
    if (known) list.m_descent.push_back({quint64(self.st_dev), quint64(self.st_ino)});

    for (const ListedEntry& entry : entries) {
        if (!entry.directory) {
            list.Append(folder, entry.name);
        } else if (includeSubfolders) {
            const std::pair<quint64, quint64> id{entry.device, entry.inode};
            // A folder the search is already inside (reached again through a link) is not
            // listed a second time: that would repeat the descent without end.
            if (!list.m_descent.contains(id)) FindFilesInFolder(folder + entry.name, true, list);
        }
        services::YieldToEvents();
    }

    if (known) list.m_descent.pop_back();
}

FoundFiles FindFiles(const QString& folder, bool includeSubfolders) {
    FileSearchList list;
    FindFilesInFolder(folder, includeSubfolders, list);
    FoundFiles found;
    found.folders.reserve(list.Count());
    found.names.reserve(list.Count());
    for (qint32 i = 0; i < list.Count(); ++i) {
        found.folders.push_back(list.At(i).folder);
        found.names.push_back(list.At(i).name);
    }
    found.last = list.Count() - 1;
    return found;
}

QString ReadTagBPM(const QString& path) {
    clsMP3ID3v2* shared = start::g_ID3v2Tag;
    if (shared && !shared->IsBusy()) {
        shared->setMP3File(path);
        return shared->BPM();
    }
    clsMP3ID3v2 own;
    own.setMP3File(path);
    return own.BPM();
}

FileRowResult MakeFileRow(const QString& path) {
    FileRowResult result;
    const QFileInfo info(path);
    if (!info.isFile()) return result;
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
                result.error = OverflowError();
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

}  // namespace mainwindow
