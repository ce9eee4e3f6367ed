#pragma once

// Replaceable hooks for everything that would wait for a person or leave the program:
// message boxes, the open/save file dialog, the colour dialog, the folder picker and shell
// opening (plus, from coreseams.h, yielding and the clock). The rest of the program calls
// the wrappers at the bottom of this header, never QMessageBox/QFileDialog/... directly, so
// tests can read every title and text and script every answer:
//
//     QStringList titles;
//     ScopedOverride guard(Seams::messageBoxHook(), [&](const MessageBoxRequest& r) {
//         titles << r.title;
//         return QMessageBox::Ok;
//     });
//
// Hooks hold std::function values; an empty hook falls back to the real implementation
// (Seams::Default...). Set and call them on the user-interface thread only.

#include <QColor>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

#include "coreseams.h"

class QWidget;

namespace services {

// A message box as the program asks for it. Texts use '\n' for line breaks.
struct MessageBoxRequest {
    QWidget* parent = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;  // NoButton: the first
};

// An open or save file dialog.
struct FileDialogRequest {
    enum class Mode { OpenSingle, OpenMultiple, Save };
    QWidget* parent = nullptr;
    Mode mode = Mode::OpenSingle;
    QString title;
    QString startPath;      // a folder, or a file name whose folder is the start
    QStringList filters;    // Qt form: "Music Files (*.mp3 *.wav)"
    int filterIndex = 0;    // the filter shown first
    QString defaultSuffix;  // without the dot; added to a typed name that has none
};

struct FileDialogResult {
    bool accepted = false;
    QStringList files;  // absolute paths, in the order chosen
};

// The shell's "execute a verb on a file" request.
struct ShellRequest {
    QWidget* owner = nullptr;
    QString verb;  // "open"
    QString file;  // a path or an address
    QString parameters;
    QString directory;  // working directory, may be empty
    int showCommand = 1;
    // The desktop entry of the application that opens the file (desktopapplications.h), when
    // the caller chose it; empty: the desktop's opener chooses.
    QString application;
};

// Results of the shell hook, the values the callers map onto their messages: 32 and above is
// success, below 32 an error.
namespace ShellResult {
constexpr int OutOfResources = 0;
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int AccessDenied = 5;
constexpr int OutOfMemory = 8;
constexpr int BadFormat = 11;
constexpr int NoAssociation = 31;
constexpr int Success = 42;
}  // namespace ShellResult

namespace Seams {

using MessageBoxFn = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;
using FileDialogFn = std::function<FileDialogResult(const FileDialogRequest&)>;
// Returns the chosen colour, or an invalid QColor when the user cancels.
using ColorDialogFn =
    std::function<QColor(QWidget* parent, const QColor& initial, const QString& title)>;
// Returns the chosen folder, or "<_User_Canceled_>" when the user cancels.
using FolderPickerFn = std::function<QString(QWidget* parent, const QString& startFolder)>;
using ShellFn = std::function<int(const ShellRequest&)>;

MessageBoxFn& messageBoxHook();
FileDialogFn& fileDialogHook();
ColorDialogFn& colorDialogHook();
FolderPickerFn& folderPickerHook();
ShellFn& shellHook();

// The real implementations (modal Qt dialogs; the desktop's default program for shell).
QMessageBox::StandardButton DefaultMessageBox(const MessageBoxRequest& request);
FileDialogResult DefaultFileDialog(const FileDialogRequest& request);
QColor DefaultColorDialog(QWidget* parent, const QColor& initial, const QString& title);
// The program's folder picker (frmdirectory.h), shown modally.
QString DefaultFolderPicker(QWidget* parent, const QString& startFolder);
// Checks that the file (a local path, relative ones against the working directory) and the
// working directory exist and can be read, then opens the file with the request's application,
// or the file or address with the desktop's opener (xdg-open), started through
// LaunchDetached (launcher.h). Addresses are anything with a URL scheme or beginning with
// "www.". Success once the program runs; NoAssociation when there is no opener or the
// application is gone or names no program that is installed; otherwise, when the program
// cannot be started, the result that says why (ShellResultOfStart).
int DefaultShell(const ShellRequest& request);

// The shell's result for a start that LaunchDetached answered with `error` (0 or an errno
// value) in `workingDirectory`: a program or working folder that does not exist is
// FileNotFound or PathNotFound, one that may not be used AccessDenied, a file that is no
// program BadFormat, a lack of memory or processes OutOfMemory, anything else OutOfResources.
int ShellResultOfStart(int error, const QString& workingDirectory);

}  // namespace Seams

// The dialog cancel marker returned by the file dialogs and the folder picker.
inline const QString kUserCanceled = QStringLiteral("<_User_Canceled_>");

// Shows a message box through the hook and returns the button pressed. `parent` is the box's
// owner: the window the box is centred over and whose skin (style sheet) it takes, and which
// it stays above. Every box shown once the main window exists names it (or a window of its
// own); only the boxes before it exists have none.
QMessageBox::StandardButton MsgBox(
    QMessageBox::Icon icon, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok, QWidget* parent = nullptr,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

FileDialogResult ShowFileDialog(const FileDialogRequest& request);
QColor ShowColorDialog(QWidget* parent, const QColor& initial, const QString& title = QString());
QString ShowFolderPicker(QWidget* parent, const QString& startFolder);
int ShellExecuteRaw(const ShellRequest& request);

}  // namespace services
