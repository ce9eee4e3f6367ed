// PortAudio start-up shared by the outputs and the recorder.
#include <dlfcn.h>
#include <portaudio.h>

#include <cstdlib>

#include "internal.h"

namespace fmodex {
namespace {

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

}  // namespace fmodex
