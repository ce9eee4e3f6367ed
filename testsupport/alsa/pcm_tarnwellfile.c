/* A sound card made of files, for tests: "type tarnwellfile" in an asound.conf.
 *
 *   pcm_type.tarnwellfile { lib "/path/libasound_module_pcm_tarnwellfile.so" }
 *   pcm.!default {
 *       type tarnwellfile
 *       file "/path/signal.raw"        # capture: what the input delivers
 *       capturelog "/path/capture.log" # capture: where its starts, overruns and stops go
 *       record "/path/played.raw"      # playback: where what the output consumes goes
 *       stall no                       # playback: the device opens but never consumes
 *       rate 44100
 *       channels 2
 *   }
 *
 * Both sides run on the monotonic clock like a sound card: a timer wakes the application once
 * a period, and the hardware position follows the clock at `rate` frames a second, however
 * late the application looks at it. A side without its file cannot be opened, so a program
 * that probes the device sees only the directions the test configured.
 *
 * Capture hears `file` (16-bit little-endian, interleaved), over and over, as a signal in time:
 * the device's first start is the file's frame 0, and every frame captured later is the file's
 * frame for the moment it was captured, also across stops and overruns (what the device did
 * not capture meanwhile is gone, as on a card). An application that lets the unread frames
 * reach the stop threshold (at most the buffer: this card does not model capture that goes on
 * over unread frames) overruns: the device stops capturing there and reports the xrun until
 * it is prepared again. ALSA's own file plugin cannot do this: its input file is read only by
 * readers that do not map the buffer, and its null slave has no clock.
 *
 * Beside it, `capturelog` gets one line per event, times in nanoseconds of CLOCK_MONOTONIC and
 * frame numbers counted in the input from the device's frame 0, each line ending with the
 * number of the device (one process may open several, which share the log):
 *
 *   open NS RATE            the device started for the first time: the input's frame 0 is
 *                           captured at NS, each later frame 1/RATE after the one before
 *   start NS FRAME          the device started (again); FRAME is the first frame it captures
 *   xrun NS FRAME LATE      the unread frames reached the stop threshold at NS: from FRAME on
 *                           nothing was captured; the application looked LATE ns after NS
 *   stop NS FRAME READ      the device stopped (or was prepared, or closed); FRAME is the
 *                           first frame it did not capture, READ the first one the application
 *                           did not read (what it had not read by then was dropped)
 *   hold NS                 the application's thread was held inside the device (below)
 *   release NS              ...and let go
 *   close NS                the device was closed
 *
 * A test can hold the capture (tarnwellfile_hold_capture, looked up in this module by name):
 * the thread that next asks a capturing device whether input has come is kept inside the
 * device, as a stalled plugin keeps it, for a given time or until the test lets it go
 * (tarnwellfile_release_capture), while the device's clock runs on; an application held longer
 * than its buffer holds finds that the device overran. Timestamps are those of the monotonic
 * clock, and the delay the device reports is the input captured and not yet read, as a card's.
 *
 * Playback takes 32-bit float frames (no conversion, so a test can compare bit for bit) and
 * appends each frame to `record` once the clock has passed it, as a card plays it. Beside it,
 * "<record>.log" gets one line per event, times in nanoseconds of CLOCK_MONOTONIC and frame
 * numbers counted in `record`.
 *
 *   start NS FRAME          the device started; FRAME is consumed at NS, each later frame of
 *                           the same run 1/rate after the one before
 *   xrun NS FRAME           the application was late: the device ran out at NS before FRAME,
 *                           stopped, and consumes nothing until it is prepared and started
 *   silence NS FRAME COUNT  late with a stop threshold beyond the buffer: the device went on,
 *                           and COUNT frames of silence were played from FRAME on
 *   stop NS FRAME           the application stopped (or drained) the device before FRAME
 *   close NS                the device was closed: the record and the log are whole
 *
 * An underrun stops the device as a card does when the stop threshold is the buffer size (the
 * default): the hardware position has reached the last frame written. A stalled device takes
 * frames until its buffer is full and then never moves: no wake-up, no position, no xrun.
 *
 * A thread of the device's own writes the files, so that the application never waits for the
 * disk; they are complete when the device is closed. */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

typedef struct {
    unsigned char* data;
    size_t size;
    size_t capacity;
} tw_bytes_t;

typedef struct tw_dev {
    snd_pcm_ioplug_t io;
    unsigned rate;
    unsigned channels;
    int timer;
    int64_t start_ns; /* when the current run started */

    /* Both sides. The callbacks come from the application's threads, under ALSA's lock or
     * not; `lock` guards what they share with each other and with the writer thread. */
    pthread_mutex_t lock;
    FILE* log;
    /* What was played and logged waits here for the writer thread, so that the application's
     * thread never waits for the disk, as it never would for a card. */
    tw_bytes_t pending_record;
    tw_bytes_t pending_log;
    pthread_t writer;
    pthread_cond_t wake;
    int writer_running;
    int writer_quit;
    snd_pcm_uframes_t stop_threshold; /* capture: 0 until the application sets one */
    int stop_pending;                 /* stopped at stop_ns; the next call completes the run */
    int64_t stop_ns;

    /* capture */
    char* path;
    unsigned char* data; /* the file's frames, read at the first prepare */
    size_t frames;
    char* capture_log_path;
    int opened; /* started once: origin_ns is the input's frame 0 */
    int64_t origin_ns;
    uint64_t run_first; /* the input's frame captured at position 0 of the current run */
    int capturing;      /* started and not yet stopped */
    int overran;        /* since the last prepare; the position stands at overrun_at */
    uint64_t overrun_at;
    uint64_t read_end; /* the application's position when the run stopped or overran */
    unsigned device;   /* numbers the capture devices of this process in its log, from 1 */
    /* Holding (under g_hold_lock): asked for, the time it ends, and whether a thread is in it. */
    int hold_asked;
    int64_t hold_until; /* INT64_MAX: until released */
    int held;
    struct tw_dev* next_capture; /* the open capture devices */

    /* playback */
    char* record_path;
    int stall;
    FILE* record;
    uint64_t recorded; /* frames of the record so far, written or pending */
    float* ring;       /* the frames written and not yet played, by position modulo buffer_size */
    snd_pcm_uframes_t buffer_size;
    snd_pcm_uframes_t boundary;
    snd_pcm_uframes_t avail_min;
    uint64_t written;  /* positions written since the last prepare */
    uint64_t consumed; /* positions played since the last prepare */
    uint64_t base;     /* the record's frame number of position 0 of this run */
    int running;
    int dry; /* ran out since the last prepare */
    int stop_draining;
} tw_dev_t;

static int64_t now_ns(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

/* Whole frames the clock has passed since the run started. */
static uint64_t elapsed_frames(const tw_dev_t* t, int64_t now) {
    const int64_t ns = now - t->start_ns;
    if (ns <= 0) return 0;
    const uint64_t sec = (uint64_t)ns / 1000000000u, rest = (uint64_t)ns % 1000000000u;
    return sec * t->rate + rest * t->rate / 1000000000u;
}

/* The moment position `pos` of the current run is played. */
static int64_t time_of(const tw_dev_t* t, uint64_t pos) {
    const uint64_t sec = pos / t->rate, rest = pos % t->rate;
    return t->start_ns + (int64_t)(sec * 1000000000u + rest * 1000000000u / t->rate);
}

static int arm_timer(tw_dev_t* t, snd_pcm_uframes_t period) {
    const uint64_t period_ns = (uint64_t)period * 1000000000u / t->rate;
    struct itimerspec its;
    memset(&its, 0, sizeof its);
    its.it_interval.tv_sec = (time_t)(period_ns / 1000000000u);
    its.it_interval.tv_nsec = (long)(period_ns % 1000000000u);
    its.it_value = its.it_interval;
    return timerfd_settime(t->timer, 0, &its, NULL) == 0 ? 0 : -errno;
}

static void disarm_timer(tw_dev_t* t) {
    struct itimerspec its;
    memset(&its, 0, sizeof its);
    timerfd_settime(t->timer, 0, &its, NULL);
}

/* PortAudio stops an aborted stream by cancelling its device thread, which may be inside any
 * of the callbacks below, with this device's lock or alsa-lib's own held. The calls here that
 * are cancellation points (reading the timer, the files) therefore run with cancellation held
 * off: a pending cancel then takes effect at the thread's next point outside them (its poll),
 * and no lock is left held by a thread that is gone, which would hang the close. */
static int hold_off_cancel(void) {
    int old = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
    return old;
}

static void allow_cancel(int old) {
    pthread_setcancelstate(old, NULL);
}

static void drain_timer(tw_dev_t* t) {
    const int cancel = hold_off_cancel();
    uint64_t expirations;
    while (read(t->timer, &expirations, sizeof expirations) > 0) {
    }
    allow_cancel(cancel);
}

/* ---- Holding the capture ------------------------------------------------------------ */

static void log_line(tw_dev_t* t, const char* line);

/* Every open capture device, for the test's hold. A process-wide lock of its own: the test
 * holds and releases from its own thread, the held thread waits on it. Taken before a
 * device's own lock, never after. */
static pthread_mutex_t g_hold_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_hold_changed;
static pthread_once_t g_hold_once = PTHREAD_ONCE_INIT;
static struct tw_dev* g_captures;

static void init_hold(void) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&g_hold_changed, &attr);
    pthread_condattr_destroy(&attr);
}

/* Waits for a change until the monotonic `ns`, with the hold lock held. */
static void wait_hold_change(int64_t ns) {
    struct timespec until;
    until.tv_sec = (time_t)(ns / 1000000000);
    until.tv_nsec = (long)(ns % 1000000000);
    pthread_cond_timedwait(&g_hold_changed, &g_hold_lock, &until);
}

static void register_capture(tw_dev_t* t) {
    pthread_once(&g_hold_once, init_hold);
    pthread_mutex_lock(&g_hold_lock);
    t->next_capture = g_captures;
    g_captures = t;
    pthread_mutex_unlock(&g_hold_lock);
}

static void unregister_capture(tw_dev_t* t) {
    pthread_mutex_lock(&g_hold_lock);
    for (struct tw_dev** at = &g_captures; *at; at = &(*at)->next_capture)
        if (*at == t) {
            *at = t->next_capture;
            break;
        }
    pthread_mutex_unlock(&g_hold_lock);
}

static void log_moment(tw_dev_t* t, const char* what) {
    char line[64];
    snprintf(line, sizeof line, "%s %lld\n", what, (long long)now_ns());
    pthread_mutex_lock(&t->lock);
    log_line(t, line);
    pthread_mutex_unlock(&t->lock);
}

/* Called by the application's thread each time it asks the device whether input has come: a
 * hold asked for keeps it here. */
static void hold_if_asked(tw_dev_t* t) {
    const int cancel = hold_off_cancel();
    pthread_mutex_lock(&g_hold_lock);
    if (t->hold_asked) {
        t->hold_asked = 0;
        t->held = 1;
        log_moment(t, "hold");
        pthread_cond_broadcast(&g_hold_changed);
        while (t->held) {
            if (t->hold_until == INT64_MAX) {
                pthread_cond_wait(&g_hold_changed, &g_hold_lock);
                continue;
            }
            if (now_ns() >= t->hold_until) {
                t->held = 0;
                break;
            }
            wait_hold_change(t->hold_until);
        }
        log_moment(t, "release");
        pthread_cond_broadcast(&g_hold_changed);
    }
    pthread_mutex_unlock(&g_hold_lock);
    allow_cancel(cancel);
}

/* Holds every device that is capturing now (devices opened or started later are not held) for
 * `hold_ns`, or until released when it is negative. Returns, once each of them holds a thread
 * or `wait_ns` has passed, the number of devices held; -1 when one never took the hold. */
int tarnwellfile_hold_capture(int64_t hold_ns, int64_t wait_ns) {
    pthread_once(&g_hold_once, init_hold);
    const int64_t asked = now_ns();
    int devices = 0;
    pthread_mutex_lock(&g_hold_lock);
    for (struct tw_dev* t = g_captures; t; t = t->next_capture) {
        pthread_mutex_lock(&t->lock);
        const int capturing = t->capturing && !t->stop_pending;
        pthread_mutex_unlock(&t->lock);
        if (!capturing || t->held) continue;
        t->hold_asked = 1;
        t->hold_until = hold_ns < 0 ? INT64_MAX : asked + hold_ns;
        ++devices;
    }
    const int64_t give_up = asked + wait_ns;
    for (;;) {
        int waiting = 0;
        for (struct tw_dev* t = g_captures; t; t = t->next_capture) waiting += t->hold_asked;
        if (waiting == 0 || now_ns() >= give_up) {
            if (waiting) {
                devices = -1;
                for (struct tw_dev* t = g_captures; t; t = t->next_capture) t->hold_asked = 0;
            }
            break;
        }
        wait_hold_change(give_up);
    }
    pthread_mutex_unlock(&g_hold_lock);
    return devices;
}

/* Lets every held thread go; returns how many were held. */
int tarnwellfile_release_capture(void) {
    pthread_once(&g_hold_once, init_hold);
    int released = 0;
    pthread_mutex_lock(&g_hold_lock);
    for (struct tw_dev* t = g_captures; t; t = t->next_capture) {
        released += t->held;
        t->held = 0;
        t->hold_asked = 0;
    }
    pthread_cond_broadcast(&g_hold_changed);
    pthread_mutex_unlock(&g_hold_lock);
    return released;
}

/* ---- The files and their writer ---------------------------------------------------- */

/* Appends to a pending buffer; with the lock held. Out of memory, the bytes are lost and the
 * record no longer agrees with its log, which the reader reports. */
static void append(tw_bytes_t* b, const void* bytes, size_t size) {
    if (b->size + size > b->capacity) {
        size_t capacity = b->capacity ? b->capacity : 65536;
        while (capacity < b->size + size) capacity *= 2;
        unsigned char* data = realloc(b->data, capacity);
        if (!data) return;
        b->data = data;
        b->capacity = capacity;
    }
    memcpy(b->data + b->size, bytes, size);
    b->size += size;
}

/* A side without its log notes nothing. Capture devices of one process share their log, so
 * each of their lines ends with the device's number. */
static void log_line(tw_dev_t* t, const char* line) {
    if (!t->writer_running) return;
    size_t length = strlen(line);
    if (t->io.stream == SND_PCM_STREAM_CAPTURE && length > 0 && line[length - 1] == '\n') {
        char device[32];
        append(&t->pending_log, line, length - 1);
        snprintf(device, sizeof device, " %u\n", t->device);
        append(&t->pending_log, device, strlen(device));
    } else {
        append(&t->pending_log, line, length);
    }
    pthread_cond_signal(&t->wake);
}

static void log_event_time(tw_dev_t* t, const char* what, int64_t ns) {
    char line[64];
    snprintf(line, sizeof line, "%s %lld\n", what, (long long)ns);
    log_line(t, line);
}

static void log_event(tw_dev_t* t, const char* what, int64_t ns, uint64_t frame) {
    char line[96];
    snprintf(line, sizeof line, "%s %lld %llu\n", what, (long long)ns, (unsigned long long)frame);
    log_line(t, line);
}

/* The writer is the card's, not the application's: it runs as an ordinary thread, also when the
 * thread that started the device (and with it the writer) runs in real time or at a lower nice
 * value. It is lifted only while it holds the lock a device thread waits for. */
static void run_as_ordinary_thread(void) {
    struct sched_param ordinary;
    memset(&ordinary, 0, sizeof ordinary);
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary);
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0); /* this thread's */
    if (errno == 0 && nice < 0) setpriority(PRIO_PROCESS, 0, 0);
}

/* Writes what is pending to the files whenever there is some, until told to quit. */
static void* writer_main(void* arg) {
    tw_dev_t* t = arg;
    tw_bytes_t record = {0}, log = {0};
    run_as_ordinary_thread();
    pthread_mutex_lock(&t->lock);
    for (;;) {
        if (t->pending_record.size == 0 && t->pending_log.size == 0) {
            if (t->writer_quit) break;
            pthread_cond_wait(&t->wake, &t->lock);
            continue;
        }
        /* Take the pending bytes and give back the buffers written last time. */
        tw_bytes_t spare = record;
        record = t->pending_record;
        t->pending_record = spare;
        t->pending_record.size = 0;
        spare = log;
        log = t->pending_log;
        t->pending_log = spare;
        t->pending_log.size = 0;
        pthread_mutex_unlock(&t->lock);
        if (record.size) {
            fwrite(record.data, 1, record.size, t->record);
            fflush(t->record);
        }
        if (log.size) {
            fwrite(log.data, 1, log.size, t->log);
            fflush(t->log);
        }
        pthread_mutex_lock(&t->lock);
    }
    pthread_mutex_unlock(&t->lock);
    free(record.data);
    free(log.data);
    return NULL;
}

/* Opens the files of the device's side (playback: the record and its log; capture: its log)
 * and starts their writer. */
static int open_files_now(tw_dev_t* t) {
    const int playback = t->io.stream == SND_PCM_STREAM_PLAYBACK;
    char* log_path = NULL;
    errno = 0;
    if (playback) {
        const size_t length = strlen(t->record_path);
        log_path = malloc(length + 5);
        if (!log_path) return -ENOMEM;
        memcpy(log_path, t->record_path, length);
        memcpy(log_path + length, ".log", 5);
        t->record = fopen(t->record_path, "ab");
    }
    t->log = fopen(playback ? log_path : t->capture_log_path, "a");
    free(log_path);
    int err = (playback && !t->record) || !t->log ? (errno ? -errno : -EIO) : 0;
    if (err == 0) {
        if (playback) {
            fseek(t->record, 0, SEEK_END);
            t->recorded = (uint64_t)ftell(t->record) / (sizeof(float) * t->channels);
        }
        if (pthread_create(&t->writer, NULL, writer_main, t) != 0) err = -EAGAIN;
    }
    if (err < 0) {
        if (t->record) fclose(t->record);
        if (t->log) fclose(t->log);
        t->record = t->log = NULL;
        return err;
    }
    t->writer_running = 1;
    return 0;
}

static int open_files(tw_dev_t* t) {
    const int cancel = hold_off_cancel();
    const int err = open_files_now(t);
    allow_cancel(cancel);
    return err;
}

/* ---- Playback ------------------------------------------------------------------------- */

static size_t play_frame_bytes(const tw_dev_t* t) {
    return sizeof(float) * t->channels;
}

/* Plays positions [consumed, to): the frames written for them, silence for those that were
 * not written in time. */
static void play_to(tw_dev_t* t, uint64_t to) {
    if (to <= t->consumed) return;
    if (to > t->written) {
        const uint64_t from = t->consumed > t->written ? t->consumed : t->written;
        char line[96];
        snprintf(line, sizeof line, "silence %lld %llu %llu\n", (long long)time_of(t, from),
                 (unsigned long long)(t->base + from), (unsigned long long)(to - from));
        log_line(t, line);
    }
    const size_t fb = play_frame_bytes(t);
    const size_t samples = t->channels;
    while (t->consumed < to) {
        const uint64_t pos = t->consumed;
        uint64_t n = to - pos;
        if (pos < t->written) {
            const uint64_t in_ring = t->written - pos;
            if (n > in_ring) n = in_ring;
            const uint64_t at = pos % t->buffer_size;
            if (n > t->buffer_size - at) n = t->buffer_size - at;
            append(&t->pending_record, t->ring + at * samples, (size_t)n * fb);
        } else {
            static const float zero[64];
            if (n > 64 / samples) n = 64 / samples;
            append(&t->pending_record, zero, (size_t)n * fb);
        }
        t->consumed += n;
        t->recorded += n;
    }
    pthread_cond_signal(&t->wake);
}

/* Brings the device up to `now`: plays what the clock has passed, or notes that the device ran
 * out first. Called with the lock held. */
static void advance_to(tw_dev_t* t, int draining, int64_t now) {
    if (!t->running || t->stall || t->dry) return;
    const uint64_t target = elapsed_frames(t, now);
    /* Draining: play out what was written, then stop (ALSA drops the device then). */
    if (draining) {
        play_to(t, target < t->written ? target : t->written);
        return;
    }
    /* The device stops once the free space reaches the stop threshold. */
    if (target + t->buffer_size >= t->written + t->stop_threshold) {
        uint64_t limit = t->written + t->stop_threshold >= t->buffer_size
                             ? t->written + t->stop_threshold - t->buffer_size
                             : 0;
        if (limit < t->consumed) limit = t->consumed;
        play_to(t, limit);
        log_event(t, "xrun", time_of(t, limit), t->base + limit);
        t->dry = 1;
        return;
    }
    play_to(t, target);
}

/* Completes a run that was stopped: what the clock had passed by the stop was played, the rest
 * is dropped. With the lock held. */
static void settle(tw_dev_t* t) {
    if (!t->stop_pending) return;
    advance_to(t, t->stop_draining, t->stop_ns);
    if (!t->dry) log_event(t, "stop", t->stop_ns, t->base + t->consumed);
    t->running = 0;
    t->stop_pending = 0;
}

static void advance(tw_dev_t* t, snd_pcm_state_t state) {
    settle(t);
    advance_to(t, state == SND_PCM_STATE_DRAINING, now_ns());
}

static int pb_hw_params(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t* params) {
    tw_dev_t* t = io->private_data;
    snd_pcm_uframes_t size = 0;
    int err = snd_pcm_hw_params_get_buffer_size(params, &size);
    if (err < 0) return err;
    pthread_mutex_lock(&t->lock);
    float* ring = realloc(t->ring, size * play_frame_bytes(t));
    if (ring) {
        t->ring = ring;
        t->buffer_size = size;
        t->stop_threshold = size;
        t->avail_min = io->period_size;
        /* As ALSA computes it: the largest power-of-two multiple of the buffer that fits. */
        t->boundary = size;
        while (t->boundary * 2 <= LONG_MAX - size) t->boundary *= 2;
    }
    pthread_mutex_unlock(&t->lock);
    return ring ? 0 : -ENOMEM;
}

static int pb_sw_params(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params) {
    tw_dev_t* t = io->private_data;
    snd_pcm_uframes_t stop = 0, avail_min = 0;
    snd_pcm_sw_params_get_stop_threshold(params, &stop);
    snd_pcm_sw_params_get_avail_min(params, &avail_min);
    pthread_mutex_lock(&t->lock);
    t->stop_threshold = stop;
    t->avail_min = avail_min ? avail_min : 1;
    pthread_mutex_unlock(&t->lock);
    return 0;
}

static int pb_prepare(snd_pcm_ioplug_t* io) {
    tw_dev_t* t = io->private_data;
    pthread_mutex_lock(&t->lock);
    settle(t);
    /* Prepared straight after an xrun: the run has ended without a stop. */
    disarm_timer(t);
    drain_timer(t);
    t->running = 0;
    t->dry = 0;
    t->written = 0;
    t->consumed = 0;
    pthread_mutex_unlock(&t->lock);
    return 0;
}

static int pb_start(snd_pcm_ioplug_t* io) {
    tw_dev_t* t = io->private_data;
    int err = 0;
    pthread_mutex_lock(&t->lock);
    settle(t);
    if (!t->writer_running) err = open_files(t);
    if (err == 0) {
        t->base = t->recorded;
        t->start_ns = now_ns();
        t->running = 1;
        log_event(t, "start", t->start_ns, t->base);
        if (!t->stall) err = arm_timer(t, io->period_size);
    }
    pthread_mutex_unlock(&t->lock);
    return err;
}

/* Only notes the moment: the next call settles the run. ALSA stops the card wherever the
 * application stops it, and PortAudio does so from the clean-up of the device thread it
 * cancels, a place for as little work as possible (the thread sanitizer, for one, sees the
 * memory touched there but not the locks around it). */
static void note_stop(tw_dev_t* t, snd_pcm_state_t state) {
    if (t->running && !t->stop_pending) {
        t->stop_ns = now_ns();
        t->stop_draining = state == SND_PCM_STATE_DRAINING;
        t->stop_pending = 1;
    }
    disarm_timer(t);
}

static int pb_stop(snd_pcm_ioplug_t* io) {
    tw_dev_t* t = io->private_data;
    pthread_mutex_lock(&t->lock);
    note_stop(t, io->state);
    pthread_mutex_unlock(&t->lock);
    return 0;
}

static snd_pcm_sframes_t pb_pointer(snd_pcm_ioplug_t* io) {
    tw_dev_t* t = io->private_data;
    pthread_mutex_lock(&t->lock);
    advance(t, io->state);
    const int dry = t->dry && io->state != SND_PCM_STATE_DRAINING;
    const snd_pcm_sframes_t position = (snd_pcm_sframes_t)(t->consumed % t->boundary);
    pthread_mutex_unlock(&t->lock);
    return dry ? -EPIPE : position;
}

static snd_pcm_sframes_t pb_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                     snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    tw_dev_t* t = io->private_data;
    const size_t samples = t->channels;
    const float* src = (const float*)((const unsigned char*)areas[0].addr +
                                      (areas[0].first + (size_t)areas[0].step * offset) / 8);
    pthread_mutex_lock(&t->lock);
    advance(t, io->state);
    if (t->dry) {
        /* The device ran out before these frames came: they are never played. */
        pthread_mutex_unlock(&t->lock);
        snd_pcm_ioplug_set_state(io, SND_PCM_STATE_XRUN);
        return -EPIPE;
    }
    snd_pcm_uframes_t left = size;
    /* Frames for positions the device has already played (silence went out) are dropped. */
    if (t->written < t->consumed) {
        uint64_t late = t->consumed - t->written;
        if (late > left) late = left;
        src += late * samples;
        left -= (snd_pcm_uframes_t)late;
        t->written += late;
    }
    while (left > 0) {
        const uint64_t at = t->written % t->buffer_size;
        snd_pcm_uframes_t n = left;
        if (n > t->buffer_size - at) n = (snd_pcm_uframes_t)(t->buffer_size - at);
        memcpy(t->ring + at * samples, src, n * play_frame_bytes(t));
        src += n * samples;
        left -= n;
        t->written += n;
    }
    pthread_mutex_unlock(&t->lock);
    return (snd_pcm_sframes_t)size;
}

static int pb_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds,
                           unsigned short* revents) {
    tw_dev_t* t = io->private_data;
    *revents = 0;
    if (nfds != 1 || !(pfd[0].revents & POLLIN)) return 0;
    drain_timer(t);
    pthread_mutex_lock(&t->lock);
    advance(t, io->state);
    if (t->dry) {
        *revents = POLLERR;
    } else if (t->consumed + t->buffer_size - t->written >= t->avail_min) {
        *revents = POLLOUT;
    }
    pthread_mutex_unlock(&t->lock);
    return 0;
}

/* ---- Capture -------------------------------------------------------------------------- */

static size_t capture_frame_bytes(const tw_dev_t* t) {
    return 2u * t->channels;
}

static int load_file_now(tw_dev_t* t) {
    if (t->data) return 0;
    FILE* f = fopen(t->path, "rb");
    if (!f) return -errno;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    if (size < (long)capture_frame_bytes(t)) {
        fclose(f);
        return -EINVAL;
    }
    t->data = malloc((size_t)size);
    if (!t->data) {
        fclose(f);
        return -ENOMEM;
    }
    t->frames = fread(t->data, 1, (size_t)size, f) / capture_frame_bytes(t);
    fclose(f);
    return t->frames ? 0 : -EINVAL;
}

static int load_file(tw_dev_t* t) {
    const int cancel = hold_off_cancel();
    const int err = load_file_now(t);
    allow_cancel(cancel);
    return err;
}

/* Whole frames the clock passed between two moments. */
static uint64_t frames_between(const tw_dev_t* t, int64_t from, int64_t to) {
    const int64_t ns = to - from;
    if (ns <= 0) return 0;
    const uint64_t sec = (uint64_t)ns / 1000000000u, rest = (uint64_t)ns % 1000000000u;
    return sec * t->rate + rest * t->rate / 1000000000u;
}

/* Unread frames at which the device overruns. */
static uint64_t capture_limit(const tw_dev_t* t, const snd_pcm_ioplug_t* io) {
    const snd_pcm_uframes_t stop = t->stop_threshold;
    return stop > 0 && stop < io->buffer_size ? stop : io->buffer_size;
}

/* Brings the capture up to `now`: the position the clock has reached, or the overrun when the
 * application left too much unread; returns the position. With the lock held. */
static uint64_t capture_advance(tw_dev_t* t, const snd_pcm_ioplug_t* io, int64_t now) {
    if (t->overran) return t->overrun_at;
    if (!t->capturing) return 0;
    const uint64_t position = elapsed_frames(t, now);
    const uint64_t limit = io->appl_ptr + capture_limit(t, io);
    if (position < limit || io->state != SND_PCM_STATE_RUNNING) return position;
    t->overran = 1;
    t->overrun_at = limit;
    t->read_end = io->appl_ptr; /* nothing is read after an overrun */
    const int64_t full = time_of(t, limit);
    char line[128];
    snprintf(line, sizeof line, "xrun %lld %llu %lld\n", (long long)full,
             (unsigned long long)(t->run_first + limit), (long long)(now - full));
    log_line(t, line);
    return limit;
}

/* Completes a run that was stopped: the frames up to the stop (or the overrun) were captured.
 * With the lock held. */
static void capture_settle(tw_dev_t* t) {
    if (!t->stop_pending) return;
    const uint64_t end = t->overran ? t->overrun_at : frames_between(t, t->start_ns, t->stop_ns);
    char line[128];
    snprintf(line, sizeof line, "stop %lld %llu %llu\n", (long long)t->stop_ns,
             (unsigned long long)(t->run_first + end),
             (unsigned long long)(t->run_first + t->read_end));
    log_line(t, line);
    t->capturing = 0;
    t->stop_pending = 0;
}

/* Only notes the moment, and how far the application had read (`io` null: as the overrun left
 * it), as the playback side does (see note_stop). */
static void capture_note_stop(tw_dev_t* t, const snd_pcm_ioplug_t* io, int64_t now) {
    if (t->capturing && !t->stop_pending) {
        t->stop_ns = now;
        t->stop_pending = 1;
        if (io && !t->overran) t->read_end = io->appl_ptr;
    }
    disarm_timer(t);
}

static int cap_prepare(snd_pcm_ioplug_t* io) {
    tw_dev_t* t = io->private_data;
    const int err = load_file(t);
    pthread_mutex_lock(&t->lock);
    /* Prepared straight after an overrun: the run ends here (ALSA has already set the
     * application's position back, and it read nothing after the overrun). */
    capture_note_stop(t, NULL, now_ns());
    capture_settle(t);
    drain_timer(t);
    t->overran = 0;
    t->overrun_at = 0;
    pthread_mutex_unlock(&t->lock);
    return err;
}

static int cap_start(snd_pcm_ioplug_t* io) {
    tw_dev_t* t = io->private_data;
    int err = 0;
    pthread_mutex_lock(&t->lock);
    capture_settle(t);
    if (!t->writer_running && t->capture_log_path) err = open_files(t);
    if (err == 0) {
        t->start_ns = now_ns();
        if (!t->opened) {
            t->opened = 1;
            t->origin_ns = t->start_ns;
            char line[64];
            snprintf(line, sizeof line, "open %lld %u\n", (long long)t->origin_ns, t->rate);
            log_line(t, line);
        }
        t->run_first = frames_between(t, t->origin_ns, t->start_ns);
        t->capturing = 1;
        t->overran = 0;
        log_event(t, "start", t->start_ns, t->run_first);
        err = arm_timer(t, io->period_size);
    }
    pthread_mutex_unlock(&t->lock);
    return err;
}

static int cap_stop(snd_pcm_ioplug_t* io) {
    tw_dev_t* t = io->private_data;
    pthread_mutex_lock(&t->lock);
    capture_note_stop(t, io, now_ns());
    pthread_mutex_unlock(&t->lock);
    return 0;
}

static int cap_sw_params(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params) {
    tw_dev_t* t = io->private_data;
    snd_pcm_uframes_t stop = 0;
    snd_pcm_sw_params_get_stop_threshold(params, &stop);
    pthread_mutex_lock(&t->lock);
    t->stop_threshold = stop;
    pthread_mutex_unlock(&t->lock);
    return 0;
}

static snd_pcm_sframes_t cap_pointer(snd_pcm_ioplug_t* io) {
    tw_dev_t* t = io->private_data;
    if (io->state != SND_PCM_STATE_RUNNING && io->state != SND_PCM_STATE_XRUN &&
        io->state != SND_PCM_STATE_DRAINING)
        return 0;
    pthread_mutex_lock(&t->lock);
    const uint64_t position = capture_advance(t, io, now_ns());
    /* Draining ends once the buffer is full, without an overrun. */
    const int full = t->overran || (io->state == SND_PCM_STATE_DRAINING &&
                                    position >= io->appl_ptr + capture_limit(t, io));
    pthread_mutex_unlock(&t->lock);
    return full ? -EPIPE : (snd_pcm_sframes_t)(position % io->buffer_size);
}

/* Delivers the input's frames for the application's positions: the file's frame for the
 * moment each was captured. Read-and-map access asks for the same positions again until the
 * application commits them; they stay the same. */
static snd_pcm_sframes_t cap_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                      snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    tw_dev_t* t = io->private_data;
    const size_t fb = capture_frame_bytes(t);
    unsigned char* dst =
        (unsigned char*)areas[0].addr + (areas[0].first + areas[0].step * offset) / 8;
    pthread_mutex_lock(&t->lock);
    size_t next = (size_t)((t->run_first + io->appl_ptr) % t->frames);
    pthread_mutex_unlock(&t->lock);
    snd_pcm_uframes_t left = size;
    while (left > 0) {
        size_t n = t->frames - next;
        if (n > left) n = left;
        memcpy(dst, t->data + next * fb, n * fb);
        dst += n * fb;
        left -= n;
        next = (next + n) % t->frames;
    }
    return (snd_pcm_sframes_t)size;
}

static int cap_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds,
                            unsigned short* revents) {
    tw_dev_t* t = io->private_data;
    *revents = 0;
    hold_if_asked(t);
    if (nfds != 1 || !(pfd[0].revents & POLLIN)) return 0;
    drain_timer(t);
    pthread_mutex_lock(&t->lock);
    capture_advance(t, io, now_ns());
    *revents = t->overran ? POLLERR : POLLIN;
    pthread_mutex_unlock(&t->lock);
    return 0;
}

/* ---- Both ----------------------------------------------------------------------------- */

/* The application's device thread may run in real time, and the writer thread does not: while
 * the writer holds the lock the device thread waits for, it runs at that thread's priority, so
 * that a busy machine cannot keep it (and with it the device thread) from the processor. A
 * card's own bookkeeping never makes the application late. */
static void init_lock(pthread_mutex_t* lock) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    if (pthread_mutex_init(lock, &attr) != 0) pthread_mutex_init(lock, NULL);
    pthread_mutexattr_destroy(&attr);
}

static int tw_close(snd_pcm_ioplug_t* io) {
    tw_dev_t* t = io->private_data;
    if (t->io.stream == SND_PCM_STREAM_CAPTURE) unregister_capture(t);
    pthread_mutex_lock(&t->lock);
    if (t->io.stream == SND_PCM_STREAM_PLAYBACK) {
        note_stop(t, io->state);
        settle(t);
        log_event_time(t, "close", now_ns());
    } else {
        capture_note_stop(t, io, now_ns());
        capture_settle(t);
        log_event_time(t, "close", now_ns());
    }
    t->writer_quit = 1;
    pthread_cond_signal(&t->wake);
    pthread_mutex_unlock(&t->lock);
    if (t->writer_running) pthread_join(t->writer, NULL);
    if (t->record) fclose(t->record);
    if (t->log) fclose(t->log);
    free(t->pending_record.data);
    free(t->pending_log.data);
    pthread_cond_destroy(&t->wake);
    pthread_mutex_destroy(&t->lock);
    close(t->timer);
    free(t->ring);
    free(t->data);
    free(t->path);
    free(t->capture_log_path);
    free(t->record_path);
    free(t);
    return 0;
}

static const snd_pcm_ioplug_callback_t capture_callbacks = {
    .start = cap_start,
    .stop = cap_stop,
    .pointer = cap_pointer,
    .transfer = cap_transfer,
    .close = tw_close,
    .sw_params = cap_sw_params,
    .prepare = cap_prepare,
    .poll_revents = cap_poll_revents,
};

static const snd_pcm_ioplug_callback_t playback_callbacks = {
    .start = pb_start,
    .stop = pb_stop,
    .pointer = pb_pointer,
    .transfer = pb_transfer,
    .close = tw_close,
    .hw_params = pb_hw_params,
    .sw_params = pb_sw_params,
    .prepare = pb_prepare,
    .poll_revents = pb_poll_revents,
};

static int set_constraints(tw_dev_t* t) {
    /* Both directions can be mapped, as a card's can: PortAudio then recovers from an xrun by
     * restarting the device, where a capture device it can only read stays stopped. */
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED,
                                          SND_PCM_ACCESS_MMAP_INTERLEAVED};
    static const unsigned int capture_formats[] = {SND_PCM_FORMAT_S16_LE};
    static const unsigned int playback_formats[] = {SND_PCM_FORMAT_FLOAT_LE};
    snd_pcm_ioplug_t* io = &t->io;
    const int playback = io->stream == SND_PCM_STREAM_PLAYBACK;
    int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, access);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1,
                                            playback ? playback_formats : capture_formats);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, t->channels,
                                              t->channels);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, t->rate, t->rate);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 16);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 4096, 1 << 22);
    return err;
}

SND_PCM_PLUGIN_DEFINE_FUNC(tarnwellfile) {
    const char* path = NULL;
    const char* record = NULL;
    const char* capture_log = NULL;
    int stall = 0;
    long rate = 44100;
    long channels = 2;
    snd_config_iterator_t i, next;
    (void)root;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0)
            continue;
        if (strcmp(id, "file") == 0 && snd_config_get_string(n, &path) >= 0) continue;
        if (strcmp(id, "capturelog") == 0 && snd_config_get_string(n, &capture_log) >= 0) continue;
        if (strcmp(id, "record") == 0 && snd_config_get_string(n, &record) >= 0) continue;
        if (strcmp(id, "stall") == 0 && (stall = snd_config_get_bool(n)) >= 0) continue;
        if (strcmp(id, "rate") == 0 && snd_config_get_integer(n, &rate) >= 0) continue;
        if (strcmp(id, "channels") == 0 && snd_config_get_integer(n, &channels) >= 0) continue;
        SNDERR("Unknown or invalid field %s", id);
        return -EINVAL;
    }
    if (rate < 1000 || rate > 384000 || channels < 1 || channels > 8) return -EINVAL;
    const int playback = stream == SND_PCM_STREAM_PLAYBACK;
    /* A direction without its file does not exist on this device. */
    if (playback ? !record || !*record : !path || !*path) return -ENODEV;

    tw_dev_t* t = calloc(1, sizeof *t);
    if (!t) return -ENOMEM;
    init_lock(&t->lock);
    pthread_cond_init(&t->wake, NULL);
    t->rate = (unsigned)rate;
    t->channels = (unsigned)channels;
    t->stall = stall;
    t->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    int no_memory = 0;
    if (playback) {
        no_memory = !(t->record_path = strdup(record));
    } else {
        no_memory = !(t->path = strdup(path));
        if (capture_log && *capture_log) no_memory |= !(t->capture_log_path = strdup(capture_log));
    }
    if (no_memory || t->timer < 0) {
        if (t->timer >= 0) close(t->timer);
        free(t->path);
        free(t->capture_log_path);
        free(t->record_path);
        pthread_cond_destroy(&t->wake);
        pthread_mutex_destroy(&t->lock);
        free(t);
        return -ENOMEM;
    }
    t->io.version = SND_PCM_IOPLUG_VERSION;
    t->io.name =
        playback ? "Tarnwell test playback into a file" : "Tarnwell test capture from a file";
    t->io.callback = playback ? &playback_callbacks : &capture_callbacks;
    t->io.private_data = t;
    t->io.poll_fd = t->timer;
    t->io.poll_events = POLLIN;
    t->io.mmap_rw = 0;
    /* Timestamps by the monotonic clock, as a card gives them. Playback reports its position up
     * to ALSA's boundary, so that a drain that plays out a full buffer between two looks still
     * moves the position. */
    t->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;
    if (playback) t->io.flags |= SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    int err = snd_pcm_ioplug_create(&t->io, name, stream, mode);
    if (err < 0) {
        close(t->timer);
        free(t->path);
        free(t->capture_log_path);
        free(t->record_path);
        pthread_cond_destroy(&t->wake);
        pthread_mutex_destroy(&t->lock);
        free(t);
        return err;
    }
    err = set_constraints(t);
    if (err < 0) {
        snd_pcm_ioplug_delete(&t->io);
        return err;
    }
    if (!playback) {
        static unsigned devices = 0;
        t->device = __atomic_add_fetch(&devices, 1, __ATOMIC_RELAXED);
        register_capture(t);
    }
    *pcmp = t->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(tarnwellfile)
