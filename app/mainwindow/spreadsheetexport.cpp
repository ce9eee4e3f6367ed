#include "spreadsheetexport.h"

#include <xlsxwriter.h>

// GLib names members "signals", which Qt's keyword macro would rewrite.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryFile>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <optional>

#include "commandsupport.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "seams.h"
#include "shell.h"
#include "specialfolders.h"

namespace mainwindow {

namespace {

const QString kMsgTitleNoItems = QStringLiteral("No List Items Found");
const QString kMsgTextNoItems = QStringLiteral("There are no list items to export   ");
const QString kMsgTitleNotInstalled = QStringLiteral("Excel Not Installed");
const QString kMsgTextNotInstalled =
    QStringLiteral("Microsoft Excel is not installed on this computer   ");
const QString kMsgTitleExportError = QStringLiteral("Excel Export Error");
const QString kMsgTextExportError = QStringLiteral(
    "An error occurred while exporting the Music File analysis list to Excel: \nError "
    "Description: %1   (%2)");

// A row read by position vanished during a yield.
constexpr int kErrRowGone = 9;
const QString kErrTextRowGone = QStringLiteral("List row out of range");
// The unique workbook file could not be made.
constexpr int kErrNoWorkbookFile = 75;
const QString kErrTextNoWorkbookFile = QStringLiteral("The workbook file could not be created");

constexpr int kLastFittedColumn = 25;  // Z
// Excel's widest column.
constexpr double kMaxColumnWidth = 255.0;

// The failure an export reports: the first one it met.
class ExportFailure {
public:
    void Raise(const services::NumberedError& error) {
        if (!m_error) m_error = error;
    }
    bool Raised() const { return m_error.has_value(); }
    const services::NumberedError& Error() const { return *m_error; }

private:
    std::optional<services::NumberedError> m_error;
};

QString TempFolder() {
    QString folder = services::UserTempFolder();
    if (folder.isEmpty()) folder = QDir::tempPath();
    if (folder.isEmpty()) return QString();  // no temporary folder: nowhere to write
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

// A new empty file with a unique name in the temporary folder; "" when none could be made.
QString UniqueWorkbookPath(const QString& folder) {
    if (folder.isEmpty()) return QString();
    QTemporaryFile file(folder + QStringLiteral("Tarnwell Exported List XXXXXX.xlsx"));
    file.setAutoRemove(false);
    if (!file.open()) return QString();
    return file.fileName();
}

int DisplayLength(const QString& text) {
    return int(text.toUcs4().size());
}

}  // namespace

// --- MIME database ---------------------------------------------------------------------------

QString DefaultSpreadsheetApplication() {
    GAppInfo* app = g_app_info_get_default_for_type(kXlsxMimeType.toUtf8().constData(), FALSE);
    if (!app) return QString();
    const char* id = g_app_info_get_id(app);
    const QString name = id ? QString::fromUtf8(id) : QString();
    g_object_unref(app);
    return name;
}

// --- Workbook --------------------------------------------------------------------------------

struct XlsxSheet::Workbook {
    lxw_workbook* book = nullptr;
    lxw_worksheet* sheet = nullptr;
    QByteArray tempFolder;  // must outlive the workbook: the options keep the pointer
};

XlsxSheet::XlsxSheet(const QString& path, const QString& sheetName, const QString& tempFolder)
    : m_book(std::make_unique<Workbook>()) {
    m_book->tempFolder = QFile::encodeName(tempFolder);
    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = m_book->tempFolder.isEmpty() ? nullptr : m_book->tempFolder.data();
    options.use_zip64 = LXW_FALSE;
    m_book->book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (!m_book->book) {
        Fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
        return;
    }
    m_book->sheet = workbook_add_worksheet(m_book->book, sheetName.toUtf8().constData());
    if (!m_book->sheet) {
        Fail(LXW_ERROR_PARAMETER_VALIDATION);
        return;
    }
    m_ok = true;
}

XlsxSheet::~XlsxSheet() {
    if (m_book && m_book->book) {
        // Abandoned without Close(): the file is still written, so nothing leaks.
        workbook_close(m_book->book);
        m_book->book = nullptr;
    }
}

void XlsxSheet::Fail(int number) {
    m_ok = false;
    if (m_error.number == 0) m_error = {number, QString::fromUtf8(lxw_strerror(lxw_error(number)))};
}

bool XlsxSheet::WriteText(int row, int column, const QString& text) {
    if (!m_ok) return false;
    const lxw_error err = worksheet_write_string(m_book->sheet, lxw_row_t(row), lxw_col_t(column),
                                                 text.toUtf8().constData(), nullptr);
    if (err != LXW_NO_ERROR) {
        Fail(err);
        return false;
    }
    if (column >= m_widestText.size()) m_widestText.resize(column + 1, 0);
    m_widestText[column] = std::max(m_widestText[column], DisplayLength(text));
    return true;
}

double XlsxSheet::FittedWidth(int chars) {
    // One character of margin, as the spreadsheet's own fitting leaves.
    return std::min(kMaxColumnWidth, double(chars) + 1.0);
}

void XlsxSheet::FitColumns(int first, int last) {
    if (!m_ok) return;
    for (int c = first; c <= last && c < m_widestText.size(); ++c) {
        if (m_widestText[c] <= 0) continue;
        worksheet_set_column(m_book->sheet, lxw_col_t(c), lxw_col_t(c),
                             FittedWidth(m_widestText[c]), nullptr);
    }
}

void XlsxSheet::SelectFirstCell() {
    if (!m_ok) return;
    worksheet_activate(m_book->sheet);
    worksheet_set_selection(m_book->sheet, 0, 0, 0, 0);
}

bool XlsxSheet::Close() {
    if (!m_book->book) return false;
    const lxw_error err = workbook_close(m_book->book);
    m_book->book = nullptr;
    m_book->sheet = nullptr;
    m_ok = false;
    if (err != LXW_NO_ERROR) {
        Fail(err);
        return false;
    }
    return true;
}

// --- Export ----------------------------------------------------------------------------------

void ExportListViewToExcel(QAbstractItemView& list, QWidget& window) {
    QPointer<QAbstractItemModel> model = list.model();
    if (!model || model->rowCount() == 0) {
        Inform(&window, kMsgTitleNoItems, kMsgTextNoItems);
        return;
    }
    BusyPointer pointer(window, Qt::BusyCursor);

    if (DefaultSpreadsheetApplication().isEmpty()) {
        pointer.Restore();
        Report(&window, kMsgTitleNotInstalled, kMsgTextNotInstalled);
        return;
    }

    ExportFailure error;
    bool written = false;
    const QString folder = TempFolder();
    const QString path = UniqueWorkbookPath(folder);
    try {
        if (path.isEmpty()) {
            error.Raise({kErrNoWorkbookFile, kErrTextNoWorkbookFile});
        } else {
            XlsxSheet sheet(path, kExportSheetName, folder);
            if (sheet.ok()) {
                const int columns = model->columnCount();
                for (int c = 0; c < columns && sheet.ok(); ++c)
                    sheet.WriteText(0, c, model->headerData(c, Qt::Horizontal).toString());

                const int rows = model->rowCount();
                for (int i = 0; i < rows && sheet.ok() && !error.Raised(); ++i) {
                    for (int c = 0; model && c < model->columnCount() && sheet.ok(); ++c) {
                        if (i >= model->rowCount()) {
                            error.Raise({kErrRowGone, kErrTextRowGone});
                            break;
                        }
                        sheet.WriteText(i + 1, c, model->index(i, c).data().toString());
                    }
                    if (!model) error.Raise({kErrRowGone, kErrTextRowGone});
                    if (!error.Raised()) services::YieldToEvents();
                }
                sheet.FitColumns(0, kLastFittedColumn);
                sheet.SelectFirstCell();
            }
            written = sheet.Close();
            if (sheet.Error().number != 0) error.Raise(sheet.Error());
        }
        if (written) {
            const int result = services::ShellExecuteChecked(&window, QStringLiteral("open"), path,
                                                             QString(), QString(), 1, false);
            if (result < 32)
                error.Raise({result, services::ShellErrorText(result, path, QString())});
        }
    } catch (const std::exception& e) {
        error.Raise(services::ErrorFromException(e, kErrNoWorkbookFile));
    }

    pointer.Restore();
    if (error.Raised())
        Report(&window, kMsgTitleExportError,
               kMsgTextExportError.arg(error.Error().description).arg(error.Error().number));
}

void mnuFile_ExportToExcel_Click(frmTempoProbe& window) {
    if (window.isListEmpty()) {
        Inform(&window, kMsgTitleNoItems, kMsgTextNoItems);
        return;
    }
    try {
        ExportListViewToExcel(*window.controls().lvFiles, window);
    } catch (const std::exception&) {
        // The export reports its own failures; nothing else is shown.
    }
}

}  // namespace mainwindow
