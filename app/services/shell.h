#pragma once

// Opening files and web addresses with the desktop's default program, through the shell
// hook of seams.h. Results follow the shell's convention: 32 and above is success.
// User-interface thread only.

#include <QString>

class QWidget;

namespace services {

// ShellExecuteChecked with the verb "open"; true when the shell accepted the request.
bool ShellOpenFile(QWidget* owner, const QString& file, const QString& parameters,
                   const QString& directory, int showCommand, bool showErrors);

// Opens a web address. An address that contains none of "HTTP://", "HTTPS://", "WWW.",
// "FTP://", "MAILTO:" (any case) gets "http://" in front; `address` is updated in place. Never
// reports shell errors; returns the shell's result, or -1 (after the "Error Starting Web Browser"
// message) when the request could not be made at all.
int OpenWebAddress(QWidget* owner, QString& address, int showCommand);

// Executes `verb` on `file`; with `showErrors`, a result below 32 shows the
// "File Execution Error" message that names the cause. Returns the shell's result.
int ShellExecuteChecked(QWidget* owner, const QString& verb, const QString& file,
                        const QString& parameters, const QString& directory, int showCommand,
                        bool showErrors);

// The "File Execution Error" text for a shell result below 32.
QString ShellErrorText(int result, const QString& file, const QString& directory);

}  // namespace services
