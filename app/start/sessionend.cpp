#include "sessionend.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <utility>

#include "modtarnwell.h"

namespace start {

namespace {

// The pipe a signal writes into: read end, write end; -1 until the signals are caught.
std::atomic<int> g_signalRead{-1};
std::atomic<int> g_signalWrite{-1};

// The one watch, and the message handler it stands in front of (messages come on any thread).
std::atomic<SessionEndWatch*> g_watch{nullptr};
std::atomic<QtMessageHandler> g_nextHandler{nullptr};

// What Qt's X11 platform reports just before it ends the process when the display's connection
// breaks: "The X11 connection broke (error N). Did the X11 server die?" when the connection's
// reader finds it broken, "The X11 connection broke: <error> (code N)" when Xlib does.
const QString kDisplayConnectionBroke = QStringLiteral("The X11 connection broke");

struct Actions {
    SessionEndFn end;
    SessionCommitFn commit;
};

Actions& TheActions() {
    static Actions actions;
    return actions;
}

extern "C" void OnEndSignal(int) {
    // Only what a signal handler may do: one write, which never blocks (the pipe is
    // non-blocking; a full pipe already holds a request), and errno as it was.
    const int saved = errno;
    const int fd = g_signalWrite.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const char request = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &request, 1);
    }
    errno = saved;
}

void CatchSignal(int number) {
    struct sigaction previous {};
    if (::sigaction(number, nullptr, &previous) != 0) return;
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    // A signal that lands in a system call of another thread must not make it fail.
    action.sa_flags = SA_RESTART;
    ::sigaction(number, &action, nullptr);
}

void WatchMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (const QtMessageHandler next = g_nextHandler.load()) next(type, context, message);
    if (type != QtWarningMsg || !message.startsWith(kDisplayConnectionBroke)) return;
    // Only on the window's thread can its end run; exit(1) follows this report.
    SessionEndWatch* watch = g_watch.load();
    if (watch && QThread::currentThread() == watch->thread())
        watch->End(SessionEndCause::DisplayGone);
}

}  // namespace

int SessionEndExitCode(SessionEndCause cause) {
    return cause == SessionEndCause::DisplayGone ? 1 : 0;
}

void SetSessionEnd(SessionEndFn end, SessionCommitFn commit) {
    TheActions() = {std::move(end), std::move(commit)};
}

void CatchSessionEndSignals() {
    if (g_signalWrite.load() >= 0) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_signalRead.store(fds[0]);
    g_signalWrite.store(fds[1]);
    CatchSignal(SIGTERM);
    CatchSignal(SIGHUP);
}

SessionEndWatch::SessionEndWatch() {
    const int fd = g_signalRead.load();
    if (fd >= 0) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &SessionEndWatch::TakeSignals);
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The manager waits for the commit to finish: it runs before the signal returns.
        connect(
            app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { Commit(); },
            Qt::DirectConnection);
    }
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    g_watch.store(this);
    // The next handler is known before this one can be called.
    g_nextHandler.store(qInstallMessageHandler(nullptr));
    qInstallMessageHandler(WatchMessages);
}

SessionEndWatch::~SessionEndWatch() {
    g_watch.store(nullptr);
    const QtMessageHandler current = qInstallMessageHandler(g_nextHandler.load());
    // Another handler installed after this one stays.
    if (current != WatchMessages) qInstallMessageHandler(current);
}

void SessionEndWatch::TakeSignals() {
    const int fd = g_signalRead.load();
    char requests[64];
    while (::read(fd, requests, sizeof requests) > 0) {
    }
    ++m_signalsTaken;
    End(SessionEndCause::Request);
}

void SessionEndWatch::End(SessionEndCause cause) {
    if (m_ending) return;
    m_ending = true;
    const SessionEndFn end = TheActions().end;
    if (end) {
        end(cause);
        return;
    }
    EndProgram(false, SessionEndExitCode(cause));
}

void SessionEndWatch::Commit() {
    if (m_ending) return;
    const SessionCommitFn commit = TheActions().commit;
    if (commit) commit();
}

bool SessionEndWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        End(SessionEndCause::Request);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace start
