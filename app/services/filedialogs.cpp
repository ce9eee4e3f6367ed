/*
 * Builds a FileDialogRequest from the list commands' arguments, shows it through ShowFileDialog,
 * and packs the answer into one string. Filters arrive as description|pattern pairs split on '|',
 * and their ';'-separated patterns become space-separated Qt patterns. Several chosen names become
 * a NUL-joined list led by the first file's folder. A choice longer than kFileDialogBufferChars is
 * refused.
 */
#include "filedialogs.h"

#include <QDir>
#include <QFileInfo>

#include "seams.h"
#include "specialfolders.h"

namespace services {

namespace {

QString ConvertPatterns(const QString& patterns) {
    QStringList out;
    for (const QString& p : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString t = p.trimmed();
        if (t.isEmpty()) continue;
        // "*.*" meant every file, also those without a dot.
        out << (t == QLatin1String("*.*") ? QStringLiteral("*") : t);
    }
    // For example, " *.mp3; *.WAV ;" gives "*.mp3 *.WAV". An all-blank list gives "", which makes
    // ConvertDialogFilter drop the pair.
    return out.join(QLatin1Char(' '));
}

// The dialog's answer as one text: a full path, or folder NUL name NUL name ...
QString JoinChoice(const QStringList& files) {
    if (files.size() == 1) return files.front();
    const QString folder = QFileInfo(files.front()).absolutePath();
    const QDir dir(folder);
    QStringList parts{folder};
    // Each name is made relative to the first file's folder, so files from that folder come out as
    // bare names.
    for (const QString& f : files) parts << dir.relativeFilePath(f);
    return parts.join(QChar(0));
}

}  // namespace

QStringList ConvertDialogFilter(const QString& filter) {
    const QStringList pieces = filter.split(QLatin1Char('|'));
    QStringList filters;
    // A trailing description with no pattern piece after it is ignored; for example, "A|*.a|B"
    // gives only "A (*.a)".
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) {
        const QString patterns = ConvertPatterns(pieces[i + 1]);
        if (patterns.isEmpty()) continue;
        filters << pieces[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters;
}

QString ShowOpenFileDialog(QWidget* parent, const QString& fileName, const QString& filter,
                           const QString& title, bool multiple, const QString& defaultExtension) {
    FileDialogRequest request;
    request.parent = parent;
    request.mode =
        multiple ? FileDialogRequest::Mode::OpenMultiple : FileDialogRequest::Mode::OpenSingle;
    request.title = title;
    request.startPath = (fileName.isEmpty() || fileName.toUpper() == QLatin1String("<NONE>"))
                            ? ProgramFolder()
                            : fileName;
    request.filters = ConvertDialogFilter(filter);
    request.filterIndex = 0;
    request.defaultSuffix =
        defaultExtension.startsWith(QLatin1Char('.')) ? defaultExtension.mid(1) : defaultExtension;

    const FileDialogResult result = ShowFileDialog(request);
    if (!result.accepted) return kUserCanceled;
    // An accepted dialog that returns no files gives back the start path.
    if (result.files.isEmpty()) return request.startPath;

    const QString choice = JoinChoice(result.files);
    // The answer ends with one NUL, a list of several names with two.
    const qsizetype needed = choice.size() + (result.files.size() > 1 ? 2 : 1);
    if (needed > kFileDialogBufferChars) {
        MsgBox(QMessageBox::Warning, QStringLiteral("Too Many Files Specified"),
               QStringLiteral("You have selected more file names than can be handled at once.  \n"
                              "Try inserting files in smaller groups.   "),
               QMessageBox::Ok, parent);
        return kUserCanceled;
    }
    return choice;
}

}  // namespace services
