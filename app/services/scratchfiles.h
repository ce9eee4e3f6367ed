#pragma once

// Files that stand under a name only while the program works on them: the export's scratch
// workbook where the file system has no nameless files, the tag writer's copies of an MP3 file
// that is being rebuilt. Their owners remove them when done, but the end of the process runs no
// destructor, so the program's end (start::EndProgram) removes those still listed just before
// the process ends. It lives here, below every component, so that each can list its files.
//
// The name may therefore go at any moment the end can run: on the user-interface thread, in any
// yield to the event loop. A thread that writes such a file while the window's thread goes on
// reaches it through an open descriptor (/proc/self/fd/N), never by its name, which opened
// after the end removed it would make the file anew just before the process goes. Code on the
// window's thread may use the name between two yields. Any thread may list and forget.

#include <QString>
#include <QStringList>

namespace services {

class ScratchFiles {
public:
    static void Add(const QString& path);
    // No longer the end's to remove: its owner removed it, or gave it a name of its own.
    static void Forget(const QString& path);
    // Removes every listed file and empties the list (the program's end does this).
    static void RemoveAll();
    // The files listed now, oldest first.
    static QStringList Listed();
};

}  // namespace services
