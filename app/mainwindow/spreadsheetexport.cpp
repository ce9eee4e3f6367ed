#include "spreadsheetexport.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "commandsupport.h"
#include "desktopapplications.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "modtarnwell.h"
#include "programvalues.h"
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
// How long the window waits for the workbook's writer between two yields.
constexpr std::chrono::milliseconds kWriteWaitSlice{5};
// Names tried for the finished workbook before giving up (each one taken already).
constexpr int kNameAttempts = 100;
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

// The workbook's file while it is written: a file without a name in the temporary folder,
// which gets its unique name only once the workbook in it is complete. So no half-written
// workbook ever stands in the folder under a name, whatever ends the program meanwhile (its
// end does not wait for the writer). Where the folder's file system has no nameless files
// (some network and FUSE mounts), a hidden scratch file stands in: removed unless it was
// published, and by the program's end (start::ScratchFiles), which runs no destructor. Either
// way the writer reaches the file through a descriptor of its own, never by name: the end may
// remove the scratch file's name at any moment, and a writer opening the name after that would
// make the file anew just before the process goes.
class WorkbookFile {
public:
    explicit WorkbookFile(const QString& folder) : m_folder(folder) {
        if (folder.isEmpty()) return;
        m_fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            m_writePath = ReopenPath(m_fd);
            if (!m_writePath.isEmpty()) return;
            ::close(m_fd);
            m_fd = -1;
        }
        QTemporaryFile scratch(folder + QStringLiteral(".Tarnwell Exported List XXXXXX.part"));
        scratch.setAutoRemove(false);
        if (!scratch.open()) return;
        m_scratch = scratch.fileName();
        start::ScratchFiles::Add(m_scratch);
        m_fd = ::fcntl(scratch.handle(), F_DUPFD_CLOEXEC, 0);
        if (m_fd >= 0) m_writePath = ReopenPath(m_fd);
        // Without /proc the name is all there is.
        if (m_writePath.isEmpty()) m_writePath = m_scratch;
    }
    ~WorkbookFile() {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_scratch.isEmpty()) {
            QFile::remove(m_scratch);
            start::ScratchFiles::Forget(m_scratch);
        }
    }
    WorkbookFile(const WorkbookFile&) = delete;
    WorkbookFile& operator=(const WorkbookFile&) = delete;

    bool ok() const { return !m_writePath.isEmpty(); }
    // The path the workbook is written to.
    const QString& writePath() const { return m_writePath; }

    // Gives the complete workbook a unique name in the folder ("Tarnwell Exported List
    // XXXXXX.xlsx"); the new path, or "" when none could be made.
    QString Publish() {
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            const QString path =
                m_folder + QStringLiteral("Tarnwell Exported List %1.xlsx").arg(RandomTag());
            if (m_scratch.isEmpty()) {
                // Linking never replaces a file: a name taken meanwhile is simply skipped.
                if (::linkat(AT_FDCWD, QFile::encodeName(m_writePath).constData(), AT_FDCWD,
                             QFile::encodeName(path).constData(), AT_SYMLINK_FOLLOW) == 0)
                    return path;
                if (errno != EEXIST) return QString();
            } else {
                if (QFile::rename(m_scratch, path)) {
                    start::ScratchFiles::Forget(m_scratch);
                    m_scratch.clear();
                    return path;
                }
                if (!QFileInfo::exists(path)) return QString();
            }
        }
        return QString();
    }

private:
    // The path that opens the file behind `fd` anew, for writing; "" when there is none.
    static QString ReopenPath(int fd) {
        const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
        return ::access(QFile::encodeName(path).constData(), W_OK) == 0 ? path : QString();
    }

    static QString RandomTag() {
        static const char kChars[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        QString tag;
        for (int i = 0; i < 6; ++i)
            tag += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars) - 1)]);
        return tag;
    }

    QString m_folder;
    int m_fd = -1;      // the file the workbook is written to, held open
    QString m_scratch;  // the named stand-in, while there is one
    QString m_writePath;
};

// Runs `work` on a thread of its own while the window goes on processing events, yielding as
// the export's row loop does (re-entrantly: other commands may run meanwhile, so `work` must
// use nothing they can reach), and returns its result.
template <typename Work>
std::invoke_result_t<Work> WhileYielding(Work work) {
    std::packaged_task<std::invoke_result_t<Work>()> task(std::move(work));
    std::future<std::invoke_result_t<Work>> done = task.get_future();
    // Let go rather than joined: once the work is done, the thread's end still hands the
    // memory the work used back to the allocator (some 50 ms after 100,000 rows), which the
    // window need not wait for. It touches nothing of the caller's by then.
    std::thread(std::move(task)).detach();
    do {
        services::YieldToEvents();
    } while (done.wait_for(kWriteWaitSlice) != std::future_status::ready);
    return done.get();
}

int DisplayLength(const QString& text) {
    return int(text.toUcs4().size());
}

// The sheet's cells as the export reads them from the list on the window's thread, kept for
// the thread that builds the workbook: their texts in one buffer, the cells in one table. The
// workbook's own many small blocks are then made and freed on that thread alone. Small blocks
// of the window's thread freed by another pile up in its allocator, which sorts through them
// all at its next large request: a standstill of about 100 ms after 100,000 rows.
class SheetCells {
public:
    // An empty text leaves its cell empty.
    void Add(int row, int column, const QString& text) {
        if (text.isEmpty()) return;
        m_cells.push_back({row, column, qsizetype(m_texts.size()), DisplayLength(text)});
        m_texts += text.toUtf8();
        m_texts += '\0';
    }
    // Writes the cells in the order they were added, up to the first that fails.
    void WriteTo(XlsxSheet& sheet) const {
        for (const Cell& cell : m_cells)
            if (!sheet.WriteText(cell.row, cell.column, m_texts.constData() + cell.offset,
                                 cell.chars))
                return;
    }

private:
    struct Cell {
        int row;
        int column;
        qsizetype offset;  // of its text, in m_texts
        int chars;
    };
    std::vector<Cell> m_cells;
    QByteArray m_texts;  // UTF-8, each text ended by a NUL
};

}  // namespace

// --- MIME database ---------------------------------------------------------------------------

QString DefaultSpreadsheetApplication() {
    return services::DesktopApplicationFor(kXlsxMimeType);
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

namespace {

lxw_error CloseWorkbook(lxw_workbook* book) {
    // One workbook written at a time: the library dates each one through the C library's
    // shared gmtime() result and names its scratch files through rand().
    static std::mutex writing;
    const std::lock_guard<std::mutex> lock(writing);
    return workbook_close(book);
}

}  // namespace

XlsxSheet::~XlsxSheet() {
    if (m_book && m_book->book) {
        // Abandoned without Close(): the file is still written, so nothing leaks.
        CloseWorkbook(m_book->book);
        m_book->book = nullptr;
    }
}

void XlsxSheet::Fail(int number) {
    m_ok = false;
    if (m_error.number == 0) m_error = {number, QString::fromUtf8(lxw_strerror(lxw_error(number)))};
}

bool XlsxSheet::WriteText(int row, int column, const char* utf8, int chars) {
    if (!m_ok) return false;
    const lxw_error err =
        worksheet_write_string(m_book->sheet, lxw_row_t(row), lxw_col_t(column), utf8, nullptr);
    if (err != LXW_NO_ERROR) {
        Fail(err);
        return false;
    }
    if (column >= m_widestText.size()) m_widestText.resize(column + 1, 0);
    m_widestText[column] = std::max(m_widestText[column], chars);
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
    const lxw_error err = CloseWorkbook(m_book->book);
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

    // The application asked about here is the one that opens the workbook.
    const QString application = DefaultSpreadsheetApplication();
    if (application.isEmpty()) {
        pointer.Restore();
        Report(&window, kMsgTitleNotInstalled, kMsgTextNotInstalled);
        return;
    }

    ExportFailure error;
    QString path;
    try {
        const QString folder = TempFolder();
        WorkbookFile file(folder);
        if (!file.ok()) {
            error.Raise({kErrNoWorkbookFile, kErrTextNoWorkbookFile});
        } else {
            SheetCells cells;
            const int columns = model->columnCount();
            for (int c = 0; c < columns; ++c)
                cells.Add(0, c, model->headerData(c, Qt::Horizontal).toString());

            const int rows = model->rowCount();
            for (int i = 0; i < rows && !error.Raised(); ++i) {
                for (int c = 0; model && c < model->columnCount(); ++c) {
                    if (i >= model->rowCount()) {
                        error.Raise({kErrRowGone, kErrTextRowGone});
                        break;
                    }
                    cells.Add(i + 1, c, model->index(i, c).data().toString());
                }
                if (!model) error.Raise({kErrRowGone, kErrTextRowGone});
                if (!error.Raised()) services::YieldToEvents();
            }

            // Building, compressing and writing a large workbook takes longer than the window
            // may stand still. The cells and the sheet are this call's own: nothing that runs
            // during the yields can reach them.
            struct Outcome {
                bool written = false;
                services::NumberedError error;
            };
            const Outcome outcome = WhileYielding([&cells, &file, &folder] {
                XlsxSheet sheet(file.writePath(), kExportSheetName, folder);
                if (sheet.ok()) {
                    cells.WriteTo(sheet);
                    sheet.FitColumns(0, kLastFittedColumn);
                    sheet.SelectFirstCell();
                }
                const bool written = sheet.Close();
                return Outcome{written, sheet.Error()};
            });
            // The program ended meanwhile: the workbook goes with its file (nameless, or the
            // scratch file that the end removed), unopened.
            if (services::g_ProgramEnding) return;
            if (outcome.error.number != 0) error.Raise(outcome.error);
            if (outcome.written) {
                path = file.Publish();
                if (path.isEmpty()) error.Raise({kErrNoWorkbookFile, kErrTextNoWorkbookFile});
            }
        }
        if (!path.isEmpty()) {
            services::ShellRequest request;
            request.owner = &window;
            request.verb = QStringLiteral("open");
            request.file = path;
            request.application = application;
            const int result = services::ShellExecuteRaw(request);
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
