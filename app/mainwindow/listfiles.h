#pragma once

// Analysis list files (".tal"): saving the whole analysis list to a text file and loading it
// back. The File menu's open and save entries call the two click handlers; start-up calls
// OpenAnalysisList for a list file named on the command line.
//
// The file is text in the locale's encoding (UTF-8 here), no header, one line per row in list
// order, every line ended by CR LF:
//
//     <|Icon|>key<|Icon|> TAB <|File|>path<|File|> TAB <|BPM|>bpm<|BPM|> TAB <|Conf|>conf<|Conf|>
//
// The reader relies on neither the TABs nor the order: each value is the text between the
// first two occurrences of its marker, found without regard to letter case. Text after the
// last CR LF is never read. A row being analysed is stored as "MusicFile".
//
// Saving writes the whole list into a temporary file beside the target and renames it over the
// target only once complete, so a failed save leaves the previous list file as it was.
//
// Both commands run on the user-interface thread and show their progress in the main window's
// progress display. Saving yields after every row; loading yields every 10 ms of work (after
// every row of a long list that would cost more than the loading itself), and a sorted list
// takes the loaded rows in at the redraw points, merged into its order.

#include <QString>
#include <QStringView>
#include <QVector>
#include <functional>
#include <optional>

#include "analysislistmodel.h"

namespace mainwindow {

class frmTempoProbe;

// Markers of the four fields.
inline const QString kListMarkerIcon = QStringLiteral("<|Icon|>");
inline const QString kListMarkerFile = QStringLiteral("<|File|>");
inline const QString kListMarkerBPM = QStringLiteral("<|BPM|>");
inline const QString kListMarkerConf = QStringLiteral("<|Conf|>");

// The name offered by the save dialog, in the folder last used.
inline const QString kDefaultListFileName = QStringLiteral("Tarnwell Analysis List.tal");

// --- The format (no window needed) -----------------------------------------------------------

// The line a row is stored as, its CR LF included.
QString FormatListFileLine(const ListRow& row);

// The text between the first and the second occurrence of `marker` in `line`, letter case
// ignored; nullopt when the line lacks a complete pair.
std::optional<QString> ListMarkerValue(QStringView line, QStringView marker);

// The lines of a list file's text: the text before each CR LF, in order. Whatever follows the
// last CR LF is not a line.
QVector<QStringView> ListFileLines(QStringView text);

// The row a line loads as. `fileExists` tells whether a file is at a path; a line whose file is
// missing (or that has no path) becomes "SaveFailure" whatever it holds. A missing BPM or
// confidence pair gives an empty text.
ListRow ListRowFromLine(QStringView line, const std::function<bool(const QString&)>& fileExists);

// The file name the save command writes: ".tal" appended unless the name ends with ".tal"
// (any case); a name of three characters or fewer always gets it.
QString ListFileSaveName(const QString& fileName);

// True when a regular file (or a link to one) is at `path`: the existence test of list files
// and of the files their rows name.
bool ListFileTargetExists(const QString& path);

// --- Commands on the main window ---------------------------------------------------------------

// Replaces the list with the rows of the list file at `path` (all of them selected). Returns
// without a change or a message when the path is empty or names no file, or when the file
// holds no complete line. Asks nothing and does not test for a running analysis: callers do.
void OpenAnalysisList(frmTempoProbe& window, const QString& path);

// File > Open analysis list file: refuses during an analysis, asks for the file, loads it.
void mnuFile_OpenAnalysisList_Click(frmTempoProbe& window);

// File > Save current analysis list as: refuses during an analysis or with an empty list,
// asks for the target, writes every row.
void mnuFile_SaveAnalysisList_Click(frmTempoProbe& window);

}  // namespace mainwindow
