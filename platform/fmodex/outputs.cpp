// Where the mixed blocks go: the default device through PortAudio, or nowhere.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace fmodex {

struct Output {
    PaStream* stream = nullptr;
    std::unique_ptr<FrameRing> ring;  // mixer -> device callback
};

namespace {

// How much the device itself holds, at least. PortAudio's thread refills it from the ring
// once a period; if that thread waits longer than this for a processor, the device runs dry
// and the listener hears a gap. Nothing here needs the sound soon (the ring already holds
// about 190 ms), while on busy machines the device's low latency (about 10 ms) ran dry several
// times a minute and its high latency (about 35 ms) still now and then. Even running in real
// time, the thread was now and then woken 100 to 150 ms late on a virtual machine whose every
// processor was busy (its processors are threads of the host's), and 0.1 s ran dry.
constexpr double kMinDeviceLatency = 0.25;  // seconds

int deviceCallback(const void*, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* user) {
    raiseDeviceThreadOnce();
    auto* o = static_cast<Output*>(user);
    float* dst = static_cast<float*>(out);
    unsigned got = o->ring->read(dst, unsigned(frames));
    if (got < frames)  // the mixer fell behind: silence, never a wait
        std::memset(dst + size_t(got) * kMixChannels, 0,
                    (frames - got) * kMixChannels * sizeof(float));
    return paContinue;
}

OutputPtr openDevice() {
    if (!portAudioAcquire()) return nullptr;
    PaDeviceIndex dev = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = dev == paNoDevice ? nullptr : Pa_GetDeviceInfo(dev);
    if (!info) {
        portAudioRelease();
        return nullptr;
    }
    OutputPtr o(new Output);
    o->ring = std::make_unique<FrameRing>(kBlockFrames * 8);  // about 190 ms ahead of the device
    PaStreamParameters p{};
    p.device = dev;
    p.channelCount = kMixChannels;
    p.sampleFormat = paFloat32;
    p.suggestedLatency = std::max(info->defaultHighOutputLatency, kMinDeviceLatency);
    if (openStream(&o->stream, nullptr, &p, kMixRate, deviceCallback, o.get()) != paNoError) {
        portAudioRelease();
        return nullptr;
    }
    PaError started;
    {
        RaisedDeviceStart raised;  // the device thread begins raised
        started = Pa_StartStream(o->stream);
    }
    if (started != paNoError) {
        // PortAudio gives up on a start when its device thread has not begun within a second,
        // which a busy machine can make happen; the thread may still begin afterwards and call
        // back into this output. So the stream is stopped (which waits for that thread) and
        // closed as any other, and the output goes only then.
        closeOutput(o);
        return nullptr;
    }
    return o;
}

}  // namespace

FMOD_OUTPUTTYPE outputOverride(FMOD_OUTPUTTYPE requested) {
    const char* env = std::getenv("TARNWELL_AUDIO_OUTPUT");
    if (!env || !*env) return requested;
    if (strcasecmp(env, "nosound") == 0) return FMOD_OUTPUTTYPE_NOSOUND;
    if (strcasecmp(env, "nosound_nrt") == 0) return FMOD_OUTPUTTYPE_NOSOUND_NRT;
    if (strcasecmp(env, "default") == 0 || strcasecmp(env, "device") == 0 ||
        strcasecmp(env, "portaudio") == 0)
        return FMOD_OUTPUTTYPE_PORTAUDIO;
    return requested;
}

OutputPtr openOutput(FMOD_OUTPUTTYPE requested, FMOD_OUTPUTTYPE& opened) {
    switch (requested) {
        case FMOD_OUTPUTTYPE_NOSOUND:
        case FMOD_OUTPUTTYPE_NOSOUND_NRT:
            opened = requested;
            return nullptr;
        default:
            break;
    }
    auto o = openDevice();
    opened = o ? requested : FMOD_OUTPUTTYPE_NOSOUND;  // no device: silent, still in real time
    return o;
}

bool outputWantsBlock(Output& o) {
    return o.ring->writable() >= kBlockFrames;
}

void outputWrite(Output& o, const float* frames, unsigned count) {
    o.ring->write(frames, count);
}

void OutputDeleter::operator()(Output* o) const {
    delete o;
}

void closeOutput(OutputPtr& o) {
    if (!o) return;
    // Stopped and closed on a thread of the library's own: a stop waits for the device to ask
    // for more, and a device that has stopped consuming (a stalled or suspended card) never
    // asks; PortAudio's ALSA host gives up on it only after a couple of thousand poll timeouts,
    // seconds, with the program's window gone. The callback reads the ring until then.
    Output* out = o.release();
    finishStreamLater(out->stream, [out] { delete out; });
}

}  // namespace fmodex
