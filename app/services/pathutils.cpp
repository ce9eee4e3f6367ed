#include "pathutils.h"

QString GetExtension(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return QString();
    return QLatin1Char('.') + path.mid(dot + 1).trimmed().toLower();
}
