#pragma once

// The three libraries the analysis run loads by name from the program folder: the audio
// library (libfmodex.so), bound when the main window has loaded, and the engine
// (libtempoprobe.so) and its bridge (libtempotap.so), bound when the run first needs them.
// Each is opened with dlopen by absolute path and local binding, and each export is found by
// name; a library stays loaded for the rest of the process once it is bound, so the handles
// and addresses taken from it never dangle. User-interface thread only.

#include <QString>
#include <cstdint>

#include "filetap.h"
#include "fmodexapi.h"

namespace analysis {

inline const QString kAudioLibraryFile = QStringLiteral("libfmodex.so");
inline const QString kEngineLibraryFile = QStringLiteral("libtempoprobe.so");
inline const QString kBridgeLibraryFile = QStringLiteral("libtempotap.so");

// Opens `folder`/libfmodex.so and binds every operation the run uses. False, with `api` left
// empty, when the file cannot be loaded or lacks an operation.
bool LoadAudioLibrary(const QString& folder, fmodex::Api& api);

// The engine and the bridge, bound together on the first call of Bind().
class EngineLibraries {
public:
    explicit EngineLibraries(const QString& folder) : m_folder(folder) {}

    // Binds both libraries unless done. Throws a services::NumberedError naming the library file
    // ("File not found: ...", 53) or the missing export ("Can't find DLL entry point ...", 453).
    void Bind();
    bool bound() const { return m_bound; }

    // The hooks the file tap uses; valid once bound.
    const fmodex::EngineHooks& hooks() const { return m_hooks; }

    // The engine's feed and parameter reads. Before Bind() they do nothing and read 0.
    int32_t AddSample(BPM_Instance* instance, float sample) const;
    double GetParameter(BPM_Instance* instance, int32_t id) const;

private:
    void* Open(const QString& file) const;
    template <typename Fn>
    Fn Symbol(void* library, const QString& file, const char* name) const;

    QString m_folder;
    bool m_bound = false;
    fmodex::EngineHooks m_hooks;
    int32_t (*m_addSample)(BPM_Instance*, float) = nullptr;
    double (*m_getParameter)(BPM_Instance*, int32_t) = nullptr;
};

}  // namespace analysis
