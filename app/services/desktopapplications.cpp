#include "desktopapplications.h"

// GLib names members "signals", which Qt's keyword macro would rewrite.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QFile>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <memory>

namespace services {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct Free {
    void operator()(gpointer memory) const { g_free(memory); }
};
struct StrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};
template <typename T>
using Owned = std::unique_ptr<T, ObjectUnref>;
using OwnedText = std::unique_ptr<gchar, Free>;
using OwnedWords = std::unique_ptr<gchar*, StrvFree>;

QString Text(const char* utf8) {
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

// The ids of a GList of GAppInfo, which it frees.
QStringList TakeIds(GList* apps) {
    QStringList ids;
    for (GList* item = apps; item; item = item->next)
        ids << Text(g_app_info_get_id(G_APP_INFO(item->data)));
    g_list_free_full(apps, g_object_unref);
    return ids;
}

// Whether `app`'s own entry names `type` (an entry the user put in their applications folder
// is not always in a mimeinfo.cache yet).
bool DeclaresType(GAppInfo* app, const char* type) {
    if (const char* const* declared = g_app_info_get_supported_types(app))
        for (; *declared; ++declared)
            if (g_strcmp0(*declared, type) == 0) return true;
    return false;
}

// The desktops the user's session names (XDG_CURRENT_DESKTOP, "GNOME:GNOME-Classic"), lower
// case, each a plain name as GIO accepts it.
QStringList CurrentDesktops() {
    QStringList desktops;
    const QString value = QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP"));
    for (const QString& desktop : value.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const bool plain = std::all_of(desktop.cbegin(), desktop.cend(), [](QChar c) {
            return c.unicode() < 128 &&
                   (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'));
        });
        if (plain) desktops << desktop.toLower();
    }
    return desktops;
}

// Every file GIO takes default applications from: in each configuration folder (the user's,
// then the machine's) the current desktops' own mimeapps.list files and mimeapps.list; in each
// applications folder (the user's data folder's, then the machine's) the same, and
// defaults.list and mimeinfo.cache besides.
QStringList DefaultsFiles() {
    QStringList folders;
    folders << Text(g_get_user_config_dir());
    for (const gchar* const* dir = g_get_system_config_dirs(); dir && *dir; ++dir)
        folders << Text(*dir);
    const qsizetype configFolders = folders.size();
    folders << Text(g_get_user_data_dir()) + QStringLiteral("/applications");
    for (const gchar* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir)
        folders << Text(*dir) + QStringLiteral("/applications");

    const QStringList desktops = CurrentDesktops();
    QStringList files;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        for (const QString& desktop : desktops)
            files << folders[i] + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
        files << folders[i] + QStringLiteral("/mimeapps.list");
        if (i < configFolders) continue;
        files << folders[i] + QStringLiteral("/defaults.list")
              << folders[i] + QStringLiteral("/mimeinfo.cache");
    }
    return files;
}

// Whether `id` is a default application for `type` itself: named for the type, or for one of
// its aliases, under [Default Applications] in a file GIO reads. GIO's default for a type is
// the first of these that is installed, else the first application listed for the type, and
// only then one for its parent types; so the default it found was chosen for the type itself
// exactly when it is among them.
bool ChosenForType(const QString& id, const char* type) {
    static const char kGroup[] = "Default Applications";
    for (const QString& file : DefaultsFiles()) {
        const std::unique_ptr<GKeyFile, void (*)(GKeyFile*)> owned(g_key_file_new(),
                                                                   g_key_file_free);
        GKeyFile* keys = owned.get();
        if (!g_key_file_load_from_file(keys, QFile::encodeName(file).constData(), G_KEY_FILE_NONE,
                                       nullptr))
            continue;
        const OwnedWords types(g_key_file_get_keys(keys, kGroup, nullptr, nullptr));
        for (gchar** key = types.get(); key && *key; ++key) {
            if (!g_content_type_equals(*key, type)) continue;
            const OwnedWords ids(g_key_file_get_string_list(keys, kGroup, *key, nullptr, nullptr));
            for (gchar** named = ids.get(); named && *named; ++named)
                if (id == Text(*named)) return true;
        }
    }
    return false;
}

// What the field codes of an Exec line stand for.
struct FieldValues {
    QString path;     // the document
    QString address;  // the document as a file: address
    QString icon;
    QString name;
    QString location;  // the desktop entry's file
};

// One word of an Exec line with its field codes replaced; `namesDocument` is set when one of
// them stands for the document. A word that was only codes standing for nothing is dropped; a
// lone %i becomes "--icon" and the icon, as desktops expand it.
QStringList ExpandWord(const QString& word, const FieldValues& values, bool& namesDocument) {
    if (word == QLatin1String("%i")) {
        if (values.icon.isEmpty()) return {};
        return {QStringLiteral("--icon"), values.icon};
    }
    QString expanded;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (word[i] != QLatin1Char('%') || i + 1 == word.size()) {
            expanded += word[i];
            continue;
        }
        switch (word[++i].unicode()) {
            case 'f':
            case 'F':
                expanded += values.path;
                namesDocument = true;
                break;
            case 'u':
            case 'U':
                expanded += values.address;
                namesDocument = true;
                break;
            case 'c':
                expanded += values.name;
                break;
            case 'k':
                expanded += values.location;
                break;
            case '%':
                expanded += QLatin1Char('%');
                break;
            default:
                // %i inside a word, the deprecated codes and unknown ones stand for nothing.
                break;
        }
    }
    if (expanded.isEmpty() && !word.isEmpty()) return {};
    return {expanded};
}

}  // namespace

QString DesktopApplicationFor(const QString& mimeType) {
    const QByteArray type = mimeType.toUtf8();
    // Listed for the type itself, or added to it by the user, in the desktop's order.
    const QStringList recommended = TakeIds(g_app_info_get_recommended_for_type(type.constData()));
    QStringList candidates;
    // GIO's default falls back to the applications of parent types when the type itself has
    // none; such an application is not one for this type, unless the user chose it for it.
    const Owned<GAppInfo> app(g_app_info_get_default_for_type(type.constData(), FALSE));
    if (app) {
        const QString id = Text(g_app_info_get_id(app.get()));
        if (!id.isEmpty() && (DeclaresType(app.get(), type.constData()) ||
                              recommended.contains(id) || ChosenForType(id, type.constData())))
            candidates << id;
    }
    candidates << recommended;
    for (const QString& id : std::as_const(candidates))
        if (DesktopApplicationCommand(id, QStringLiteral("/")).has_value()) return id;
    return QString();
}

std::optional<LaunchCommand> DesktopApplicationCommand(const QString& desktopId,
                                                       const QString& file) {
    const Owned<GDesktopAppInfo> entry(g_desktop_app_info_new(desktopId.toUtf8().constData()));
    if (!entry) return std::nullopt;
    const OwnedText exec(g_desktop_app_info_get_string(entry.get(), "Exec"));
    if (!exec) return std::nullopt;
    // The Exec line quotes and escapes its words as a shell does.
    gint count = 0;
    gchar** parsed = nullptr;
    if (!g_shell_parse_argv(exec.get(), &count, &parsed, nullptr)) return std::nullopt;
    const OwnedWords words(parsed);

    FieldValues values;
    values.path = file;
    values.address = QString::fromLatin1(QUrl::fromLocalFile(file).toEncoded());
    const OwnedText icon(g_desktop_app_info_get_string(entry.get(), "Icon"));
    values.icon = Text(icon.get());
    values.name = Text(g_app_info_get_name(G_APP_INFO(entry.get())));
    values.location = Text(g_desktop_app_info_get_filename(entry.get()));

    QStringList command;
    bool namesDocument = false;
    for (gint i = 0; i < count; ++i)
        command += ExpandWord(QString::fromUtf8(words.get()[i]), values, namesDocument);
    // A line that names no document gets it at its end, as desktops do.
    if (!namesDocument) command += file;
    if (command.size() < 2) return std::nullopt;  // no program before the document

    LaunchCommand launch;
    launch.program = QStandardPaths::findExecutable(command.takeFirst());
    if (launch.program.isEmpty()) return std::nullopt;
    launch.arguments = command;
    if (g_desktop_app_info_get_boolean(entry.get(), "Terminal")) {
        const QString terminal =
            QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
        if (terminal.isEmpty()) return std::nullopt;
        launch.arguments.prepend(launch.program);
        launch.arguments.prepend(QStringLiteral("-e"));
        launch.program = terminal;
    }
    const OwnedText folder(g_desktop_app_info_get_string(entry.get(), "Path"));
    launch.workingDirectory = Text(folder.get());
    return launch;
}

}  // namespace services
