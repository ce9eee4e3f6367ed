// The DSP bridge: feeds an engine instance from inside the audio library's mixer.
//
// This library carries its own copy of the engine code and runs it directly on the instance
// that libtempoprobe created (both are built from the same sources, so the layout matches); it
// never binds libtempoprobe, and its library-wide engine state is its own.
#include "tempotap.h"

#include <algorithm>
#include <cstring>

#include "fft.h"

namespace {

FMOD_RESULT F_CALLBACK fmodDspReadCallback(FMOD_DSP_STATE* dsp_state, float* inbuffer,
                                           float* outbuffer, unsigned int length, int inchannels,
                                           int outchannels) {
    if (!inbuffer || !outbuffer || length == 0 || inchannels <= 0 || outchannels <= 0)
        return FMOD_OK;

    void* userdata = nullptr;
    if (dsp_state && FMOD_DSP_GetUserData(dsp_state->instance, &userdata) != FMOD_OK)
        userdata = nullptr;
    auto* engine = static_cast<tempoprobe::fft*>(userdata);

    if (inchannels == 2 && outchannels == 2) {
        for (unsigned int i = 0; i < length; ++i) {
            if (engine) engine->add_sample(static_cast<float>(double(inbuffer[2 * i]) * 32767.0));
            outbuffer[2 * i] = inbuffer[2 * i];
            outbuffer[2 * i + 1] = inbuffer[2 * i + 1];
        }
        return FMOD_OK;
    }

    // Any other layout: feed channel 0, copy the channels both buffers have, silence the rest.
    const int shared = std::min(inchannels, outchannels);
    for (unsigned int i = 0; i < length; ++i) {
        const float* in = inbuffer + size_t(i) * inchannels;
        float* out = outbuffer + size_t(i) * outchannels;
        if (engine) engine->add_sample(static_cast<float>(double(in[0]) * 32767.0));
        std::memmove(out, in, sizeof(float) * shared);
        std::fill(out + shared, out + outchannels, 0.0f);
    }
    return FMOD_OK;
}

}  // namespace

extern "C" FMOD_DSP_READCALLBACK getFmodDspCallback(void) {
    return &fmodDspReadCallback;
}
