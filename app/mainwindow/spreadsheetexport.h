#pragma once

// Exporting a list to a spreadsheet: File > Export analysis list to Excel copies the analysis
// list with its column headings into a new .xlsx workbook and opens it with the desktop's
// application for that type, leaving it to the user to save or close. The workbook lives in
// the temporary folder under a unique name; the program keeps no reference to it.
//
// The sheet is named "Exported List"; row 1 holds the column headings from column A on; list
// row r goes to sheet row r + 1, its own text in column A and its sub-items after it. Every
// value is written as text. Columns A to Z are as wide as their longest text; A1 is selected.
//
// Which application opens .xlsx files is asked of the desktop's MIME database
// (desktopapplications.h) before anything is written: opening a document reports success as
// soon as the program starts, so it cannot tell. Only an application for .xlsx files itself
// counts, not an archive manager that takes every zip archive (a workbook is one), unless the
// user chose it for .xlsx files; and the workbook is opened with the application asked about,
// not by an opener that chooses again.
//
// The window keeps processing events throughout: the rows are read with a yield after each,
// and the workbook is built, compressed and written on a thread of its own. It gets its name
// only when it is complete, so a program that ends meanwhile leaves no part of it behind.

#include <QString>
#include <QVector>
#include <memory>

#include "numberederror.h"

class QAbstractItemView;
class QWidget;

namespace mainwindow {

class frmTempoProbe;

inline const QString kXlsxMimeType =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
inline const QString kExportSheetName = QStringLiteral("Exported List");

// The desktop entry of the application that opens .xlsx files ("" when none, or when the
// program it names is not installed): services::DesktopApplicationFor(kXlsxMimeType). The
// desktop's database notices changes to its files a moment after they are made.
QString DefaultSpreadsheetApplication();

// One sheet of a new .xlsx workbook, written through libxlsxwriter. Cells are kept until
// Close(), which writes the file. Rows and columns count from 0. One thread at a time uses a
// sheet, and not necessarily the window's.
class XlsxSheet {
public:
    // `tempFolder` holds the library's own scratch files while the workbook is assembled.
    XlsxSheet(const QString& path, const QString& sheetName, const QString& tempFolder);
    ~XlsxSheet();
    XlsxSheet(const XlsxSheet&) = delete;
    XlsxSheet& operator=(const XlsxSheet&) = delete;

    // False when the workbook could not be started (see Error()).
    bool ok() const { return m_ok; }

    // Writes a text cell from its UTF-8 form (an empty text leaves the cell empty); `chars` is
    // its length in characters, which fitting its column counts. False on failure.
    bool WriteText(int row, int column, const char* utf8, int chars);
    // Sets each column in [first, last] that holds text to the width of its longest text;
    // empty columns keep the default width.
    void FitColumns(int first, int last);
    // Selects cell A1.
    void SelectFirstCell();
    // Writes the file with everything written so far (also after a failed cell); false when
    // the file could not be written. Afterwards nothing more can be written. Workbooks are
    // written one at a time.
    bool Close();

    // The first failure of the workbook (number 0: none).
    const services::NumberedError& Error() const { return m_error; }

    // The width (in characters of the default font) that shows a text of `chars` characters.
    static double FittedWidth(int chars);

private:
    void Fail(int number);

    struct Workbook;
    std::unique_ptr<Workbook> m_book;
    QVector<int> m_widestText;  // longest text per column, in characters
    bool m_ok = false;
    services::NumberedError m_error;
};

// Copies `list` (its model's headings and rows) into a new workbook and opens it with
// DefaultSpreadsheetApplication() through the shell hook (ShellRequest::application). `window`
// shows the busy pointer meanwhile. Yields after every row and while the workbook is written;
// it reads the row count once, so a row removed meanwhile ends the export with the "Excel
// Export Error" message after opening what was written so far. When the program ends during
// the export, nothing is opened or shown and no workbook is left.
void ExportListViewToExcel(QAbstractItemView& list, QWidget& window);

// File > Export analysis list to Excel.
void mnuFile_ExportToExcel_Click(frmTempoProbe& window);

}  // namespace mainwindow
