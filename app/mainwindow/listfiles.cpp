#include "listfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QPointer>
#include <QProgressBar>
#include <QSaveFile>
#include <QTreeView>
#include <algorithm>
#include <exception>

#include "coreseams.h"
#include "filedialogs.h"
#include "frmtempoprobe.h"
#include "pathutils.h"
#include "programvalues.h"
#include "seams.h"
#include "windowcursor.h"
#include "yieldpacer.h"

namespace mainwindow {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QChar kTab = QLatin1Char('\t');

const QString kMsgTitleInProgress = QStringLiteral("Analysis In Progress");
const QString kMsgTextOpenInProgress = QStringLiteral(
    "There is currently a music file audio analysis in progress.  \nYou must stop the current "
    "analysis before opening an analysis list.  ");
const QString kMsgTextSaveInProgress = QStringLiteral(
    "There is currently a music file audio analysis in progress.  \nYou must stop the current "
    "analysis before saving your analysis list.  ");
const QString kMsgTitleNoFiles = QStringLiteral("No Music Files In List");
const QString kMsgTextNoFiles =
    QStringLiteral("You must add music files to the analysis list before using this function.   ");
const QString kMsgTitleCantCreate = QStringLiteral("Can't Create Analysis List File");
const QString kMsgTextCantCreate =
    QStringLiteral("The Tarnwell Analysis List File could not be created   ");
const QString kMsgTitleSaved = QStringLiteral("Analysis List File Saved");
const QString kMsgTextSaved = QStringLiteral("Tarnwell Analysis List File created:   \n'%1'");
const QString kMsgTitleError = QStringLiteral("Analysis List Error");
const QString kMsgTextOpenError = QStringLiteral(
    "An error occurred while opening your analysis list: \nError Description: %1  (%2)");
const QString kMsgTextSaveError = QStringLiteral(
    "An error occurred while saving your analysis list: \nError Description: %1  (%2)");

const QString kDialogFilter = QStringLiteral("Tarnwell Analysis List Files (*.tal)|*.tal");
const QString kOpenDialogTitle = QStringLiteral("Browse for Tarnwell Analysis List File");
const QString kSaveDialogTitle = QStringLiteral("Tarnwell: Save Your Tarnwell Analysis List File");
const QString kListExtension = QStringLiteral("tal");

const QString kImportingText = QStringLiteral("Importing BPM analysis list from .tal file...");
const QString kSavingText = QStringLiteral("Saving BPM analysis list to .tal file...");

// While loading, the list is drawn again only after row 1 and every 300th row after it, and
// not sooner than this after its last drawing.
constexpr int kRedrawEveryRows = 300;
constexpr qint64 kMinRedrawIntervalMs = 100;

// A failure that ends a load or a save, with the number and description its message shows.
struct ListFileError {
    int number;
    QString description;
};

// Locks the list against redrawing for a scope (and on every way out).
class RedrawLock {
public:
    explicit RedrawLock(QWidget* list) : m_list(list) { lock(); }
    ~RedrawLock() { unlock(); }
    RedrawLock(const RedrawLock&) = delete;
    RedrawLock& operator=(const RedrawLock&) = delete;
    void lock() {
        if (m_list) m_list->setUpdatesEnabled(false);
    }
    void unlock() {
        if (m_list) m_list->setUpdatesEnabled(true);
    }

private:
    QPointer<QWidget> m_list;
};

void Inform(frmTempoProbe& window, const QString& title, const QString& text) {
    services::MsgBox(QMessageBox::Information, title, text, QMessageBox::Ok, &window);
}

// A list file is read and decoded in pieces of this size, with yields in between.
constexpr qsizetype kPieceBytes = qsizetype(1) << 18;

// Reads the whole file, a piece at a time with the pacer's yields in between; throws
// ListFileError when it cannot.
QByteArray ReadWholeFile(const QString& path, YieldPacer& pacer) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw ListFileError{int(file.error()), file.errorString()};
    QByteArray bytes;
    bytes.reserve(file.size());
    for (;;) {
        const QByteArray piece = file.read(kPieceBytes);
        if (file.error() != QFileDevice::NoError)
            throw ListFileError{int(file.error()), file.errorString()};
        if (piece.isEmpty()) break;
        bytes += piece;
        if (!file.atEnd()) pacer.Step();
    }
    return bytes;
}

// The text of a list file's bytes, in the locale's encoding (UTF-8 on Linux, where
// QString::fromLocal8Bit decodes as fromUtf8 does, through extra copies), decoded a piece of
// whole lines at a time with the pacer's yields in between: the text of 100,000 rows is some
// 30 MB, whose memory the system hands over page by page as it is first written.
QString DecodeListText(const QByteArray& bytes, YieldPacer& pacer) {
    QString text;
    text.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        // A piece ends after a line feed, which is never part of a longer character.
        const qsizetype lineFeed = bytes.indexOf('\n', std::min(at + kPieceBytes, bytes.size()));
        const qsizetype end = lineFeed < 0 ? bytes.size() : lineFeed + 1;
        text += QString::fromUtf8(QByteArrayView(bytes).sliced(at, end - at));
        at = end;
        if (at < bytes.size()) pacer.Step();
    }
    return text;
}

// The positions the rows with these ids (consecutive, as one append gives them) have now.
QVector<RowRun> RowsHolding(const AnalysisListModel& model, const QVector<RowId>& ids) {
    if (ids.isEmpty()) return {};
    const int rows = model.count();
    if (model.idAt(rows - ids.size()) == ids.front() && model.idAt(rows - 1) == ids.back())
        return {{rows - int(ids.size()), rows - 1}};
    // A sorted list has placed them in its order, not necessarily side by side.
    QVector<int> at;
    at.reserve(ids.size());
    for (int r = 0; r < rows; ++r) {
        const RowId id = model.idAt(r);
        if (id >= ids.front() && id <= ids.back()) at.push_back(r);
    }
    return RowRuns(at);
}

// Adds the rows of `lines` to the list (the list is already cleared and locked), each one
// selected.
//
// Rows enter the list in batches, each batch at a redraw point (row 1, then every 300th row),
// just before the list is drawn: a sorted list merges a batch into its order in one pass, and
// the batch is selected at once. Adding and selecting one row at a time would move a sorted
// list's rows for every row added, so a long list would load in time that grows with the square
// of its length. Drawing lays out every row of the list, so a redraw point that comes sooner
// than kMinRedrawIntervalMs after the last drawing is passed over and its rows wait for the
// next one: a long list is drawn a few times a second while it loads, each time showing exactly
// the rows counted so far, all selected.
//
// The loop yields every YieldPacer::kIntervalMs, and steps the progress display every row.
void LoadLines(frmTempoProbe& window, const QVector<QStringView>& lines, qint32 lineCount,
               bool shown, RedrawLock& redraw) {
    AnalysisListModel& model = window.listModel();
    YieldPacer pacer;
    QVector<ListRow> waiting;  // read, not in the list yet
    const auto addWaiting = [&] {
        if (waiting.isEmpty()) return;
        const QVector<RowId> ids = model.appendRows(waiting);
        waiting.clear();
        window.m_bListEmpty = false;
        window.selectionModel()->selectRows(RowsHolding(model, ids), QItemSelectionModel::Select);
    };
    bool drawn = false;
    qint64 drawnAt = 0;
    qint64 percentShown = -1;  // the text changes only when the percentage does
    for (qint32 done = 1; done <= lines.size(); ++done) {
        waiting.push_back(ListRowFromLine(lines[done - 1], ListFileTargetExists));
        if (done % kRedrawEveryRows == 1 &&
            (!drawn || services::NowMs() - drawnAt >= kMinRedrawIntervalMs)) {
            addWaiting();
            redraw.unlock();
            window.repaint();
            redraw.lock();
            drawn = true;
            drawnAt = services::NowMs();
        }
        pacer.Step();
        if (shown) {
            window.StepProgressBar();
            const qint32 total = services::MaxLong(lineCount, 1);
            if (ProgressPercent(done, total) != percentShown) {
                percentShown = ProgressPercent(done, total);
                window.SetProgressStatus(ProgressPercentText(kImportingText, done, total));
            }
        }
    }
    addWaiting();
}

}  // namespace

// --- Loading -----------------------------------------------------------------------------------

void OpenAnalysisList(frmTempoProbe& window, const QString& path) {
    if (path.isEmpty() || !ListFileTargetExists(path)) return;
    ScopedWindowCursor cursor(window, Qt::WaitCursor);
    window.repaint();

    bool shown = false;
    try {
        YieldPacer pacer;
        const QByteArray bytes = ReadWholeFile(path, pacer);
        if (bytes.isEmpty()) return;
        const QString text = DecodeListText(bytes, pacer);
        if (!text.contains(kCrLf)) return;

        const qint32 lineCount = services::CountOccurrences(text, kCrLf, true);
        shown = window.ShowProgressBar(lineCount);
        if (shown) window.SetProgressStatus(kImportingText + QStringLiteral(" 0% complete"));

        window.listModel().clearRows();
        window.repaint();
        RedrawLock redraw(window.lvFiles);
        try {
            LoadLines(window, ListFileLines(text), lineCount, shown, redraw);
        } catch (...) {
            redraw.unlock();
            throw;
        }
    } catch (const ListFileError& e) {
        services::MsgBox(QMessageBox::Warning, kMsgTitleError,
                         kMsgTextOpenError.arg(e.description).arg(e.number), QMessageBox::Ok,
                         &window);
    } catch (const std::exception& e) {
        services::MsgBox(QMessageBox::Warning, kMsgTitleError,
                         kMsgTextOpenError.arg(QString::fromLocal8Bit(e.what())).arg(7),
                         QMessageBox::Ok, &window);
    }

    if (window.listModel().count() == 0) window.ShowEmptyListRow();
    window.UpdateSelectedRowsStatus();
    if (shown) window.HideProgressBar();
    cursor.restore();
    if (window.lvFiles) window.lvFiles->setFocus();
}

void mnuFile_OpenAnalysisList_Click(frmTempoProbe& window) {
    if (window.m_bAnalysisInProgress) {
        Inform(window, kMsgTitleInProgress, kMsgTextOpenInProgress);
        return;
    }
    const QString chosen =
        services::ShowOpenFileDialog(&window, services::g_LastFolder + QStringLiteral("*.tal"),
                                     kDialogFilter, kOpenDialogTitle, false, kListExtension);
    if (chosen == services::kUserCanceled) return;
    window.repaint();
    OpenAnalysisList(window, chosen);
}

// --- Saving ------------------------------------------------------------------------------------

void mnuFile_SaveAnalysisList_Click(frmTempoProbe& window) {
    if (window.m_bAnalysisInProgress) {
        Inform(window, kMsgTitleInProgress, kMsgTextSaveInProgress);
        return;
    }
    if (window.m_bListEmpty) {
        Inform(window, kMsgTitleNoFiles, kMsgTextNoFiles);
        return;
    }
    if (!services::g_LastFolder.endsWith(QLatin1Char('/'))) services::g_LastFolder += '/';

    services::FileDialogRequest request;
    request.parent = &window;
    request.mode = services::FileDialogRequest::Mode::Save;
    request.title = kSaveDialogTitle;
    request.startPath =
        (QFileInfo(services::g_LastFolder).isDir() ? services::g_LastFolder : QStringLiteral("/")) +
        kDefaultListFileName;
    request.filters = services::ConvertDialogFilter(kDialogFilter);
    request.filterIndex = 0;
    request.defaultSuffix = kListExtension;
    const services::FileDialogResult answer = services::ShowFileDialog(request);
    if (!answer.accepted || answer.files.isEmpty()) return;

    const QString chosen = answer.files.front();
    const qsizetype separator = chosen.lastIndexOf(QLatin1Char('/'));
    QString file = services::GetFileName(chosen);
    const QString folder = separator < 0 ? QString() : chosen.left(separator + 1);
    if (file.isEmpty() || folder.isEmpty()) return;
    window.repaint();

    file = ListFileSaveName(file);
    services::g_LastFolder = folder;
    const QString target = folder + file;

    // The list goes into a temporary file beside the target, which replaces the target only
    // once complete: a failed save leaves the previous list file as it was.
    QSaveFile out(target);
    if (QFileInfo(target).isDir() || !out.open(QIODevice::WriteOnly)) {
        services::MsgBox(QMessageBox::Critical, kMsgTitleCantCreate, kMsgTextCantCreate,
                         QMessageBox::Ok, &window);
        return;
    }

    AnalysisListModel& model = window.listModel();
    const int total = model.count();
    const bool shown = window.ShowProgressBar(total);
    if (shown) window.SetProgressStatus(ProgressPercentText(kSavingText, 0, 1));
    ScopedWindowCursor cursor(window, Qt::WaitCursor);

    // Rows are kept by id across the yields; a row removed meanwhile is left out.
    QVector<RowId> ids;
    ids.reserve(total);
    for (int r = 0; r < total; ++r) ids.push_back(model.idAt(r));

    try {
        int i = 0;
        for (const RowId id : ids) {
            ++i;
            const ListRow* row = model.rowData(id);
            if (!row) continue;
            const QByteArray line = FormatListFileLine(*row).toLocal8Bit();
            if (out.write(line) != line.size())
                throw ListFileError{int(out.error()), out.errorString()};
            services::YieldToEvents();
            if (shown) {
                const int rows = services::MaxLong(model.count(), 1);
                window.StepProgressBar();
                window.SetProgressStatus(ProgressPercentText(kSavingText, std::min(i, rows), rows));
            }
        }
        if (!out.commit()) throw ListFileError{int(out.error()), out.errorString()};
        if (shown) {
            window.pbProgress->setValue(window.pbProgress->maximum());
            window.SetProgressStatus(ProgressPercentText(kSavingText, 1, 1));
        }
        Inform(window, kMsgTitleSaved, kMsgTextSaved.arg(target));
    } catch (const ListFileError& e) {
        out.cancelWriting();
        services::MsgBox(QMessageBox::Warning, kMsgTitleError,
                         kMsgTextSaveError.arg(e.description).arg(e.number), QMessageBox::Ok,
                         &window);
    } catch (const std::exception& e) {
        out.cancelWriting();
        services::MsgBox(QMessageBox::Warning, kMsgTitleError,
                         kMsgTextSaveError.arg(QString::fromLocal8Bit(e.what())).arg(7),
                         QMessageBox::Ok, &window);
    }
    if (shown) window.HideProgressBar();
    cursor.restore();
}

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
    // Regular files only: opening a named pipe or a device would wait for a writer forever.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

}  // namespace mainwindow
