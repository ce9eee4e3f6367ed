// PortAudio start-up shared by the outputs and the recorder, and the one place that stops and
// closes their streams.
#include <dlfcn.h>
#include <portaudio.h>

#include <cstdlib>

#include "internal.h"

namespace fmodex {
namespace {

// Guards PortAudio's own state: its host API tables (Pa_Initialize, Pa_Terminate) and its list
// of open streams (Pa_OpenStream, Pa_CloseStream), which it keeps without a lock of its own,
// while streams are closed on threads of their own. Never held across Pa_StopStream, which
// waits for the device's thread.
std::mutex g_paLock;
int g_paUsers = 0;

extern "C" void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
extern "C" void quietJack(const char*) {}

// Looks a function up in a library that PortAudio brought in. The program loads this library
// with dlopen and local binding, so the back ends are not in the global scope: ask for each
// library by name (without loading it if it is absent) before trying the global scope.
void* backendSymbol(const char* library, const char* name) {
    if (void* lib = dlopen(library, RTLD_NOW | RTLD_NOLOAD)) {
        void* sym = dlsym(lib, name);
        dlclose(lib);
        if (sym) return sym;
    }
    return dlsym(RTLD_DEFAULT, name);
}

// On a machine without a sound card, ALSA and JACK print many lines while PortAudio probes
// them. Their hooks are looked up at run time: both come in with PortAudio, and neither is
// needed to build.
void silenceBackends() {
    using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetAlsa = int (*)(AlsaHandler);
    using SetJack = void (*)(void (*)(const char*));
    if (auto set =
            reinterpret_cast<SetAlsa>(backendSymbol("libasound.so.2", "snd_lib_error_set_handler")))
        set(quietAlsa);
    if (auto set =
            reinterpret_cast<SetJack>(backendSymbol("libjack.so.0", "jack_set_error_function")))
        set(quietJack);
    if (auto set =
            reinterpret_cast<SetJack>(backendSymbol("libjack.so.0", "jack_set_info_function")))
        set(quietJack);
}

// Stops and closes one stream, then lets its owner go and gives back the stream's PortAudio
// reference. Runs on a thread of its own.
void finishStream(PaStream* stream, std::function<void()> afterClose) {
    // A stop waits for PortAudio's device thread to notice it, which it does between two
    // waits for the device: a period later, or once a stalled device lets go of it. Only
    // this thread waits for that. An abort would cancel the device thread instead, wherever
    // it waits, and an ALSA plugin that waits under a lock of its own (PulseAudio's, the
    // default device of most desktops) would then keep that lock for ever.
    Pa_StopStream(stream);
    {
        std::lock_guard<std::mutex> guard(g_paLock);
        Pa_CloseStream(stream);  // stopped: closing it aborts nothing
    }
    if (afterClose) afterClose();
    portAudioRelease();
}

}  // namespace

bool portAudioAcquire() {
    std::lock_guard<std::mutex> guard(g_paLock);
    if (g_paUsers == 0) {
        silenceBackends();
        // Probing must not start a JACK server as a side effect.
        setenv("JACK_NO_START_SERVER", "1", 0);
        if (Pa_Initialize() != paNoError) return false;
    }
    ++g_paUsers;
    return true;
}

void portAudioRelease() {
    std::lock_guard<std::mutex> guard(g_paLock);
    if (g_paUsers > 0 && --g_paUsers == 0) Pa_Terminate();
}

PaError openStream(PaStream** stream, const PaStreamParameters* input,
                   const PaStreamParameters* output, double rate, PaStreamCallback* callback,
                   void* user) {
    std::lock_guard<std::mutex> guard(g_paLock);
    return Pa_OpenStream(stream, input, output, rate, paFramesPerBufferUnspecified, paClipOff,
                         callback, user);
}

void finishStreamLater(PaStream* stream, std::function<void()> afterClose) {
    // The thread is never joined: nothing waits for a device that has stopped answering, and a
    // process that ends meanwhile ends with it (its PortAudio reference and whatever the
    // callback uses are then never given back, which is all they would have been for).
    try {
        std::thread(finishStream, stream, afterClose).detach();
    } catch (const std::system_error&) {
        // No thread to be had: stop here rather than leave the device running.
        finishStream(stream, afterClose);
    }
}

}  // namespace fmodex
