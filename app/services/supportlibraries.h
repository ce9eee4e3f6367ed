#pragma once

// Restores the support libraries (libfmodex.so, libtempoprobe.so, libtempotap.so) that the
// program loads by name from its folder. The program carries a copy of each as a Qt resource
// ":/dll/<id>" (101 audio library, 102 engine, 103 bridge). User-interface thread only.

#include <QString>

namespace services {

// When `fileName` is missing from the program folder, asks the user (OK/Cancel) and writes the
// resource ":/dll/<resourceId>" there. Shows the "Couldn't Extract BPM Detection DLLs" message
// when that fails. Never fails the caller: start-up always goes on.
void EnsureSupportLibrary(const QString& fileName, int resourceId);

// The same with the folder and the resource path given: what the above calls with
// ProgramFolder() and ":/dll/<resourceId>". The file is written under a temporary name in
// `folder` and renamed when complete, so a failed write never leaves a partial library.
void EnsureSupportLibrary(const QString& folder, const QString& fileName,
                          const QString& resourcePath);

}  // namespace services
