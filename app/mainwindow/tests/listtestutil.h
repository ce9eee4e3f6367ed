#pragma once

// Shared pieces of the list tests: a message recorder on the message box seam, music files and
// MP3 files with or without a BPM frame written into temporary folders.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMessageBox>
#include <QString>

#include "seams.h"
#include "tagtestutil.h"

namespace listtest {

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

// A file with a few bytes of content (enough for the list: it only tests the name).
inline bool Touch(const QString& path, const QByteArray& content = QByteArray("x")) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    return tagtest::WriteFile(path, content);
}

// An MP3 file: an ID3v2.3 tag holding a TBPM frame with `bpm` (none when `bpm` is null),
// followed by a few silent MPEG frames.
inline bool WriteMp3(const QString& path, const QByteArray& bpm) {
    QByteArray frames = tagtest::Frame23("TIT2", tagtest::Text("Title"));
    if (!bpm.isNull()) frames += tagtest::Frame23("TBPM", tagtest::Text(bpm));
    QDir().mkpath(QFileInfo(path).absolutePath());
    return tagtest::WriteFile(path, tagtest::Tag(3, frames, 64) + tagtest::MpegSilence(4));
}

}  // namespace listtest
