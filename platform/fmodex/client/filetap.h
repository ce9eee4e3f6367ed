// filetap.h: one music file under tempo analysis, as the program's analysis run, the tests and
// the benchmarks set it up and tear it down.
//
// A tap owns, for one file: the stream, the channel playing it, an engine instance and a DSP
// unit whose read callback (the bridge's) feeds the playing channel's audio into that instance.
// It keeps the one order that makes this safe:
//   set-up:   OpenStream, Play, AttachEngine (the instance exists before the unit that names it)
//   teardown: the unit deactivated, removed and released; recording stopped; the stream
//             released (which ends its channel); the instance destroyed last, once no read
//             callback can reach it.
// The program plays unpaused and attaches afterwards; in nosound_nrt a channel waits 200 ms
// after its last change before its first block, so the attach must follow Play promptly.
// Callers that must be exact however slow they are play paused and call Resume at the end.
//
// Works over a loaded or a linked audio library (fmodexapi.h); the engine and the bridge come
// in as hooks, so this code needs neither library. User-interface thread only (the thread
// that calls the audio library's operations).
#pragma once

#include "fmodexapi.h"

typedef struct BPM_Instance BPM_Instance;

namespace fmodex {

// The name of every analysis DSP unit, blank-padded to the description's 32 characters.
inline constexpr char kTapDspName[] = "BPM Detection DSP";

// How the run opens a file: a software-mixed stream, decoded while it plays (0xC0).
inline constexpr FMOD_MODE kAnalysisStreamMode = FMOD_SOFTWARE | FMOD_CREATESTREAM;

// FMOD_System_CreateSound with the extra-info record the original 32-bit callers passed: 92 in
// its size field, every other field zero. Returns the library's result.
FMOD_RESULT CreateSoundDefaultExInfo(const Api& api, FMOD_SYSTEM* system, const char* name,
                                     FMOD_MODE mode, FMOD_SOUND** sound);

// The tap's DSP description: the name, the read callback, the instance as user data, every
// other field zero.
FMOD_DSP_DESCRIPTION TapDescription(FMOD_DSP_READCALLBACK read, void* instance);

// What the tap needs of the engine library (create, destroy) and the bridge (the callback).
struct EngineHooks {
    BPM_Instance* (*create)() = nullptr;                // null when no instance can be made
    void (*destroy)(BPM_Instance* instance) = nullptr;  // ignores null
    FMOD_DSP_READCALLBACK (*callback)() = nullptr;      // the bridge's getFmodDspCallback
};

class FileTap {
public:
    // `api` and `hooks` must outlive the tap. `system` is an initialised audio system.
    FileTap(const Api& api, FMOD_SYSTEM* system, const EngineHooks& hooks);
    ~FileTap();  // TearDown
    FileTap(const FileTap&) = delete;
    FileTap& operator=(const FileTap&) = delete;

    // Opens `path` (the file system's encoding) as a stream. Results are the library's; a
    // file it cannot open leaves no stream, and the later steps then hold nothing.
    FMOD_RESULT OpenStream(const char* path);
    // Plays the stream on a free channel.
    FMOD_RESULT Play(bool paused = false);
    // Destroys a leftover instance, creates a new one, then creates the DSP unit with it as
    // user data, adds it to the channel and switches bypass off. When the engine gives no
    // instance, no unit is made: the file then gives the engine nothing.
    void AttachEngine();
    // Unpauses the channel (for callers that played paused).
    void Resume();
    // The teardown in the order above; each step only when it holds something. Safe to call
    // any number of times.
    void TearDown();

    FMOD_SOUND* sound() const { return m_sound; }
    FMOD_CHANNEL* channel() const { return m_channel; }
    FMOD_DSP* dsp() const { return m_dsp; }
    BPM_Instance* engine() const { return m_engine; }

private:
    const Api& m_api;
    FMOD_SYSTEM* m_system;
    const EngineHooks& m_hooks;
    FMOD_SOUND* m_sound = nullptr;
    FMOD_CHANNEL* m_channel = nullptr;
    FMOD_DSP* m_dsp = nullptr;
    BPM_Instance* m_engine = nullptr;
};

}  // namespace fmodex
