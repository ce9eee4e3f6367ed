// Loads the audio library the way the program does (dlopen by path, local binding), starts a
// system on the default device and plays nothing. Whatever it prints on stderr is a fault.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "fmodex.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) return 3;
    auto create = reinterpret_cast<decltype(&FMOD_System_Create)>(dlsym(lib, "FMOD_System_Create"));
    auto setOutput =
        reinterpret_cast<decltype(&FMOD_System_SetOutput)>(dlsym(lib, "FMOD_System_SetOutput"));
    auto init = reinterpret_cast<decltype(&FMOD_System_Init)>(dlsym(lib, "FMOD_System_Init"));
    auto getOutput =
        reinterpret_cast<decltype(&FMOD_System_GetOutput)>(dlsym(lib, "FMOD_System_GetOutput"));
    auto close = reinterpret_cast<decltype(&FMOD_System_Close)>(dlsym(lib, "FMOD_System_Close"));
    auto release =
        reinterpret_cast<decltype(&FMOD_System_Release)>(dlsym(lib, "FMOD_System_Release"));
    auto drivers = reinterpret_cast<decltype(&FMOD_System_GetRecordNumDrivers)>(
        dlsym(lib, "FMOD_System_GetRecordNumDrivers"));
    if (!create || !setOutput || !init || !getOutput || !close || !release || !drivers) return 4;
    setenv("TARNWELL_AUDIO_OUTPUT", "default", 1);
    FMOD_SYSTEM* sys = nullptr;
    if (create(&sys) != FMOD_OK) return 5;
    setOutput(sys, FMOD_OUTPUTTYPE_DSOUND);
    if (init(sys, 32, 0, nullptr) != FMOD_OK) return 6;
    FMOD_OUTPUTTYPE out = FMOD_OUTPUTTYPE_UNKNOWN;
    getOutput(sys, &out);
    int n = -1;
    drivers(sys, &n);
    close(sys);
    release(sys);
    std::printf("output=%d inputs=%d\n", int(out), n);
    return 0;
}
