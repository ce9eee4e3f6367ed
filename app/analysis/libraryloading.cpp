/*
 * Loads the audio library and the tempo engine and bridge libraries from one folder with dlopen,
 * and resolves their entry points with dlsym. The audio library reports failure by returning
 * false. The engine side throws numbered errors: 53 for a library that will not open, 453 for a
 * missing entry point. Bind does its work once, and until it succeeds the sample and parameter
 * calls return 0.
 */
#include "libraryloading.h"

#include <dlfcn.h>

#include <QDir>
#include <QFile>

#include "numberederror.h"

namespace analysis {

namespace {

// RTLD_NOW resolves every undefined symbol at open, so an incomplete library fails here instead of
// at its first call.
void* OpenLibrary(const QString& folder, const QString& file) {
    const QByteArray path = QFile::encodeName(QDir(folder).absoluteFilePath(file));
    return dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

bool LoadAudioLibrary(const QString& folder, fmodex::Api& api) {
    // Cleared first, so a failed load leaves no pointers from an earlier call.
    api = fmodex::Api();
    void* library = OpenLibrary(folder, kAudioLibraryFile);
    if (!library) return false;
    // An incomplete library stays loaded: nothing of it is called, and unloading a library
    // that may have started threads in its initialisers is never safe.
    return fmodex::BindApi(library, api);
}

void* EngineLibraries::Open(const QString& file) const {
    void* library = OpenLibrary(m_folder, file);
    if (!library) throw services::NumberedError{53, QStringLiteral("File not found: ") + file};
    return library;
}

template <typename Fn>
Fn EngineLibraries::Symbol(void* library, const QString& file, const char* name) const {
    void* address = dlsym(library, name);
    if (!address)
        throw services::NumberedError{
            453,
            QStringLiteral("Can't find DLL entry point %1 in %2").arg(QLatin1String(name), file)};
    return reinterpret_cast<Fn>(address);
}

void EngineLibraries::Bind() {
    if (m_bound) return;
    void* engine = Open(kEngineLibraryFile);
    fmodex::EngineHooks hooks;
    hooks.create = Symbol<decltype(hooks.create)>(engine, kEngineLibraryFile, "BPM_Create");
    hooks.destroy = Symbol<decltype(hooks.destroy)>(engine, kEngineLibraryFile, "BPM_Destroy");
    auto addSample = Symbol<decltype(m_addSample)>(engine, kEngineLibraryFile, "BPM_AddSample");
    auto getParameter =
        Symbol<decltype(m_getParameter)>(engine, kEngineLibraryFile, "BPM_getParameter");
    void* bridge = Open(kBridgeLibraryFile);
    hooks.callback =
        Symbol<decltype(hooks.callback)>(bridge, kBridgeLibraryFile, "getFmodDspCallback");
    // Every lookup is done into locals before anything is stored: a throw leaves the object
    // unbound, and the next file's Bind tries again.
    m_hooks = hooks;
    m_addSample = addSample;
    m_getParameter = getParameter;
    m_bound = true;
}

int32_t EngineLibraries::AddSample(BPM_Instance* instance, float sample) const {
    return m_addSample ? m_addSample(instance, sample) : 0;
}

double EngineLibraries::GetParameter(BPM_Instance* instance, int32_t id) const {
    return m_getParameter ? m_getParameter(instance, id) : 0.0;
}

}  // namespace analysis
