#include "desktopapplications.h"

// GLib names members "signals", which Qt's keyword macro would rewrite.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QStandardPaths>
#include <QUrl>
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

// Whether `app` handles `type` itself: its own entry names the type (an entry the user put in
// their applications folder is not always in a mimeinfo.cache yet), or it is among the
// applications GIO recommends for the type, the ones listed for it or that the user's
// associations add to it, never those of its parent types.
bool HandlesTypeItself(GAppInfo* app, const char* type) {
    if (const char* const* declared = g_app_info_get_supported_types(app))
        for (; *declared; ++declared)
            if (g_strcmp0(*declared, type) == 0) return true;
    GList* exact = g_app_info_get_recommended_for_type(type);
    bool found = false;
    for (GList* item = exact; item && !found; item = item->next)
        found = g_app_info_equal(app, G_APP_INFO(item->data));
    g_list_free_full(exact, g_object_unref);
    return found;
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
    // GIO's default falls back to the applications of parent types when the type itself has
    // none; such an application is not one for this type.
    const Owned<GAppInfo> app(g_app_info_get_default_for_type(type.constData(), FALSE));
    if (!app || !HandlesTypeItself(app.get(), type.constData())) return QString();
    const QString id = Text(g_app_info_get_id(app.get()));
    if (id.isEmpty() || !DesktopApplicationCommand(id, QStringLiteral("/")).has_value())
        return QString();
    return id;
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
