// Installs an application into an applications folder as a desktop installs one, for scripts
// (desktopapps.h does it for C++ tests): its desktop entry, named after its id, and the
// folder's mimeinfo.cache listing it for its types, in place of the entries and the cache there
// before.
//
//   installdesktopapp FOLDER ID EXEC [TYPE...]
//
// EXEC is the entry's Exec line. Exits 0 when the files are written.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "desktopapps.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList words = QCoreApplication::arguments();
    if (words.size() < 4) {
        std::fputs("usage: installdesktopapp FOLDER ID EXEC [TYPE...]\n", stderr);
        return 2;
    }
    testsupport::DesktopApplication entry;
    entry.id = words[2];
    entry.exec = words[3].toUtf8();
    entry.types = words.mid(4);
    return testsupport::InstallDesktopApplications(words[1], {entry}) ? 0 : 1;
}
