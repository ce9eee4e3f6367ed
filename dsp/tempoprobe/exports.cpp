// The flat C interface of libtempoprobe.so over the engine classes.
#include <new>

#include "bpm_detection.h"
#include "fft.h"
#include "tempoprobe.h"

using tempoprobe::fft;

namespace {

constexpr double kSampleRate = 44100.0;

fft* instance(BPM_Instance* handle) {
    return reinterpret_cast<fft*>(handle);
}

}  // namespace

extern "C" {

BPM_Instance* BPM_Create(void) {
    // Every part of an instance is owned by RAII members, so a failed allocation anywhere in
    // the construction unwinds whatever was already built.
    try {
        return reinterpret_cast<BPM_Instance*>(new fft(kSampleRate));
    } catch (...) {
        return nullptr;
    }
}

void BPM_Destroy(BPM_Instance* handle) {
    delete instance(handle);
}

int32_t BPM_AddSample(BPM_Instance* handle, float sample) {
    return handle ? instance(handle)->add_sample(sample) : 0;
}

double BPM_getParameter(BPM_Instance* handle, int32_t id) {
    return handle ? instance(handle)->get_detector()->get_parameter(id) : 0.0;
}

int32_t BPM_setParameter(BPM_Instance* handle, int32_t id, double value) {
    return handle ? instance(handle)->get_detector()->set_parameter(id, value) : 0;
}

double BPM_getFFTParameter(BPM_Instance* handle, int32_t id) {
    return handle ? instance(handle)->get_parameter(id) : 0.0;
}

int32_t BPM_setFFTParameter(BPM_Instance* handle, int32_t id, double value) {
    if (!handle) return 0;
    try {
        instance(handle)->set_parameter(id, value);
    } catch (...) {
        // Out of memory for the new frames: the old frames stay in use.
    }
    return 0;
}

int16_t getShortIntFromArray(const int16_t* array, int32_t index) {
    return array ? array[index] : int16_t{0};
}

double getFloatFromArray(const float* array, int32_t index) {
    return array ? array[index] : 0.0;
}

}  // extern "C"
