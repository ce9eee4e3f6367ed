#include "listfiles.h"

#include <QFileInfo>

#include "pathutils.h"

namespace mainwindow {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QChar kTab = QLatin1Char('\t');

}  // namespace

// --- The format ------------------------------------------------------------------------------

QString FormatListFileLine(const ListRow& row) {
    // A file being analysed when the list is saved has no result yet: it loads as unanalysed.
    const QString& key =
        row.statusKey == StatusKey::AnalysisInProc ? StatusKey::MusicFile : row.statusKey;
    QString line;
    line.reserve(key.size() + row.path.size() + row.bpm.size() + row.confidence.size() + 70);
    line += kListMarkerIcon + key + kListMarkerIcon + kTab;
    line += kListMarkerFile + row.path + kListMarkerFile + kTab;
    line += kListMarkerBPM + row.bpm + kListMarkerBPM + kTab;
    line += kListMarkerConf + row.confidence + kListMarkerConf + kCrLf;
    return line;
}

std::optional<QString> ListMarkerValue(QStringView line, QStringView marker) {
    const qsizetype first = line.indexOf(marker, 0, Qt::CaseInsensitive);
    if (first < 0) return std::nullopt;
    const qsizetype begin = first + marker.size();
    const qsizetype second = line.indexOf(marker, begin, Qt::CaseInsensitive);
    if (second < 0) return std::nullopt;
    return line.mid(begin, second - begin).toString();
}

QVector<QStringView> ListFileLines(QStringView text) {
    QVector<QStringView> lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(kCrLf, start);
        if (end < 0) break;
        lines.push_back(text.mid(start, end - start));
        start = end + kCrLf.size();
    }
    return lines;
}

ListRow ListRowFromLine(QStringView line, const std::function<bool(const QString&)>& fileExists) {
    ListRow row;
    row.path = ListMarkerValue(line, kListMarkerFile).value_or(QString());
    if (fileExists(row.path)) {
        row.statusKey = ListMarkerValue(line, kListMarkerIcon).value_or(StatusKey::MusicFile);
        row.statusKey.replace(StatusKey::AnalysisInProc, StatusKey::MusicFile);
    } else {
        row.statusKey = StatusKey::SaveFailure;
    }
    row.fileName = services::GetFileName(row.path);
    row.bpm = ListMarkerValue(line, kListMarkerBPM).value_or(QString());
    row.confidence = ListMarkerValue(line, kListMarkerConf).value_or(QString());
    return row;
}

QString ListFileSaveName(const QString& fileName) {
    if (fileName.size() > 3 &&
        fileName.right(4).compare(QLatin1String(".tal"), Qt::CaseInsensitive) == 0)
        return fileName;
    return fileName + QStringLiteral(".tal");
}

bool ListFileTargetExists(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

}  // namespace mainwindow
