/*
 * These functions turn the shell hook's results into user messages. ShellExecuteChecked packs its
 * arguments into a ShellRequest, sends it through ShellExecuteRaw (the hook or DefaultShell), and
 * shows a warning for any result below 32 when asked to. ShellOpenFile and OpenWebAddress call it
 * with the verb "open" and catch std::exception around it.
 */
#include "shell.h"

#include <exception>

#include "seams.h"

namespace services {

// Path errors name the working folder, the others the file. A code with no case, e.g. 7, gives
// "Shell Execute - Unknown Error: 7".
QString ShellErrorText(int result, const QString& file, const QString& directory) {
    switch (result) {
        case ShellResult::OutOfResources:
            return QStringLiteral("Out of System Resources: ");
        case ShellResult::FileNotFound:
            return QStringLiteral("File Not Found: ") + file;
        case ShellResult::PathNotFound:
            return QStringLiteral("Path Not Found: ") + directory;
        case ShellResult::AccessDenied:
            return QStringLiteral("Access to File Denied: ") + file;
        case ShellResult::OutOfMemory:
            return QStringLiteral("Out of Memory Error: ") + file;
        case ShellResult::BadFormat:
            return QStringLiteral("Bad Executable File: ") + file;
        case ShellResult::NoAssociation:
            return QStringLiteral("No Application Associated with Given File Extension: ") + file;
        default:
            return QStringLiteral("Shell Execute - Unknown Error: ") + QString::number(result);
    }
}

int ShellExecuteChecked(QWidget* owner, const QString& verb, const QString& file,
                        const QString& parameters, const QString& directory, int showCommand,
                        bool showErrors) {
    ShellRequest request;
    request.owner = owner;
    request.verb = verb;
    request.file = file;
    request.parameters = parameters;
    request.directory = directory;
    request.showCommand = showCommand;
    const int result = ShellExecuteRaw(request);
    // Every error constant is 31 or less and Success is 42, so 32 splits them.
    if (showErrors && result < 32)
        MsgBox(QMessageBox::Warning, QStringLiteral("File Execution Error"),
               ShellErrorText(result, file, directory), QMessageBox::Ok, owner);
    return result;
}

bool ShellOpenFile(QWidget* owner, const QString& file, const QString& parameters,
                   const QString& directory, int showCommand, bool showErrors) {
    try {
        // Success (42) gives true; every error code gives false.
        return ShellExecuteChecked(owner, QStringLiteral("open"), file, parameters, directory,
                                   showCommand, showErrors) >= 32;
    } catch (const std::exception&) {
        return false;
    }
}

int OpenWebAddress(QWidget* owner, QString& address, int showCommand) {
    // The upper-case copy matches markers in any case, while the caller's text keeps its own case.
    const QString upper = address.toUpper();
    // "HTTPS://" counts too: a secure address must not become "http://https://...".
    static const char* const kMarkers[] = {"HTTP://", "HTTPS://", "WWW.", "FTP://", "MAILTO:"};
    bool marked = false;
    for (const char* m : kMarkers) marked = marked || upper.contains(QLatin1String(m));
    if (!marked) address.prepend(QStringLiteral("http://"));
    try {
        return ShellExecuteChecked(owner, QStringLiteral("open"), address, QString(), QString(),
                                   showCommand, false);
    } catch (const std::exception&) {
        MsgBox(QMessageBox::Warning, QStringLiteral("Error Starting Web Browser"),
               QStringLiteral("An error occurred while opening your default web browser   "),
               QMessageBox::Ok, owner);
        // -1 cannot be confused with any shell result, since all of them are 0 or more.
        return -1;
    }
}

}  // namespace services
