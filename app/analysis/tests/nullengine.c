/* An engine library whose BPM_Create never gives an instance (as when memory runs out), for the
 * run's test of a file without an engine instance. Built as libtempoprobe.so in a folder of its
 * own. */
#include <stddef.h>
#include <stdint.h>

#define EXPORT __attribute__((visibility("default")))

EXPORT void* BPM_Create(void) {
    return NULL;
}

EXPORT void BPM_Destroy(void* instance) {
    (void)instance;
}

EXPORT int32_t BPM_AddSample(void* instance, float sample) {
    (void)instance;
    (void)sample;
    return 0;
}

EXPORT double BPM_getParameter(void* instance, int32_t id) {
    (void)instance;
    (void)id;
    return 0.0;
}
