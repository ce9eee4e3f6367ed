#pragma once

// Saving BPMs into MP3 tags. The File menu entry and the "Save BPMs" button write the BPM of
// every selected, finished MP3 row into the TBPM frame of the file's ID3v2 tag; the analysis
// run writes one row after each outcome when automatic saving is on.
//
// A row is written only when its path ends with ".mp3" (any case), it is selected, its status
// is CompletedFile and its BPM text states a tempo above 0 as the tag will hold it
// (services::IsTagTempo). Its status then goes SaveInProg, then SaveSuccessful or SaveFailure;
// a missing file goes straight to SaveFailure. Every other row is left untouched: one whose BPM
// is no number, or a number that is no tempo ("0", "0.4", "-3"), keeps CompletedFile and its
// text, and its file is neither read nor written.
//
// All writing goes through the program-wide tag object (start::g_ID3v2Tag), which yields to
// the event loop while it reads and writes a file. Only one save runs at a time: while a save
// (the whole pass or one row) is running, or the tag object is busy with anything else, a
// second pass is refused with the "BPM Save In Progress" message and a one-row save leaves its
// row as it is (still CompletedFile, so a later pass writes it).

#include "analysislistmodel.h"

namespace mainwindow {

class frmTempoProbe;

// Writes the BPM of one row (see above). The row is kept by id across the tag object's yields;
// a row removed meanwhile is not written to.
void SaveRowBPMToID3Tag(frmTempoProbe& window, RowId row);

// The whole pass over the list: refuses during an analysis, with an empty list or without a
// selection, asks once, then saves row by row with the progress display.
void SaveBPMsToID3Tags(frmTempoProbe& window);

// True while a save is running (the pass or one row).
bool IsTagSaveRunning();

}  // namespace mainwindow
