// The exported operations: argument checks, handles, and changes to what the mixer reads (made
// under the system's DSP lock). The mixer itself and the decoder threads are in mixer.cpp.
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace fmodex {
namespace {

// Removes d from its channel's chain by moving the remaining units down in their order and nulling
// the freed tail. For a chain A, B, C with d as B, the result is A, C, null with length 2. A unit
// that is on no channel is left as it is. Callers hold dspLock, so the mixer never sees a chain
// that is half compacted.
void detachDspLocked(Dsp* d) {
    Channel* c = d->channel;
    if (!c) return;
    int j = 0;
    for (int i = 0; i < c->chainLength; ++i)
        if (c->chain[i] != d) c->chain[j++] = c->chain[i];
    for (int i = j; i < c->chainLength; ++i) c->chain[i] = nullptr;
    c->chainLength = j;
    d->channel = nullptr;
}

// Frees a channel slot and makes its handle stale.
void clearChannelLocked(Channel* c) {
    // Each attached unit loses its channel link but stays alive in the system's DSP list, so it
    // can be added to a channel again later.
    for (int i = 0; i < c->chainLength; ++i) c->chain[i]->channel = nullptr;
    std::fill(std::begin(c->chain), std::end(c->chain), nullptr);
    c->chainLength = 0;
    // The sound's back-link is cleared so that a later Sound_Release does not clear this slot
    // after it has been given to another sound.
    if (c->sound) c->sound->channel = nullptr;
    c->sound = nullptr;
    c->playing.store(false);
    // Unregistering makes lookups of the old handle stop finding this slot. The slot object itself
    // stays in the channels vector for reuse.
    unregisterHandle(c->handle);
    c->handle = 0;
}

}  // namespace

// The mixer is joined before the output, the sounds and the units are freed. Every decoder is
// stopped in a pass of its own before any sound is deleted. No DSP lock is taken after the join.
// Both Close and Release call this, and quit stays true until a later Init resets it.
void System::shutdown() {
    // The caller may still hold FMOD_System_LockDSP; the mixer could never finish its block.
    if (userLockOwner.load() == std::this_thread::get_id()) {
        // Releases every level this thread took through LockDSP, so the join below cannot wait on
        // a mixer that is blocked on that lock. A lock held by another thread is not touched here.
        while (userLockDepth > 0) {
            --userLockDepth;
            dspLock.unlock();
        }
        userLockOwner.store(std::thread::id());
    }
    // The release store publishes the stop flag to the mixer thread, and the join then waits for
    // that thread to leave its loop.
    quit.store(true, std::memory_order_release);
    if (mixer.joinable()) mixer.join();
    closeOutput(output);
    recordEnd(this);
    releaseRecordingBackend(this);
    for (Sound* snd : sounds) snd->stopDecoder();
    // Only slots that carry a play have a nonzero handle. Clearing the vector destroys the slot
    // objects, which are held by unique_ptr.
    for (auto& c : channels) {
        if (c->handle) unregisterHandle(c->handle);
    }
    channels.clear();
    for (Sound* snd : sounds) {
        unregisterHandle(snd->handle);
        delete snd;
    }
    sounds.clear();
    // Every unit in the system list gets its release callback here, whether or not it was on a
    // channel. Its channel link points at a slot that was just destroyed, so the link is nulled
    // first.
    for (Dsp* d : dsps) {
        d->channel = nullptr;
        if (d->description.release) d->description.release(&d->state);
        unregisterHandle(d->handle);
        delete d;
    }
    dsps.clear();
    soundfonts.reset();  // no MIDI stream is left to use them
    // Clearing the flag lets FMOD_System_Init run again on the same object. Until then, calls that
    // check the flag return FMOD_ERR_UNINITIALIZED.
    initialised = false;
}

}  // namespace fmodex

using namespace fmodex;

namespace {

// Turns an opaque API pointer back into a registry key and asks for an object of the given kind.
// Exported functions treat a null result as FMOD_ERR_INVALID_HANDLE. The pointer value is a
// registry key, not the object itself.
template <class T>
T* get(const void* handle, Kind kind) {
    return static_cast<T*>(lookupHandle(reinterpret_cast<uintptr_t>(handle), kind));
}

// The reverse of get: hands a registry key out as a pointer of the public handle type.
template <class H>
H* toHandle(uintptr_t h) {
    return reinterpret_cast<H*>(h);
}

// Relies on the output enum running without gaps from AUTODETECT to PORTAUDIO. A value outside
// that span is an invalid parameter. A value inside it may still be refused later as unsupported.
bool validOutput(int type) {
    return type >= FMOD_OUTPUTTYPE_AUTODETECT && type <= FMOD_OUTPUTTYPE_PORTAUDIO;
}

}  // namespace

extern "C" {

// Maps each result this library returns to fixed text. Any value without a case, including one
// cast from outside the enum, falls through to "Unknown error.". The strings are literals, so
// callers must not free them.
const char* FMOD_ErrorString(FMOD_RESULT result) {
    switch (result) {
        case FMOD_OK:
            return "No errors.";
        case FMOD_ERR_BADCOMMAND:
            return "The operation is not allowed in the object's present state.";
        case FMOD_ERR_CHANNEL_ALLOC:
            return "No free channel.";
        case FMOD_ERR_DSP_CONNECTION:
            return "The DSP unit is already on a channel.";
        case FMOD_ERR_FILE_BAD:
            return "The file is empty, damaged or holds no playable audio.";
        case FMOD_ERR_FILE_NOTFOUND:
            return "File not found.";
        case FMOD_ERR_FORMAT:
            return "Unsupported file or audio format.";
        case FMOD_ERR_INITIALIZED:
            return "Only allowed before the system is initialised.";
        case FMOD_ERR_INVALID_HANDLE:
            return "An invalid or released handle.";
        case FMOD_ERR_INVALID_PARAM:
            return "An invalid parameter.";
        case FMOD_ERR_MEMORY:
            return "Not enough memory or resources.";
        case FMOD_ERR_OUTPUT_INIT:
            return "The output could not be initialised.";
        case FMOD_ERR_PLUGIN_MISSING:
            return "No soundfont for MIDI playback.";
        case FMOD_ERR_RECORD:
            return "Recording could not start (no input device).";
        case FMOD_ERR_UNINITIALIZED:
            return "The system is not initialised.";
        case FMOD_ERR_UNSUPPORTED:
            return "Not supported by this library.";
        case FMOD_ERR_INTERNAL:
            return "An internal error.";
        case FMOD_ERR_NOTREADY:
            return "The object is busy.";
    }
    return "Unknown error.";
}

// The out pointer is nulled before any failure path, so a caller never reads a stale handle. If
// registration fails, the object is deleted at once because nothing refers to it yet. The new
// system is uninitialised: Init must come before sounds, channels or DSPs can be created.
FMOD_RESULT FMOD_System_Create(FMOD_SYSTEM** system) {
    if (!system) return FMOD_ERR_INVALID_PARAM;
    *system = nullptr;
    auto* s = new (std::nothrow) System;
    if (!s) return FMOD_ERR_MEMORY;
    s->handle = registerHandle(Kind::System, s);
    if (!s->handle) {
        delete s;
        return FMOD_ERR_MEMORY;
    }
    *system = toHandle<FMOD_SYSTEM>(s->handle);
    return FMOD_OK;
}

// Runs the full shutdown before unregistering, so a system that was never closed still stops its
// mixer and frees its sounds and units. After this the handle no longer resolves.
FMOD_RESULT FMOD_System_Release(FMOD_SYSTEM* system) {
    System* s = get<System>(system, Kind::System);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    s->shutdown();
    unregisterHandle(s->handle);
    delete s;
    return FMOD_OK;
}

// Only checks the arguments and stores nothing. Enums out of range or negative counts give
// FMOD_ERR_INVALID_PARAM. After that, any rate other than kMixRate, or a channel count other than
// 0 or kMixChannels, gives FMOD_ERR_UNSUPPORTED. Allowed only before Init.
FMOD_RESULT FMOD_System_SetSoftwareFormat(FMOD_SYSTEM* system, int samplerate,
                                          FMOD_SOUND_FORMAT format, int numoutputchannels,
                                          int maxinputchannels, FMOD_DSP_RESAMPLER resamplemethod) {
    System* s = get<System>(system, Kind::System);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    if (s->initialised) return FMOD_ERR_INITIALIZED;
    if (int(format) < FMOD_SOUND_FORMAT_NONE || int(format) > FMOD_SOUND_FORMAT_PCMFLOAT ||
        int(resamplemethod) < 0 || int(resamplemethod) > FMOD_DSP_RESAMPLER_SPLINE ||
        maxinputchannels < 0 || numoutputchannels < 0)
        return FMOD_ERR_INVALID_PARAM;
    // The mixer runs at one fixed format; decoded audio of any rate and layout is converted to it.
    if (samplerate != kMixRate || (numoutputchannels != 0 && numoutputchannels != kMixChannels))
        return FMOD_ERR_UNSUPPORTED;
    return FMOD_OK;
}

// The choice is only recorded here; it takes effect when Init opens the output. Types in range
// that have no backend are refused as unsupported rather than replaced.
FMOD_RESULT FMOD_System_SetOutput(FMOD_SYSTEM* system, FMOD_OUTPUTTYPE output) {
    System* s = get<System>(system, Kind::System);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    if (s->initialised) return FMOD_ERR_INITIALIZED;
    if (!validOutput(output)) return FMOD_ERR_INVALID_PARAM;
    if (output == FMOD_OUTPUTTYPE_UNKNOWN || output == FMOD_OUTPUTTYPE_WAVWRITER ||
        output == FMOD_OUTPUTTYPE_WAVWRITER_NRT)
        return FMOD_ERR_UNSUPPORTED;
    s->requested = output;
    return FMOD_OK;
}

// Before Init this reports what outputOverride makes of the stored request, which may differ from
// what SetOutput stored. After Init it reports the type that openOutput chose. The out value is
// set to UNKNOWN first, so it is defined even on a bad handle.
FMOD_RESULT FMOD_System_GetOutput(FMOD_SYSTEM* system, FMOD_OUTPUTTYPE* output) {
    if (!output) return FMOD_ERR_INVALID_PARAM;
    *output = FMOD_OUTPUTTYPE_UNKNOWN;
    System* s = get<System>(system, Kind::System);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    *output = s->initialised ? s->active : outputOverride(s->requested);
    return FMOD_OK;
}

// Builds the channel slots, the three block buffers and the output before it starts the mixer
// thread. The flags and extra-driver-data arguments are ignored. maxchannels must lie in 1 to
// 4093.
FMOD_RESULT FMOD_System_Init(FMOD_SYSTEM* system, int maxchannels, FMOD_INITFLAGS, void*) {
    System* s = get<System>(system, Kind::System);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    if (s->initialised) return FMOD_ERR_INITIALIZED;
    if (maxchannels < 1 || maxchannels > 4093) return FMOD_ERR_INVALID_PARAM;
    try {
        s->channels.clear();
        for (int i = 0; i < maxchannels; ++i) {
            s->channels.push_back(std::make_unique<Channel>());
            // Each slot points back to its system; the channel functions use this to find dspLock.
            s->channels.back()->system = s;
        }
        // Each buffer holds one block of interleaved frames: kBlockFrames times kMixChannels
        // floats, zero-filled.
        s->mixBuf.assign(size_t(kBlockFrames) * kMixChannels, 0.f);
        s->chanBuf.assign(size_t(kBlockFrames) * kMixChannels, 0.f);
        s->scratchBuf.assign(size_t(kBlockFrames) * kMixChannels, 0.f);
        // openOutput writes the type it actually opened into active, and GetOutput reports that
        // type from then on.
        s->output = openOutput(outputOverride(s->requested), s->active);
        // quit must be reset because shutdown leaves it true. Without this, an Init after Close
        // would start a mixer that exits at once.
        s->quit.store(false);
        s->mixer = std::thread(&System::mixerLoop, s);
    } catch (...) {
        closeOutput(s->output);
        s->channels.clear();
        return FMOD_ERR_MEMORY;
    }
    s->initialised = true;
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_Close(FMOD_SYSTEM* system) {
    System* s = get<System>(system, Kind::System);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    s->shutdown();
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_Update(FMOD_SYSTEM* system) {
    System* s = get<System>(system, Kind::System);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    // Nothing is pumped here because mixing runs on its own thread; the call only reports whether
    // the system is initialised.
    return s->initialised ? FMOD_OK : FMOD_ERR_UNINITIALIZED;
}

FMOD_RESULT FMOD_System_LockDSP(FMOD_SYSTEM* system) {
    System* s = get<System>(system, Kind::System);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    // The lock is recursive, so one thread may call this several times. The depth counts the
    // levels, and the owner is recorded so that UnlockDSP and shutdown can tell which thread holds
    // it.
    s->dspLock.lock();
    s->userLockOwner.store(std::this_thread::get_id());
    ++s->userLockDepth;
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_UnlockDSP(FMOD_SYSTEM* system) {
    System* s = get<System>(system, Kind::System);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    // Only the thread that locked may unlock, and only as often as it locked.
    if (s->userLockOwner.load() != std::this_thread::get_id() || s->userLockDepth == 0)
        return FMOD_ERR_BADCOMMAND;
    // The owner is cleared only when the last level is released, so nested pairs on one thread
    // keep ownership until the outermost unlock.
    if (--s->userLockDepth == 0) s->userLockOwner.store(std::thread::id());
    s->dspLock.unlock();
    return FMOD_OK;
}

// Either wraps memory the caller fills (FMOD_OPENUSER) or opens a file through a decoder with its
// own thread and ring. The Sound sits in a unique_ptr, so every early return frees it. release()
// passes it to the system's list only after its handle exists.
FMOD_RESULT FMOD_System_CreateSound(FMOD_SYSTEM* system, const char* name_or_data, FMOD_MODE mode,
                                    FMOD_CREATESOUNDEXINFO* exinfo, FMOD_SOUND** sound) {
    if (!sound) return FMOD_ERR_INVALID_PARAM;
    *sound = nullptr;
    System* s = get<System>(system, Kind::System);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    if (!s->initialised) return FMOD_ERR_UNINITIALIZED;
    const FMOD_MODE known = FMOD_LOOP_OFF | FMOD_2D | FMOD_HARDWARE | FMOD_SOFTWARE |
                            FMOD_CREATESTREAM | FMOD_CREATESAMPLE | FMOD_OPENUSER;
    // Any mode bit outside this set is refused rather than ignored, so a flag this library does
    // not handle is never silently dropped.
    if (mode & ~known) return FMOD_ERR_INVALID_PARAM;

    FMOD_CREATESOUNDEXINFO ex{};
    if (exinfo) {
        // cbsize lets callers pass a shorter struct. Fields beyond the copied bytes keep the zero
        // from ex{}, and the two checks below also zero a pointer or count that cbsize cuts
        // through the middle.
        if (exinfo->cbsize < FMOD_CREATESOUNDEXINFO_MINSIZE) return FMOD_ERR_INVALID_PARAM;
        size_t n = std::min(size_t(exinfo->cbsize), sizeof ex);
        // Only whole fields inside cbsize count; a pointer cut by the 32-bit size is not read.
        std::memcpy(&ex, exinfo, n);
        if (n < offsetof(FMOD_CREATESOUNDEXINFO, dlsname) + sizeof(ex.dlsname))
            ex.dlsname = nullptr;
        if (n < offsetof(FMOD_CREATESOUNDEXINFO, decodebuffersize) + sizeof(ex.decodebuffersize))
            ex.decodebuffersize = 0;
    }

    std::unique_ptr<Sound> snd;
    try {
        snd = std::make_unique<Sound>();
    } catch (...) {
        return FMOD_ERR_MEMORY;
    }
    snd->system = s;
    if (mode & FMOD_OPENUSER) {
        if (!exinfo) return FMOD_ERR_INVALID_PARAM;
        // Bytes per sample come from the format: 1 for PCM8, 2 for PCM16 and 4 for PCMFLOAT. Any
        // other format gives FMOD_ERR_FORMAT.
        int sampleBytes = ex.format == FMOD_SOUND_FORMAT_PCM8       ? 1
                          : ex.format == FMOD_SOUND_FORMAT_PCM16    ? 2
                          : ex.format == FMOD_SOUND_FORMAT_PCMFLOAT ? 4
                                                                    : 0;
        if (!sampleBytes) return FMOD_ERR_FORMAT;
        if (ex.numchannels < 1 || ex.numchannels > 8 || ex.defaultfrequency < 1000 ||
            ex.defaultfrequency > 192000)
            return FMOD_ERR_INVALID_PARAM;
        snd->user = true;
        snd->channels = ex.numchannels;
        snd->frequency = ex.defaultfrequency;
        snd->format = ex.format;
        snd->frameBytes = sampleBytes * ex.numchannels;
        // The byte length is rounded down to whole frames. PCM16 stereo has 4-byte frames, so a
        // length of 1002 becomes 1000. A length that rounds to 0, or is over 1 << 30 bytes, is
        // refused, and the buffer starts zeroed.
        snd->length = ex.length - ex.length % unsigned(snd->frameBytes);
        if (snd->length == 0 || snd->length > (1u << 30)) return FMOD_ERR_INVALID_PARAM;
        snd->data.reset(new (std::nothrow) unsigned char[snd->length]());
        if (!snd->data) return FMOD_ERR_MEMORY;
    } else {
        // File sounds need a non-empty path. MIDI paths go to the MIDI decoder together with the
        // optional soundfont name from exinfo; every other path goes to FFmpeg. Any decoder error
        // is returned unchanged.
        if (!name_or_data || !*name_or_data) return FMOD_ERR_INVALID_PARAM;
        FMOD_RESULT r = isMidiPath(name_or_data)
                            ? openMidiDecoder(s, name_or_data, ex.dlsname, snd->decoder)
                            : openFfmpegDecoder(name_or_data, snd->decoder);
        if (r != FMOD_OK) return r;
        // A requested ring size is clamped to between 16384 and 4194304 frames (4 * 4096 and 1 <<
        // 22). A value of 0 selects kDefaultStreamFrames.
        unsigned frames = ex.decodebuffersize ? std::clamp(ex.decodebuffersize, 4u * 4096, 1u << 22)
                                              : kDefaultStreamFrames;
        // Both flags are read once, here, so a sound keeps the output state the system had when
        // the sound was created.
        snd->nrt = s->active == FMOD_OUTPUTTYPE_NOSOUND_NRT;
        snd->heard = s->output != nullptr;
        try {
            snd->ring = std::make_unique<FrameRing>(frames);
            // The decode thread starts before registration. If registration below fails,
            // stopDecoder runs before the unique_ptr frees the Sound.
            snd->thread = std::thread(&Sound::decodeLoop, snd.get());
        } catch (...) {
            return FMOD_ERR_MEMORY;
        }
    }
    {
        // Registering and listing happen together under dspLock, so the sound is never in the list
        // without a handle.
        std::lock_guard<InheritingRecursiveMutex> guard(s->dspLock);
        snd->handle = registerHandle(Kind::Sound, snd.get());
        if (snd->handle) s->sounds.push_back(snd.get());
    }
    if (!snd->handle) {
        snd->stopDecoder();
        return FMOD_ERR_MEMORY;
    }
    *sound = toHandle<FMOD_SOUND>(snd.release()->handle);
    return FMOD_OK;
}

// Each file sound can be played once, and user sounds cannot be played at all. A channelid of 0 or
// more picks that slot. A negative id that passes the range check asks for a free slot.
FMOD_RESULT FMOD_System_PlaySound(FMOD_SYSTEM* system, FMOD_CHANNELINDEX channelid,
                                  FMOD_SOUND* sound, FMOD_BOOL paused, FMOD_CHANNEL** channel) {
    if (channel) *channel = nullptr;
    System* s = get<System>(system, Kind::System);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    if (!s->initialised) return FMOD_ERR_UNINITIALIZED;
    Sound* snd = get<Sound>(sound, Kind::Sound);
    if (!snd) return FMOD_ERR_INVALID_HANDLE;
    if (snd->system != s) return FMOD_ERR_INVALID_PARAM;
    if (snd->user) return FMOD_ERR_UNSUPPORTED;
    if (snd->played) return FMOD_ERR_BADCOMMAND;
    if (channelid < FMOD_CHANNEL_FREE || channelid >= int(s->channels.size()))
        return FMOD_ERR_INVALID_PARAM;

    Channel* c = nullptr;
    if (channelid >= 0) {
        c = s->channels[size_t(channelid)].get();
    } else {
        // A slot holding no sound is taken first. Otherwise the stopped slot with the smallest
        // playSerial is taken, which is the one whose play began earliest. For example, stopped
        // slots with serials 5, 3 and 9 give the one with 3. If every slot is still playing, the
        // call fails with FMOD_ERR_CHANNEL_ALLOC.
        for (auto& slot : s->channels)
            if (!slot->sound) {
                c = slot.get();
                break;
            }
        if (!c) {  // take the channel that stopped longest ago
            for (auto& slot : s->channels)
                if (!slot->playing.load() && (!c || slot->playSerial < c->playSerial))
                    c = slot.get();
        }
        if (!c) return FMOD_ERR_CHANNEL_ALLOC;
    }
    uintptr_t h = 0;
    {
        std::lock_guard<InheritingRecursiveMutex> guard(s->dspLock);
        // The slot's earlier play is cleared first, which unregisters its old handle, so that
        // handle cannot control the new play. A slot chosen by a fixed id is taken over even while
        // it is playing.
        if (c->sound) clearChannelLocked(c);
        h = registerHandle(Kind::Channel, c);
        // On this failure the slot has already been cleared and stays empty. The guard releases
        // the lock on the early return.
        if (!h) return FMOD_ERR_MEMORY;
        c->handle = h;
        c->sound = snd;
        c->paused = paused != 0;
        c->position.store(0);
        c->started = false;
        c->startAt = std::chrono::steady_clock::now() + kNrtStartDelay;
        // playSerial grows by one with each play and sets the reuse order in the search above.
        c->playSerial = ++s->playCounter;
        snd->channel = c;
        snd->played = true;
        // playing is stored last, after every other field of the play has been set.
        c->playing.store(true);
    }
    if (channel) *channel = toHandle<FMOD_CHANNEL>(h);
    return FMOD_OK;
}

// The description is copied, so the caller's struct need not outlive the call. The instance and
// the user data are set before create runs, so create can already use the handle. If create fails,
// the unit is unregistered and deleted without its release callback.
FMOD_RESULT FMOD_System_CreateDSP(FMOD_SYSTEM* system, FMOD_DSP_DESCRIPTION* description,
                                  FMOD_DSP** dsp) {
    if (!dsp) return FMOD_ERR_INVALID_PARAM;
    *dsp = nullptr;
    if (!description) return FMOD_ERR_INVALID_PARAM;
    System* s = get<System>(system, Kind::System);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    if (!s->initialised) return FMOD_ERR_UNINITIALIZED;
    auto* d = new (std::nothrow) Dsp;
    if (!d) return FMOD_ERR_MEMORY;
    d->system = s;
    d->description = *description;
    d->handle = registerHandle(Kind::Dsp, d);
    if (!d->handle) {
        delete d;
        return FMOD_ERR_MEMORY;
    }
    d->state.instance = toHandle<FMOD_DSP>(d->handle);
    setHandleAux(d->handle, description->userdata);
    if (description->create) {
        FMOD_RESULT r = description->create(&d->state);
        if (r != FMOD_OK) {
            unregisterHandle(d->handle);
            delete d;
            return r;
        }
    }
    {
        std::lock_guard<InheritingRecursiveMutex> guard(s->dspLock);
        // A unit joins the system list only after create succeeds, so shutdown calls release only
        // for units whose create returned FMOD_OK.
        s->dsps.push_back(d);
    }
    *dsp = d->state.instance;
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_GetRecordNumDrivers(FMOD_SYSTEM* system, int* numdrivers) {
    if (!numdrivers) return FMOD_ERR_INVALID_PARAM;
    *numdrivers = 0;
    System* s = get<System>(system, Kind::System);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    *numdrivers = recordDriverCount(s);
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_SetRecordDriver(FMOD_SYSTEM* system, int driver) {
    System* s = get<System>(system, Kind::System);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    // Only negative indices are refused. The value is stored for recording and is not compared
    // with the driver count here.
    if (driver < 0) return FMOD_ERR_INVALID_PARAM;
    s->recordDriver = driver;
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_RecordStart(FMOD_SYSTEM* system, FMOD_SOUND* sound, FMOD_BOOL loop) {
    System* s = get<System>(system, Kind::System);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    if (!s->initialised) return FMOD_ERR_UNINITIALIZED;
    Sound* snd = get<Sound>(sound, Kind::Sound);
    if (!snd) return FMOD_ERR_INVALID_HANDLE;
    // Recording targets must be user sounds of this same system. File sounds and sounds of other
    // systems give FMOD_ERR_INVALID_PARAM.
    if (!snd->user || snd->system != s) return FMOD_ERR_INVALID_PARAM;
    return recordStart(s, snd, loop != 0);
}

FMOD_RESULT FMOD_System_RecordStop(FMOD_SYSTEM* system) {
    System* s = get<System>(system, Kind::System);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    // Returns FMOD_OK whether or not recording was running.
    recordStop(s);
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_GetRecordPosition(FMOD_SYSTEM* system, unsigned int* position) {
    if (!position) return FMOD_ERR_INVALID_PARAM;
    *position = 0;
    System* s = get<System>(system, Kind::System);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    *position = recordPosition(s);
    return FMOD_OK;
}

FMOD_RESULT fmodex_System_GetRecordCount(FMOD_SYSTEM* system, unsigned long long* frames) {
    if (!frames) return FMOD_ERR_INVALID_PARAM;
    *frames = 0;
    System* s = get<System>(system, Kind::System);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    *frames = recordCount(s);
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_IsRecording(FMOD_SYSTEM* system, FMOD_BOOL* recording) {
    if (!recording) return FMOD_ERR_INVALID_PARAM;
    *recording = 0;
    System* s = get<System>(system, Kind::System);
    if (!s) return FMOD_ERR_INVALID_HANDLE;
    *recording = recordActive(s) ? 1 : 0;
    return FMOD_OK;
}

FMOD_RESULT FMOD_Sound_Release(FMOD_SOUND* sound) {
    Sound* snd = get<Sound>(sound, Kind::Sound);
    if (!snd) return FMOD_ERR_INVALID_HANDLE;
    System* s = snd->system;
    // The order of steps matters. Recording into this sound ends first. Then, under dspLock, its
    // channel is cleared and its handle and list entry are removed. The decoder is stopped and the
    // object deleted only after the lock is dropped.
    if (recordUses(s, snd)) recordEnd(s);  // nothing writes into it once this returns
    {
        std::lock_guard<InheritingRecursiveMutex> guard(s->dspLock);
        if (snd->channel) clearChannelLocked(snd->channel);
        unregisterHandle(snd->handle);
        s->sounds.erase(std::remove(s->sounds.begin(), s->sounds.end(), snd), s->sounds.end());
    }
    snd->stopDecoder();
    delete snd;
    return FMOD_OK;
}

FMOD_RESULT FMOD_Sound_Lock(FMOD_SOUND* sound, unsigned int offset, unsigned int length,
                            void** ptr1, void** ptr2, unsigned int* len1, unsigned int* len2) {
    // Every output is zeroed first, so a failure leaves them all defined.
    if (ptr1) *ptr1 = nullptr;
    if (ptr2) *ptr2 = nullptr;
    if (len1) *len1 = 0;
    if (len2) *len2 = 0;
    if (!ptr1 || !len1) return FMOD_ERR_INVALID_PARAM;
    Sound* snd = get<Sound>(sound, Kind::Sound);
    if (!snd) return FMOD_ERR_INVALID_HANDLE;
    if (!snd->user) return FMOD_ERR_BADCOMMAND;
    // offset must lie inside the buffer, and length must be from 1 to the whole buffer, so at most
    // one wrap can happen.
    if (offset >= snd->length || length == 0 || length > snd->length) return FMOD_ERR_INVALID_PARAM;
    // For a 1000-byte buffer, an offset of 800 and a length of 300 give 200 bytes at offset 800
    // and 100 bytes at the start. A request that wraps without ptr2 and len2 is refused.
    unsigned first = std::min(length, snd->length - offset);
    if (first < length && (!ptr2 || !len2)) return FMOD_ERR_INVALID_PARAM;
    *ptr1 = snd->data.get() + offset;
    *len1 = first;
    if (first < length) {  // the part past the end continues at the start of the buffer
        *ptr2 = snd->data.get();
        *len2 = length - first;
    }
    return FMOD_OK;
}

FMOD_RESULT FMOD_Sound_Unlock(FMOD_SOUND* sound, void* ptr1, void* ptr2, unsigned int len1,
                              unsigned int len2) {
    Sound* snd = get<Sound>(sound, Kind::Sound);
    if (!snd) return FMOD_ERR_INVALID_HANDLE;
    if (!snd->user) return FMOD_ERR_BADCOMMAND;
    // Accepts a range only if it lies inside this sound's buffer, with a null pointer allowed only
    // for length 0. It does not require the pointers to match an earlier Lock.
    auto inside = [snd](void* p, unsigned len) {
        if (!p) return len == 0;
        auto* b = static_cast<unsigned char*>(p);
        return b >= snd->data.get() && b + len <= snd->data.get() + snd->length;
    };
    if (!inside(ptr1, len1) || !inside(ptr2, len2)) return FMOD_ERR_INVALID_PARAM;
    // The release increment makes bytes written before Unlock visible to any thread that reads
    // unlocks with acquire.
    snd->unlocks.fetch_add(1, std::memory_order_release);
    return FMOD_OK;
}

FMOD_RESULT FMOD_Channel_IsPlaying(FMOD_CHANNEL* channel, FMOD_BOOL* isplaying) {
    if (!isplaying) return FMOD_ERR_INVALID_PARAM;
    *isplaying = 0;
    Channel* c = get<Channel>(channel, Kind::Channel);
    if (!c) return FMOD_ERR_INVALID_HANDLE;
    *isplaying = c->playing.load(std::memory_order_acquire) ? 1 : 0;
    return FMOD_OK;
}

FMOD_RESULT FMOD_Channel_Stop(FMOD_CHANNEL* channel) {
    Channel* c = get<Channel>(channel, Kind::Channel);
    if (!c) return FMOD_ERR_INVALID_HANDLE;
    // The lock is held for the whole stop, so the mixer never sees a channel that is only partly
    // stopped.
    std::lock_guard<InheritingRecursiveMutex> guard(c->system->dspLock);
    c->system->stopChannelLocked(c);
    return FMOD_OK;
}

FMOD_RESULT FMOD_Channel_SetPaused(FMOD_CHANNEL* channel, FMOD_BOOL paused) {
    Channel* c = get<Channel>(channel, Kind::Channel);
    if (!c) return FMOD_ERR_INVALID_HANDLE;
    std::lock_guard<InheritingRecursiveMutex> guard(c->system->dspLock);
    c->paused = paused != 0;
    // In this file, touchChannelLocked follows each change to a channel's pause state or DSP
    // chain, and each bypass or active change on a unit.
    touchChannelLocked(c);
    return FMOD_OK;
}

FMOD_RESULT FMOD_Channel_GetPaused(FMOD_CHANNEL* channel, FMOD_BOOL* paused) {
    if (!paused) return FMOD_ERR_INVALID_PARAM;
    *paused = 0;
    Channel* c = get<Channel>(channel, Kind::Channel);
    if (!c) return FMOD_ERR_INVALID_HANDLE;
    std::lock_guard<InheritingRecursiveMutex> guard(c->system->dspLock);
    *paused = c->paused ? 1 : 0;
    return FMOD_OK;
}

FMOD_RESULT FMOD_Channel_GetPosition(FMOD_CHANNEL* channel, unsigned int* position,
                                     FMOD_TIMEUNIT postype) {
    if (!position) return FMOD_ERR_INVALID_PARAM;
    *position = 0;
    if (postype != FMOD_TIMEUNIT_MS && postype != FMOD_TIMEUNIT_PCM) return FMOD_ERR_INVALID_PARAM;
    Channel* c = get<Channel>(channel, Kind::Channel);
    if (!c) return FMOD_ERR_INVALID_HANDLE;
    // Positions are counted in mix-rate frames and read without a lock. For MS, the value is
    // multiplied in 64 bits before the division, so at a mix rate of 48000, 96000 frames give
    // 2000. Both results are cut to 32 bits.
    uint64_t frames = c->position.load(std::memory_order_relaxed);
    *position = unsigned(postype == FMOD_TIMEUNIT_PCM ? frames : frames * 1000 / kMixRate);
    return FMOD_OK;
}

FMOD_RESULT FMOD_Channel_AddDSP(FMOD_CHANNEL* channel, FMOD_DSP* dsp) {
    Channel* c = get<Channel>(channel, Kind::Channel);
    Dsp* d = get<Dsp>(dsp, Kind::Dsp);
    if (!c || !d) return FMOD_ERR_INVALID_HANDLE;
    // Both handles must belong to the same system.
    if (c->system != d->system) return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<InheritingRecursiveMutex> guard(c->system->dspLock);
    // A unit can sit on only one channel. A unit that is already attached anywhere, even to this
    // channel, is refused. New units are appended to the end, and a chain already holding
    // kMaxDspPerChannel units gives FMOD_ERR_MEMORY.
    if (d->channel) return FMOD_ERR_DSP_CONNECTION;
    if (c->chainLength == kMaxDspPerChannel) return FMOD_ERR_MEMORY;
    c->chain[c->chainLength++] = d;
    d->channel = c;
    touchChannelLocked(c);
    return FMOD_OK;
}

FMOD_RESULT FMOD_DSP_Release(FMOD_DSP* dsp) {
    Dsp* d = get<Dsp>(dsp, Kind::Dsp);
    if (!d) return FMOD_ERR_INVALID_HANDLE;
    System* s = d->system;
    {
        // Waits for a block in progress: after this, the mixer cannot reach the unit.
        std::lock_guard<InheritingRecursiveMutex> guard(s->dspLock);
        detachDspLocked(d);
        unregisterHandle(d->handle);
        s->dsps.erase(std::remove(s->dsps.begin(), s->dsps.end(), d), s->dsps.end());
    }
    // The release callback runs after the lock is dropped and the unit has left the system list,
    // so shutdown cannot release it a second time.
    if (d->description.release) d->description.release(&d->state);
    delete d;
    return FMOD_OK;
}

FMOD_RESULT FMOD_DSP_Remove(FMOD_DSP* dsp) {
    Dsp* d = get<Dsp>(dsp, Kind::Dsp);
    if (!d) return FMOD_ERR_INVALID_HANDLE;
    std::lock_guard<InheritingRecursiveMutex> guard(d->system->dspLock);
    // Only detaches. The unit keeps its handle and state and can be added to a channel again. For
    // a unit on no channel this does nothing and still returns FMOD_OK.
    detachDspLocked(d);
    return FMOD_OK;
}

FMOD_RESULT FMOD_DSP_SetBypass(FMOD_DSP* dsp, FMOD_BOOL bypass) {
    Dsp* d = get<Dsp>(dsp, Kind::Dsp);
    if (!d) return FMOD_ERR_INVALID_HANDLE;
    std::lock_guard<InheritingRecursiveMutex> guard(d->system->dspLock);
    d->bypass = bypass != 0;
    touchChannelLocked(d->channel);
    return FMOD_OK;
}

FMOD_RESULT FMOD_DSP_GetBypass(FMOD_DSP* dsp, FMOD_BOOL* bypass) {
    if (!bypass) return FMOD_ERR_INVALID_PARAM;
    *bypass = 0;
    Dsp* d = get<Dsp>(dsp, Kind::Dsp);
    if (!d) return FMOD_ERR_INVALID_HANDLE;
    std::lock_guard<InheritingRecursiveMutex> guard(d->system->dspLock);
    *bypass = d->bypass ? 1 : 0;
    return FMOD_OK;
}

FMOD_RESULT FMOD_DSP_SetActive(FMOD_DSP* dsp, FMOD_BOOL active) {
    Dsp* d = get<Dsp>(dsp, Kind::Dsp);
    if (!d) return FMOD_ERR_INVALID_HANDLE;
    std::lock_guard<InheritingRecursiveMutex> guard(d->system->dspLock);
    d->active = active != 0;
    touchChannelLocked(d->channel);
    return FMOD_OK;
}

FMOD_RESULT FMOD_DSP_GetActive(FMOD_DSP* dsp, FMOD_BOOL* active) {
    if (!active) return FMOD_ERR_INVALID_PARAM;
    *active = 0;
    Dsp* d = get<Dsp>(dsp, Kind::Dsp);
    if (!d) return FMOD_ERR_INVALID_HANDLE;
    std::lock_guard<InheritingRecursiveMutex> guard(d->system->dspLock);
    *active = d->active ? 1 : 0;
    return FMOD_OK;
}

FMOD_RESULT FMOD_DSP_SetUserData(FMOD_DSP* dsp, void* userdata) {
    Dsp* d = get<Dsp>(dsp, Kind::Dsp);
    if (!d) return FMOD_ERR_INVALID_HANDLE;
    // The value is kept in the handle registry beside the handle, not in the unit, so GetUserData
    // can read it without the DSP lock.
    setHandleAux(d->handle, userdata);
    return FMOD_OK;
}

// Called from read callbacks on the mixer thread: no lock, no allocation.
FMOD_RESULT FMOD_DSP_GetUserData(FMOD_DSP* dsp, void** userdata) {
    if (!userdata) return FMOD_ERR_INVALID_PARAM;
    *userdata = nullptr;
    void* value = nullptr;
    // One registry call checks the handle's kind and fetches the value, so a released unit gives
    // FMOD_ERR_INVALID_HANDLE and leaves userdata null.
    if (!getHandleAux(reinterpret_cast<uintptr_t>(dsp), Kind::Dsp, &value))
        return FMOD_ERR_INVALID_HANDLE;
    *userdata = value;
    return FMOD_OK;
}

}  // extern "C"
