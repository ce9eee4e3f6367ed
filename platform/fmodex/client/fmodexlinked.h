// fmodexlinked.h: the operation table of the linked audio library, for tests and benchmarks
// that link libfmodex.so and share code with the program, which loads it by name.
#pragma once

#include "fmodexapi.h"

namespace fmodex {

inline Api LinkedApi() {
    Api api;
#define FMODEX_API_LINKED(name) api.name = &::FMOD_##name;
    FMODEX_API_OPERATIONS(FMODEX_API_LINKED)
#undef FMODEX_API_LINKED
#define FMODEX_API_LINKED_ADDITION(name) api.name = &::fmodex_##name;
    FMODEX_API_ADDITIONS(FMODEX_API_LINKED_ADDITION)
#undef FMODEX_API_LINKED_ADDITION
    return api;
}

}  // namespace fmodex
