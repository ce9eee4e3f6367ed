/*
 * Keeps the scratch-file list in one function-local static guarded by a mutex, which every member
 * locks. RemoveAll swaps the list out under the lock and deletes the files after releasing it, so
 * Add and Forget on other threads do not wait for file removal.
 */
#include "scratchfiles.h"

#include <QFile>
#include <QStringList>
#include <mutex>
#include <utility>

namespace services {

namespace {

struct List {
    std::mutex lock;
    QStringList files;
};

List& TheList() {
    static List list;
    return list;
}

}  // namespace

void ScratchFiles::Add(const QString& path) {
    List& list = TheList();
    const std::lock_guard<std::mutex> guard(list.lock);
    list.files.append(path);
}

void ScratchFiles::Forget(const QString& path) {
    List& list = TheList();
    const std::lock_guard<std::mutex> guard(list.lock);
    // Drops every entry of a path that was added more than once.
    list.files.removeAll(path);
}

void ScratchFiles::RemoveAll() {
    QStringList files;
    {
        List& list = TheList();
        const std::lock_guard<std::mutex> guard(list.lock);
        files.swap(list.files);
    }
    // A file that fails to be removed is not listed again.
    for (const QString& path : std::as_const(files)) QFile::remove(path);
}

QStringList ScratchFiles::Listed() {
    List& list = TheList();
    const std::lock_guard<std::mutex> guard(list.lock);
    return list.files;
}

}  // namespace services
