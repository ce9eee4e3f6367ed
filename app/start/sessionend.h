#pragma once

// The session's end: logout and shut-down end the program from outside. The session sends
// SIGTERM or SIGHUP; where a session manager runs, it first asks the program to commit its data
// and then to quit; and the display's connection closes when the X server goes. Each of these
// ends the program through its ordinary end, on the user-interface thread, as File > Exit does
// but without a question, which nobody could answer then:
//
// - A signal only writes a byte into a pipe, the one thing a signal handler may safely do. The
//   event loop watches the pipe and ends the program at its next turn: in the main loop, in a
//   message box's loop, or in the yield of a long operation. While the window's thread works
//   between two yields the byte waits, so nothing it does is cut off half-way (a tag is written
//   whole or not at all, a scratch file is listed for the end whenever the end can run).
// - The session manager's commit request stores what the program keeps (the settings, the
//   window's placement) and leaves the program running: a session may be saved without ending.
//   Its quit, which Qt delivers as a Quit event to the application, ends the program.
// - When the display's connection breaks, Qt's X11 platform reports it as a warning ("The X11
//   connection broke ...") and then ends the process with exit(1), on the user-interface thread.
//   That report is the last moment the program runs: the end runs there, with what works
//   without a display, and the process ends with status 1 as it would have.
//
// What the end does depends on how far the start got (SetSessionEnd): until the main window
// exists, the program ends as a start that did not finish, with EndProgram(false); from then on
// the window's end runs, also during its load (it shows itself early in it). Once the end has
// begun, further requests (a second signal) do nothing.

#include <QObject>
#include <functional>

namespace start {

enum class SessionEndCause {
    Request,      // SIGTERM, SIGHUP, the session manager's quit
    DisplayGone,  // the display's connection broke
};

// The process's exit status for an end: 0 when the end was asked for; 1 when the display went,
// the status Qt's platform gives that end (a lost display is a failure, not a request).
int SessionEndExitCode(SessionEndCause cause);

// Ends the program (with EndProgram, which returns only to tests that replaced its exit hook).
using SessionEndFn = std::function<void(SessionEndCause)>;
// Stores what the program keeps, the program going on.
using SessionCommitFn = std::function<void()>;
// What the session's end and the session manager's commit do from now on; empty functions
// restore the defaults (EndProgram(false); nothing to commit). Main sets them once the main
// window exists. User-interface thread only.
void SetSessionEnd(SessionEndFn end, SessionCommitFn commit);

// Makes SIGTERM and SIGHUP ask for the session's end. The first thing main() does, before any
// thread starts or a window shows, so that a signal at any moment after the start is caught; the
// request waits in the pipe until a SessionEndWatch takes it. A signal that the program was
// started with ignored (nohup) stays ignored. Calling it again changes nothing.
void CatchSessionEndSignals();

// Watches, on the user-interface thread, for the session's end: the signals' pipe, the display's
// connection, the session manager's commit and quit. One watch at a time; it needs the
// QApplication to exist.
class SessionEndWatch : public QObject {
    Q_OBJECT
public:
    SessionEndWatch();
    ~SessionEndWatch() override;
    SessionEndWatch(const SessionEndWatch&) = delete;
    SessionEndWatch& operator=(const SessionEndWatch&) = delete;

    // Ends the session (the first time only; the watch calls it, and so may tests).
    void End(SessionEndCause cause);
    // The session manager's commit: stores what the program keeps.
    void Commit();
    // True once End has begun.
    bool ending() const { return m_ending; }
    // How often the watch has taken the signals' requests from the pipe (for tests).
    int signalsTaken() const { return m_signalsTaken; }

protected:
    // The application's filter: a Quit event is the session manager's quit.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TakeSignals();

    bool m_ending = false;
    int m_signalsTaken = 0;
};

}  // namespace start
