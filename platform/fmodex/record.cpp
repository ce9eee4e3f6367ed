// Recording from an input device into a user sound, used as a ring when looping.
//
// The device is opened at the sound's rate when it offers it; otherwise at a rate it does
// offer, and the callback converts to the sound's rate (linear interpolation), so a device
// that only runs at 48 kHz still fills a 44.1 kHz ring at the right pace and pitch.
//
// PortAudio is initialised (which probes every host API: slow, and noisy on a machine without
// a sound card) at most once per system, the first time recording needs it, and stays so until
// the system closes; a failed probe is not repeated.
//
// The device's stream lives as long as the sound it records into: a stop only stops writing,
// and the next start into a sound of the same format re-arms the running stream, so that a
// file change of the program neither stops nor restarts the device. Releasing the sound, a
// start that needs another device or format, and the system's close end the stream, on a
// thread of the library's own (finishStreamLater).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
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
    // What the stream was opened for. A start into a sound of the same format from the same
    // driver arms the running stream again; anything else opens a new one.
    PaStream* stream = nullptr;
    int driver = 0;
    int channels = 0;
    int frequency = 0;
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
    int deviceChannels = 0;
    double deviceRate = 0;

    // Held by the caller while it arms or disarms, and by the callback while it writes; the
    // callback only tries it (below), so the caller may wait for a callback that is copying,
    // never the callback for the caller.
    std::mutex writeLock;
    Sound* sound = nullptr;  // the sound armed last; stays after a stop, to be recognised
    std::atomic<bool> armed{false};
    bool loop = false;
    unsigned ringFrames = 0;
    std::chrono::steady_clock::time_point armedAt{};
    bool placed = false;  // a frame captured after the arm was written: the rest follow it
    uint64_t written = 0;
    // Frames written since the arm, published (release) once they are in the ring.
    std::atomic<uint64_t> count{0};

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

// The count is published at least this often within a callback, so that a reader never finds
// the recorder more than this far beyond the count it read.
constexpr uint64_t kPublishFrames = 1024;

// Room for one more frame; a one-shot recording ends when the sound is full.
bool room(Recorder* r) {
    if (r->loop || r->written < r->ringFrames) return true;
    r->armed.store(false, std::memory_order_relaxed);
    return false;
}

unsigned char* nextFrame(Recorder* r) {
    Sound* s = r->sound;
    return s->data.get() + size_t(r->written % r->ringFrames) * size_t(s->frameBytes);
}

void wrote(Recorder* r) {
    if (++r->written % kPublishFrames == 0) r->count.store(r->written, std::memory_order_release);
}

// One sample into the ring. A reader may copy the oldest frames of a looping ring while the
// recorder comes round to them (it then finds them written over by the count and drops them);
// every sample is one relaxed atomic access, so the two never race, whatever the reader
// does. As cheap as a plain store.
void storeSample(unsigned char* dst, const void* src, int bytes) {
    switch (bytes) {
        case 1: {
            uint8_t v;
            std::memcpy(&v, src, 1);
            std::atomic_ref<uint8_t>(*dst).store(v, std::memory_order_relaxed);
            break;
        }
        case 2: {
            uint16_t v;
            std::memcpy(&v, src, 2);
            std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(dst))
                .store(v, std::memory_order_relaxed);
            break;
        }
        default: {
            uint32_t v;
            std::memcpy(&v, src, 4);
            std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(dst))
                .store(v, std::memory_order_relaxed);
            break;
        }
    }
}

// Stores one frame of float values (full scale 1.0; a mono device fills every channel) in the
// ring's sample format.
void storeFloatFrame(Recorder* r, const float* values) {
    Sound* s = r->sound;
    unsigned char* dst = nextFrame(r);
    for (int c = 0; c < s->channels; ++c) {
        const float v = values[std::min(c, r->deviceChannels - 1)];
        switch (s->format) {
            case FMOD_SOUND_FORMAT_PCM16: {
                const auto x =
                    int16_t(std::clamp(std::lround(double(v) * 32768.0), -32768L, 32767L));
                storeSample(dst + 2 * c, &x, 2);
                break;
            }
            case FMOD_SOUND_FORMAT_PCM8: {
                const auto x = int8_t(std::clamp(std::lround(double(v) * 128.0), -128L, 127L));
                storeSample(dst + c, &x, 1);
                break;
            }
            default:
                storeSample(dst + 4 * c, &v, 4);
                break;
        }
    }
}

// The device delivers the ring's own format at the ring's rate: frames are copied as they come.
void copyFrames(Recorder* r, const unsigned char* src, unsigned long frames) {
    Sound* s = r->sound;
    const int sampleBytes = s->frameBytes / s->channels;
    const int inFrameBytes = sampleBytes * r->deviceChannels;
    for (unsigned long i = 0; i < frames && room(r); ++i) {
        unsigned char* dst = nextFrame(r);
        static constexpr uint32_t kSilent = 0;
        for (int c = 0; c < s->channels; ++c) {
            const unsigned char* from = src ? src + std::min(c, r->deviceChannels - 1) * sampleBytes
                                            : reinterpret_cast<const unsigned char*>(&kSilent);
            storeSample(dst + c * sampleBytes, from, sampleBytes);
        }
        if (src) src += inFrameBytes;
        wrote(r);
    }
}

// The device runs at another rate and delivers float frames: each ring frame is interpolated
// between the two device frames around its time.
void convertFrames(Recorder* r, const float* src, unsigned long frames) {
    const int n = r->deviceChannels;
    float silent[kMaxRecordChannels] = {};
    float frame[kMaxRecordChannels];
    for (unsigned long i = 0; i < frames; ++i) {
        const float* current = src ? src + i * static_cast<size_t>(n) : silent;
        if (!r->havePrevious) {
            std::copy(current, current + n, r->previous);
            r->havePrevious = true;
            r->phase = 0.0;
        }
        while (r->phase < 1.0) {
            if (!room(r)) return;
            const auto t = float(r->phase);
            for (int c = 0; c < n; ++c)
                frame[c] = r->previous[c] + (current[c] - r->previous[c]) * t;
            storeFloatFrame(r, frame);
            wrote(r);
            r->phase += r->step;
        }
        r->phase -= 1.0;
        std::copy(current, current + n, r->previous);
    }
}

// Device frames at the start of this buffer that were captured before the arm. The stream runs
// on across stops and starts, so the first buffer after an arm may hold up to the device's
// whole buffer (half a second) of input captured earlier. The host says when it captured the
// buffer's first frame and when it looked, in its own time base. When that base is the steady
// clock itself (a card's monotonic timestamps), the capture time is taken as it is; otherwise
// how long before the look it was captured is taken back from the steady clock read at the
// callback's start. A host that says nothing has its frames taken as captured now.
unsigned long framesBeforeArm(const Recorder* r, const PaStreamCallbackTimeInfo* time,
                              unsigned long frames, std::chrono::steady_clock::time_point now) {
    using Seconds = std::chrono::duration<double>;
    using std::chrono::steady_clock;
    auto captured = now;
    if (time && time->currentTime > 0 && time->inputBufferAdcTime > 0) {
        const double ago = std::clamp(time->currentTime - time->inputBufferAdcTime, 0.0, 60.0);
        const double nowSeconds = Seconds(now.time_since_epoch()).count();
        if (std::abs(time->currentTime - nowSeconds) < 1.0)
            captured = steady_clock::time_point(std::chrono::duration_cast<steady_clock::duration>(
                Seconds(time->inputBufferAdcTime)));
        else
            captured = now - std::chrono::duration_cast<steady_clock::duration>(Seconds(ago));
    }
    if (captured >= r->armedAt) return 0;
    const double early = Seconds(r->armedAt - captured).count();
    return std::min<unsigned long>(frames, (unsigned long)std::ceil(early * r->deviceRate));
}

int inputCallback(const void* in, void*, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                  PaStreamCallbackFlags, void* user) {
    raiseDeviceThreadOnce();
    auto* r = static_cast<Recorder*>(user);
    const auto now = std::chrono::steady_clock::now();
    // A caller arming or disarming holds the lock for a moment: this buffer is dropped rather
    // than waited for.
    std::unique_lock<std::mutex> lock(r->writeLock, std::try_to_lock);
    if (!lock.owns_lock() || !r->armed.load(std::memory_order_relaxed)) return paContinue;
    unsigned long skip = 0;
    if (!r->placed) {
        skip = framesBeforeArm(r, time, frames, now);
        if (skip == frames) return paContinue;
        r->placed = true;
    }
    // What the caller read before its last unlock happens before what is written now.
    (void)r->sound->unlocks.load(std::memory_order_acquire);
    if (r->convert) {
        const auto* src = static_cast<const float*>(in);
        convertFrames(r, src ? src + skip * unsigned(r->deviceChannels) : nullptr, frames - skip);
    } else {
        const auto* src = static_cast<const unsigned char*>(in);
        const size_t frameBytes =
            size_t(r->sound->frameBytes / r->sound->channels) * unsigned(r->deviceChannels);
        copyFrames(r, src ? src + skip * frameBytes : nullptr, frames - skip);
    }
    r->count.store(r->written, std::memory_order_release);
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

// Arms `r` to write into `sound` from its start; frames captured before this are never
// written. A running stream's first buffer after the arm may begin with input captured
// earlier, which the callback drops by its capture time; a stream started after the arm
// (`startsAfter`) captures nothing earlier, and writes all it captures from its first frame.
void arm(Recorder* r, Sound* sound, bool loop, bool startsAfter) {
    std::lock_guard<std::mutex> guard(r->writeLock);  // waits only for a callback that copies
    r->sound = sound;
    r->loop = loop;
    r->ringFrames = sound->length / unsigned(sound->frameBytes);
    r->armedAt = std::chrono::steady_clock::now();
    r->placed = startsAfter;
    r->written = 0;
    r->count.store(0, std::memory_order_release);
    r->phase = 0.0;
    r->havePrevious = false;
    r->armed.store(true, std::memory_order_relaxed);
}

bool sameStream(const Recorder* r, const System* s, const Sound* sound) {
    return r && r->stream && r->driver == s->recordDriver && r->channels == sound->channels &&
           r->frequency == sound->frequency && r->format == sound->format &&
           Pa_IsStreamActive(r->stream) == 1;
}

// Opens and starts the device's stream for `r`, which is not armed yet; false when the device
// cannot record the sound's format.
bool openDevice(Recorder* r, int driver, const Sound* sound) {
    PaDeviceIndex dev = inputDevice(driver);
    const PaDeviceInfo* info = dev == paNoDevice ? nullptr : Pa_GetDeviceInfo(dev);
    if (!info || info->maxInputChannels <= 0 || sound->channels > kMaxRecordChannels) return false;
    r->deviceChannels = std::min(sound->channels, info->maxInputChannels);
    PaStreamParameters p{};
    p.device = dev;
    p.channelCount = r->deviceChannels;
    p.sampleFormat = paFormat(sound->format);
    p.suggestedLatency = std::max(info->defaultHighInputLatency, kMinInputLatency);
    const double wanted = double(sound->frequency);
    const double rate = deviceRate(p, wanted, info->defaultSampleRate);
    if (rate <= 0) return false;
    if (rate != wanted) {
        r->convert = true;
        r->step = rate / wanted;
        p.sampleFormat = paFloat32;
    }
    r->deviceRate = rate;
    // The stream holds PortAudio until it is closed, which may be after the system has gone.
    if (!portAudioAcquire()) return false;
    if (openStream(&r->stream, &p, nullptr, rate, inputCallback, r) != paNoError) {
        r->stream = nullptr;
        portAudioRelease();
        return false;
    }
    // PortAudio gives up on a start when its device thread has not begun within a second,
    // which a busy machine can make happen; the thread may still begin afterwards and call back
    // into the recorder. The stream then stays with the recorder, which is never active with
    // it, so that it is stopped (which waits for that thread) and closed before the recorder
    // goes, as every stream is.
    if (Pa_StartStream(r->stream) != paNoError) return false;
    return true;
}

}  // namespace

FMOD_RESULT recordStart(System* s, Sound* sound, bool loop) {
    if (sameStream(s->recorder.get(), s, sound)) {
        arm(s->recorder.get(), sound, loop, false);
        return FMOD_OK;
    }
    recordEnd(s);
    RecorderPtr r(new Recorder);
    r->driver = s->recordDriver;
    r->channels = sound->channels;
    r->frequency = sound->frequency;
    r->format = sound->format;
    // Armed before the device starts: the recording begins with the device's first frame,
    // not at a moment a few milliseconds into it that the machine's pace decides. Without a
    // device the recorder stays, armed and never written: the position reads 0.
    arm(r.get(), sound, loop, true);
    const bool opened = recordingBackend(s) && openDevice(r.get(), s->recordDriver, sound);
    s->recorder = std::move(r);
    return opened ? FMOD_OK : FMOD_ERR_RECORD;
}

void recordStop(System* s) {
    if (!s->recorder) return;
    Recorder* r = s->recorder.get();
    std::lock_guard<std::mutex> guard(r->writeLock);  // waits only for a callback that copies
    r->armed.store(false, std::memory_order_relaxed);
}

void recordEnd(System* s) {
    recordStop(s);
    RecorderPtr& r = s->recorder;
    if (!r) return;
    if (!r->stream) {
        r.reset();
        return;
    }
    // The callback may still run until the stream is closed; it finds the recorder disarmed
    // and writes nothing, and the recorder goes once the stream is closed.
    Recorder* recorder = r.release();
    finishStreamLater(recorder->stream, [recorder] { delete recorder; });
}

void RecorderDeleter::operator()(Recorder* r) const {
    delete r;
}

void releaseRecordingBackend(System* s) {
    if (s->portAudioHeld) portAudioRelease();
    s->portAudioHeld = false;
    s->portAudioProbed = false;
}

uint64_t recordCount(System* s) {
    return s->recorder ? s->recorder->count.load(std::memory_order_acquire) : 0;
}

unsigned recordPosition(System* s) {
    if (!s->recorder) return 0;
    const Recorder* r = s->recorder.get();
    const uint64_t count = r->count.load(std::memory_order_acquire);
    if (r->ringFrames == 0) return 0;
    // A one-shot recording that filled the sound rests on its last frame.
    if (!r->loop && count >= r->ringFrames) return r->ringFrames - 1;
    return unsigned(count % r->ringFrames);
}

bool recordActive(System* s) {
    // Read without the recorder's lock, which would make the callback drop a buffer. A stream
    // whose start failed stays with the recorder until it is closed, and records nothing.
    return s->recorder && s->recorder->stream &&
           s->recorder->armed.load(std::memory_order_relaxed) &&
           Pa_IsStreamActive(s->recorder->stream) == 1;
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
