/*
 * fmodex.h: Tarnwell's audio library (libfmodex.so).
 *
 * Decodes music files while they play (FFmpeg; MIDI through FluidSynth), mixes the playing
 * channels at 44100 Hz stereo float on one mixer thread, runs DSP units on each channel, and
 * records from the default input device (PortAudio).
 *
 * What a system sets up once: a MIDI soundfont is loaded the first time one of its streams
 * needs it and shared by its later MIDI streams until the system closes. It loads on a thread
 * of its own: FMOD_System_CreateSound does not wait for it, and the stream plays from its first
 * note once the font is there. A font file that is no soundfont gives FMOD_ERR_PLUGIN_MISSING
 * at once; one that fails to load gives a stream that plays nothing and ends. FMOD_System_Close
 * gives up a load still running. Recording initialises PortAudio (probing every host API) on
 * its first start and keeps it until the system closes. A capture device that does not offer
 * the record sound's rate is recorded at a rate it offers and converted.
 *
 * Conventions
 *  - Every operation returns an FMOD_RESULT: FMOD_OK (0) on success, a distinct non-zero code
 *    otherwise (FMOD_ErrorString gives its text). Out parameters are cleared on failure.
 *  - Handles are opaque. A handle that was released, or that never came from this library,
 *    gives FMOD_ERR_INVALID_HANDLE; it is never dereferenced.
 *  - Calls are made from one thread at a time (the program's user-interface thread), except:
 *    FMOD_System_LockDSP / FMOD_System_UnlockDSP (any thread), and FMOD_DSP_GetUserData, which
 *    a DSP read callback may call on the mixer thread. A read callback must not call any other
 *    operation. A handle must not be released while another thread still uses it.
 *
 * Outputs
 *  - The mixer works in blocks of 1024 frames at 44100 Hz, stereo float.
 *  - Default device (FMOD_OUTPUTTYPE_AUTODETECT, _DSOUND, _PORTAUDIO): PortAudio's default
 *    output; when it cannot be opened, FMOD_System_Init falls back to FMOD_OUTPUTTYPE_NOSOUND.
 *  - FMOD_OUTPUTTYPE_NOSOUND: silent, paced in real time; a stream whose decoder falls behind
 *    is silent for that block.
 *  - FMOD_OUTPUTTYPE_NOSOUND_NRT: silent, as fast as decoding allows, never dropping audio.
 *    A channel's first block is mixed 200 ms after the last change made to it (play, unpause,
 *    a DSP unit added, bypass or active switched), and once its stream has a block decoded
 *    (a MIDI stream waits for its soundfont), so that units added right after
 *    FMOD_System_PlaySound see the stream from its first frame, identically on every run.
 *    Callers that must be exact however slow they are start the channel paused, add their
 *    units and then unpause it.
 *  - TARNWELL_AUDIO_OUTPUT=default|nosound|nosound_nrt overrides the type asked for.
 *
 * Records and 64-bit builds
 *  - FMOD_CREATESOUNDEXINFO.cbsize says how much of the record the caller filled in. Callers
 *    written against the original 32-bit layout pass 92; any size from
 *    FMOD_CREATESOUNDEXINFO_MINSIZE up to sizeof(FMOD_CREATESOUNDEXINFO) is accepted, and the
 *    fields that end beyond cbsize are taken as zero. The integer fields keep their 32-bit
 *    offsets, so the numbers the program fills in land where they always did.
 */
#ifndef TARNWELL_FMODEX_H
#define TARNWELL_FMODEX_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(FMODEX_BUILDING)
#define F_API __attribute__((visibility("default")))
#else
#define F_API
#endif
#define F_CALLBACK

typedef struct FMOD_SYSTEM FMOD_SYSTEM;
typedef struct FMOD_SOUND FMOD_SOUND;
typedef struct FMOD_CHANNEL FMOD_CHANNEL;
typedef struct FMOD_DSP FMOD_DSP;

typedef int FMOD_BOOL;
typedef unsigned int FMOD_MODE;
typedef unsigned int FMOD_INITFLAGS;
typedef unsigned int FMOD_TIMEUNIT;

typedef enum FMOD_RESULT {
    FMOD_OK = 0,
    FMOD_ERR_BADCOMMAND = 1,     /* not allowed in the object's present state */
    FMOD_ERR_CHANNEL_ALLOC = 2,  /* no free channel */
    FMOD_ERR_DSP_CONNECTION = 3, /* the DSP unit is already on a channel */
    FMOD_ERR_FILE_BAD = 4,       /* empty, damaged or without decodable audio */
    FMOD_ERR_FILE_NOTFOUND = 5,
    FMOD_ERR_FORMAT = 6,      /* not a format this library reads */
    FMOD_ERR_INITIALIZED = 7, /* only allowed before FMOD_System_Init */
    FMOD_ERR_INVALID_HANDLE = 8,
    FMOD_ERR_INVALID_PARAM = 9,
    FMOD_ERR_MEMORY = 10,
    FMOD_ERR_OUTPUT_INIT = 11,
    FMOD_ERR_PLUGIN_MISSING = 12, /* MIDI without a soundfont */
    FMOD_ERR_RECORD = 13,
    FMOD_ERR_UNINITIALIZED = 14, /* FMOD_System_Init has not run (or Close has) */
    FMOD_ERR_UNSUPPORTED = 15,
    FMOD_ERR_INTERNAL = 16,
    FMOD_ERR_NOTREADY = 17 /* e.g. a sound that is being recorded into */
} FMOD_RESULT;

typedef enum FMOD_OUTPUTTYPE {
    FMOD_OUTPUTTYPE_AUTODETECT = 0, /* the default device */
    FMOD_OUTPUTTYPE_UNKNOWN = 1,
    FMOD_OUTPUTTYPE_NOSOUND = 2,       /* silent, paced in real time */
    FMOD_OUTPUTTYPE_WAVWRITER = 3,     /* not supported */
    FMOD_OUTPUTTYPE_NOSOUND_NRT = 4,   /* silent, as fast as decoding allows, deterministic */
    FMOD_OUTPUTTYPE_WAVWRITER_NRT = 5, /* not supported */
    FMOD_OUTPUTTYPE_DSOUND = 6,        /* the system's real-time output: the default device */
    FMOD_OUTPUTTYPE_PORTAUDIO = 7      /* the default device */
} FMOD_OUTPUTTYPE;

typedef enum FMOD_SOUND_FORMAT {
    FMOD_SOUND_FORMAT_NONE = 0,
    FMOD_SOUND_FORMAT_PCM8 = 1,
    FMOD_SOUND_FORMAT_PCM16 = 2,
    FMOD_SOUND_FORMAT_PCM24 = 3,
    FMOD_SOUND_FORMAT_PCM32 = 4,
    FMOD_SOUND_FORMAT_PCMFLOAT = 5
} FMOD_SOUND_FORMAT;

typedef enum FMOD_DSP_RESAMPLER {
    FMOD_DSP_RESAMPLER_NOINTERP = 0,
    FMOD_DSP_RESAMPLER_LINEAR = 1,
    FMOD_DSP_RESAMPLER_CUBIC = 2,
    FMOD_DSP_RESAMPLER_SPLINE = 3
} FMOD_DSP_RESAMPLER;

/* Mode flags of FMOD_System_CreateSound. File sounds are always decoded while they play. */
#define FMOD_DEFAULT 0x00000000u
#define FMOD_LOOP_OFF 0x00000001u
#define FMOD_2D 0x00000008u
#define FMOD_HARDWARE 0x00000020u /* accepted; everything is mixed in software */
#define FMOD_SOFTWARE 0x00000040u
#define FMOD_CREATESTREAM 0x00000080u
#define FMOD_CREATESAMPLE 0x00000100u /* accepted; the file is streamed all the same */
#define FMOD_OPENUSER 0x00000400u     /* a PCM buffer described by the extra info; no file */

#define FMOD_INIT_NORMAL 0x00000000u

#define FMOD_TIMEUNIT_MS 0x00000001u
#define FMOD_TIMEUNIT_PCM 0x00000002u

/* Channel index of FMOD_System_PlaySound. */
typedef int FMOD_CHANNELINDEX;
#define FMOD_CHANNEL_FREE (-1)

typedef struct FMOD_CREATESOUNDEXINFO {
    int cbsize;                    /* bytes filled in by the caller (92 in the 32-bit layout) */
    unsigned int length;           /* user sound: size of the PCM buffer in bytes */
    unsigned int fileoffset;       /* ignored */
    int numchannels;               /* user sound: 1 or 2 */
    int defaultfrequency;          /* user sound: sample rate in Hz */
    FMOD_SOUND_FORMAT format;      /* user sound: PCM8, PCM16 or PCMFLOAT */
    unsigned int decodebuffersize; /* stream buffer in frames; 0 = library default */
    int initialsubsound;           /* ignored */
    int numsubsounds;              /* ignored */
    const char* dlsname;           /* MIDI soundfont; NULL = the system's General MIDI font */
    void* userdata;                /* ignored */
    void* reserved[8];
} FMOD_CREATESOUNDEXINFO;

/* Smallest cbsize that covers the fields read for a user sound. */
#define FMOD_CREATESOUNDEXINFO_MINSIZE 24

/* DSP units */
typedef struct FMOD_DSP_STATE {
    FMOD_DSP* instance; /* the DSP unit: always the first field */
    void* plugindata;   /* free for the unit's create/release callbacks */
} FMOD_DSP_STATE;

typedef FMOD_RESULT(F_CALLBACK* FMOD_DSP_CREATECALLBACK)(FMOD_DSP_STATE* dsp_state);
typedef FMOD_RESULT(F_CALLBACK* FMOD_DSP_RELEASECALLBACK)(FMOD_DSP_STATE* dsp_state);
typedef FMOD_RESULT(F_CALLBACK* FMOD_DSP_RESETCALLBACK)(FMOD_DSP_STATE* dsp_state);
/*
 * Runs on the mixer thread once per block of the channel the unit is on, in the order the
 * units were added. inbuffer holds the channel's audio (or the previous unit's output),
 * outbuffer receives this unit's output (it starts out silent); both are interleaved float,
 * full scale 1.0, length frames of inchannels / outchannels samples (2 and 2). While
 * FMOD_System_LockDSP is held no read callback runs. Must not block or allocate.
 */
typedef FMOD_RESULT(F_CALLBACK* FMOD_DSP_READCALLBACK)(FMOD_DSP_STATE* dsp_state, float* inbuffer,
                                                       float* outbuffer, unsigned int length,
                                                       int inchannels, int outchannels);

typedef struct FMOD_DSP_DESCRIPTION {
    char name[32]; /* need not be terminated */
    unsigned int version;
    int channels;                     /* 0 = the mixer's (2) */
    FMOD_DSP_CREATECALLBACK create;   /* called by FMOD_System_CreateDSP */
    FMOD_DSP_RELEASECALLBACK release; /* called by FMOD_DSP_Release */
    FMOD_DSP_RESETCALLBACK reset;     /* not called */
    FMOD_DSP_READCALLBACK read;
    void* reserved[8];
    void* userdata; /* FMOD_DSP_GetUserData returns it */
} FMOD_DSP_DESCRIPTION;

F_API const char* FMOD_ErrorString(FMOD_RESULT result);

/* System */
FMOD_RESULT F_API FMOD_System_Create(FMOD_SYSTEM** system);
FMOD_RESULT F_API
FMOD_System_Release(FMOD_SYSTEM* system); /* also releases its sounds and DSP units */
FMOD_RESULT F_API FMOD_System_SetSoftwareFormat(FMOD_SYSTEM* system, int samplerate,
                                                FMOD_SOUND_FORMAT format, int numoutputchannels,
                                                int maxinputchannels,
                                                FMOD_DSP_RESAMPLER resamplemethod);
FMOD_RESULT F_API FMOD_System_SetOutput(FMOD_SYSTEM* system, FMOD_OUTPUTTYPE output);
/* The output in use; after FMOD_System_Init, the one actually opened (nosound when no device). */
FMOD_RESULT F_API FMOD_System_GetOutput(FMOD_SYSTEM* system, FMOD_OUTPUTTYPE* output);
FMOD_RESULT F_API FMOD_System_Init(FMOD_SYSTEM* system, int maxchannels, FMOD_INITFLAGS flags,
                                   void* extradriverdata);
FMOD_RESULT F_API
FMOD_System_Close(FMOD_SYSTEM* system); /* stops the mixer, releases sounds and DSP units */
FMOD_RESULT F_API FMOD_System_Update(FMOD_SYSTEM* system);
FMOD_RESULT F_API FMOD_System_CreateSound(FMOD_SYSTEM* system, const char* name_or_data,
                                          FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                                          FMOD_SOUND** sound);
FMOD_RESULT F_API FMOD_System_PlaySound(FMOD_SYSTEM* system, FMOD_CHANNELINDEX channelid,
                                        FMOD_SOUND* sound, FMOD_BOOL paused,
                                        FMOD_CHANNEL** channel);
FMOD_RESULT F_API FMOD_System_CreateDSP(FMOD_SYSTEM* system, FMOD_DSP_DESCRIPTION* description,
                                        FMOD_DSP** dsp);
/* Waits for a running read callback to finish; nests on one thread. */
FMOD_RESULT F_API FMOD_System_LockDSP(FMOD_SYSTEM* system);
FMOD_RESULT F_API FMOD_System_UnlockDSP(FMOD_SYSTEM* system);

/* Recording: driver 0 is the default input device. Every start records from the start of the
 * sound: the record position is 0 until the first frame comes in, and no frame captured before
 * the start is written. The device's stream is opened by the first start and lives as long as
 * the sound it records into: FMOD_System_RecordStop only stops writing (once it returns nothing
 * is written into the sound), and a later start into a sound of the same format from the same
 * driver writes again through the running stream, without stopping or restarting the device.
 * Releasing the recorded sound, a start that needs another driver or format, and
 * FMOD_System_Close end the stream. None of them waits for the device: a stream is stopped and
 * closed on a thread of the library's own, so a device that has stalled holds only that
 * thread. */
FMOD_RESULT F_API FMOD_System_GetRecordNumDrivers(FMOD_SYSTEM* system, int* numdrivers);
FMOD_RESULT F_API FMOD_System_SetRecordDriver(FMOD_SYSTEM* system, int driver);
FMOD_RESULT F_API FMOD_System_RecordStart(FMOD_SYSTEM* system, FMOD_SOUND* sound, FMOD_BOOL loop);
FMOD_RESULT F_API FMOD_System_RecordStop(FMOD_SYSTEM* system); /* OK also when not recording */
FMOD_RESULT F_API FMOD_System_GetRecordPosition(FMOD_SYSTEM* system, unsigned int* position);
FMOD_RESULT F_API FMOD_System_IsRecording(FMOD_SYSTEM* system, FMOD_BOOL* recording);

/* Sounds */
FMOD_RESULT F_API FMOD_Sound_Release(FMOD_SOUND* sound); /* ends its channel */
/* User sounds only: offset and length in bytes; the second part is the wrap to the start.
 * While a sound is recorded into, the recorder goes on writing the rest of the ring; a region
 * read between Lock and Unlock is written again only after the Unlock (when the caller keeps
 * up with the recording). */
FMOD_RESULT F_API FMOD_Sound_Lock(FMOD_SOUND* sound, unsigned int offset, unsigned int length,
                                  void** ptr1, void** ptr2, unsigned int* len1, unsigned int* len2);
FMOD_RESULT F_API FMOD_Sound_Unlock(FMOD_SOUND* sound, void* ptr1, void* ptr2, unsigned int len1,
                                    unsigned int len2);

/* Channels: a channel handle stays valid until its sound is released or the channel is taken
 * for another sound. A stream plays once: playing it again gives FMOD_ERR_BADCOMMAND. */
FMOD_RESULT F_API FMOD_Channel_IsPlaying(FMOD_CHANNEL* channel, FMOD_BOOL* isplaying);
FMOD_RESULT F_API FMOD_Channel_Stop(FMOD_CHANNEL* channel);
FMOD_RESULT F_API FMOD_Channel_SetPaused(FMOD_CHANNEL* channel, FMOD_BOOL paused);
FMOD_RESULT F_API FMOD_Channel_GetPaused(FMOD_CHANNEL* channel, FMOD_BOOL* paused);
FMOD_RESULT F_API FMOD_Channel_GetPosition(FMOD_CHANNEL* channel, unsigned int* position,
                                           FMOD_TIMEUNIT postype);
FMOD_RESULT F_API FMOD_Channel_AddDSP(FMOD_CHANNEL* channel, FMOD_DSP* dsp);

/* DSP units: once Remove or Release returns, the unit's read callback never runs again. */
FMOD_RESULT F_API FMOD_DSP_Release(FMOD_DSP* dsp);
FMOD_RESULT F_API FMOD_DSP_Remove(FMOD_DSP* dsp);
FMOD_RESULT F_API FMOD_DSP_SetBypass(FMOD_DSP* dsp, FMOD_BOOL bypass);
FMOD_RESULT F_API FMOD_DSP_GetBypass(FMOD_DSP* dsp, FMOD_BOOL* bypass);
FMOD_RESULT F_API FMOD_DSP_SetActive(FMOD_DSP* dsp, FMOD_BOOL active);
FMOD_RESULT F_API FMOD_DSP_GetActive(FMOD_DSP* dsp, FMOD_BOOL* active);
FMOD_RESULT F_API FMOD_DSP_SetUserData(FMOD_DSP* dsp, void* userdata);
FMOD_RESULT F_API FMOD_DSP_GetUserData(FMOD_DSP* dsp, void** userdata);

/* ---------------------------------------------------------------------------------------------
 * This library's own additions: not FMOD operations, and named apart from them.
 */

/* Frames written into the recorded sound since the last FMOD_System_RecordStart, counted in 64
 * bits (so never wrapping round the ring); 0 before the first start. The frames it counts are in
 * the sound by the time the count is read. For a looping recording FMOD_System_GetRecordPosition
 * is this count modulo the sound's length in frames. The count stays after a stop. */
FMOD_RESULT F_API fmodex_System_GetRecordCount(FMOD_SYSTEM* system, unsigned long long* frames);

#ifdef __cplusplus
}
#endif

#endif /* TARNWELL_FMODEX_H */
