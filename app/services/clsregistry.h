#pragma once

// The settings store: the program's few persistent values and the saved position and size of
// its windows, as named text values under a program key. On this platform the "registry" is a
// set of QSettings INI stores (organisation "Kestrova", application "Tarnwell"):
//
//   root          subkey                                  store (under the XDG config folders)
//   group CurrentUser   "SOFTWARE\Kestrova\Tarnwell" [\sub...]  user   Kestrova/Tarnwell.conf
//   [sub/...] CurrentUser   any other subkey                        user
//   Kestrova/Tarnwell-CurrentUser.conf  subkey LocalMachine  any subkey system
//   Kestrova/Tarnwell.conf (/etc/xdg)   subkey ClassesRoot   any subkey user
//   Kestrova/Tarnwell-ClassesRoot.conf  subkey
//
// Subkeys use '\' (or '/') between their parts; the program key is recognised without regard
// to letter case. Value names are case-sensitive. The machine-wide store is normally writable
// only by root, as the machine part of a registry is. No fallbacks between stores: a value is
// found only where it was written.
//
// The object holds no state: every member opens the store it needs and closes it again.
// Nothing is ever shown or logged; failures read as "not found" or return false.
// User-interface thread only.

#include <QString>

class QWidget;

namespace services {

class clsRegistry {
public:
    enum class RootKey { CurrentUser, LocalMachine, ClassesRoot };

    // The program key under RootKey::CurrentUser.
    static const QString kProgramSubkey;
    // Values whose data exceed this many bytes (text in the locale's encoding plus its
    // terminating NUL) read as missing.
    static constexpr int kReadLimitBytes = 1024;

    // Reads a value. Found: true, `value` = the text up to its first NUL, or the decimal text of
    // a value stored as a 32-bit number; a value of any other kind leaves `value` as passed.
    // Not found (missing key or value, data over the read limit): false and `value` = "".
    bool GetApplicationKey(RootKey root, const QString& subkey, const QString& valueName,
                           QString& value) const;
    // Writes a text value, creating the key when missing; an empty text is stored as one blank.
    // False for an empty subkey or value name, or when the store cannot be written.
    bool SetApplicationKey(RootKey root, const QString& subkey, const QString& valueName,
                           const QString& value) const;
    // Deletes a value; true only when it existed and the store was written.
    bool DeleteApplicationValue(RootKey root, const QString& subkey,
                                const QString& valueName) const;

    QString UsersLocalDataPath() const;    // UserLocalDataFolder()
    QString UsersMyDocumentsPath() const;  // UserDocumentsFolder()
    QString UsersTemporaryPath() const;    // UserTempFolder()

    // The kernel version (uname: major.minor.patch) and platform id 2 (the family with the full
    // system interface, as the NT family was). False, outputs untouched, when uname fails.
    bool GetOsVersion(qint32& major, qint32& minor, qint32& build, qint32& platformId) const;
    bool IsOsVersionWinNT() const;

    // Geometry values under the program key: window name + "Top"/"Left"/"Height"/"Width",
    // in twips, as decimal text.
    void SaveFormPositionTop(const QString& windowName, qint32 value) const;
    void SaveFormPositionLeft(const QString& windowName, qint32 value) const;
    void SaveFormPositionHeight(const QString& windowName, qint32 value) const;
    void SaveFormPositionWidth(const QString& windowName, qint32 value) const;
    // Found: the stored text as a whole number (0 when it is not a number); else `defaultValue`.
    qint32 GetFormPositionTop(const QString& windowName, qint32 defaultValue) const;
    qint32 GetFormPositionLeft(const QString& windowName, qint32 defaultValue) const;
    qint32 GetFormPositionHeight(const QString& windowName, qint32 defaultValue) const;
    qint32 GetFormPositionWidth(const QString& windowName, qint32 defaultValue) const;

    // Program values under the program key; the getter trims blanks and gives "" when missing.
    void SaveUserSetting(const QString& valueName, const QString& value) const;
    QString GetUserSetting(const QString& valueName) const;
    // The same under LocalMachine / ClassesRoot and the given subkey; the getters do not trim.
    void SaveGlobalSetting(const QString& subkey, const QString& valueName,
                           const QString& value) const;
    QString GetGlobalSetting(const QString& subkey, const QString& valueName) const;
    void SaveClassRootSetting(const QString& subkey, const QString& valueName,
                              const QString& value) const;
    QString GetClassRootSetting(const QString& subkey, const QString& valueName) const;

    // Restores a window's position (negative sides become 0) and, for a window with a sizable
    // border, its size, never making it smaller than it is now. Call before the window is
    // shown, while its size is its designed size. The value names come from its objectName().
    // A window is fixed-bordered when its minimum and maximum sizes are equal or it carries
    // Qt::MSWindowsFixedSizeDialogHint.
    void RecalRegFormDimentions(QWidget* window) const;
    // Stores a window's position (and size for a sizable border). The position is the outer
    // one (what pos()/move() use); the size is the size inside the frame, because the frame's
    // thickness is unknown until the window manager has shown the window, and a restore made
    // before that would otherwise grow the window by its frame at every start. A minimized,
    // maximized or full-screen window stores only a 0 for a negative top or left and keeps the
    // rest.
    void StoreRegFormDimentions(QWidget* window) const;
};

}  // namespace services
