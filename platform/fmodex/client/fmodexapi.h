// fmodexapi.h: the audio library's operations as a table of function pointers, for programs
// that load libfmodex.so at run time (dlopen by path, dlsym by name) and for code that works
// the same over a loaded or a linked library (the file tap, tests, benchmarks).
//
// Part of the client library `fmodex_client`, which does not link libfmodex.so. A program that
// links the audio library gets the table of the linked operations from fmodexlinked.h.
// The table is plain data: fill it once, then read it from any thread.
#pragma once

#include "fmodex.h"

// Every operation a client of the table may call, by its name without the FMOD_ prefix.
#define FMODEX_API_OPERATIONS(X) \
    X(System_Create)             \
    X(System_Release)            \
    X(System_SetSoftwareFormat)  \
    X(System_SetOutput)          \
    X(System_GetOutput)          \
    X(System_Init)               \
    X(System_Close)              \
    X(System_Update)             \
    X(System_CreateSound)        \
    X(System_PlaySound)          \
    X(System_CreateDSP)          \
    X(System_LockDSP)            \
    X(System_UnlockDSP)          \
    X(System_SetRecordDriver)    \
    X(System_RecordStart)        \
    X(System_RecordStop)         \
    X(System_GetRecordPosition)  \
    X(Sound_Release)             \
    X(Sound_Lock)                \
    X(Sound_Unlock)              \
    X(Channel_IsPlaying)         \
    X(Channel_SetPaused)         \
    X(Channel_GetPosition)       \
    X(Channel_AddDSP)            \
    X(DSP_Release)               \
    X(DSP_Remove)                \
    X(DSP_SetBypass)             \
    X(DSP_SetActive)

// The library's own additions a client calls, by their name without the fmodex_ prefix.
#define FMODEX_API_ADDITIONS(X) X(System_GetRecordCount)

namespace fmodex {

struct Api {
#define FMODEX_API_MEMBER(name) decltype(&::FMOD_##name) name = nullptr;
    FMODEX_API_OPERATIONS(FMODEX_API_MEMBER)
#undef FMODEX_API_MEMBER
#define FMODEX_API_ADDITION(name) decltype(&::fmodex_##name) name = nullptr;
    FMODEX_API_ADDITIONS(FMODEX_API_ADDITION)
#undef FMODEX_API_ADDITION

    // True when every operation is present.
    bool complete() const;
};

// Binds every operation by name from a library opened with dlopen. When one is missing the
// table is left empty and `missing` (if given) receives the first missing name; false then.
bool BindApi(void* library, Api& api, const char** missing = nullptr);

}  // namespace fmodex
