// Recording from an input device into a user sound, used as a ring when looping.
//
// The device is opened at the sound's rate when it offers it; otherwise at a rate it does
// offer, and the callback converts to the sound's rate (linear interpolation), so a device
// that only runs at 48 kHz still fills a 44.1 kHz ring at the right pace and pitch.
//
// PortAudio is initialised (which probes every host API: slow, and noisy on a machine without
// a sound card) at most once per system, the first time recording needs it, and stays so until
// the system closes; a failed probe is not repeated.
#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal.h"

namespace fmodex {

namespace {
constexpr int kMaxRecordChannels = 8;  // FMOD_System_CreateSound accepts up to 8 for user sounds

// How much the capture device holds, at least. PortAudio's thread empties it into the ring once
// a period (a quarter of it); if that thread waits longer than the device holds for a
// processor, the device overruns and what it would have captured meanwhile is lost: the
// recording jumps ahead, and an engine fed from it hears the beats closer together than they
// were played. On a busy machine (eight programs recording beside a busy loop on every core)
// the thread was kept waiting a quarter of a second now and then, and the device's low latency
// (20 ms) and even 0.1 s overran. Nothing here needs the input sooner: frames still arrive a
// period after they were captured, an eighth of a second, and the ring holds two seconds.
constexpr double kMinInputLatency = 0.5;  // seconds
}  // namespace

struct Recorder {
    PaStream* stream = nullptr;
    Sound* sound = nullptr;
    bool loop = false;
    int deviceChannels = 0;
    unsigned ringFrames = 0;
    std::atomic<unsigned> position{0};  // frames; written by the device callback
    std::atomic<bool> running{false};

    // Rate conversion, used by the callback only. The device delivers float frames; `phase` is
    // the place of the next ring frame between `previous` and the next device frame, in
    // device frames.
    bool convert = false;
    double step = 1.0;  // device frames per ring frame
    double phase = 0.0;
    bool havePrevious = false;
    float previous[kMaxRecordChannels] = {};
};

namespace {

// Advances the ring position after one frame; false when a one-shot recording is full.
bool advance(Recorder* r, unsigned& pos) {
    if (++pos < r->ringFrames) return true;
    if (!r->loop) {
        pos = r->ringFrames - 1;
        r->running.store(false, std::memory_order_release);
        return false;
    }
    pos = 0;
    return true;
}

// Stores one frame of float values (full scale 1.0; a mono device fills every channel) in the
// ring's sample format.
void storeFloatFrame(Recorder* r, const float* values, unsigned pos) {
    Sound* s = r->sound;
    unsigned char* dst = s->data.get() + size_t(pos) * size_t(s->frameBytes);
    for (int c = 0; c < s->channels; ++c) {
        const float v = values[std::min(c, r->deviceChannels - 1)];
        switch (s->format) {
            case FMOD_SOUND_FORMAT_PCM16: {
                const auto x =
                    int16_t(std::clamp(std::lround(double(v) * 32768.0), -32768L, 32767L));
                std::memcpy(dst + 2 * c, &x, 2);
                break;
            }
            case FMOD_SOUND_FORMAT_PCM8: {
                const auto x = int8_t(std::clamp(std::lround(double(v) * 128.0), -128L, 127L));
                std::memcpy(dst + c, &x, 1);
                break;
            }
            default:
                std::memcpy(dst + 4 * c, &v, 4);
                break;
        }
    }
}

// The device delivers the ring's own format at the ring's rate: frames are copied as they come.
int copyCallback(Recorder* r, const unsigned char* src, unsigned long frames) {
    Sound* s = r->sound;
    const int sampleBytes = s->frameBytes / s->channels;
    const int inFrameBytes = sampleBytes * r->deviceChannels;
    unsigned pos = r->position.load(std::memory_order_relaxed);
    for (unsigned long i = 0; i < frames; ++i) {
        unsigned char* dst = s->data.get() + size_t(pos) * size_t(s->frameBytes);
        if (src) {
            for (int c = 0; c < s->channels; ++c)
                std::memcpy(dst + c * sampleBytes,
                            src + std::min(c, r->deviceChannels - 1) * sampleBytes,
                            size_t(sampleBytes));
            src += inFrameBytes;
        } else {
            std::memset(dst, 0, size_t(s->frameBytes));
        }
        if (!advance(r, pos)) {
            r->position.store(pos, std::memory_order_release);
            return paComplete;
        }
    }
    r->position.store(pos, std::memory_order_release);
    return paContinue;
}

// The device runs at another rate and delivers float frames: each ring frame is interpolated
// between the two device frames around its time.
int convertCallback(Recorder* r, const float* src, unsigned long frames) {
    const int n = r->deviceChannels;
    float silent[kMaxRecordChannels] = {};
    float frame[kMaxRecordChannels];
    unsigned pos = r->position.load(std::memory_order_relaxed);
    for (unsigned long i = 0; i < frames; ++i) {
        const float* current = src ? src + i * static_cast<size_t>(n) : silent;
        if (!r->havePrevious) {
            std::copy(current, current + n, r->previous);
            r->havePrevious = true;
            r->phase = 0.0;
        }
        while (r->phase < 1.0) {
            const auto t = float(r->phase);
            for (int c = 0; c < n; ++c)
                frame[c] = r->previous[c] + (current[c] - r->previous[c]) * t;
            storeFloatFrame(r, frame, pos);
            if (!advance(r, pos)) {
                r->position.store(pos, std::memory_order_release);
                return paComplete;
            }
            r->phase += r->step;
        }
        r->phase -= 1.0;
        std::copy(current, current + n, r->previous);
    }
    r->position.store(pos, std::memory_order_release);
    return paContinue;
}

int inputCallback(const void* in, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                  PaStreamCallbackFlags, void* user) {
    raiseDeviceThreadOnce();
    auto* r = static_cast<Recorder*>(user);
    // What the caller read before its last unlock happens before what is written now.
    (void)r->sound->unlocks.load(std::memory_order_acquire);
    if (r->convert) return convertCallback(r, static_cast<const float*>(in), frames);
    return copyCallback(r, static_cast<const unsigned char*>(in), frames);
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

// A rate the device accepts for these parameters: `wanted` when it does, else its own default
// rate or a common one; 0 when none.
double deviceRate(PaStreamParameters p, double wanted, double deviceDefault) {
    if (Pa_IsFormatSupported(&p, nullptr, wanted) == paFormatIsSupported) return wanted;
    p.sampleFormat = paFloat32;  // converted frames come as float
    for (double rate : {deviceDefault, 48000.0, 96000.0, 88200.0, 32000.0, 22050.0, 16000.0,
                        11025.0, 8000.0, 192000.0}) {
        if (rate > 0 && rate != wanted &&
            Pa_IsFormatSupported(&p, nullptr, rate) == paFormatIsSupported)
            return rate;
    }
    return 0;
}

// PortAudio for this system's recording: initialised the first time, kept until the system
// closes (releaseRecordingBackend).
bool recordingBackend(System* s) {
    if (!s->portAudioProbed) {
        s->portAudioProbed = true;
        s->portAudioHeld = portAudioAcquire();
    }
    return s->portAudioHeld;
}

}  // namespace

FMOD_RESULT recordStart(System* s, Sound* sound, bool loop) {
    recordStop(s);
    RecorderPtr r(new Recorder);
    r->sound = sound;
    r->loop = loop;
    r->ringFrames = sound->length / unsigned(sound->frameBytes);
    if (!recordingBackend(s)) {
        s->recorder = std::move(r);  // position 0, never moving
        return FMOD_ERR_RECORD;
    }
    PaDeviceIndex dev = inputDevice(s->recordDriver);
    const PaDeviceInfo* info = dev == paNoDevice ? nullptr : Pa_GetDeviceInfo(dev);
    FMOD_RESULT result = FMOD_ERR_RECORD;
    if (info && info->maxInputChannels > 0 && sound->channels <= kMaxRecordChannels) {
        r->deviceChannels = std::min(sound->channels, info->maxInputChannels);
        PaStreamParameters p{};
        p.device = dev;
        p.channelCount = r->deviceChannels;
        p.sampleFormat = paFormat(sound->format);
        p.suggestedLatency = std::max(info->defaultHighInputLatency, kMinInputLatency);
        const double wanted = double(sound->frequency);
        const double rate = deviceRate(p, wanted, info->defaultSampleRate);
        if (rate > 0 && rate != wanted) {
            r->convert = true;
            r->step = rate / wanted;
            p.sampleFormat = paFloat32;
        }
        if (rate > 0 && Pa_OpenStream(&r->stream, &p, nullptr, rate, paFramesPerBufferUnspecified,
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
        // Aborted, not stopped: a stop is only noticed by PortAudio's thread when the device
        // next wakes it, up to a period (an eighth of a second) later, and the caller (the
        // window's thread, at every file change) waited that long. An abort cancels the thread
        // where it waits; a callback already running is finished first, so nothing writes into
        // the sound once this returns. What the device still holds is not wanted.
        Pa_AbortStream(r->stream);
        Pa_CloseStream(r->stream);
    }
    r.reset();
}

void releaseRecordingBackend(System* s) {
    if (s->portAudioHeld) portAudioRelease();
    s->portAudioHeld = false;
    s->portAudioProbed = false;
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

int recordDriverCount(System* s) {
    if (!recordingBackend(s)) return 0;
    int n = 0;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && info->maxInputChannels > 0) ++n;
    }
    return n;
}

}  // namespace fmodex
