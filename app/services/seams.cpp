/*
 * The wrappers at the bottom (MsgBox, ShowFileDialog, ShowColorDialog, ShowFolderPicker,
 * ShellExecuteRaw) each read their hook and call it when it is set, or else call the matching
 * Default implementation, so a test can replace any dialog or shell start without touching
 * callers. Each hook is a function-local static std::function that starts empty and lasts until
 * exit. DefaultShell checks the request, then starts either the desktop's opener (xdg-open) or a
 * chosen desktop application through LaunchDetached. ShellResultOfStart turns the errno of that
 * start into the ShellResult codes that callers map onto their messages.
 */
#include "seams.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>

#include "desktopapplications.h"
#include "frmdirectory.h"
#include "launcher.h"

namespace services {

namespace Seams {

// Returning a reference lets tests assign the hook and later put the old value back; the static is
// built on first use, so it exists no matter which wrapper runs first.
MessageBoxFn& messageBoxHook() {
    static MessageBoxFn hook;
    return hook;
}

FileDialogFn& fileDialogHook() {
    static FileDialogFn hook;
    return hook;
}

ColorDialogFn& colorDialogHook() {
    static ColorDialogFn hook;
    return hook;
}

FolderPickerFn& folderPickerHook() {
    static FolderPickerFn hook;
    return hook;
}

ShellFn& shellHook() {
    static ShellFn hook;
    return hook;
}

QMessageBox::StandardButton DefaultMessageBox(const MessageBoxRequest& request) {
    QMessageBox box(request.icon, request.title, request.text, request.buttons, request.parent);
    // Only an explicit default is set, so NoButton leaves the choice of default button to
    // QMessageBox.
    if (request.defaultButton != QMessageBox::NoButton) box.setDefaultButton(request.defaultButton);
    const int result = box.exec();
    // With standard buttons, exec returns the value of the button pressed, so the cast gives that
    // StandardButton.
    return static_cast<QMessageBox::StandardButton>(result);
}

FileDialogResult DefaultFileDialog(const FileDialogRequest& request) {
    QFileDialog dialog(request.parent, request.title);
    switch (request.mode) {
        case FileDialogRequest::Mode::OpenSingle:
            dialog.setFileMode(QFileDialog::ExistingFile);
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            break;
        case FileDialogRequest::Mode::OpenMultiple:
            dialog.setFileMode(QFileDialog::ExistingFiles);
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            break;
        case FileDialogRequest::Mode::Save:
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            break;
    }
    if (!request.filters.isEmpty()) {
        dialog.setNameFilters(request.filters);
        // The index is clamped into the list: with three filters, 5 selects the third and -1 the
        // first. The isEmpty check above keeps the upper bound at zero or more.
        const int index = qBound(0, request.filterIndex, int(request.filters.size()) - 1);
        dialog.selectNameFilter(request.filters[index]);
    }
    if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);

    const QFileInfo start(request.startPath);
    // A folder opens as it is. For "/home/u/song.mp3" whose folder exists, the dialog opens in
    // /home/u with "song.mp3" already typed. A path whose folder is missing leaves the dialog's
    // own start.
    if (!request.startPath.isEmpty() && start.isDir()) {
        dialog.setDirectory(start.absoluteFilePath());
    } else if (!request.startPath.isEmpty() && start.absoluteDir().exists()) {
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    }

    FileDialogResult result;
    result.accepted = dialog.exec() == QDialog::Accepted;
    // Files are read only on accept, so a cancelled result has accepted false and an empty list.
    if (result.accepted) result.files = dialog.selectedFiles();
    return result;
}

QColor DefaultColorDialog(QWidget* parent, const QColor& initial, const QString& title) {
    // getColor returns an invalid QColor on cancel, as ColorDialogFn promises.
    return QColorDialog::getColor(initial, parent, title);
}

QString DefaultFolderPicker(QWidget* parent, const QString& startFolder) {
    frmDirectory::Instance(parent)->ShowMe(startFolder, true);
    // Closing the picker with its close box unloads it; asking again loads it afresh, which
    // answers with the cancel marker.
    return frmDirectory::Instance(parent)->GetPath();
}

int ShellResultOfStart(int error, const QString& workingDirectory) {
    switch (error) {
        case 0:
            return ShellResult::Success;
        // With working folder "/tmp/gone" that is not a folder, ENOENT gives PathNotFound (3);
        // with an empty or existing folder it gives FileNotFound (2).
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
            // The C library reports a working folder it could not enter as it reports a
            // program it could not find.
            if (!workingDirectory.isEmpty() && !QFileInfo(workingDirectory).isDir())
                return ShellResult::PathNotFound;
            return ShellResult::FileNotFound;
        case EACCES:
        case EPERM:
        case ETXTBSY:
            return ShellResult::AccessDenied;
        case ENOMEM:
        case EAGAIN:
        case E2BIG:
            return ShellResult::OutOfMemory;
        case ENOEXEC:
        case ELIBBAD:
        case EISDIR:
        case EINVAL:
            return ShellResult::BadFormat;
        default:
            // Any errno not listed above, such as EIO, becomes OutOfResources (0).
            return ShellResult::OutOfResources;
    }
}

namespace {

// A text the desktop should open as an address rather than as a local file.
bool LooksLikeAddress(const QString& target, QUrl& url) {
    if (target.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) {
        url = QUrl(QStringLiteral("http://") + target);
        return true;
    }
    const QUrl parsed(target);
    // Requiring more than one scheme letter keeps "C:/music/a.mp3" a file, and isLocalFile keeps
    // "file:" addresses for the path branch of DefaultShell.
    if (parsed.isValid() && parsed.scheme().size() > 1 && !parsed.isLocalFile()) {
        url = parsed;
        return true;
    }
    return false;
}

// Opens a file or an address with the desktop's opener, which chooses the program.
int OpenWithDesktopOpener(const QString& target) {
    // With no xdg-open on the path, the result is NoAssociation (31) and nothing is started.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return ShellResult::NoAssociation;
    // The empty working folder means a failed opener start maps to FileNotFound, never
    // PathNotFound.
    return ShellResultOfStart(LaunchDetached(opener, {target}), QString());
}

}  // namespace

int DefaultShell(const ShellRequest& request) {
    // An empty verb counts as "open"; any other verb, e.g. "print", gives NoAssociation.
    if (!request.verb.isEmpty() &&
        request.verb.compare(QLatin1String("open"), Qt::CaseInsensitive) != 0)
        return ShellResult::NoAssociation;
    if (request.file.isEmpty()) return ShellResult::FileNotFound;

    QUrl url;
    if (request.application.isEmpty() && LooksLikeAddress(request.file, url))
        return OpenWithDesktopOpener(QString::fromLatin1(url.toEncoded()));

    // The working folder is checked before the file, so a missing folder reports PathNotFound even
    // when the file is also missing.
    if (!request.directory.isEmpty() && !QFileInfo(request.directory).isDir())
        return ShellResult::PathNotFound;
    QString path = request.file;
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        path = QUrl(path).toLocalFile();
    const QFileInfo info(
        request.directory.isEmpty() ? path : QDir(request.directory).absoluteFilePath(path));
    if (!info.exists()) return ShellResult::FileNotFound;
    if (!info.isReadable()) return ShellResult::AccessDenied;
    if (request.application.isEmpty()) return OpenWithDesktopOpener(info.absoluteFilePath());
    const std::optional<LaunchCommand> command =
        DesktopApplicationCommand(request.application, info.absoluteFilePath());
    if (!command) return ShellResult::NoAssociation;
    return ShellResultOfStart(
        LaunchDetached(command->program, command->arguments, command->workingDirectory),
        command->workingDirectory);
}

}  // namespace Seams

QMessageBox::StandardButton MsgBox(QMessageBox::Icon icon, const QString& title,
                                   const QString& text, QMessageBox::StandardButtons buttons,
                                   QWidget* parent, QMessageBox::StandardButton defaultButton) {
    MessageBoxRequest request;
    request.parent = parent;
    request.icon = icon;
    request.title = title;
    request.text = text;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    // A set hook replaces the box entirely and its answer is returned as is.
    if (const Seams::MessageBoxFn& hook = Seams::messageBoxHook()) return hook(request);
    return Seams::DefaultMessageBox(request);
}

FileDialogResult ShowFileDialog(const FileDialogRequest& request) {
    if (const Seams::FileDialogFn& hook = Seams::fileDialogHook()) return hook(request);
    return Seams::DefaultFileDialog(request);
}

QColor ShowColorDialog(QWidget* parent, const QColor& initial, const QString& title) {
    if (const Seams::ColorDialogFn& hook = Seams::colorDialogHook())
        return hook(parent, initial, title);
    return Seams::DefaultColorDialog(parent, initial, title);
}

QString ShowFolderPicker(QWidget* parent, const QString& startFolder) {
    if (const Seams::FolderPickerFn& hook = Seams::folderPickerHook())
        return hook(parent, startFolder);
    return Seams::DefaultFolderPicker(parent, startFolder);
}

int ShellExecuteRaw(const ShellRequest& request) {
    if (const Seams::ShellFn& hook = Seams::shellHook()) return hook(request);
    return Seams::DefaultShell(request);
}

}  // namespace services
