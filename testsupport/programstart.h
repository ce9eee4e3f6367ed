#pragma once

// What the tests of the program's start and end look at: the settings file (where the settings
// store keeps it in the test's own home, and the values stored in it), and the message boxes
// and process ends of a start. For tests that link the start component.

#include <QMap>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

#include "messagerecorder.h"
#include "modtarnwell.h"
#include "seams.h"

namespace testsupport {

inline QString ProgramSettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Kestrova/Tarnwell.conf");
}

// The values stored in the program's settings file, by name.
inline QMap<QString, QString> StoredProgramSettings() {
    QSettings file(ProgramSettingsFile(), QSettings::IniFormat);
    QMap<QString, QString> values;
    for (const QString& key : file.allKeys()) values.insert(key, file.value(key).toString());
    return values;
}

// Records message boxes and the program's ends (EndProgram's exit) for the length of a test.
struct ProgramEndRecorder {
    MessageRecorder messages;
    int exits = 0;
    services::ScopedOverride<start::ExitFn> exitGuard{start::exitHook(), [this](int) { ++exits; }};
};

}  // namespace testsupport
