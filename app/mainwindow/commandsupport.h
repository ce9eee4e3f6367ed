#pragma once

// What the main window's commands share while they work: the list's redraw lock, the busy
// mouse pointer, the progress display of a bulk command, and the message boxes they show most
// (an information, a warning, an OK/Cancel question). The commands of the list, the list files, tag
// saving, the spreadsheet export, the update check and the analysis run use these rather than their
// own. User-interface thread only.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QObject;

namespace mainwindow {

class frmTempoProbe;

// Locks a widget against redrawing until unlocked or destroyed; unlocking twice is harmless,
// and so is a widget that has gone meanwhile. A locked item view also holds back its deferred
// relayouts, which it would otherwise redo for every row added between two yields (anything
// that needs the layout, such as painting after the unlock, still lays it out first).
class RedrawLock {
public:
    explicit RedrawLock(QWidget* widget);
    ~RedrawLock();
    RedrawLock(const RedrawLock&) = delete;
    RedrawLock& operator=(const RedrawLock&) = delete;
    void Lock();
    void Unlock();

private:
    QPointer<QWidget> m_widget;
    bool m_locked = false;
    std::unique_ptr<QObject> m_holdTimers;
};

// A busy mouse pointer over one window while a command works: set when made, and the window's
// own pointer back on Restore() (a command that gives it back before its last message) or when
// destroyed, whichever comes first.
class BusyPointer {
public:
    BusyPointer(QWidget& window, Qt::CursorShape shape);
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
    void Restore();

private:
    QPointer<QWidget> m_window;
};

// The main window's progress display (frmTempoProbe::ShowProgressBar and its kin, status panel
// 2) for one bulk command. The command owns the display only when no other command shows
// progress; while it does not, every call here does nothing, so that the command runs without
// touching the bar or panel 2. Panel 2 reads the operation text, two blanks, the percentage and
// "% complete" (ProgressPercentText), and "Ready" once the display is hidden again.
class ProgressScope {
public:
    // What panel 2 shows after the operation text when a command starts: "  0% complete".
    static inline const QString kStartText = QStringLiteral("  0% complete");

    ProgressScope(frmTempoProbe& window, const QString& operation);
    // Hides the display while this command still owns it: on every way out of the command.
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

    // Asks for the display for `steps` items; when it is granted, panel 2 reads the operation
    // text followed by `startText`. True when granted.
    bool Show(qint32 steps, const QString& startText = kStartText);
    // Takes over the display that the caller's own ShowProgressBar was `granted`, with the
    // start text as Show() writes it.
    void Adopt(bool granted, const QString& startText = kStartText);
    bool Owned() const { return m_owned; }
    // One item done: steps the bar, then shows `done` of `total` in panel 2 (its text changes
    // only when the percentage does).
    void Step(qint64 done, qint64 total);
    // The bar at its maximum and panel 2 at "  100% complete".
    void Complete();
    // Hides the display now; panel 2 reads "Ready".
    void Hide();

private:
    frmTempoProbe& m_window;
    QString m_operation;
    bool m_owned = false;
    qint64 m_percentShown = -1;  // none since the start text
};

// An information message with an OK button, owned by `owner` (none: the application's).
void Inform(QWidget* owner, const QString& title, const QString& text);
// A warning message with an OK button.
void Report(QWidget* owner, const QString& title, const QString& text);
// A question with OK (the default) and Cancel; true when the user answers OK.
bool AskOk(QWidget* owner, const QString& title, const QString& text);

}  // namespace mainwindow
