#pragma once

// Starting other programs: the desktop's opener for files and web addresses, and the
// application a document is opened with. Every program this program starts is started here,
// and gets our standard input, output and error and no other descriptor of ours. The window
// goes on working while a program is started (a workbook may be written on a thread of its
// own meanwhile); a descriptor left open across the exec would let the program, a browser
// that runs for days, keep a workbook writable and the space of deleted scratch files taken
// until it ends.
//
// A started program is detached: it runs in a session of its own, goes on when we end, and is
// reaped when it ends before us, so it leaves no zombie behind. Starting one takes no more than
// its exec (a millisecond or so), also while other threads are busy. Callable from any thread.

#include <QString>
#include <QStringList>

namespace services {

// Starts `program` (a path, or a name looked up in PATH) with `arguments`, in
// `workingDirectory` when one is given. Returns once the program has replaced the started
// process or could not: 0 when it runs, else why it could not start, as an errno value
// (ENOENT: the program or the working folder does not exist; EACCES: either may not be used;
// ENOEXEC: the file is no program; ENOMEM, EAGAIN: the system lacks memory or processes).
// Everything that can fail is done before the program starts: once it runs, the answer is 0
// and it will be reaped. Never throws.
int LaunchDetached(const QString& program, const QStringList& arguments,
                   const QString& workingDirectory = QString());

}  // namespace services
