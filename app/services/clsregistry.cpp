/*
 * Keeps the store's values in QSettings stores: every public member opens a fresh store through
 * Open, which turns a root key and a backslash subkey into a store file plus a group inside it,
 * and then reads or writes "group/valueName" paths there. The window geometry members turn pixels
 * into twips at the window's logical DPI and keep them as decimal text under the program key.
 * Nothing is kept between calls, so the members can be called in any order.
 */
#include "clsregistry.h"

#include <sys/utsname.h>

#include <QSettings>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "numeric.h"
#include "pathutils.h"
#include "specialfolders.h"
#include "twips.h"

namespace services {

// Open splits this into parts and compares them to a subkey's first parts without regard to case;
// whatever follows them becomes the group inside the main application store.
const QString clsRegistry::kProgramSubkey = QStringLiteral("SOFTWARE\\Kestrova\\Tarnwell");

namespace {

const QString kOrganisation = QStringLiteral("Kestrova");
const QString kApplication = QStringLiteral("Tarnwell");

// An open key: the store holding it and the group inside that store.
struct OpenKey {
    // Owned here, so the store is closed (and its pending writes flushed by QSettings) when the
    // OpenKey goes out of scope at the end of each member.
    std::unique_ptr<QSettings> store;
    // An empty group means the top level of the store, which is where the program key's own values
    // live.
    QString group;

    QString Path(const QString& valueName) const {
        return group.isEmpty() ? valueName : group + QLatin1Char('/') + valueName;
    }
};

// Both separators are accepted, and SkipEmptyParts drops leading, trailing and doubled ones:
// "A\\\\B\\" gives {A, B}, and an empty or all-separator subkey gives an empty list.
QStringList SubkeyParts(const QString& subkey) {
    QString s = subkey;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

std::unique_ptr<QSettings> MakeStore(QSettings::Scope scope, const QString& application) {
    auto store =
        std::make_unique<QSettings>(QSettings::NativeFormat, scope, kOrganisation, application);
    // A registry key never shows values of another key.
    store->setFallbacksEnabled(false);
    return store;
}

// For CurrentUser, a subkey starting with the program key goes to the main store with the
// remaining parts as its group; the program key plus "\\Recent" gives group "Recent". Any other
// CurrentUser subkey goes to a separate "-CurrentUser" store with its whole path as the group, so
// it cannot collide with program values.
OpenKey Open(clsRegistry::RootKey root, const QString& subkey) {
    const QStringList parts = SubkeyParts(subkey);
    OpenKey key;
    switch (root) {
        case clsRegistry::RootKey::CurrentUser: {
            const QStringList program = SubkeyParts(clsRegistry::kProgramSubkey);
            // The size check comes first so that parts[i] is always in range in the loop below.
            bool underProgram = parts.size() >= program.size();
            for (qsizetype i = 0; underProgram && i < program.size(); ++i)
                underProgram = parts[i].compare(program[i], Qt::CaseInsensitive) == 0;
            if (underProgram) {
                key.store = MakeStore(QSettings::UserScope, kApplication);
                key.group = parts.mid(program.size()).join(QLatin1Char('/'));
            } else {
                key.store =
                    MakeStore(QSettings::UserScope, kApplication + QStringLiteral("-CurrentUser"));
                key.group = parts.join(QLatin1Char('/'));
            }
            break;
        }
        case clsRegistry::RootKey::LocalMachine:
            key.store = MakeStore(QSettings::SystemScope, kApplication);
            key.group = parts.join(QLatin1Char('/'));
            break;
        case clsRegistry::RootKey::ClassesRoot:
            key.store =
                MakeStore(QSettings::UserScope, kApplication + QStringLiteral("-ClassesRoot"));
            key.group = parts.join(QLatin1Char('/'));
            break;
    }
    return key;
}

// Bytes the value's data take in the store, terminating NUL included.
qsizetype DataBytes(const QString& text) {
    // "abc" in UTF-8 counts 4, so against kReadLimitBytes a text of 1023 encoded bytes still reads
    // and one of 1024 does not.
    return text.toLocal8Bit().size() + 1;
}

bool IsSizable(const QWidget* window) {
    if (window->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint)) return false;
    return window->minimumSize() != window->maximumSize();
}

bool IsNormalState(const QWidget* window) {
    return !(window->isMinimized() || window->isMaximized() || window->isFullScreen());
}

}  // namespace

bool clsRegistry::GetApplicationKey(RootKey root, const QString& subkey, const QString& valueName,
                                    QString& value) const {
    const OpenKey key = Open(root, subkey);
    const QString path = key.Path(valueName);
    // An empty value name would make Path name the group itself, so it is treated as not found.
    if (valueName.isEmpty() || !key.store->contains(path)) {
        value.clear();
        return false;
    }
    const QVariant data = key.store->value(path);
    switch (data.typeId()) {
        case QMetaType::QString: {
            const QString text = data.toString();
            if (DataBytes(text) > kReadLimitBytes) {
                value.clear();
                return false;
            }
            // Only the text before an embedded NUL is returned, as a registry string read stops
            // there.
            const qsizetype nul = text.indexOf(QChar(0));
            value = nul < 0 ? text : text.left(nul);
            return true;
        }
        case QMetaType::Int:
        case QMetaType::UInt:
            // A 32-bit number reads as signed, the way the registry's DWORD values do.
            value = QString::number(static_cast<qint32>(data.toUInt()));
            return true;
        default:
            // Any other stored kind counts as found but leaves value as the caller passed it.
            return true;
    }
}

bool clsRegistry::SetApplicationKey(RootKey root, const QString& subkey, const QString& valueName,
                                    const QString& value) const {
    // Checked before opening any store, so a rejected call creates no file.
    if (SubkeyParts(subkey).isEmpty() || valueName.isEmpty()) return false;
    const OpenKey key = Open(root, subkey);
    if (!key.store->isWritable()) return false;
    // An empty text is written as one blank so the value still exists and reads as found.
    key.store->setValue(key.Path(valueName), value.isEmpty() ? QStringLiteral(" ") : value);
    // sync() pushes the write out at once, so a failed write surfaces here as false and not later
    // when the store closes.
    key.store->sync();
    return key.store->status() == QSettings::NoError;
}

bool clsRegistry::DeleteApplicationValue(RootKey root, const QString& subkey,
                                         const QString& valueName) const {
    if (valueName.isEmpty()) return false;
    const OpenKey key = Open(root, subkey);
    const QString path = key.Path(valueName);
    if (!key.store->isWritable() || !key.store->contains(path)) return false;
    // QSettings::remove() also drops a group of the same name, which is a subkey here: keep it.
    QList<std::pair<QString, QVariant>> subkeyValues;
    // Inside the group, allKeys() gives paths relative to it: values "X" and "X/Y" yield child
    // "Y", which is written back below as "X/Y".
    key.store->beginGroup(path);
    for (const QString& child : key.store->allKeys())
        subkeyValues.append({child, key.store->value(child)});
    key.store->endGroup();
    key.store->remove(path);
    for (const auto& [child, v] : subkeyValues)
        key.store->setValue(path + QLatin1Char('/') + child, v);
    key.store->sync();
    return key.store->status() == QSettings::NoError;
}

QString clsRegistry::UsersLocalDataPath() const {
    return UserLocalDataFolder();
}

QString clsRegistry::UsersMyDocumentsPath() const {
    return UserDocumentsFolder();
}

QString clsRegistry::UsersTemporaryPath() const {
    return UserTempFolder();
}

bool clsRegistry::GetOsVersion(qint32& major, qint32& minor, qint32& build,
                               qint32& platformId) const {
    // A release such as "6.8.0-45-generic" splits into {"6", "8", "0-45-generic"}; only the
    // leading digits of each part count, so the result is 6, 8, 0. A missing part, or one starting
    // with a non-digit, gives 0.
    utsname info{};
    if (uname(&info) != 0) return false;
    const QStringList parts = QString::fromLocal8Bit(info.release).split(QLatin1Char('.'));
    auto number = [&parts](qsizetype i) {
        if (i >= parts.size()) return 0;
        QString digits;
        for (QChar c : parts[i]) {
            if (!c.isDigit()) break;
            digits += c;
        }
        return digits.toInt();
    };
    major = number(0);
    minor = number(1);
    build = number(2);
    // Fixed, so IsOsVersionWinNT is true whenever uname succeeds.
    platformId = 2;
    return true;
}

bool clsRegistry::IsOsVersionWinNT() const {
    qint32 major = 0, minor = 0, build = 0, platformId = 0;
    return GetOsVersion(major, minor, build, platformId) && platformId == 2;
}

namespace {

// The write's result is dropped; a failed save leaves the earlier value in place.
void SaveGeometryValue(const clsRegistry& reg, const QString& name, qint32 value) {
    reg.SetApplicationKey(clsRegistry::RootKey::CurrentUser, clsRegistry::kProgramSubkey, name,
                          QString::number(value));
}

qint32 GetGeometryValue(const clsRegistry& reg, const QString& name, qint32 defaultValue) {
    QString text;
    if (!reg.GetApplicationKey(clsRegistry::RootKey::CurrentUser, clsRegistry::kProgramSubkey, name,
                               text))
        return defaultValue;
    // A value that is found but is not a number gives 0, not defaultValue; "abc" reads as 0.
    return ToInt32(text).value_or(0);
}

}  // namespace

void clsRegistry::SaveFormPositionTop(const QString& windowName, qint32 value) const {
    SaveGeometryValue(*this, windowName + QStringLiteral("Top"), value);
}

void clsRegistry::SaveFormPositionLeft(const QString& windowName, qint32 value) const {
    SaveGeometryValue(*this, windowName + QStringLiteral("Left"), value);
}

void clsRegistry::SaveFormPositionHeight(const QString& windowName, qint32 value) const {
    SaveGeometryValue(*this, windowName + QStringLiteral("Height"), value);
}

void clsRegistry::SaveFormPositionWidth(const QString& windowName, qint32 value) const {
    SaveGeometryValue(*this, windowName + QStringLiteral("Width"), value);
}

qint32 clsRegistry::GetFormPositionTop(const QString& windowName, qint32 defaultValue) const {
    return GetGeometryValue(*this, windowName + QStringLiteral("Top"), defaultValue);
}

qint32 clsRegistry::GetFormPositionLeft(const QString& windowName, qint32 defaultValue) const {
    return GetGeometryValue(*this, windowName + QStringLiteral("Left"), defaultValue);
}

qint32 clsRegistry::GetFormPositionHeight(const QString& windowName, qint32 defaultValue) const {
    return GetGeometryValue(*this, windowName + QStringLiteral("Height"), defaultValue);
}

qint32 clsRegistry::GetFormPositionWidth(const QString& windowName, qint32 defaultValue) const {
    return GetGeometryValue(*this, windowName + QStringLiteral("Width"), defaultValue);
}

void clsRegistry::SaveUserSetting(const QString& valueName, const QString& value) const {
    SetApplicationKey(RootKey::CurrentUser, kProgramSubkey, valueName, value);
}

QString clsRegistry::GetUserSetting(const QString& valueName) const {
    QString value;
    if (!GetApplicationKey(RootKey::CurrentUser, kProgramSubkey, valueName, value))
        return QString();
    return TrimBlanks(value);
}

void clsRegistry::SaveGlobalSetting(const QString& subkey, const QString& valueName,
                                    const QString& value) const {
    SetApplicationKey(RootKey::LocalMachine, subkey, valueName, value);
}

QString clsRegistry::GetGlobalSetting(const QString& subkey, const QString& valueName) const {
    QString value;
    GetApplicationKey(RootKey::LocalMachine, subkey, valueName, value);
    return value;
}

void clsRegistry::SaveClassRootSetting(const QString& subkey, const QString& valueName,
                                       const QString& value) const {
    SetApplicationKey(RootKey::ClassesRoot, subkey, valueName, value);
}

QString clsRegistry::GetClassRootSetting(const QString& subkey, const QString& valueName) const {
    QString value;
    GetApplicationKey(RootKey::ClassesRoot, subkey, valueName, value);
    return value;
}

void clsRegistry::RecalRegFormDimentions(QWidget* window) const {
    if (!window) return;
    const QString name = window->objectName();
    const double dpi = LogicalDpi(window);

    // The defaults are the current position in twips, so a window with nothing stored stays where
    // it is.
    qint32 top = GetFormPositionTop(name, PixelsToTwips(window->y(), dpi));
    qint32 left = GetFormPositionLeft(name, PixelsToTwips(window->x(), dpi));
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    window->move(TwipsToPixels(left, dpi), TwipsToPixels(top, dpi));

    // A fixed-bordered window keeps its designed size, and no size is read for it.
    if (!IsSizable(window)) return;
    const qint32 currentW = PixelsToTwips(window->width(), dpi);
    const qint32 currentH = PixelsToTwips(window->height(), dpi);
    const qint32 width = GetFormPositionWidth(name, currentW);
    const qint32 height = GetFormPositionHeight(name, currentH);
    QSize size = window->size();
    // Size only grows. With the current width at 7500 twips, a stored 9000 widens the window and a
    // stored 6000 is ignored. Each side is decided on its own.
    if (width > currentW) size.setWidth(TwipsToPixels(width, dpi));
    if (height > currentH) size.setHeight(TwipsToPixels(height, dpi));
    // resize() is called only when a side changed, so an unchanged window gets no resize event.
    if (size != window->size()) window->resize(size);
}

void clsRegistry::StoreRegFormDimentions(QWidget* window) const {
    if (!window) return;
    const QString name = window->objectName();
    const double dpi = LogicalDpi(window);
    const qint32 top = PixelsToTwips(window->y(), dpi);
    const qint32 left = PixelsToTwips(window->x(), dpi);

    // A minimized, maximized or full-screen window stores no size, and no position except a 0 over
    // a negative side; the last normal geometry stays, so the next start restores that.
    if (!IsNormalState(window)) {
        if (top < 0) SaveFormPositionTop(name, 0);
        if (left < 0) SaveFormPositionLeft(name, 0);
        return;
    }
    SaveFormPositionTop(name, top);
    SaveFormPositionLeft(name, left);
    if (!IsSizable(window)) return;
    // Size is stored only for sizable windows, the same rule RecalRegFormDimentions uses when
    // restoring it.
    SaveFormPositionWidth(name, PixelsToTwips(window->width(), dpi));
    SaveFormPositionHeight(name, PixelsToTwips(window->height(), dpi));
}

}  // namespace services
