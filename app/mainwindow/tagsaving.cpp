#include "tagsaving.h"

#include <exception>

#include "clsmp3id3v2.h"
#include "commandsupport.h"
#include "frmtempoprobe.h"
#include "numberederror.h"
#include "numeric.h"
#include "pathutils.h"
#include "programobjects.h"
#include "seams.h"

namespace mainwindow {

namespace {

const QString kMsgTitleInProgress = QStringLiteral("Analysis In Progress");
const QString kMsgTextInProgress = QStringLiteral(
    "There is currently a music file audio analysis in progress.  \nYou must stop the current "
    "analysis before saving BPM values to MP3 ID3 tags.  ");
const QString kMsgTitleNoFiles = QStringLiteral("No MP3 Files In List");
const QString kMsgTextNoFiles =
    QStringLiteral("You must add MP3 files to the analysis list before using this function.   ");
const QString kMsgTitleNoSelection = QStringLiteral("No Music Files Selected");
const QString kMsgTextNoSelection =
    QStringLiteral("You must select one or more rows before using this function.   ");
const QString kMsgTitleAsk = QStringLiteral("Save BPMs to MP3 ID3 Tags?");
const QString kMsgTextAsk = QStringLiteral(
    "Do you want to save all calculated BPM values for all selected MP3 files to their ID3 "
    "tags?   \nThis will overwrite any previously saved ID3 BPM information with all valid "
    "results below.   ");
const QString kMsgTitleDone = QStringLiteral("All Files Saved");
const QString kMsgTextDone =
    QStringLiteral("All selected MP3 files with valid BPMs have been saved.   ");
const QString kMsgTitleError = QStringLiteral("Error Saving BPM Values");
const QString kMsgTextError = QStringLiteral(
    "An error occurred while saving BPM ID3 tag information %1.   \nError Description: %2   "
    "(%3)");
const QString kMsgTextErrorLine = QStringLiteral("on line %1");
// Refusal of a second save while one is running (the tag object serves one file at a time).
const QString kMsgTitleBusy = QStringLiteral("BPM Save In Progress");
const QString kMsgTextBusy = QStringLiteral(
    "BPM values are already being saved to MP3 ID3 tags.   \nPlease wait until that save has "
    "finished.   ");

const QString kProgressText = QStringLiteral("Saving BPMs to selected MP3 ID3 tags...");

constexpr int kErrNoTagObject = 91;
const QString kErrTextNoTagObject = QStringLiteral("The tag object is not available");

bool g_saveRunning = false;

// Holds the one-save-at-a-time mark for a scope.
class SaveMark {
public:
    SaveMark() { g_saveRunning = true; }
    ~SaveMark() { g_saveRunning = false; }
    SaveMark(const SaveMark&) = delete;
    SaveMark& operator=(const SaveMark&) = delete;
};

bool TagObjectBusy() {
    return start::g_ID3v2Tag && start::g_ID3v2Tag->IsBusy();
}

void ShowSaveError(frmTempoProbe& window, int line, const services::NumberedError& error) {
    const QString where = line > 0 ? kMsgTextErrorLine.arg(line) : QString();
    Report(&window, kMsgTitleError, kMsgTextError.arg(where, error.description).arg(error.number));
}

// One row, with the save mark already held by the caller; `position` is where the row stood
// when the caller last looked (-1: unknown).
void SaveRow(frmTempoProbe& window, RowId id, int position = -1) {
    AnalysisListModel& model = window.listModel();
    try {
        if (model.idAt(position) != id) position = model.rowOf(id);
        if (position < 0) return;
        const ListRow* row = &model.at(position);
        if (row->statusKey != StatusKey::CompletedFile) return;
        if (!window.selectionModel()->isRowSelected(position)) return;
        const QString path = row->path;
        const QString bpm = row->bpm;
        if (services::GetExtension(path) != QLatin1String(".mp3")) return;

        if (!services::FileExists(path)) {
            model.setStatusKey(id, StatusKey::SaveFailure);
            return;
        }
        // A BPM that would state no tempo in the tag is not written, whether it is no number
        // ("Skipped") or a number that is no tempo ("0", "-3", "0.4"): the row stays
        // CompletedFile and its file is not read.
        if (!services::IsTagTempo(bpm)) return;

        tags::clsMP3ID3v2* tag = start::g_ID3v2Tag;
        if (!tag) throw services::NumberedError{kErrNoTagObject, kErrTextNoTagObject};
        model.setStatusKey(id, StatusKey::SaveInProg);
        // The tag object yields while it reads and writes; the row may go meanwhile, and then
        // the setter below writes nothing.
        tag->setMP3File(path);
        tag->setBPM(bpm);
        const bool written = tag->MP3File() == path && tag->Update();
        model.setStatusKey(id, written ? StatusKey::SaveSuccessful : StatusKey::SaveFailure);
    } catch (const services::NumberedError& e) {
        ShowSaveError(window, model.rowOf(id) + 1, e);
    } catch (const std::exception& e) {
        ShowSaveError(window, model.rowOf(id) + 1,
                      services::ErrorFromException(e, services::kErrInvalidCall));
    }
}

}  // namespace

bool IsTagSaveRunning() {
    return g_saveRunning;
}

void SaveRowBPMToID3Tag(frmTempoProbe& window, RowId row) {
    // Refused while another save holds the tag object: the row stays CompletedFile.
    if (g_saveRunning || TagObjectBusy()) return;
    SaveMark mark;
    SaveRow(window, row);
}

void SaveBPMsToID3Tags(frmTempoProbe& window) {
    if (window.isAnalysisInProgress()) {
        Inform(&window, kMsgTitleInProgress, kMsgTextInProgress);
        return;
    }
    if (g_saveRunning || TagObjectBusy()) {
        Inform(&window, kMsgTitleBusy, kMsgTextBusy);
        return;
    }
    if (window.isListEmpty()) {
        Inform(&window, kMsgTitleNoFiles, kMsgTextNoFiles);
        return;
    }
    if (window.CountSelectedItems() == 0) {
        Inform(&window, kMsgTitleNoSelection, kMsgTextNoSelection);
        return;
    }
    if (!AskOk(&window, kMsgTitleAsk, kMsgTextAsk)) return;
    // The question yielded to the event loop: another save may have started meanwhile.
    if (g_saveRunning || TagObjectBusy()) {
        Inform(&window, kMsgTitleBusy, kMsgTextBusy);
        return;
    }

    SaveMark mark;
    AnalysisListModel& model = window.listModel();
    const int total = model.count();
    ProgressScope progress(window, kProgressText);
    progress.Show(total);
    BusyPointer pointer(window, Qt::BusyCursor);

    // Rows are kept by id: the tag object yields, and rows may be removed meanwhile.
    QVector<RowId> ids;
    ids.reserve(total);
    for (int r = 0; r < total; ++r) ids.push_back(model.idAt(r));

    int i = 0;
    try {
        for (i = 1; i <= ids.size(); ++i) {
            if (i > model.count()) break;
            // Rows that nothing moved are where they were when the pass began.
            SaveRow(window, ids[i - 1], i - 1);
            progress.Step(i, model.count());
        }
        progress.Complete();
        Inform(&window, kMsgTitleDone, kMsgTextDone);
    } catch (const std::exception& e) {
        ShowSaveError(window, i, services::ErrorFromException(e, services::kErrInvalidCall));
    }
    progress.Hide();
    pointer.Restore();
}

}  // namespace mainwindow
