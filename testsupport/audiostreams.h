// Playing files through the audio library (libfmodex.so) in tests and benchmarks: opening a
// stream as the program does, waiting for a channel, and one stream set up with a DSP unit on
// its channel in the order fmodex.h asks of callers that must see every frame. Needs the audio
// library, not GoogleTest.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "fmodex.h"

namespace testsupport {

// A new system set up as the program sets up its own (44.1 kHz 16-bit stereo, cubic resampler,
// the output the program asks for, 32 channels), in the output `output` names
// (TARNWELL_AUDIO_OUTPUT: "nosound_nrt", "nosound", "default"). The first failing step's result;
// `system` is null then.
FMOD_RESULT openProgramSystem(const char* output, FMOD_SYSTEM** system);

// Opens `path` as the program opens a music file: a software stream, with the creation record
// filled to the 32-bit size (cbsize 92) and otherwise zero.
FMOD_RESULT openProgramStream(FMOD_SYSTEM* system, const std::string& path, FMOD_SOUND** sound);

// Opens `path` as a software stream whose MIDI is rendered with the soundfont at `soundfont`:
// the creation record at its full size, so that the soundfont's name counts. A null or empty
// `soundfont` opens it as the program does (openProgramStream).
FMOD_RESULT openStreamWithSoundfont(FMOD_SYSTEM* system, const std::string& path,
                                    const char* soundfont, FMOD_SOUND** sound);

// Waits (bounded) until the channel stops; false on timeout.
bool waitUntilStopped(FMOD_CHANNEL* ch, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Polls `pred` every millisecond until it holds or `limit` passes; its last answer.
template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

// The description the program gives its tempo unit: the name "BPM Detection DSP" (blank
// padded), the read callback and its user data. For the engine's unit, pass the bridge's
// getFmodDspCallback() and the engine instance.
FMOD_DSP_DESCRIPTION unitDescription(FMOD_DSP_READCALLBACK read, void* userdata);

// A file streaming through one DSP unit on its channel.
struct UnitStream {
    FMOD_SOUND* sound = nullptr;
    FMOD_CHANNEL* channel = nullptr;
    FMOD_DSP* dsp = nullptr;
};

// Opens `path` (openStreamWithSoundfont), plays it paused, creates the unit from
// `description`, adds it to the channel with bypass off and only then unpauses the channel:
// the unit sees the stream from its first frame however slow this thread is (a loaded
// machine, a sanitizer build), in every output. On failure whatever was made is released
// again, `out` is left empty and the failing operation's result is returned.
FMOD_RESULT startUnitStream(FMOD_SYSTEM* system, const std::string& path,
                            const FMOD_DSP_DESCRIPTION& description, UnitStream& out,
                            const char* soundfont = nullptr);

// Takes the unit and the stream down in the program's order (unit inactive, removed, released;
// then the sound) and empties `s`. Returns the first failure, FMOD_OK when all went well. The
// unit's user data (an engine instance) may be destroyed after this returns, not before.
FMOD_RESULT stopUnitStream(UnitStream& s);

}  // namespace testsupport
