/* tempoprobe: BPM detection engine, flat C interface of libtempoprobe.so.
 *
 * An instance turns a stream of mono samples at 44100 samples per second (single precision,
 * 16-bit scale: full scale is +/-32767) into a running tempo in BPM, a confidence value and a
 * beat counter.
 *
 * Calling order per instance: BPM_Create; any number of feeding calls (BPM_AddSample)
 * interleaved with parameter reads and writes; BPM_Destroy once, after the last feeding call
 * has returned. The feeding calls, the setters and BPM_Destroy of one instance must not run at
 * the same time (the caller serialises them, and instances of one library are fed by one thread
 * at a time). BPM_getParameter with ids 0 to 3 may be called from any thread while the instance
 * is being fed; each id reads a whole value of some completed frame step. Tempo (id 0) and
 * confidence (id 1) change together, at one instant: a confidence read between two tempo reads
 * that agree belongs to that tempo, unless the tempo changed and came back in between.
 *
 * A null handle is accepted everywhere: it is ignored and readers return 0. No function
 * raises an error or shows anything.
 */
#ifndef TEMPOPROBE_H
#define TEMPOPROBE_H

#include <stdint.h>

#if defined(__GNUC__)
#define TEMPOPROBE_API __attribute__((visibility("default")))
#else
#define TEMPOPROBE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque engine instance. The handle is the address of the engine's framing object, so code
 * built from the engine sources (the DSP bridge) may process it directly. */
typedef struct BPM_Instance BPM_Instance;

/* Detector parameter ids (BPM_getParameter, BPM_setParameter). The engine's own sources use
 * these too: this is their one definition. */
enum BPM_PARAM_ID {
    BPM_PARAM_BPM = 0,          /* get: tempo in BPM, 0 until known */
    BPM_PARAM_CONFIDENCE = 1,   /* get: confidence 0..99 */
    BPM_PARAM_BEAT = 2,         /* get: 0 until the first beat, then 1, 2, 3, 4, 1, ... */
    BPM_PARAM_BEAT_TIME = 3,    /* get: stream time of the last beat advance, ms */
    BPM_PARAM_RESET = 4,        /* set: reset the detector (not the framing) */
    BPM_PARAM_USE_COMB = 5,     /* get/set: comb fall-back, on when value > 0.5 (initially on) */
    BPM_PARAM_USE_WAVELIST = 6, /* get/set: envelope-list fall-back (initially off) */
    BPM_PARAM_MIN_BPM = 7,      /* set: lower tempo limit of the onset bands (80); reads 0 */
    BPM_PARAM_MAX_BPM = 8       /* set: upper tempo limit of the onset bands (190); reads 0 */
};

/* Framing parameter ids (BPM_getFFTParameter, BPM_setFFTParameter). */
enum BPM_FFT_PARAM_ID {
    BPM_FFT_LENGTH = 0, /* frame length; only 1024 is supported */
    BPM_FFT_FRAMES = 1, /* staggered frames, 1 to 16 (2) */
    BPM_FFT_WINDOW = 2  /* window: 0 Nuttall, 1 Hamming (1) */
};

/* New instance for 44100 samples per second, or null when memory cannot be obtained (then
 * nothing stays allocated). Release it with BPM_Destroy. */
TEMPOPROBE_API BPM_Instance* BPM_Create(void);

/* Destroys the instance and everything it owns; the handle is invalid afterwards. */
TEMPOPROBE_API void BPM_Destroy(BPM_Instance* handle);

/* Feeds one sample. Returns 1 when it completed a frame (a spectrum was analysed), else 0.
 * Allocates nothing, takes no lock. */
TEMPOPROBE_API int32_t BPM_AddSample(BPM_Instance* handle, float sample);

/* Reads a detector parameter; 0 for unknown ids. Ids 0 to 3 may be read from any thread. */
TEMPOPROBE_API double BPM_getParameter(BPM_Instance* handle, int32_t id);

/* Sets a detector parameter. Returns the new switch state (1 or 0) for ids 5 and 6; for other
 * ids the result carries no information. Unknown ids have no effect. */
TEMPOPROBE_API int32_t BPM_setParameter(BPM_Instance* handle, int32_t id, double value);

/* Reads a framing parameter; 0 for unknown ids. */
TEMPOPROBE_API double BPM_getFFTParameter(BPM_Instance* handle, int32_t id);

/* Changes a framing setting (value truncated toward zero) and restarts the frames; values
 * outside the supported range are ignored. The result carries no information. */
TEMPOPROBE_API int32_t BPM_setFFTParameter(BPM_Instance* handle, int32_t id, double value);

/* Element `index` of a 16-bit array, for callers that cannot follow pointers; the caller
 * guarantees that the index lies within the array. A null array reads 0. */
TEMPOPROBE_API int16_t getShortIntFromArray(const int16_t* array, int32_t index);

/* Element `index` of a single-precision array, widened; same guarantee. */
TEMPOPROBE_API double getFloatFromArray(const float* array, int32_t index);

#ifdef __cplusplus
}
#endif

#endif /* TEMPOPROBE_H */
