#include "specialfolders.h"

#include <QDir>
#include <QFileInfo>

QString UserTempFolder() {
    // Paths of 255 characters and more did not fit the original buffer and gave "".
    constexpr qsizetype kMaxLength = 255;
    QString path = QDir::tempPath();
    if (path.isEmpty() || !QFileInfo(path).isDir()) return QString();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    if (path.size() >= kMaxLength) return QString();
    return path;
}
