#include "listfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <exception>

#include "commandsupport.h"
#include "coreseams.h"
#include "filedialogs.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "numberederror.h"
#include "pathutils.h"
#include "programvalues.h"
#include "seams.h"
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
const QString kMsgTitleReplace = QStringLiteral("Replace Analysis List File?");
const QString kMsgTextReplace = QStringLiteral(
    "The Tarnwell Analysis List File '%1' already exists.   \nDo you want to replace it?   ");
const QString kMsgTitleRowsLeftOut = QStringLiteral("Rows Left Out Of Analysis List File");
const QString kMsgTextRowsLeftOut = QStringLiteral(
    "Some rows could not be saved in the Tarnwell Analysis List File: their file path or one of "
    "their texts holds a line break or one of the markers <|Icon|>, <|File|>, <|BPM|> and "
    "<|Conf|>.   \nRows left out: %1   ");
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
// The load's start text has one blank before the 0, the other texts two.
const QString kImportingStartText = QStringLiteral(" 0% complete");
const QString kSavingText = QStringLiteral("Saving BPM analysis list to .tal file...");

// While loading, the list is drawn again only after row 1 and every 300th row after it, and
// not sooner than this after its last drawing.
constexpr int kRedrawEveryRows = 300;
constexpr qint64 kMinRedrawIntervalMs = 100;

// The number a load or a save reports for an exception that escaped it.
constexpr qint32 kErrUnexpected = 7;

// A failure of the file itself, with the number and description its message shows.
services::NumberedError FileError(const QFileDevice& file) {
    return {qint32(file.error()), file.errorString()};
}

// The message of a failed load or save (`text`: kMsgTextOpenError or kMsgTextSaveError).
void ReportListFileError(frmTempoProbe& window, const QString& text,
                         const services::NumberedError& e) {
    Report(&window, kMsgTitleError, text.arg(e.description).arg(e.number));
}

// The four markers as a list file holds them.
constexpr QByteArrayView kIconBytes("<|Icon|>");
constexpr QByteArrayView kFileBytes("<|File|>");
constexpr QByteArrayView kBPMBytes("<|BPM|>");
constexpr QByteArrayView kConfBytes("<|Conf|>");
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// For each of `markers`, the bytes between its first and its second occurrence in `line`
// (ASCII letters in any case), or nullopt. One pass over the line finds them all, and only
// where "<|" stands (every marker begins so) is a marker compared: a few nanoseconds a byte at
// worst, whatever the line holds.
template <std::size_t N>
std::array<std::optional<QByteArrayView>, N> MarkerValues(
    QByteArrayView line, const std::array<QByteArrayView, N>& markers,
    services::YieldPacer* pacer) {
    std::array<std::optional<QByteArrayView>, N> values;
    std::array<qsizetype, N> valueStart;
    valueStart.fill(-1);
    std::size_t open = N;        // markers without their second occurrence yet
    std::array<char, N> thirds;  // each marker's third byte, in lower case
    for (std::size_t k = 0; k < N; ++k) thirds[k] = AsciiLower(markers[k][2]);
    const char* data = line.data();
    const qsizetype size = line.size();
    qsizetype i = 0;
    qsizetype stepAt = kMarkerSearchStepBytes;
    while (open > 0 && i + 1 < size) {
        if (i >= stepAt) {
            if (pacer) pacer->Step();
            stepAt = i + kMarkerSearchStepBytes;
        }
        if (data[i] != '<') {
            // The next '<': a few bytes are looked at one by one, and only past them does the
            // search hand over to memchr, so that a line dense with '<' costs no call a byte
            // and a line with none costs one call.
            const qsizetype probeEnd = std::min(size, i + 16);
            while (i < probeEnd && data[i] != '<') ++i;
            if (i == probeEnd && i < size) {
                const void* found = std::memchr(data + i, '<', size_t(size - i));
                i = found ? static_cast<const char*>(found) - data : size;
            }
            continue;
        }
        if (data[i + 1] != '|' || i + 2 == size) {
            ++i;
            continue;
        }
        // "<|" stands here; the markers differ in their third byte, so at most one is compared.
        const char third = AsciiLower(data[i + 2]);
        qsizetype next = i + 2;  // past the '|', which cannot begin a marker
        for (std::size_t k = 0; k < N; ++k) {
            if (thirds[k] != third) continue;
            const QByteArrayView marker = markers[k];
            if (values[k] || i + marker.size() > size) continue;
            qsizetype c = 3;
            while (c < marker.size() && AsciiLower(data[i + c]) == AsciiLower(marker[c])) ++c;
            if (c < marker.size()) continue;
            if (valueStart[k] < 0) {
                valueStart[k] = i + marker.size();
            } else {
                values[k] = line.sliced(valueStart[k], i - valueStart[k]);
                --open;
            }
            // No marker holds a '<' after its first byte: the search goes on behind it.
            next = i + marker.size();
            break;
        }
        i = next;
    }
    return values;
}

// A value's text. A byte order mark inside a line is a character of its value, not a mark.
QString DecodeValue(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::System, QStringDecoder::Flag::Stateless |
                                                       QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

// A field over its limit, cut to one character more than the limit (a surrogate pair is kept
// whole), so that the cut text is still recognisably over it.
QString CutField(QStringView value, qsizetype limit) {
    qsizetype keep = limit + 1;
    if (value.at(keep - 1).isHighSurrogate() && keep < value.size() &&
        value.at(keep).isLowSurrogate())
        ++keep;
    return value.left(keep).toString();
}

// A field's text, decoded only as far as it is kept; sets `overLong` when the text is over
// `limit`.
std::optional<QString> FieldText(const std::optional<QByteArrayView>& value, qsizetype limit,
                                 bool& overLong) {
    if (!value) return std::nullopt;
    // A character takes at most four bytes, so this many bytes decode to more characters than a
    // cut keeps, whatever they hold; the rest of a longer value is never decoded.
    const qsizetype enough = 4 * (limit + 2);
    const QString text = DecodeValue(value->size() > enough ? value->first(enough) : *value);
    if (text.size() <= limit) return text;
    overLong = true;
    return CutField(text, limit);
}

// A list file is read in pieces of this size, with yields in between.
constexpr qsizetype kPieceBytes = qsizetype(1) << 18;

// Reads the whole file, a piece at a time with the pacer's yields in between; throws
// services::NumberedError when it cannot.
QByteArray ReadWholeFile(const QString& path, services::YieldPacer& pacer) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw FileError(file);
    QByteArray bytes;
    bytes.reserve(file.size());
    for (;;) {
        const QByteArray piece = file.read(kPieceBytes);
        if (file.error() != QFileDevice::NoError) throw FileError(file);
        if (piece.isEmpty()) break;
        bytes += piece;
        if (!file.atEnd()) pacer.Step();
    }
    return bytes;
}

// The positions the rows with these ids (consecutive, as one append gives them) have now.
QVector<RowRun> RowsHolding(const AnalysisListModel& model, const QVector<RowId>& ids) {
    if (ids.isEmpty()) return {};
    const int rows = model.count();
    const int added = int(ids.size());
    const auto isNew = [&](RowId id) { return id >= ids.front() && id <= ids.back(); };
    // Unsorted, they are the last rows. Every one of those positions is checked: a sorted list
    // can have put new rows at both ends of that stretch and older rows between them.
    bool allAtTheEnd = rows >= added;
    for (int r = rows - added; allAtTheEnd && r < rows; ++r) allAtTheEnd = isNew(model.idAt(r));
    if (allAtTheEnd) return {{rows - added, rows - 1}};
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
// The loop yields every services::YieldPacer::kIntervalMs, and steps the progress display every
// row.
void LoadLines(frmTempoProbe& window, const QVector<QByteArrayView>& lines, qint32 lineCount,
               ProgressScope& progress, RedrawLock& redraw) {
    AnalysisListModel& model = window.listModel();
    services::YieldPacer pacer;
    QVector<ListRow> waiting;  // read, not in the list yet
    const auto addWaiting = [&] {
        if (waiting.isEmpty()) return;
        const QVector<RowId> ids = model.appendRows(waiting);
        waiting.clear();
        window.clearListEmpty();
        window.selectionModel()->selectRows(RowsHolding(model, ids), QItemSelectionModel::Select);
    };
    bool drawn = false;
    qint64 drawnAt = 0;
    for (qint32 done = 1; done <= lines.size(); ++done) {
        waiting.push_back(ListRowFromLine(lines[done - 1], services::FileExists, &pacer));
        if (done % kRedrawEveryRows == 1 &&
            (!drawn || services::NowMs() - drawnAt >= kMinRedrawIntervalMs)) {
            addWaiting();
            redraw.Unlock();
            window.repaint();
            redraw.Lock();
            drawn = true;
            drawnAt = services::NowMs();
        }
        pacer.Step();
        progress.Step(done, lineCount);
    }
    addWaiting();
}

}  // namespace

// --- Loading -----------------------------------------------------------------------------------

void OpenAnalysisList(frmTempoProbe& window, const QString& path) {
    if (!services::FileExists(path)) return;
    BusyPointer pointer(window, Qt::WaitCursor);
    window.repaint();

    ProgressScope progress(window, kImportingText);
    try {
        services::YieldPacer pacer;
        const QByteArray bytes = ReadWholeFile(path, pacer);
        if (bytes.isEmpty()) return;
        // The file is split and read in its bytes: only the values taken are decoded.
        const QVector<QByteArrayView> lines = ListFileLines(bytes);
        if (lines.isEmpty()) return;

        // One line per CR LF.
        const qint32 lineCount = qint32(std::min<qsizetype>(lines.size(), INT_MAX));
        progress.Show(lineCount, kImportingStartText);

        window.listModel().clearRows();
        window.repaint();
        RedrawLock redraw(window.controls().lvFiles);
        LoadLines(window, lines, lineCount, progress, redraw);
    } catch (const services::NumberedError& e) {
        ReportListFileError(window, kMsgTextOpenError, e);
    } catch (const std::exception& e) {
        ReportListFileError(window, kMsgTextOpenError,
                            services::ErrorFromException(e, kErrUnexpected));
    }

    if (window.listModel().count() == 0) window.ShowEmptyListRow();
    window.UpdateSelectedRowsStatus();
    progress.Hide();
    pointer.Restore();
    if (window.controls().lvFiles) window.controls().lvFiles->setFocus();
}

void mnuFile_OpenAnalysisList_Click(frmTempoProbe& window) {
    if (window.isAnalysisInProgress()) {
        Inform(&window, kMsgTitleInProgress, kMsgTextOpenInProgress);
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
    if (window.isAnalysisInProgress()) {
        Inform(&window, kMsgTitleInProgress, kMsgTextSaveInProgress);
        return;
    }
    if (window.isListEmpty()) {
        Inform(&window, kMsgTitleNoFiles, kMsgTextNoFiles);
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

    // The dialog asks before replacing the file it returns. When the name written is another
    // one (".tal" appended, blanks trimmed), a file of that name is not replaced unasked either.
    if (target != chosen) {
        const QFileInfo existing(target);
        if ((existing.exists() || existing.isSymLink()) && !existing.isDir() &&
            services::MsgBox(QMessageBox::Question, kMsgTitleReplace, kMsgTextReplace.arg(target),
                             QMessageBox::Yes | QMessageBox::No, &window,
                             QMessageBox::No) != QMessageBox::Yes)
            return;
    }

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
    ProgressScope progress(window, kSavingText);
    progress.Show(total);
    BusyPointer pointer(window, Qt::WaitCursor);

    // Rows are kept by id across the yields; a row removed meanwhile is left out.
    QVector<RowId> ids;
    ids.reserve(total);
    for (int r = 0; r < total; ++r) ids.push_back(model.idAt(r));

    int leftOut = 0;  // rows the format cannot hold
    try {
        int i = 0;
        for (const RowId id : ids) {
            ++i;
            const ListRow* row = model.rowData(id);
            if (!row) continue;
            if (ListFileCanHoldRow(*row)) {
                const QByteArray line = FormatListFileLine(*row).toLocal8Bit();
                if (out.write(line) != line.size()) throw FileError(out);
            } else {
                ++leftOut;
            }
            services::YieldToEvents();
            const int rows = services::MaxLong(model.count(), 1);
            progress.Step(std::min(i, rows), rows);
        }
        if (!out.commit()) throw FileError(out);
        progress.Complete();
        Inform(&window, kMsgTitleSaved, kMsgTextSaved.arg(target));
        if (leftOut > 0) Report(&window, kMsgTitleRowsLeftOut, kMsgTextRowsLeftOut.arg(leftOut));
    } catch (const services::NumberedError& e) {
        out.cancelWriting();
        ReportListFileError(window, kMsgTextSaveError, e);
    } catch (const std::exception& e) {
        out.cancelWriting();
        ReportListFileError(window, kMsgTextSaveError,
                            services::ErrorFromException(e, kErrUnexpected));
    }
    progress.Hide();
    pointer.Restore();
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

bool ListFileCanHoldRow(const ListRow& row) {
    const auto holds = [](const QString& text) {
        if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'))) return false;
        // Every marker begins with '<', which few texts hold.
        if (!text.contains(QLatin1Char('<'))) return true;
        for (const QString* marker :
             {&kListMarkerIcon, &kListMarkerFile, &kListMarkerBPM, &kListMarkerConf})
            if (text.contains(*marker, Qt::CaseInsensitive)) return false;
        return true;
    };
    return holds(row.statusKey) && holds(row.path) && holds(row.bpm) && holds(row.confidence);
}

std::optional<QString> ListMarkerValue(QByteArrayView line, QStringView marker) {
    const QByteArray markerBytes = marker.toLatin1();
    const std::array<QByteArrayView, 1> markers{markerBytes};
    if (const std::optional<QByteArrayView> value = MarkerValues(line, markers, nullptr)[0])
        return DecodeValue(*value);
    return std::nullopt;
}

QVector<QByteArrayView> ListFileLines(QByteArrayView bytes) {
    if (bytes.startsWith(kByteOrderMark)) bytes = bytes.sliced(3);
    QVector<QByteArrayView> lines;
    const char* data = bytes.data();
    qsizetype start = 0;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const void* cr = std::memchr(data + from, '\r', size_t(bytes.size() - from));
        if (!cr) break;
        const qsizetype at = static_cast<const char*>(cr) - data;
        if (at + 1 < bytes.size() && data[at + 1] == '\n') {
            lines.push_back(bytes.sliced(start, at - start));
            start = at + 2;
        }
        from = at + 1;
    }
    return lines;
}

ListRow ListRowFromLine(QByteArrayView line, const std::function<bool(const QString&)>& fileExists,
                        services::YieldPacer* pacer) {
    const auto values =
        MarkerValues(line, std::array{kIconBytes, kFileBytes, kBPMBytes, kConfBytes}, pacer);
    bool overLong = false;
    ListRow row;
    const std::optional<QString> key = FieldText(values[0], kListTextFieldLimit, overLong);
    row.path = FieldText(values[1], kListPathFieldLimit, overLong).value_or(QString());
    row.bpm = FieldText(values[2], kListTextFieldLimit, overLong).value_or(QString());
    row.confidence = FieldText(values[3], kListTextFieldLimit, overLong).value_or(QString());
    if (!overLong && fileExists(row.path)) {
        row.statusKey = key.value_or(StatusKey::MusicFile);
        row.statusKey.replace(StatusKey::AnalysisInProc, StatusKey::MusicFile);
    } else {
        row.statusKey = StatusKey::SaveFailure;
    }
    row.fileName = services::GetFileName(row.path);
    return row;
}

QString ListFileSaveName(const QString& fileName) {
    if (fileName.size() > 3 &&
        fileName.right(4).compare(QLatin1String(".tal"), Qt::CaseInsensitive) == 0)
        return fileName;
    return fileName + QStringLiteral(".tal");
}

}  // namespace mainwindow
