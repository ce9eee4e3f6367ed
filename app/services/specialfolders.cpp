#include "specialfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace services {

namespace {

// Longest folder path the shell's fixed-size buffers held (MAX_PATH with its NUL).
constexpr qsizetype kMaxPathLength = 259;

QString CheckedFolder(const QString& path) {
    if (path.isEmpty() || path.size() > kMaxPathLength || !QFileInfo(path).isDir())
        return QString();
    return QDir::cleanPath(path);
}

}  // namespace

QString UserTempFolder() {
    // Paths of 255 characters and more did not fit the original buffer and gave "".
    constexpr qsizetype kMaxLength = 255;
    QString path = QDir::tempPath();
    if (path.isEmpty() || !QFileInfo(path).isDir()) return QString();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    if (path.size() >= kMaxLength) return QString();
    return path;
}

QString UserDocumentsFolder() {
    return CheckedFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString UserLocalDataFolder() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (path.isEmpty() || path.size() > kMaxPathLength) return QString();
    if (!QDir().mkpath(path)) return QString();
    return CheckedFolder(path);
}

QString ProgramFolder() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe"))
        .canonicalFilePath()
        .section(QLatin1Char('/'), 0, -2);
}

}  // namespace services
