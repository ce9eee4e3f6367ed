// Message boxes in tests: every box the code under test shows goes through the services'
// message box hook (services::Seams), so a test reads what a user would have seen and scripts
// the button "pressed", and nothing waits for a person.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include "seams.h"

namespace testsupport {

// Records every message box shown while it lives and answers each with `answer`.
struct MessageRecorder {
    struct Shown {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    };
    QList<Shown> shown;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    services::ScopedOverride<services::Seams::MessageBoxFn> guard{
        services::Seams::messageBoxHook(), [this](const services::MessageBoxRequest& r) {
            shown.push_back({r.icon, r.title, r.text, r.buttons});
            return answer;
        }};
    QStringList titles() const {
        QStringList t;
        for (const Shown& s : shown) t << s.title;
        return t;
    }
};

}  // namespace testsupport
