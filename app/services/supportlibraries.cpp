/*
 * A missing support library is restored from the program's resources after the user agrees.
 * EnsureSupportLibrary returns at once when the file exists. Otherwise it asks with Ok/Cancel,
 * writes the resource through WriteResource, and shows a warning when the write fails or the file
 * is still absent afterwards. No outcome is returned to the caller.
 */
#include "supportlibraries.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "pathutils.h"
#include "seams.h"
#include "specialfolders.h"

namespace services {

namespace {

const QString kProgramName = QStringLiteral("Tarnwell");
const QString kExtractFailedTitle = QStringLiteral("Couldn't Extract BPM Detection DLLs");
const QString kExtractFailedText = QStringLiteral(
    "An error occurred while extracting and writing the DLLs necessary to suport audio "
    "input BPM detection.\nBPM detection functionality will be disabled.");

// Only Ok gives true; any other answer leaves the library missing and ends EnsureSupportLibrary
// without a message.
bool AskToRestore(const QString& fileName) {
    const QString title = QStringLiteral("Missing System File: '") + fileName + QLatin1Char('\'');
    const QString text = QStringLiteral("A DLL file '") + fileName +
                         QStringLiteral("' that is necessary to run ") + kProgramName +
                         QStringLiteral(" does not exist in the program installation folder.\n") +
                         QStringLiteral("Would you like ") + kProgramName +
                         QStringLiteral(" to extract and install it for you? \n\n") +
                         QStringLiteral(
                             "Press Ok to install the missing file, or press Cancel to disable "
                             "Audio Input BPM Detection and start the program.");
    return MsgBox(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

// Writes the resource into `target` through a temporary file beside it; "" on success, else
// the reason.
QString WriteResource(const QString& resourcePath, const QString& target) {
    QFile resource(resourcePath);
    if (!resource.open(QIODevice::ReadOnly))
        return QStringLiteral("The program's copy of the file cannot be read (") +
               resource.errorString() + QLatin1Char(')');
    // The whole resource is read into memory before the target is opened.
    const QByteArray bytes = resource.readAll();

    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // partial library at the target.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) return out.errorString();
    if (out.write(bytes) != bytes.size()) {
        const QString reason = out.errorString();
        out.cancelWriting();
        return reason;
    }
    if (!out.commit()) return out.errorString();
    // Readable and mappable by everyone, like a library the build installs.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                      QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                      QFileDevice::ExeOther);
    // An empty string means success; the caller tests isEmpty.
    return QString();
}

}  // namespace

void EnsureSupportLibrary(const QString& fileName, int resourceId) {
    // Resource id 7 is read from ":/dll/7" and written into the program folder.
    EnsureSupportLibrary(ProgramFolder(), fileName, QStringLiteral(":/dll/%1").arg(resourceId));
}

void EnsureSupportLibrary(const QString& folder, const QString& fileName,
                          const QString& resourcePath) {
    const QString target = QDir(folder).filePath(fileName);
    // An existing file is never overwritten and triggers no question.
    if (FileExists(target)) return;
    if (!AskToRestore(fileName)) return;

    const QString error = WriteResource(resourcePath, target);
    if (!error.isEmpty()) {
        MsgBox(QMessageBox::Warning, kExtractFailedTitle,
               kExtractFailedText + QStringLiteral("\nError Description: ") + error);
        return;
    }
    // This second check catches a write that reported success while the file still cannot be
    // found; the message then carries no error description.
    if (!FileExists(target)) MsgBox(QMessageBox::Warning, kExtractFailedTitle, kExtractFailedText);
}

}  // namespace services
