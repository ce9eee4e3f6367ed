// Applications installed as a desktop installs them, and the user's choices among them, for
// tests that let the desktop's MIME database (GIO) choose or start an application:
//   - each application's desktop entry in an applications folder;
//   - the folder's mimeinfo.cache, which lists the entries by the types they name (what
//     update-desktop-database writes as a package is installed);
//   - mimeapps.list files with defaults and associations (what `xdg-mime default` and a
//     desktop's "Open With" write for the user, or a distribution for the machine).
// The desktop's database takes in a change of these files a moment after it is made.
//
//     testsupport::DesktopFolders desktop(root.path());
//     const testsupport::DesktopApplication sheet{
//         .id = "org.example.Sheet.desktop", .types = {xlsx}, .exec = "sheet %f"};
//     testsupport::InstallDesktopApplications(desktop.userApplications(), {sheet});
//     testsupport::WriteMimeAppsList(
//         desktop.userConfig() + "/mimeapps.list",
//         {{testsupport::kDefaultApplications, xlsx, {sheet.id}}});
//
// Scripts install an application with installdesktopapp (installdesktopapp.cpp), which writes
// the same files through these functions. Qt Core only.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <utility>

#include "scopedenv.h"

namespace testsupport {

// An application's desktop entry.
// (Every member has an initializer, so that designated initializers may leave any out.)
struct DesktopApplication {
    QString id{};         // its file name, "org.example.Sheet.desktop"
    QStringList types{};  // its MimeType line; none: no such line
    QByteArray exec{};    // its Exec line; empty: no such line
    QByteArray lines{};   // further lines of the entry ("Path=/srv\nTerminal=true")
    bool listed = true;   // in its folder's mimeinfo.cache; an entry a user puts in place is not
    QString name{};       // its Name; empty: the id
};

// Writes `app`'s entry into the applications folder `folder` (made when missing). Returns the
// entry's path, "" when it could not be written.
inline QString WriteDesktopEntry(const QString& folder, const DesktopApplication& app) {
    if (!QDir().mkpath(folder)) return QString();
    QFile entry(QDir(folder).filePath(app.id));
    if (!entry.open(QIODevice::WriteOnly)) return QString();
    QByteArray text = "[Desktop Entry]\nType=Application\nName=" +
                      (app.name.isEmpty() ? app.id : app.name).toUtf8() + "\n";
    if (!app.exec.isEmpty()) text += "Exec=" + app.exec + "\n";
    if (!app.types.isEmpty()) text += "MimeType=" + app.types.join(';').toUtf8() + ";\n";
    if (!app.lines.isEmpty()) text += app.lines + "\n";
    const bool written = entry.write(text) == text.size();
    entry.close();
    return written && entry.error() == QFileDevice::NoError ? entry.fileName() : QString();
}

// Writes the mimeinfo.cache of the applications folder `folder`: each listed application under
// each of its types. No file when none is listed.
inline bool WriteMimeInfoCache(const QString& folder, const QList<DesktopApplication>& apps) {
    QMap<QString, QStringList> byType;
    for (const DesktopApplication& app : apps)
        if (app.listed)
            for (const QString& type : app.types) byType[type] << app.id;
    const QString path = QDir(folder).filePath(QStringLiteral("mimeinfo.cache"));
    if (byType.isEmpty()) return !QFile::exists(path) || QFile::remove(path);
    QByteArray text = "[MIME Cache]\n";
    for (auto it = byType.cbegin(); it != byType.cend(); ++it)
        text += it.key().toUtf8() + "=" + it.value().join(';').toUtf8() + ";\n";
    QFile cache(path);
    if (!cache.open(QIODevice::WriteOnly)) return false;
    const bool written = cache.write(text) == text.size();
    cache.close();
    return written && cache.error() == QFileDevice::NoError;
}

// Makes `apps` the applications of the folder `folder`, as installing them does: their entries
// and the folder's mimeinfo.cache, in place of every entry and cache there before.
inline bool InstallDesktopApplications(const QString& folder,
                                       const QList<DesktopApplication>& apps) {
    QDir applications(folder);
    if (!QDir().mkpath(folder)) return false;
    for (const QString& old : applications.entryList({QStringLiteral("*.desktop")}, QDir::Files))
        if (!applications.remove(old)) return false;
    for (const DesktopApplication& app : apps)
        if (WriteDesktopEntry(folder, app).isEmpty()) return false;
    return WriteMimeInfoCache(folder, apps);
}

// Groups of a mimeapps.list.
inline const QByteArray kDefaultApplications = "Default Applications";
inline const QByteArray kAddedAssociations = "Added Associations";
inline const QByteArray kRemovedAssociations = "Removed Associations";

// A line of a mimeapps.list: in `group`, `type` = `ids`.
struct MimeAppsLine {
    QByteArray group;
    QString type;
    QStringList ids;
};

// Writes the mimeapps.list file `path` (its folder made when missing) with `lines`, each group
// once, in the order the lines name them. No file when there are no lines.
inline bool WriteMimeAppsList(const QString& path, const QList<MimeAppsLine>& lines) {
    if (lines.isEmpty()) return !QFile::exists(path) || QFile::remove(path);
    QList<QByteArray> groups;
    for (const MimeAppsLine& line : lines)
        if (!groups.contains(line.group)) groups << line.group;
    QByteArray text;
    for (const QByteArray& group : std::as_const(groups)) {
        text += (text.isEmpty() ? "[" : "\n[") + group + "]\n";
        for (const MimeAppsLine& line : lines)
            if (line.group == group)
                text += line.type.toUtf8() + "=" + line.ids.join(';').toUtf8() + ";\n";
    }
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    QFile list(path);
    if (!list.open(QIODevice::WriteOnly)) return false;
    const bool written = list.write(text) == text.size();
    list.close();
    return written && list.error() == QFileDevice::NoError;
}

// The XDG folders of a test's own desktop under `root`, named in the environment for the
// scope: config/ (XDG_CONFIG_HOME), sysconfig/ (XDG_CONFIG_DIRS), data/ (XDG_DATA_HOME) and
// system/ (XDG_DATA_DIRS), each data folder with its applications/ folder, and the current
// desktop (XDG_CURRENT_DESKTOP) `desktop`. The MIME types are the machine's (system/mime is
// /usr/share/mime). GLib reads these variables once, when it first needs them: a program
// names one root for all of its tests, before GLib or the platform first asks (on X, the
// platform theme asks as the application starts).
class DesktopFolders {
public:
    explicit DesktopFolders(const QString& root, const QByteArray& desktop = kDesktop)
        : m_root(root),
          m_ok(Make(root)),
          m_configHome("XDG_CONFIG_HOME", QFile::encodeName(userConfig())),
          m_configDirs("XDG_CONFIG_DIRS", QFile::encodeName(systemConfig())),
          m_dataHome("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data"))),
          m_dataDirs("XDG_DATA_DIRS", QFile::encodeName(root + QStringLiteral("/system"))),
          m_desktop("XDG_CURRENT_DESKTOP", desktop) {}
    DesktopFolders(const DesktopFolders&) = delete;
    DesktopFolders& operator=(const DesktopFolders&) = delete;

    // The desktop named current unless the test names another; its own lists are
    // "tarnwelltest-mimeapps.list".
    static inline const QByteArray kDesktop = "TarnwellTest";

    bool ok() const { return m_ok; }
    QString userConfig() const { return m_root + QStringLiteral("/config"); }
    QString systemConfig() const { return m_root + QStringLiteral("/sysconfig"); }
    QString userApplications() const { return m_root + QStringLiteral("/data/applications"); }
    QString systemApplications() const { return m_root + QStringLiteral("/system/applications"); }

private:
    static bool Make(const QString& root) {
        QDir dir(root);
        for (const char* sub : {"config", "sysconfig", "data/applications", "system/applications"})
            if (!dir.mkpath(QString::fromLatin1(sub))) return false;
        const QString mime = dir.filePath(QStringLiteral("system/mime"));
        return QFileInfo(mime).isDir() || QFile::link(QStringLiteral("/usr/share/mime"), mime);
    }

    QString m_root;
    bool m_ok;
    ScopedEnv m_configHome, m_configDirs, m_dataHome, m_dataDirs, m_desktop;
};

}  // namespace testsupport
