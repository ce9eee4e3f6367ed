/*
 * Sets up the audio library the way the program does and streams files through it for tests.
 * openProgramSystem builds a system, the two open functions make streams on it, and
 * startUnitStream chains opening, a paused play, a DSP unit on the channel and then unpausing.
 * stopUnitStream takes that chain down and also serves as its cleanup when a step fails.
 * waitUntilStopped polls a channel until it ends.
 */
#include "audiostreams.h"

#include <stdlib.h>

#include <cstring>

namespace testsupport {

FMOD_RESULT openProgramSystem(const char* output, FMOD_SYSTEM** system) {
    // The final argument 1 replaces any value already set, so each call's `output` is in the
    // environment before the system is created.
    setenv("TARNWELL_AUDIO_OUTPUT", output, 1);
    *system = nullptr;
    FMOD_SYSTEM* made = nullptr;
    FMOD_RESULT r = FMOD_System_Create(&made);
    if (r != FMOD_OK) return r;
    r = FMOD_System_SetSoftwareFormat(made, 44100, FMOD_SOUND_FORMAT_PCM16, 2, 2,
                                      FMOD_DSP_RESAMPLER_CUBIC);
    if (r == FMOD_OK) r = FMOD_System_SetOutput(made, FMOD_OUTPUTTYPE_DSOUND);
    if (r == FMOD_OK) r = FMOD_System_Init(made, 32, FMOD_INIT_NORMAL, nullptr);
    // Any failure after creation releases the half-made system, so the caller gets null and has
    // nothing to free.
    if (r != FMOD_OK) {
        FMOD_System_Release(made);
        return r;
    }
    *system = made;
    return FMOD_OK;
}

FMOD_RESULT openProgramStream(FMOD_SYSTEM* system, const std::string& path, FMOD_SOUND** sound) {
    FMOD_CREATESOUNDEXINFO ex{};
    ex.cbsize = 92;
    return FMOD_System_CreateSound(system, path.c_str(), FMOD_SOFTWARE | FMOD_CREATESTREAM, &ex,
                                   sound);
}

FMOD_RESULT openStreamWithSoundfont(FMOD_SYSTEM* system, const std::string& path,
                                    const char* soundfont, FMOD_SOUND** sound) {
    if (!soundfont || !*soundfont) return openProgramStream(system, path, sound);
    FMOD_CREATESOUNDEXINFO ex{};
    ex.cbsize = sizeof ex;
    ex.dlsname = soundfont;
    return FMOD_System_CreateSound(system, path.c_str(), FMOD_SOFTWARE | FMOD_CREATESTREAM, &ex,
                                   sound);
}

bool waitUntilStopped(FMOD_CHANNEL* ch, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        FMOD_BOOL playing = 1;
        // A failing query counts as stopped, ending the wait instead of running out the limit.
        if (FMOD_Channel_IsPlaying(ch, &playing) != FMOD_OK || !playing) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

FMOD_DSP_DESCRIPTION unitDescription(FMOD_DSP_READCALLBACK read, void* userdata) {
    FMOD_DSP_DESCRIPTION d{};
    std::memset(d.name, ' ', sizeof d.name);
    const char name[] = "BPM Detection DSP";
    // Copying sizeof name - 1 bytes leaves out the terminating null, so the rest of the field
    // stays blank.
    std::memcpy(d.name, name, sizeof name - 1);
    d.read = read;
    d.userdata = userdata;
    return d;
}

FMOD_RESULT startUnitStream(FMOD_SYSTEM* system, const std::string& path,
                            const FMOD_DSP_DESCRIPTION& description, UnitStream& out,
                            const char* soundfont) {
    // Emptied first, so every early return leaves `out` empty.
    out = UnitStream{};
    UnitStream s;
    FMOD_RESULT r = openStreamWithSoundfont(system, path, soundfont, &s.sound);
    if (r == FMOD_OK) r = FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, s.sound, 1, &s.channel);
    FMOD_DSP_DESCRIPTION d = description;  // the operation takes a non-const record
    if (r == FMOD_OK) r = FMOD_System_CreateDSP(system, &d, &s.dsp);
    if (r == FMOD_OK) r = FMOD_Channel_AddDSP(s.channel, s.dsp);
    if (r == FMOD_OK) r = FMOD_DSP_SetBypass(s.dsp, 0);
    if (r == FMOD_OK) r = FMOD_Channel_SetPaused(s.channel, 0);
    if (r != FMOD_OK) {
        // Only the members already set get released, so a failure at any step undoes just what was
        // made.
        stopUnitStream(s);
        return r;
    }
    out = s;
    return FMOD_OK;
}

FMOD_RESULT stopUnitStream(UnitStream& s) {
    FMOD_RESULT first = FMOD_OK;
    auto note = [&first](FMOD_RESULT r) {
        // Every later step still runs, so each resource is released even after an error.
        if (first == FMOD_OK) first = r;
    };
    if (s.dsp) {
        note(FMOD_DSP_SetActive(s.dsp, 0));
        note(FMOD_DSP_Remove(s.dsp));
        note(FMOD_DSP_Release(s.dsp));
    }
    if (s.sound) note(FMOD_Sound_Release(s.sound));
    s = UnitStream{};
    return first;
}

}  // namespace testsupport
