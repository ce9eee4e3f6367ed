#pragma once

// Files for the list tests: music files, names made of any bytes, and MP3 files with or without
// a BPM frame, written into temporary folders. Also a counter of the list's paints.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <filesystem>
#include <system_error>

#include "analysislistmodel.h"
#include "mp3fixtures.h"
#include "mp3oracle.h"

namespace listtest {

// A file with a few bytes of content (enough for the list: it only tests the name).
inline bool Touch(const QString& path, const QByteArray& content = QByteArray("x")) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    return testsupport::WriteFile(path, content);
}

// A file (or, for a path ending in '/', a folder) named by raw bytes, with the folders on its
// way: Linux takes any bytes but '/' and NUL in a name, valid text or not.
inline bool TouchRaw(const QByteArray& path) {
    for (qsizetype i = 1; i < path.size(); ++i)
        if (path[i] == '/') ::mkdir(path.left(i).constData(), 0700);
    if (path.endsWith('/')) return ::access(path.constData(), F_OK) == 0;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const bool written = ::write(fd, "x", 1) == 1;
    ::close(fd);
    return written;
}

// A temporary folder removed with everything in it when it goes, names that are not valid text
// included (QTemporaryDir removes through decoded names and would leave those behind).
struct RawTempDir {
    QTemporaryDir dir;
    ~RawTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(dir.path()).toStdString(), ignored);
    }
    QString path() const { return dir.path(); }
    QByteArray bytes() const { return QFile::encodeName(dir.path()); }
};

// An MP3 file: an ID3v2.3 tag holding a TBPM frame with `bpm` (none when `bpm` is null),
// followed by a few silent MPEG frames.
inline bool WriteMp3(const QString& path, const QByteArray& bpm) {
    QByteArray frames = testsupport::Frame23("TIT2", testsupport::Text("Title"));
    if (!bpm.isNull()) frames += testsupport::Frame23("TBPM", testsupport::Text(bpm));
    QDir().mkpath(QFileInfo(path).absolutePath());
    return testsupport::WriteFile(path,
                                  testsupport::Tag(3, frames, 64) + testsupport::MpegSilence(4));
}

// The row counts at which the list's rows were painted, as an event filter on the list's
// viewport.
struct PaintCounter : QObject {
    mainwindow::AnalysisListModel* model = nullptr;
    QList<int> rowsAtPaint;
    bool eventFilter(QObject*, QEvent* e) override {
        // One redraw may take more than one paint; the row counts tell the redraws apart.
        if (e->type() == QEvent::Paint &&
            (rowsAtPaint.isEmpty() || rowsAtPaint.last() != model->count()))
            rowsAtPaint << model->count();
        return false;
    }
};

}  // namespace listtest
