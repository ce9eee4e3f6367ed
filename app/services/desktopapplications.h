#pragma once

// The desktop's applications for a type of document, as its MIME database records them (GIO
// reads the mimeapps.list files, the desktop entries and their mimeinfo.cache under the XDG
// folders), and the command that opens a document with one of them. The spreadsheet export
// asks which application opens its workbooks, and the shell opens the workbook with that very
// application (ShellRequest::application), so the answer and the opening cannot disagree.
//
// The database takes in a change of its files a moment after it is made. User-interface thread
// only.

#include <QString>
#include <QStringList>
#include <optional>

namespace services {

// The desktop entry (its id, "org.example.Sheet.desktop") of the application that opens
// documents of `mimeType`, as the desktop chooses it, provided that it is an application for
// that type itself:
// - the desktop's default for the type (GIO's), when the user chose it for this very type (a
//   [Default Applications] line of a mimeapps.list names it for the type or one of its
//   aliases, as `xdg-mime default` writes it: whatever the entry declares, the user's choice
//   counts, as every desktop and xdg-open take it), or when it handles the type: its entry's
//   MimeType line names the type, the desktop lists it for the type (the applications
//   folders' mimeinfo.cache, made from those lines as applications are installed), or the
//   user's associations add it (mimeapps.list);
// - else the first application recommended for the type itself (listed for it or added).
// A default that GIO reached through a parent type only does not count (every .xlsx workbook is
// also a zip archive, and an archive manager is no spreadsheet application unless the user
// says so). An application whose command cannot be made (its program is not installed) is
// passed over. "" when there is none.
QString DesktopApplicationFor(const QString& mimeType);

// A program to start, with its arguments and working folder (empty: ours).
struct LaunchCommand {
    QString program;
    QStringList arguments;
    QString workingDirectory;
};

// The command that opens the local file `file` with the application of the desktop entry
// `desktopId`, made from the entry's Exec line as desktops make it: the field codes replaced
// (%f, %F by the path; %u, %U by its file: address; %i, %c, %k by the entry's icon, name and
// location; "%%" by "%"; the others dropped), the path appended when the line names no file,
// and a terminal in front (x-terminal-emulator -e) for an entry that needs one. nullopt when
// the entry is gone, has no command, or names a program that is not installed.
std::optional<LaunchCommand> DesktopApplicationCommand(const QString& desktopId,
                                                       const QString& file);

}  // namespace services
