#pragma once

// frmTempoProbe, the program's one main window: the analysis list and its buttons in the upper
// frame, the analysis controls, live labels, level meters and the two sliders in the lower
// frame, a status bar of three panels, and the menu bar.
//
// The window owns its controls and the list model; it binds its own commands (options, skins,
// help, web site, about, exit, sliders, level-meter visibility, layout, progress display).
// The features of the other components are bound by InstallCommands()
// (frmtempoprobe_commands.cpp): the list commands, adding files and editing are command objects
// that connect themselves to the controls, and the menu entries of the list files, tag saving,
// export and update check call those components' functions. The analysis run attaches itself
// (AnalysisHooks). The controls are reached through controls(), whose struct only the files
// that bind and drive them include (frmtempoprobe_controls.h); the window's state flags are
// read and written through its own methods.
//
// Sizes and positions are kept in twips (1440 to the inch) and converted at the screen's
// logical DPI, so the layout rules keep their numbers (layout.h).
//
// Everything here runs on the user-interface thread. Long operations of other components yield
// to the event loop, so every handler may run inside them.

#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <QVector>
#include <memory>

#include "analysishooks.h"
#include "analysislistmodel.h"
#include "keypairing.h"
#include "listselectionmodel.h"

class QSlider;
class QTimer;

namespace start {
enum class SessionEndCause;
}

namespace mainwindow {

// The status panel 2 text of a bulk operation after `done` of `total` items:
// "operation  40% complete". The percentage is done / max(total, 1) * 100, rounded to the
// nearest whole number with halves to the even neighbour.
QString ProgressPercentText(const QString& operation, qint64 done, qint64 total);
// The percentage of that text, for loops that change the text only when it changes.
qint64 ProgressPercent(qint64 done, qint64 total);

class frmTempoProbe : public QMainWindow {
    Q_OBJECT
public:
    explicit frmTempoProbe(QWidget* parent = nullptr);
    ~frmTempoProbe() override;

    // The controls and menus (frmtempoprobe_controls.h).
    struct Controls;
    Controls& controls() const { return *m_ui; }

    // ---- State (the design's flags, written only through these) ----
    // True only while Form_Load runs.
    bool isFormLoading() const { return m_bFormLoading; }
    // The list shows only its placeholder row (ShowEmptyListRow sets this).
    bool isListEmpty() const { return m_bListEmpty; }
    // The list holds files from now on: the additions and the list-file load call this when
    // they take the placeholder row away.
    void clearListEmpty() { m_bListEmpty = false; }
    // A file is under analysis; written only by the analysis run.
    bool isAnalysisInProgress() const { return m_bAnalysisInProgress; }
    void setAnalysisInProgress(bool inProgress) { m_bAnalysisInProgress = inProgress; }
    // The audio library is open; set only by the run's set-up.
    bool isSoundEngineReady() const { return m_bSoundEngineReady; }
    void setSoundEngineReady() { m_bSoundEngineReady = true; }

    // ---- The list ----
    AnalysisListModel& listModel() { return m_listModel; }
    // The list's selection, read in constant time per row (listselectionmodel.h). Every reader
    // goes through this pointer: QItemSelectionModel's own readers see no selection.
    ListSelectionModel* selectionModel() const { return m_selection; }

    // Empties the list and shows the placeholder row, unselected; sets m_bListEmpty.
    void ShowEmptyListRow();
    // The number of selected rows of lvFiles (kept by the selection: constant time).
    qint32 CountSelectedItems();
    // Clears the selection of every row, then the list's current row.
    void DeselectAll();
    // Status panel 1: "Selected Rows:  <selected> / <rows>" ("0 / 0" while the list is empty).
    void UpdateSelectedRowsStatus();
    // Sorts by model column `column` (0 = the icon column's empty text), flipping the one sort
    // order of the list whatever column was sorted before; the list then stays sorted: rows
    // added later take their place in that order.
    void SortListViewByColumn(int column);
    // The selected rows' ids in list order, read in one pass over the rows.
    QVector<RowId> SelectedRowIds() const;
    // The status icons by status key (16x16, resources 101 to 110).
    const QHash<QString, QIcon>& statusIcons() const { return m_statusIcons; }

    // ---- Progress display (one owner at a time; the bar's visibility is the lock) ----
    // True when the caller now owns the display: the bar shows 0 of max(1, min(count, 32767)).
    bool ShowProgressBar(qint32 count);
    // One step, never past the maximum. The bar paints at most every 15 ms while a loop steps it
    // faster; the value is always current.
    void StepProgressBar();
    // Hides the bar, panel 2 "Ready", layout again.
    void HideProgressBar();
    // Status panel 2.
    void SetProgressStatus(const QString& text);

    // ---- Window handlers ----
    // The load: skin, stored geometry, captions, icons, placeholder row, labels, status bar,
    // shows the window, then starts the audio library through the hooks.
    void Form_Load();
    // Lays the window out for its current outer size, frame included (layout.h); the progress
    // display calls it, and so does the window once the window manager has framed it.
    void Form_Resize();
    // A key released anywhere in the window after it was pressed there; F1 opens the help
    // file.
    void Form_KeyUp(int key, Qt::KeyboardModifiers shift);
    // Level meters, their labels and the option's check mark on or off.
    void SetVUMetersVisible(bool show);
    // Skin selection: checks `index`'s item, stores it in g_SkinIndex, skins this window and,
    // unless loading, the services' windows.
    void mnuSkin_SelectedSkin_Click(int index);
    // Opens FlashHelp/Tarnwell.htm of the program folder, or tells that it is missing.
    void ShowHelpFile();
    // The help file's path in the program folder.
    static QString HelpFilePath();

    // ---- The session's end (start/sessionend.h) ----
    // Logout, shut-down, a termination signal or the display gone: the window's unload without
    // its question, which nobody could answer: the run torn down and the audio system closed
    // (hooks), the placement stored, then EndProgram(true) with the cause's exit status. Does
    // nothing once the program is ending.
    void EndSession(start::SessionEndCause cause);
    // The session manager's commit: stores the placement and the program settings now; the
    // program goes on.
    void CommitSession();

    // ---- Components above the window ----
    void setAnalysisHooks(AnalysisHooks* hooks) { m_hooks = hooks; }
    AnalysisHooks* analysisHooks() const { return m_hooks; }

    // Binds the features of the other components (frmtempoprobe_commands.cpp); called once by the
    // constructor.
    void InstallCommands();

protected:
    // Form_Unload: asks the run (hooks) whether the window may close; stores the geometry and
    // ends the program (as EndSession does, after the question).
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Lays the window out again once its frame is known (the outer size changed without a
    // resize).
    bool event(QEvent* event) override;
    // Also the application's filter: the window sees every key of its controls before they do,
    // and a release whose press it saw goes to Form_KeyUp, unless the key is held down and
    // repeats. The F1 shortcut of a held key's repeat is taken here.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void CreateMenus();
    void CreateStatusBar();
    void LoadStatusIcons();
    void PlaceDesignPositions();
    void PlaceControls();
    void GrowToFitControls();
    void ConnectOwnCommands();

    // The window's view of the keys (from eventFilter); true when the event is taken.
    bool PreviewKeys(QObject* receiver, QEvent* event);
    void UpdateAccuracyLabel();
    void UpdateTimeoutLabel();
    bool SliderKeyDown(QSlider* slider, int key);

    void mnuOptions_AlwaysOnTop_Click();
    void mnuHelp_Website_Click();
    void mnuHelp_About_Click();
    void mnuFile_Exit_Click();

    // First of the members, so that it goes last: the command objects still read it while the
    // window's other members go.
    std::unique_ptr<Controls> m_ui;
    bool m_bFormLoading = false;
    bool m_bListEmpty = false;
    bool m_bAnalysisInProgress = false;
    bool m_bSoundEngineReady = false;
    AnalysisListModel m_listModel;
    ListSelectionModel* m_selection = nullptr;  // owned by lvFiles
    QTimer* m_progressCatchUp = nullptr;        // lets pbProgress paint again
    qint64 m_progressPaintableAt = 0;           // the last step pbProgress could paint at
    AnalysisHooks* m_hooks = nullptr;
    QHash<QString, QIcon> m_statusIcons;
    QWidget* m_client = nullptr;  // the central widget: the client area the frames sit in
    int m_controlsWidth = 0;      // the room the frames' controls need, in pixels
    int m_controlsHeight = 0;
    QSize m_layoutOuter;                   // the outer size the layout was last made for
    services::KeyPressPairing m_keysDown;  // presses the window itself saw
    services::HeldKeyRepeats m_heldKeys;   // repeats of keys held down in the window
};

}  // namespace mainwindow
