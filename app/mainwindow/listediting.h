#pragma once

// Direct handling of the analysis list: the in-place BPM editor opened by a double-click, the
// selection count refreshed on mouse-up and some keys, Ctrl+A and Ctrl+C, and files and folders
// dropped onto the list. Created once by frmTempoProbe::InstallCommands(); it watches the list,
// its viewport and the editor through event filters. User-interface thread only.
//
// The editor belongs to one row, held by RowId: sorting, removals and additions while it is open
// leave it on the same file, and a row that has left the list receives nothing. Enter, losing
// the focus (not to a menu, whether opened by the mouse or from the keyboard, nor to another
// application) and a second double-click commit; Esc cancels. Only digits and one decimal
// separator stay in the editor; the digits after the separator round the BPM. A BPM of 0 is
// refused; after Enter the editor stays open on it.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include "analysislistmodel.h"
#include "keypairing.h"

class QMimeData;
class QWidget;

namespace mainwindow {

class AddFiles;
class ListCommands;
class frmTempoProbe;

// The Ctrl+C text of `rows` (positions in list order): for each row its path, file name, BPM
// text and confidence text, each followed by a TAB, and CR LF at the end of the line.
QString ClipboardText(const AnalysisListModel& model, const QVector<int>& rows);

// One local file or folder of a drop: its path, and the bytes that name it (a name that is not
// valid in the system's encoding has no path that opens it, only its bytes).
struct DroppedPath {
    QString path;
    QByteArray bytes;
};

// The local paths a drop offers as a file list; empty when it offers none.
QList<DroppedPath> DroppedPaths(const QMimeData& data);

class ListEditing : public QObject {
    Q_OBJECT
public:
    ListEditing(frmTempoProbe& window, ListCommands& commands, AddFiles& adding);

    // A double-click in the list: opens the editor on the current row, or commits an open edit.
    void lvFiles_DblClick();
    // Mouse released over the list: the selection count in status panel 1.
    void lvFiles_MouseUp();
    // A key released in the list: Ctrl+A selects all, Ctrl+C copies the selected rows, Shift
    // combinations, Home and End refresh the selection count.
    void lvFiles_KeyUp(int key, Qt::KeyboardModifiers shift);
    // Data dropped onto the list: files and folders are added, anything else is explained.
    void lvFiles_OLEDragDrop(const QMimeData& data);
    // Adds dropped paths in their order (the drop hands them over once it has returned). Music
    // files it cannot add for their names are told once, at the end.
    void AddDroppedPaths(const QList<DroppedPath>& paths);

    void txtEdit_LostFocus();
    void txtEdit_KeyUp(int key, Qt::KeyboardModifiers shift);
    // Writes the typed BPM into the edited row (when it is numeric and the row still exists)
    // and closes the editor. A BPM above 32767 gets "Error Editing BPM Value". A typed number
    // that stands for no tempo (0, or one that rounds to 0) is refused with the filter's
    // "Numbers Only" message and nothing is written; with `keepRefused` the editor then stays
    // open on its text. Returns false when the editor stays open.
    bool CommitBPMEdit(bool keepRefused = false);

    // The row being edited (kNoRow when none has been opened).
    RowId editRow() const { return m_EditRowItem; }
    bool isEditorOpen() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CloseEditor(bool focusList);
    // The application's focus moved on to `now` (nullptr: to no window of the program).
    void FocusMovedOn(QWidget* now);

    frmTempoProbe& m_window;
    ListCommands& m_commands;
    AddFiles& m_adding;
    RowId m_EditRowItem = kNoRow;
    bool m_committing = false;
    bool m_focusWithMenuBar = false;         // the editor lent its focus to the menu bar
    bool m_selectAllKeyDown = false;         // Ctrl+A was pressed in the list itself
    bool m_windowGone = false;               // the window is being destroyed
    services::KeyPressPairing m_editorKeys;  // keys pressed in the editor
};

}  // namespace mainwindow
