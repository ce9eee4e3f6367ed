// The recorders tests put in the seams of everything that would wait for a person
// (services::Seams): message boxes, the file dialog, the folder picker and the shell. While one
// lives, it writes down every request the code under test makes and answers it as the test
// scripted, so a test reads what a user would have seen and nothing waits for a person.
// Set and read them on the user-interface thread, as the hooks are.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

#include "seams.h"

namespace testsupport {

// Every message box shown, answered with the scripted buttons in turn; the last one repeats,
// and a box finds OK when none is scripted.
struct MessageRecorder {
    struct Shown {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        const QWidget* parent;  // the owner asked for; only compared, never used
    };
    QList<Shown> shown;
    QList<QMessageBox::StandardButton> answers{QMessageBox::Ok};
    // Chooses the button instead of `answers`, for tests whose answer depends on the box.
    std::function<QMessageBox::StandardButton(const services::MessageBoxRequest&)> answerBy;
    // Runs while the box is open: the real box runs an event loop meanwhile.
    std::function<void(const services::MessageBoxRequest&)> whileOpen;

    QStringList titles() const {
        QStringList t;
        for (const Shown& s : shown) t << s.title;
        return t;
    }

    // The titles of the boxes that were not given `owner` as their owner.
    QStringList titlesNotOwnedBy(const QWidget* owner) const {
        QStringList t;
        for (const Shown& s : shown)
            if (s.parent != owner) t << s.title;
        return t;
    }

    services::ScopedOverride<services::Seams::MessageBoxFn> guard{
        services::Seams::messageBoxHook(), [this](const services::MessageBoxRequest& r) {
            shown.push_back({r.icon, r.title, r.text, r.buttons, r.defaultButton, r.parent});
            if (whileOpen) whileOpen(r);
            if (answerBy) return answerBy(r);
            if (answers.isEmpty()) return QMessageBox::Ok;
            return answers.size() > 1 ? answers.takeFirst() : answers.front();
        }};
};

// Every open or save dialog, answered with the scripted choices in turn: the files chosen, an
// empty list for a cancel. A dialog that finds no choice left is cancelled.
struct FileDialogRecorder {
    QList<services::FileDialogRequest> seen;
    QList<QStringList> choices;
    services::ScopedOverride<services::Seams::FileDialogFn> guard{
        services::Seams::fileDialogHook(), [this](const services::FileDialogRequest& r) {
            seen << r;
            services::FileDialogResult result;
            if (!choices.isEmpty()) result.files = choices.takeFirst();
            result.accepted = !result.files.isEmpty();
            return result;
        }};
};

// Every folder picker, by the folder it starts in, answered with `folder` each time
// (services::kUserCanceled for a cancel).
struct FolderPickerRecorder {
    QStringList seen;
    QString folder = services::kUserCanceled;
    services::ScopedOverride<services::Seams::FolderPickerFn> guard{
        services::Seams::folderPickerHook(), [this](QWidget*, const QString& startFolder) {
            seen << startFolder;
            return folder;
        }};
};

// Every shell request, answered with `result`; with `fail` set the shell itself fails as a
// call into the system can: it throws.
struct ShellRecorder {
    QList<services::ShellRequest> seen;
    int result = services::ShellResult::Success;
    bool fail = false;
    services::ScopedOverride<services::Seams::ShellFn> guard{
        services::Seams::shellHook(), [this](const services::ShellRequest& r) {
            seen << r;
            if (fail) throw std::runtime_error("no shell");
            return result;
        }};
};

}  // namespace testsupport
