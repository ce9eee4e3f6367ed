/* An engine library whose tempo and confidence follow the test's script, for the run's tests of
 * a decision that lands while the window's tick reads them. Built as libtempoprobe.so in a
 * folder of its own. Its instances are the real engine's (REAL_ENGINE_LIBRARY), so the real
 * bridge feeds them as ever; only what BPM_getParameter says of tempo and confidence comes from
 * the script, and a new decision can be made public right after a tempo read, before the read
 * that follows it.
 *
 * The test reaches the script through the ScriptedEngine_ functions, found with dlsym on the
 * same library. Everything runs on the window's thread: the run reads parameters there, and the
 * bridge never calls this library. */
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

typedef struct {
    double tempo;
    double confidence;
} Decision;

static Decision g_start;  /* what a new instance reports */
static Decision g_public; /* what the reads see */
static Decision g_next;   /* published after the next tempo read, when armed */
static int g_nextArmed;
static int g_storm; /* after every tempo read, a decision with the tempo one higher */
static long g_reads;

/* The real engine's export `name` copied into the function pointer at `fn` (C has no cast from
 * an object pointer to a function pointer); false when it cannot be found. */
static int RealEngine(const char* name, void* fn, size_t size) {
    static void* library;
    void* address = NULL;
    if (!library) library = dlopen(REAL_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library) address = dlsym(library, name);
    if (!address || size != sizeof address) return 0;
    memcpy(fn, &address, size);
    return 1;
}

/* ---- The script ---------------------------------------------------------------------------- */

/* The decision every new instance starts with; nothing armed, no storm. */
EXPORT void ScriptedEngine_Start(double tempo, double confidence) {
    g_start.tempo = tempo;
    g_start.confidence = confidence;
    g_nextArmed = 0;
    g_storm = 0;
}

/* Publishes a decision now. */
EXPORT void ScriptedEngine_Publish(double tempo, double confidence) {
    g_public.tempo = tempo;
    g_public.confidence = confidence;
}

/* Publishes a decision right after the next tempo read has taken the current one. */
EXPORT void ScriptedEngine_PublishAfterNextTempoRead(double tempo, double confidence) {
    g_next.tempo = tempo;
    g_next.confidence = confidence;
    g_nextArmed = 1;
}

/* While on, every tempo read is followed by a decision with the tempo one higher and
 * `confidence`: tempo reads never agree. */
EXPORT void ScriptedEngine_Storm(int on, double confidence) {
    g_storm = on;
    g_next.confidence = confidence;
}

EXPORT long ScriptedEngine_Reads(void) {
    return g_reads;
}

EXPORT double ScriptedEngine_PublicTempo(void) {
    return g_public.tempo;
}

/* ---- The engine's interface ----------------------------------------------------------------- */

EXPORT void* BPM_Create(void) {
    void* (*create)(void) = NULL;
    g_public = g_start;
    return RealEngine("BPM_Create", &create, sizeof create) ? create() : NULL;
}

EXPORT void BPM_Destroy(void* instance) {
    void (*destroy)(void*) = NULL;
    if (RealEngine("BPM_Destroy", &destroy, sizeof destroy)) destroy(instance);
}

EXPORT int32_t BPM_AddSample(void* instance, float sample) {
    int32_t (*add)(void*, float) = NULL;
    return RealEngine("BPM_AddSample", &add, sizeof add) ? add(instance, sample) : 0;
}

EXPORT double BPM_getParameter(void* instance, int32_t id) {
    double value = 0;
    (void)instance;
    ++g_reads;
    if (id == 1) return g_public.confidence;
    if (id != 0) return 0;
    value = g_public.tempo;
    if (g_nextArmed) {
        g_public = g_next;
        g_nextArmed = 0;
    } else if (g_storm) {
        g_public.tempo += 1;
        g_public.confidence = g_next.confidence;
    }
    return value;
}
