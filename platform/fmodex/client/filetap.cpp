/*
 * Binds the audio library's operation table by name, creates streams with a zeroed extra-info
 * record, builds the analysis unit's description, and implements FileTap's set-up and teardown
 * over an Api table and the engine hooks. OpenStream, Play and AttachEngine each use the handle
 * the previous step stored. TearDown releases the handles and nulls each one, so a second call,
 * such as the destructor's after an explicit one, finds nothing left to release.
 */
#include "filetap.h"

#include <dlfcn.h>

#include <cstring>

namespace fmodex {

// The macros expand to one null check per member of both lists, returning false at the first null.
bool Api::complete() const {
#define FMODEX_API_PRESENT(name) \
    if (!name) return false;
    FMODEX_API_OPERATIONS(FMODEX_API_PRESENT)
    FMODEX_API_ADDITIONS(FMODEX_API_PRESENT)
#undef FMODEX_API_PRESENT
    return true;
}

// Binds into a local table first, so `api` changes only as a whole: either fully bound, or reset
// to empty when a name is missing.
bool BindApi(void* library, Api& api, const char** missing) {
    Api bound;
    const char* absent = nullptr;
    // A null library returns false before `api` or `missing` is touched.
    if (!library) return false;
#define FMODEX_API_BIND(name)                                                           \
    bound.name = reinterpret_cast<decltype(bound.name)>(dlsym(library, "FMOD_" #name)); \
    if (!bound.name && !absent) absent = "FMOD_" #name;
    FMODEX_API_OPERATIONS(FMODEX_API_BIND)
#undef FMODEX_API_BIND
#define FMODEX_API_BIND_ADDITION(name)                                                    \
    bound.name = reinterpret_cast<decltype(bound.name)>(dlsym(library, "fmodex_" #name)); \
    if (!bound.name && !absent) absent = "fmodex_" #name;
    FMODEX_API_ADDITIONS(FMODEX_API_BIND_ADDITION)
#undef FMODEX_API_BIND_ADDITION
    if (absent) {
        if (missing) *missing = absent;
        api = Api();
        return false;
    }
    api = bound;
    return true;
}

FMOD_RESULT CreateSoundDefaultExInfo(const Api& api, FMOD_SYSTEM* system, const char* name,
                                     FMOD_MODE mode, FMOD_SOUND** sound) {
    FMOD_CREATESOUNDEXINFO info;
    // Every field except the size is zero.
    std::memset(&info, 0, sizeof info);
    info.cbsize = 92;
    return api.System_CreateSound(system, name, mode, &info, sound);
}

FMOD_DSP_DESCRIPTION TapDescription(FMOD_DSP_READCALLBACK read, void* instance) {
    FMOD_DSP_DESCRIPTION d;
    std::memset(&d, 0, sizeof d);
    // Blanks fill the field first, then the 17 characters of the name are copied without its
    // terminating null, leaving the rest blank-padded.
    std::memset(d.name, ' ', sizeof d.name);
    std::memcpy(d.name, kTapDspName, sizeof kTapDspName - 1);
    d.read = read;
    d.userdata = instance;
    return d;
}

FileTap::FileTap(const Api& api, FMOD_SYSTEM* system, const EngineHooks& hooks)
    : m_api(api), m_system(system), m_hooks(hooks) {}

FileTap::~FileTap() {
    TearDown();
}

FMOD_RESULT FileTap::OpenStream(const char* path) {
    return CreateSoundDefaultExInfo(m_api, m_system, path, kAnalysisStreamMode, &m_sound);
}

FMOD_RESULT FileTap::Play(bool paused) {
    // FMOD_CHANNEL_FREE lets the library pick the channel, which is stored in m_channel for the
    // steps that follow.
    return m_api.System_PlaySound(m_system, FMOD_CHANNEL_FREE, m_sound, paused ? 1 : 0, &m_channel);
}

void FileTap::AttachEngine() {
    // A second call replaces the instance: the old one is destroyed before the new one is made.
    if (m_engine) {
        m_hooks.destroy(m_engine);
        m_engine = nullptr;
    }
    m_engine = m_hooks.create();
    // A unit with a null instance would hand the bridge nothing to feed; leave it out.
    if (!m_engine) return;
    // The new instance goes in as the unit's user data, which is how the bridge's read callback
    // finds it.
    FMOD_DSP_DESCRIPTION description = TapDescription(m_hooks.callback(), m_engine);
    m_api.System_CreateDSP(m_system, &description, &m_dsp);
    m_api.Channel_AddDSP(m_channel, m_dsp);
    m_api.DSP_SetBypass(m_dsp, 0);
}

void FileTap::Resume() {
    m_api.Channel_SetPaused(m_channel, 0);
}

void FileTap::TearDown() {
    if (m_dsp) {
        // The unit is deactivated, removed and released before the stream or the instance goes.
        m_api.DSP_SetActive(m_dsp, 0);
        m_api.DSP_Remove(m_dsp);
        m_api.DSP_Release(m_dsp);  // no read callback runs after this returns
        m_dsp = nullptr;
    }
    // RecordStop runs whenever there is a system, whether or not this tap recorded.
    if (m_system) m_api.System_RecordStop(m_system);
    // A stream whose play failed still holds a decoder: release it all the same.
    if (m_sound) {
        m_api.Sound_Release(m_sound);  // ends its channel too
        m_sound = nullptr;
        m_channel = nullptr;
    }
    // The channel is cleared even when there was no stream.
    m_channel = nullptr;
    // The instance is destroyed last, after the unit that names it is gone.
    if (m_engine) {
        m_hooks.destroy(m_engine);
        m_engine = nullptr;
    }
}

}  // namespace fmodex
