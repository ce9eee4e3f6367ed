// Rows of the analysis list as tests and benchmarks put them into the list: a file's row with
// its status key and texts. For programs that link the main window's component.
#pragma once

#include <QLatin1Char>
#include <QString>

#include "analysislistmodel.h"

namespace testsupport {

// The row of the file at `path`: its file name taken from the path, the status key, and the BPM
// and confidence texts.
inline mainwindow::ListRow Row(const QString& path,
                               const QString& key = mainwindow::StatusKey::MusicFile,
                               const QString& bpm = QStringLiteral("-"),
                               const QString& confidence = QStringLiteral("-")) {
    mainwindow::ListRow r;
    r.statusKey = key;
    r.path = path;
    r.fileName = path.section(QLatin1Char('/'), -1);
    r.bpm = bpm;
    r.confidence = confidence;
    return r;
}

}  // namespace testsupport
