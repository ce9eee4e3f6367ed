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
// A line of any length loads in time linear in its length. A field too long to mean anything
// (see the limits below) is cut and its row loads as "SaveFailure": a path that long names no
// file, and a cut BPM must never reach a tag.
//
// Rows the format cannot hold are left out of a save and counted for the user: a field with a
// CR or LF would split its line, and a field holding a marker text (any letter case) would be
// read as the end of that field or as another field. Every row that is written therefore loads
// back with exactly the texts it had.
//
// Both commands run on the user-interface thread and show their progress in the main window's
// progress display. Saving yields after every row; loading yields every 10 ms of work (after
// every row of a long list that would cost more than the loading itself), and a sorted list
// takes the loaded rows in at the redraw points, merged into its order.

#include <limits.h>

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QVector>
#include <functional>
#include <optional>

#include "analysislistmodel.h"

namespace services {
class YieldPacer;
}

namespace mainwindow {

class frmTempoProbe;

// Markers of the four fields.
inline const QString kListMarkerIcon = QStringLiteral("<|Icon|>");
inline const QString kListMarkerFile = QStringLiteral("<|File|>");
inline const QString kListMarkerBPM = QStringLiteral("<|BPM|>");
inline const QString kListMarkerConf = QStringLiteral("<|Conf|>");

// The name offered by the save dialog, in the folder last used.
inline const QString kDefaultListFileName = QStringLiteral("Tarnwell Analysis List.tal");

// The longest path field that can name a file, in characters: the system opens paths of at
// most PATH_MAX bytes with the terminating NUL, and every character takes at least one byte.
constexpr qsizetype kListPathFieldLimit = PATH_MAX - 1;
// The longest status key, BPM or confidence field that is taken as it stands. The program
// writes at most a few dozen characters there; 256 leaves room for any such text and keeps a
// row quick to lay out and paint.
constexpr qsizetype kListTextFieldLimit = 256;

// --- The format (no window needed) -----------------------------------------------------------

// The line a row is stored as, its CR LF included.
QString FormatListFileLine(const ListRow& row);

// True when the row can be stored as a line that loads back with the same texts: none of its
// status key, path, BPM and confidence texts holds a CR, an LF or a marker text (letter case
// ignored, as the reader ignores it).
bool ListFileCanHoldRow(const ListRow& row);

// Lines are split and their markers found in the file's bytes, and only the values taken are
// decoded: a line costs one pass over its bytes whatever its length. This reads the same texts
// as decoding the whole file first would: the markers, CR and LF are ASCII, which the locale's
// encoding (UTF-8) never uses inside another character, and no other character matches a
// marker's letters when case is ignored.

// The text between the first and the second occurrence of `marker` (one of the four markers,
// in any letter case) in `line`, letter case ignored; nullopt when the line lacks a complete
// pair.
std::optional<QString> ListMarkerValue(QByteArrayView line, QStringView marker);

// The lines of a list file: the bytes before each CR LF, in order. Whatever follows the last
// CR LF is not a line. A byte order mark at the start of the file is not part of the first line.
QVector<QByteArrayView> ListFileLines(QByteArrayView bytes);

// The row a line loads as. `fileExists` tells whether a file is at a path; a line whose file is
// missing (or that has no path) becomes "SaveFailure" whatever it holds. A missing BPM or
// confidence pair gives an empty text.
//
// A field longer than its limit (kListPathFieldLimit for the path, kListTextFieldLimit for the
// others) is cut to one character more than the limit, and the row is "SaveFailure" without
// asking `fileExists`. The cut text is still over the limit, so it can never name a file and
// the row loads the same way again after it is saved.
//
// A line of many megabytes takes a while to search however it is searched; with a `pacer` the
// search steps it every kMarkerSearchStepBytes, so the window goes on processing events.
ListRow ListRowFromLine(QByteArrayView line, const std::function<bool(const QString&)>& fileExists,
                        services::YieldPacer* pacer = nullptr);
constexpr qsizetype kMarkerSearchStepBytes = qsizetype(1) << 16;

// The file name the save command writes: ".tal" appended unless the name ends with ".tal"
// (any case); a name of three characters or fewer always gets it.
QString ListFileSaveName(const QString& fileName);

// --- Commands on the main window ---------------------------------------------------------------

// Replaces the list with the rows of the list file at `path` (all of them selected). Returns
// without a change or a message when the path is empty or names no file, or when the file
// holds no complete line. Asks nothing and does not test for a running analysis: callers do.
void OpenAnalysisList(frmTempoProbe& window, const QString& path);

// File > Open analysis list file: refuses during an analysis, asks for the file, loads it.
void mnuFile_OpenAnalysisList_Click(frmTempoProbe& window);

// File > Save current analysis list as: refuses during an analysis or with an empty list,
// asks for the target, writes every row the format can hold and tells how many it left out.
// When the name written differs from the one the dialog returned (".tal" appended), a file of
// that name is replaced only if the user says so.
void mnuFile_SaveAnalysisList_Click(frmTempoProbe& window);

}  // namespace mainwindow
