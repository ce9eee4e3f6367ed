// The program's settings file as tests see it: where the settings store keeps the user's values
// (in the test's own home, which tarnwell_add_qtest and the GoogleTest sandbox give every test),
// the values stored in it, and a value stored the way the program stores it. For tests that
// link the services.
#pragma once

#include <QMap>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

#include "clsregistry.h"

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

// Stores a user setting through a settings store of its own, as an earlier run would have.
inline void StoreProgramSetting(const QString& name, const QString& value) {
    services::clsRegistry().SaveUserSetting(name, value);
}

}  // namespace testsupport
