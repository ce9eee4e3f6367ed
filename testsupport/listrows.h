// Rows of the analysis list as tests and benchmarks put them into the list: a file's row with
// its status key and texts, and the window's list filled with such rows. For programs that link
// the main window's component.
#pragma once

#include <QLatin1Char>
#include <QString>
#include <QVector>

#include "analysislistmodel.h"
#include "frmtempoprobe.h"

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

// Replaces the window's list by these rows, none selected, as a list file load does; returns
// their ids in order.
inline QVector<mainwindow::RowId> FillList(mainwindow::frmTempoProbe& window,
                                           const QVector<mainwindow::ListRow>& rows) {
    window.listModel().clearRows();
    window.clearListEmpty();
    return window.listModel().appendRows(rows);
}

// Adds this row to the window's list, as adding a file does: the placeholder row of an empty
// list goes first. Returns the row's id.
inline mainwindow::RowId AddToList(mainwindow::frmTempoProbe& window,
                                   const mainwindow::ListRow& row) {
    if (window.isListEmpty()) {
        window.listModel().clearRows();
        window.clearListEmpty();
    }
    return window.listModel().appendRow(row);
}

}  // namespace testsupport
