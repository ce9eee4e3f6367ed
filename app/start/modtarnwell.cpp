/*
 * Reads and writes the program-wide settings through g_Registry, picks the user's base folder,
 * turns the command line into a list-file path, holds the single-instance lock file and ends the
 * program. EndProgram sets g_ProgramEnding, saves the settings when asked, unloads the service
 * windows, deletes g_Registry, releases the lock and removes the scratch files. It then calls the
 * exit hook or ends the process with _Exit. Acquire and Release share the lock through Lock().
 * LoadProgramSettings builds its default last folder from g_UserBaseFolder, so that folder must be
 * set first.
 */
#include "modtarnwell.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "buildvalues.h"
#include "clsregistry.h"
#include "numeric.h"
#include "pathutils.h"
#include "programvalues.h"
#include "seams.h"
#include "servicewindows.h"
#include "specialfolders.h"
#include "version.h"

namespace start {

const QString kMsgTitleAlreadyRunning = QStringLiteral("Application Already Running");
const QString kMsgTextAlreadyRunning = QStringLiteral(
    "Only one instance of Tarnwell can be run at a time.  \n\n"
    "If you don't see a window for the application, try pressing Ctrl+Alt+Delete and ending "
    "the process in the 'Applications' tab.   ");
const QString kMsgTitleUpgraded = QStringLiteral("Tarnwell Program Upgraded");
const QString kMsgTitleStartError = QStringLiteral("Error Starting Program");

namespace {

const QString kSettingSkin = QStringLiteral("ProgramSkin");
const QString kSettingColor = QStringLiteral("AutoBPMColor");
const QString kSettingLastFolder = QStringLiteral("LastFolderSelected");
const QString kSettingLastVersion = QStringLiteral("LASTPROGVERSION");

constexpr qint16 kDefaultSkin = 101;
constexpr qint32 kDefaultColor = 255;

QString UpgradeText(const QString& previous, const QString& current) {
    return QStringLiteral(
               "Congratulations - Your Tarnwell program has successfully been "
               "upgraded!   \n\nThe previous version was  ") +
           previous + QStringLiteral("\nThe current version is  ") + current;
}

// Shared by Acquire and Release; it is null whenever this process holds no lock.
std::unique_ptr<QLockFile>& Lock() {
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

}  // namespace

QString FullVersionText() {
    return QString::fromLatin1(buildvalues::kVersionText);
}

void LoadProgramSettings() {
    using namespace services;
    // Defaults come first, so a missing store or an unreadable value still leaves all three values
    // set.
    g_SkinIndex = kDefaultSkin;
    g_AutoBPMColor = kDefaultColor;
    g_LastFolder = WithTrailingSeparator(g_UserBaseFolder);
    if (!g_Registry) return;

    if (const auto skin = ToInt16(g_Registry->GetUserSetting(kSettingSkin))) g_SkinIndex = *skin;

    const QString lastVersion = g_Registry->GetUserSetting(kSettingLastVersion);
    if (!lastVersion.isEmpty()) {
        const QString current = FullVersionText();
        // The stored version is rewritten only when it is older; an equal, newer or non-numeric
        // stored text stays as it is.
        if (IsNewerVersion(lastVersion, current)) {
            MsgBox(QMessageBox::Information, kMsgTitleUpgraded, UpgradeText(lastVersion, current));
            g_Registry->SaveUserSetting(kSettingLastVersion, current);
        }
    }

    if (const auto color = ToInt32(g_Registry->GetUserSetting(kSettingColor)))
        g_AutoBPMColor = *color;

    const QString lastFolder = g_Registry->GetUserSetting(kSettingLastFolder);
    if (!lastFolder.isEmpty()) g_LastFolder = lastFolder;
}

void SaveProgramSettings() {
    using namespace services;
    if (!g_Registry) return;
    g_Registry->SaveUserSetting(kSettingSkin, QString::number(g_SkinIndex));
    g_Registry->SaveUserSetting(kSettingColor, QString::number(g_AutoBPMColor));
    g_Registry->SaveUserSetting(kSettingLastFolder, g_LastFolder);
}

ExitFn& exitHook() {
    static ExitFn hook;
    return hook;
}

void EndProgram(bool save, int exitCode) {
    using namespace services;
    g_ProgramEnding = true;
    // This must come before g_Registry is deleted, because SaveProgramSettings does nothing once
    // the store is null.
    if (save) SaveProgramSettings();
    UnloadServiceWindows();
    delete g_Registry;
    g_Registry = nullptr;
    InstanceLock::Release();
    ScratchFiles::RemoveAll();

    // With a hook set, the process keeps running and EndProgram returns to its caller.
    if (exitHook()) {
        exitHook()(exitCode);
        return;
    }
    // At once: no window handler, no event loop and no static destructor runs after this.
    // Every setting is already on disk (the settings store writes through on each value), and
    // no scratch file is left under a name.
    std::fflush(stdout);
    // The streams are flushed by hand because _Exit need not flush stdio buffers.
    std::fflush(stderr);
    std::_Exit(exitCode);
}

QString FirstNonEmptyFolder(const QStringList& candidates) {
    for (const QString& folder : candidates)
        if (!folder.isEmpty()) return folder;
    return QStringLiteral("/");
}

QString ChooseUserBaseFolder() {
    return FirstNonEmptyFolder({services::UserDocumentsFolder(), services::UserLocalDataFolder(),
                                services::UserTempFolder(), services::ProgramFolder()});
}

QString WithTrailingSeparator(const QString& folder) {
    if (folder.endsWith(QLatin1Char('/'))) return folder;
    return folder + QLatin1Char('/');
}

QString CommandLinePath(const QStringList& arguments) {
    // Example: the arguments "\"/music/My" and "Set.tal\"" give /music/My Set.tal.
    QString text = arguments.join(QLatin1Char(' '));
    text.remove(QLatin1Char('"'));
    return text;
}

bool IsCommandLineListFile(const QString& path) {
    if (!services::FileExists(path)) return false;
    // The test is a substring match, so /music/a.tal.bak also passes.
    return path.toUpper().contains(QStringLiteral(".TAL"));
}

QString InstanceLock::LockFilePath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // An empty or non-existent runtime folder falls back to the temporary folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("Tarnwell.lock"));
}

bool InstanceLock::Acquire() {
    auto& lock = Lock();
    // A repeat call while the lock is held keeps the existing lock object.
    if (lock && lock->isLocked()) return true;
    lock = std::make_unique<QLockFile>(LockFilePath());
    // Only a lock whose process has gone is stale: a running instance holds it however long
    // it runs.
    lock->setStaleLockTime(0);
    // A timeout of 0 makes one attempt without waiting.
    if (lock->tryLock(0)) return true;
    // A failure leaves no lock object, so a later call tries afresh.
    lock.reset();
    return false;
}

void InstanceLock::Release() {
    auto& lock = Lock();
    if (lock) lock->unlock();
    lock.reset();
}

}  // namespace start
