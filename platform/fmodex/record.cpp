// Recording from an input device into a user sound, used as a ring when looping.
#include <portaudio.h>

#include <algorithm>
#include <cstring>

#include "internal.h"

namespace fmodex {

struct Recorder {
    PaStream* stream = nullptr;
    Sound* sound = nullptr;
    bool loop = false;
    int deviceChannels = 0;
    unsigned ringFrames = 0;
    std::atomic<unsigned> position{0};  // frames; written by the device callback
    std::atomic<bool> running{false};
};

namespace {

int inputCallback(const void* in, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                  PaStreamCallbackFlags, void* user) {
    auto* r = static_cast<Recorder*>(user);
    Sound* s = r->sound;
    const unsigned char* src = static_cast<const unsigned char*>(in);
    const int sampleBytes = s->frameBytes / s->channels;
    const int inFrameBytes = sampleBytes * r->deviceChannels;
    unsigned pos = r->position.load(std::memory_order_relaxed);
    for (unsigned long i = 0; i < frames; ++i) {
        unsigned char* dst = s->data.get() + size_t(pos) * s->frameBytes;
        if (src) {
            // A mono device fills every channel of the frame.
            for (int c = 0; c < s->channels; ++c)
                std::memcpy(dst + c * sampleBytes,
                            src + std::min(c, r->deviceChannels - 1) * sampleBytes,
                            size_t(sampleBytes));
            src += inFrameBytes;
        } else {
            std::memset(dst, 0, size_t(s->frameBytes));
        }
        if (++pos == r->ringFrames) {
            if (!r->loop) {
                r->position.store(pos - 1, std::memory_order_release);
                r->running.store(false, std::memory_order_release);
                return paComplete;
            }
            pos = 0;
        }
    }
    r->position.store(pos, std::memory_order_release);
    return paContinue;
}

PaDeviceIndex inputDevice(int driver) {
    if (driver == 0) return Pa_GetDefaultInputDevice();
    int seen = 0;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && info->maxInputChannels > 0 && seen++ == driver) return i;
    }
    return paNoDevice;
}

PaSampleFormat paFormat(FMOD_SOUND_FORMAT f) {
    switch (f) {
        case FMOD_SOUND_FORMAT_PCM8:
            return paInt8;
        case FMOD_SOUND_FORMAT_PCM16:
            return paInt16;
        case FMOD_SOUND_FORMAT_PCMFLOAT:
            return paFloat32;
        default:
            return 0;
    }
}

}  // namespace

FMOD_RESULT recordStart(System* s, Sound* sound, bool loop) {
    recordStop(s);
    RecorderPtr r(new Recorder);
    r->sound = sound;
    r->loop = loop;
    r->ringFrames = sound->length / unsigned(sound->frameBytes);
    if (!portAudioAcquire()) {
        s->recorder = std::move(r);  // position 0, never moving
        return FMOD_ERR_RECORD;
    }
    PaDeviceIndex dev = inputDevice(s->recordDriver);
    const PaDeviceInfo* info = dev == paNoDevice ? nullptr : Pa_GetDeviceInfo(dev);
    FMOD_RESULT result = FMOD_ERR_RECORD;
    if (info && info->maxInputChannels > 0) {
        r->deviceChannels = std::min(sound->channels, info->maxInputChannels);
        PaStreamParameters p{};
        p.device = dev;
        p.channelCount = r->deviceChannels;
        p.sampleFormat = paFormat(sound->format);
        p.suggestedLatency = info->defaultLowInputLatency;
        if (Pa_OpenStream(&r->stream, &p, nullptr, sound->frequency, paFramesPerBufferUnspecified,
                          paClipOff, inputCallback, r.get()) == paNoError) {
            r->running.store(true);
            if (Pa_StartStream(r->stream) == paNoError) {
                result = FMOD_OK;
            } else {
                r->running.store(false);
                Pa_CloseStream(r->stream);
                r->stream = nullptr;
            }
        } else {
            r->stream = nullptr;
        }
    }
    if (!r->stream) portAudioRelease();
    s->recorder = std::move(r);
    return result;
}

void recordStop(System* s) {
    destroyRecorder(s->recorder);
}

void RecorderDeleter::operator()(Recorder* r) const {
    delete r;
}

void destroyRecorder(RecorderPtr& r) {
    if (!r) return;
    if (r->stream) {
        Pa_StopStream(r->stream);  // waits for a running callback
        Pa_CloseStream(r->stream);
        portAudioRelease();
    }
    r.reset();
}

unsigned recordPosition(System* s) {
    return s->recorder ? s->recorder->position.load(std::memory_order_acquire) : 0;
}

bool recordActive(System* s) {
    return s->recorder && s->recorder->stream &&
           s->recorder->running.load(std::memory_order_acquire);
}

bool recordUses(System* s, Sound* sound) {
    return s->recorder && s->recorder->sound == sound;
}

int recordDriverCount() {
    if (!portAudioAcquire()) return 0;
    int n = 0;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && info->maxInputChannels > 0) ++n;
    }
    portAudioRelease();
    return n;
}

}  // namespace fmodex
