#pragma once

// The open-file dialog of the list commands. User-interface thread only; goes through the
// file dialog hook of seams.h.

#include <QString>
#include <QStringList>

class QWidget;

namespace services {

// Longest answer the dialog can give, in characters (the names with their separators and
// terminating NULs); a longer choice is refused with the "Too Many Files Specified" message.
constexpr int kFileDialogBufferChars = 32000;

// Turns a filter of description|pattern pairs ("Music (*.mp3;*.wav)|*.mp3;*.wav|All|*.*")
// into Qt name filters ("Music (*.mp3;*.wav) (*.mp3 *.wav)", "All (*)").
QStringList ConvertDialogFilter(const QString& filter);

// Shows the open-file dialog. `fileName` gives the start (its folder, or the folder itself);
// "<NONE>" in any case, or "", starts in the program folder. Returns the chosen full path;
// for a multiple choice of several files the folder, then each file name, separated by NUL
// characters; "<_User_Canceled_>" when the user cancels or chose more names than fit.
QString ShowOpenFileDialog(QWidget* parent, const QString& fileName, const QString& filter,
                           const QString& title, bool multiple, const QString& defaultExtension);

}  // namespace services
