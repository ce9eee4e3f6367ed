/* tempotap: the DSP bridge of libtempotap.so.
 *
 * getFmodDspCallback returns a DSP read callback for the audio library. Put it into a DSP
 * description with an engine instance (from libtempoprobe's BPM_Create) as the user data; the
 * callback feeds the left channel of every block, at 16-bit scale, into that instance and
 * passes the audio through unchanged. It runs on the mixer thread, takes no lock and allocates
 * nothing. Remove and release the DSP unit before destroying the instance.
 */
#ifndef TEMPOTAP_H
#define TEMPOTAP_H

#include "fmodex.h"

#if defined(__GNUC__)
#define TEMPOTAP_API __attribute__((visibility("default")))
#else
#define TEMPOTAP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The address of the bridge's FMOD_DSP_READCALLBACK. No side effects. */
TEMPOTAP_API FMOD_DSP_READCALLBACK getFmodDspCallback(void);

#ifdef __cplusplus
}
#endif

#endif /* TEMPOTAP_H */
