#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include "seams.h"

using namespace services;

// The temporary folder that stands in for home, config and data folders in these tests.
QString TestRoot();

// Records every message box and answers with a scripted button.
struct MessageRecorder {
    struct Shown {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    };
    QList<Shown> shown;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    ScopedOverride<Seams::MessageBoxFn> guard{
        Seams::messageBoxHook(), [this](const MessageBoxRequest& r) {
            shown.push_back({r.icon, r.title, r.text, r.buttons});
            return answer;
        }};
};
