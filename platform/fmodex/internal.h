// Internal objects of the audio library. Never installed; the public face is fmodex.h.
#pragma once

#include <portaudio.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fmodex.h"

namespace fmodex {

constexpr int kMixRate = 44100;
constexpr int kMixChannels = 2;
constexpr unsigned kBlockFrames = 1024;  // one mixer block, about 23 ms
constexpr int kMaxDspPerChannel = 16;
constexpr unsigned kDefaultStreamFrames = 1u << 16;  // decoder read-ahead, about 1.5 s

// nosound_nrt: a new channel waits this long after the last change made to it (a DSP unit
// added, bypass switched) before its first block is mixed, so that the set-up calls that
// follow FMOD_System_PlaySound see the stream from its first frame on every run.
constexpr auto kNrtStartDelay = std::chrono::milliseconds(200);

// ---------------------------------------------------------------------------------------------
// Priority (priority.cpp). The threads that keep sound going run ahead of other programs where
// the system allows it (real time, else a lower nice value, else as they are), so that a busy
// machine does not make the device run dry; a raised thread never waits for an ordinary one.

// The mixer thread, when it feeds a device (never when it runs as fast as the decoders allow).
void raiseMixerThread();
// A stream's decoder thread, when its stream plays to a device: a lower nice value only, never
// real time (see kDecoderNice).
void raiseDecoderThread();
// A device's callback thread (PortAudio starts its own): the first call on each thread raises
// it, later calls return at once. Called at the top of every device callback.
void raiseDeviceThreadOnce();

// While it lives, the calling thread runs as a device thread, and so does every thread it
// starts, until that thread is raised in its own right. PortAudio's device thread starts the
// device before the first call of its callback: begun raised, it is not kept from the
// processor meanwhile, when the device holds nothing but the silence it started with. Once it
// goes, the calling thread runs as before.
class RaisedDeviceStart {
public:
    RaisedDeviceStart();
    ~RaisedDeviceStart();
    RaisedDeviceStart(const RaisedDeviceStart&) = delete;
    RaisedDeviceStart& operator=(const RaisedDeviceStart&) = delete;

private:
    int policy_ = -1;  // -1: the thread's scheduling could not be read, and is left alone
    int priority_ = 0;
    int nice_ = 0;
};

// A recursive mutex that lends its holder the priority of a raised thread waiting for it, so
// that an ordinary thread holding it is not kept from the processor while the mixer waits.
class InheritingRecursiveMutex {
public:
    InheritingRecursiveMutex();
    ~InheritingRecursiveMutex();
    InheritingRecursiveMutex(const InheritingRecursiveMutex&) = delete;
    InheritingRecursiveMutex& operator=(const InheritingRecursiveMutex&) = delete;
    void lock();
    bool try_lock();
    void unlock();

private:
    pthread_mutex_t mutex_;
};

// ---------------------------------------------------------------------------------------------
// Handles: opaque numbers, never pointers. A handle names a slot of a fixed table and carries
// the slot's generation, so a released or made-up handle is recognised instead of followed.

enum class Kind : uint8_t { System = 1, Sound = 2, Channel = 3, Dsp = 4 };

// Operations are called from one thread at a time (see fmodex.h); what the mixer reads is
// changed only under the system's DSP lock. Besides it and the handle table's own lock there are
// only the recorder's (which its callback never waits for) and PortAudio's (portaudio.cpp).
uintptr_t registerHandle(Kind kind, void* object);  // 0 when the table is full
void unregisterHandle(uintptr_t handle);
void* lookupHandle(uintptr_t handle, Kind kind);  // lock-free
// The DSP user data lives in the handle table so that a read callback can fetch it without a
// lock, and a stale handle still gives an error rather than a read of freed memory.
void setHandleAux(uintptr_t handle, void* aux);
bool getHandleAux(uintptr_t handle, Kind kind, void** aux);

// ---------------------------------------------------------------------------------------------
// Single-producer single-consumer ring of interleaved stereo float frames. The decoder thread
// writes, the mixer reads; each index is written by one side only.
class FrameRing {
public:
    explicit FrameRing(unsigned frames);  // rounded up to a power of two
    unsigned capacity() const { return mask_ + 1; }
    unsigned readable() const;
    unsigned writable() const;
    unsigned write(const float* src, unsigned frames);
    unsigned read(float* dst, unsigned frames);

private:
    std::unique_ptr<float[]> buf_;
    unsigned mask_;
    std::atomic<uint64_t> write_{0};
    std::atomic<uint64_t> read_{0};
};

// ---------------------------------------------------------------------------------------------
// A decoder turns a file into 44100 Hz interleaved stereo float.
class Decoder {
public:
    virtual ~Decoder() = default;
    // Up to `frames` frames into dst; 0 at the end of the audio (or on a fatal error). May wait
    // before its first frames (a MIDI stream for its soundfont).
    virtual unsigned read(float* dst, unsigned frames) = 0;
    // From another thread, before the decoder's thread is joined: a read that waits returns 0
    // soon.
    virtual void interrupt() {}
};

struct System;

FMOD_RESULT openFfmpegDecoder(const char* path, std::unique_ptr<Decoder>& out);
// MIDI through FluidSynth. A soundfont is loaded once per system, on a thread of its own that
// the first stream needing it starts, and shared by every MIDI stream of that system; the
// stream is made at once and its decoder waits for the font (midi_decoder.cpp).
FMOD_RESULT openMidiDecoder(System* system, const char* path, const char* soundfont,
                            std::unique_ptr<Decoder>& out);
bool isMidiPath(const char* path);

struct Channel;
struct Dsp;

struct Sound {
    System* system = nullptr;
    uintptr_t handle = 0;
    bool user = false;  // a PCM buffer (FMOD_OPENUSER) rather than a file stream

    // file streams
    std::unique_ptr<Decoder> decoder;
    std::unique_ptr<FrameRing> ring;
    std::thread thread;
    std::atomic<bool> quit{false};
    std::mutex wakeLock;  // the decoder's idle wait; never taken by the mixer
    std::condition_variable wake;
    std::atomic<bool> ended{false};  // the decoder has written its last frame
    Channel* channel = nullptr;      // the channel it plays on (under the DSP lock)
    bool played = false;
    bool nrt = false;    // the mixer never waits in real time: poll faster
    bool heard = false;  // played to a device: its decoder runs ahead of other programs

    // user sounds
    std::unique_ptr<unsigned char[]> data;
    unsigned length = 0;  // bytes
    int channels = 0;
    int frequency = 0;
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
    int frameBytes = 0;
    // Counts FMOD_Sound_Unlock calls. The recorder reads it before it writes: a region the
    // caller has read and unlocked is written again only after the reads (a release/acquire
    // pair; the recorder never waits for it).
    std::atomic<unsigned> unlocks{0};

    void decodeLoop();  // mixer.cpp, on the stream's own thread
    void stopDecoder();
};

struct Channel {
    System* system = nullptr;
    uintptr_t handle = 0;
    Sound* sound = nullptr;  // null: free slot
    std::atomic<bool> playing{false};
    bool paused = false;
    std::atomic<uint64_t> position{0};                // frames handed to the mix
    std::chrono::steady_clock::time_point startAt{};  // nosound_nrt: first block not before this
    bool started = false;  // its first block was mixed (not before its decoder was ahead)
    Dsp* chain[kMaxDspPerChannel] = {};
    int chainLength = 0;
    uint64_t playSerial = 0;  // picks the oldest stopped slot for reuse
};

struct Dsp {
    System* system = nullptr;
    uintptr_t handle = 0;
    FMOD_DSP_DESCRIPTION description{};
    FMOD_DSP_STATE state{};
    bool active = true;
    bool bypass = false;
    Channel* channel = nullptr;  // under the DSP lock
};

struct Output;          // outputs.cpp
struct Recorder;        // record.cpp
struct SoundfontCache;  // midi_decoder.cpp
struct OutputDeleter {
    void operator()(Output* o) const;
};
struct RecorderDeleter {
    void operator()(Recorder* r) const;
};
struct SoundfontCacheDeleter {
    void operator()(SoundfontCache* c) const;
};
using OutputPtr = std::unique_ptr<Output, OutputDeleter>;
using RecorderPtr = std::unique_ptr<Recorder, RecorderDeleter>;
using SoundfontCachePtr = std::unique_ptr<SoundfontCache, SoundfontCacheDeleter>;

struct System {
    uintptr_t handle = 0;
    bool initialised = false;
    FMOD_OUTPUTTYPE requested = FMOD_OUTPUTTYPE_AUTODETECT;
    FMOD_OUTPUTTYPE active = FMOD_OUTPUTTYPE_NOSOUND;
    int maxChannels = 0;

    // Held by the mixer for each block and by every change of what it reads; FMOD_System_LockDSP
    // takes it too, so no read callback runs while a caller holds it. A caller's thread that
    // holds it while the raised mixer waits runs at the mixer's priority meanwhile.
    InheritingRecursiveMutex dspLock;
    std::atomic<std::thread::id> userLockOwner{};  // FMOD_System_LockDSP holder
    int userLockDepth = 0;                         // changed only by the holder

    std::vector<std::unique_ptr<Channel>> channels;
    std::vector<Sound*> sounds;
    std::vector<Dsp*> dsps;
    uint64_t playCounter = 0;

    std::thread mixer;
    std::atomic<bool> quit{false};
    OutputPtr output;

    int recordDriver = 0;
    RecorderPtr recorder;
    bool portAudioProbed = false;  // recording has initialised PortAudio (or tried to) ...
    bool portAudioHeld = false;    // ... and holds it until the system closes

    // The soundfonts of this system's MIDI streams, each loaded once; released at Close after
    // the last sound, a load still running given up (user-interface thread).
    SoundfontCachePtr soundfonts;

    // mixer buffers, allocated once at init
    std::vector<float> mixBuf, chanBuf, scratchBuf;

    void mixerLoop();              // mixer.cpp
    bool mixBlock(bool realtime);  // mixer.cpp; false: nothing was playing
    void stopChannelLocked(Channel* c);
    void shutdown();  // system.cpp; Close: everything but the system object itself
};

// mixer.cpp. nosound_nrt: a change to a channel that has not started yet postpones its first
// block.
void touchChannelLocked(Channel* c);

// outputs.cpp
OutputPtr openOutput(FMOD_OUTPUTTYPE requested, FMOD_OUTPUTTYPE& opened);
bool outputWantsBlock(Output& o);  // device: room for one more block
void outputWrite(Output& o, const float* frames, unsigned count);
void closeOutput(OutputPtr& o);
FMOD_OUTPUTTYPE outputOverride(FMOD_OUTPUTTYPE requested);

// portaudio.cpp: reference-counted Pa_Initialize with the ALSA and JACK chatter silenced. Every
// open stream holds a reference of its own, so PortAudio is never terminated under a stream.
bool portAudioAcquire();
void portAudioRelease();
// Pa_OpenStream (frames per buffer unspecified, no clipping), serialised with the closes that
// run on other threads.
PaError openStream(PaStream** stream, const PaStreamParameters* input,
                   const PaStreamParameters* output, double rate, PaStreamCallback* callback,
                   void* user);
// Stops a started stream without cancelling its device thread, closes it, runs `afterClose`
// (which frees what its callback used) and gives back the stream's PortAudio reference, all on
// a thread of its own that nobody waits for: a device that has stalled holds only that thread.
// The callback may run until then; nothing it uses may go before `afterClose`.
void finishStreamLater(PaStream* stream, std::function<void()> afterClose);

// record.cpp
FMOD_RESULT recordStart(System* s, Sound* sound, bool loop);
// Stops writing into the sound; once it returns nothing is written into it. The device's
// stream runs on for the next start.
void recordStop(System* s);
// Stops writing and ends the device's stream (the recorded sound's release, Close).
void recordEnd(System* s);
uint64_t recordCount(System* s);  // frames written since the last start
unsigned recordPosition(System* s);
bool recordActive(System* s);
bool recordUses(System* s, Sound* sound);  // the sound recorded into last, stopped or not
int recordDriverCount(System* s);
// Gives back PortAudio when recording held it (at Close).
void releaseRecordingBackend(System* s);

}  // namespace fmodex
