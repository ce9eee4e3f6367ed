#pragma once

// The program's start and end, below the windows: the program settings, the user's base
// folder, the single-instance rule, the command-line list file and EndProgram, the one way the
// program ends. Main itself (app/program) sits above every window and uses these.
// User-interface thread only.

#include <QString>
#include <QStringList>
#include <functional>

#include "scratchfiles.h"

namespace start {

// Message texts of the start-up, exactly as the user sees them.
extern const QString kMsgTitleAlreadyRunning;
extern const QString kMsgTextAlreadyRunning;
extern const QString kMsgTitleUpgraded;
extern const QString kMsgTitleStartError;

// The program's full version text, major.minor.revision ("2.2.61"): what the upgrade notice
// records and shows, and what the update check compares with the published version.
QString FullVersionText();

// Sets the defaults of the program-wide values and reads "ProgramSkin", "LASTPROGVERSION",
// "AutoBPMColor" and "LastFolderSelected" from services::g_Registry; shows the upgrade notice
// (and records the version) when the stored version is older than this one. Missing or
// unusable values leave the defaults. Needs g_Registry and g_UserBaseFolder set.
void LoadProgramSettings();

// Writes "ProgramSkin", "AutoBPMColor" and "LastFolderSelected", in this order; a value that
// cannot be written is lost without a message.
void SaveProgramSettings();

// Ends the program: g_ProgramEnding = true, the settings saved when `save`, the services'
// windows unloaded, the settings store released, the single-instance lock given back, the
// scratch files removed (ScratchFiles), then the exit hook with `exitCode`. The default hook ends
// the process at once with that status (no handler of any window runs after it); tests replace
// it, and then EndProgram returns and the caller must return at once.
void EndProgram(bool save, int exitCode = 0);

// The exit hook EndProgram ends with; empty means the real end of the process.
using ExitFn = std::function<void(int exitCode)>;
ExitFn& exitHook();

// The first non-empty folder of `candidates`, else "/".
QString FirstNonEmptyFolder(const QStringList& candidates);
// The user's base folder: documents, local application data, temporary folder, program folder,
// "/", the first the platform can tell.
QString ChooseUserBaseFolder();
// `folder` followed by the path separator (not doubled when it already ends with one).
QString WithTrailingSeparator(const QString& folder);

// The path named on the command line: the arguments joined by one blank, every double quote
// removed. "" when there are none.
QString CommandLinePath(const QStringList& arguments);
// True when a file exists at `path` and the upper-cased path contains ".TAL" anywhere: such a
// command line is opened as an analysis list.
bool IsCommandLineListFile(const QString& path);

// The single-instance rule: one lock file in the user's runtime folder. A lock left by a
// process that no longer runs is taken over.
class InstanceLock {
public:
    // The lock file's path (runtime folder, else the temporary folder).
    static QString LockFilePath();
    // True when this process now holds the program's lock; false when another running
    // instance holds it. Holding it already also gives true.
    static bool Acquire();
    // Gives the lock back (EndProgram does this before the process ends).
    static void Release();
};

// The files that the end removes (services/scratchfiles.h): the export's scratch workbook, the
// tag writer's copies.
using ScratchFiles = services::ScratchFiles;

}  // namespace start
