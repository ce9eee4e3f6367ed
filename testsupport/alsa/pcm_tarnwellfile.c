/* An ALSA capture device backed by a file, for tests: "type tarnwellfile" in an asound.conf.
 *
 *   pcm_type.tarnwellfile { lib "/path/libasound_module_pcm_tarnwellfile.so" }
 *   pcm.!default { type tarnwellfile file "/path/signal.raw" rate 44100 channels 2 }
 *
 * It delivers the file's frames (16-bit little-endian, interleaved, `channels` per frame),
 * over and over, at `rate` frames per second of the monotonic clock, like a sound card's
 * input: a timer wakes the reader once a period, and the capture position follows the clock.
 * Read/write access only, one format, one rate, so a reader gets exactly what the file holds.
 * Capture only; opening it for playback fails. ALSA's own file plugin cannot do this: its input
 * file is read only by readers that do not map the buffer, and its null slave has no clock. */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

typedef struct {
    snd_pcm_ioplug_t io;
    char* path;
    unsigned rate;
    unsigned channels;
    unsigned char* data; /* the file's frames, read at the first prepare */
    size_t frames;
    size_t next; /* the next frame of the file to deliver */
    int timer;
    struct timespec start;
} tw_file_t;

static size_t frame_bytes(const tw_file_t* t) {
    return 2u * t->channels;
}

static uint64_t elapsed_frames(const tw_file_t* t) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ns = (int64_t)(now.tv_sec - t->start.tv_sec) * 1000000000 +
                       (int64_t)(now.tv_nsec - t->start.tv_nsec);
    return ns <= 0 ? 0 : (uint64_t)ns * t->rate / 1000000000u;
}

static int load_file(tw_file_t* t) {
    if (t->data) return 0;
    FILE* f = fopen(t->path, "rb");
    if (!f) return -errno;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    if (size < (long)frame_bytes(t)) {
        fclose(f);
        return -EINVAL;
    }
    t->data = malloc((size_t)size);
    if (!t->data) {
        fclose(f);
        return -ENOMEM;
    }
    t->frames = fread(t->data, 1, (size_t)size, f) / frame_bytes(t);
    fclose(f);
    return t->frames ? 0 : -EINVAL;
}

static int tw_prepare(snd_pcm_ioplug_t* io) {
    return load_file(io->private_data);
}

static int tw_start(snd_pcm_ioplug_t* io) {
    tw_file_t* t = io->private_data;
    clock_gettime(CLOCK_MONOTONIC, &t->start);
    const uint64_t period_ns = (uint64_t)io->period_size * 1000000000u / t->rate;
    struct itimerspec its;
    memset(&its, 0, sizeof its);
    its.it_interval.tv_sec = (time_t)(period_ns / 1000000000u);
    its.it_interval.tv_nsec = (long)(period_ns % 1000000000u);
    its.it_value = its.it_interval;
    return timerfd_settime(t->timer, 0, &its, NULL) == 0 ? 0 : -errno;
}

static int tw_stop(snd_pcm_ioplug_t* io) {
    tw_file_t* t = io->private_data;
    struct itimerspec its;
    memset(&its, 0, sizeof its);
    timerfd_settime(t->timer, 0, &its, NULL);
    return 0;
}

static snd_pcm_sframes_t tw_pointer(snd_pcm_ioplug_t* io) {
    const tw_file_t* t = io->private_data;
    if (io->state != SND_PCM_STATE_RUNNING) return 0;
    return (snd_pcm_sframes_t)(elapsed_frames(t) % io->buffer_size);
}

static snd_pcm_sframes_t tw_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                     snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    tw_file_t* t = io->private_data;
    const size_t fb = frame_bytes(t);
    unsigned char* dst =
        (unsigned char*)areas[0].addr + (areas[0].first + areas[0].step * offset) / 8;
    snd_pcm_uframes_t left = size;
    while (left > 0) {
        size_t n = t->frames - t->next;
        if (n > left) n = left;
        memcpy(dst, t->data + t->next * fb, n * fb);
        dst += n * fb;
        left -= n;
        t->next = (t->next + n) % t->frames;
    }
    return (snd_pcm_sframes_t)size;
}

static int tw_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds,
                           unsigned short* revents) {
    tw_file_t* t = io->private_data;
    *revents = 0;
    if (nfds == 1 && (pfd[0].revents & POLLIN)) {
        uint64_t expirations;
        if (read(t->timer, &expirations, sizeof expirations) < 0 && errno != EAGAIN) return -errno;
        *revents = POLLIN;
    }
    return 0;
}

static int tw_close(snd_pcm_ioplug_t* io) {
    tw_file_t* t = io->private_data;
    close(t->timer);
    free(t->data);
    free(t->path);
    free(t);
    return 0;
}

static const snd_pcm_ioplug_callback_t tw_callbacks = {
    .start = tw_start,
    .stop = tw_stop,
    .pointer = tw_pointer,
    .transfer = tw_transfer,
    .close = tw_close,
    .prepare = tw_prepare,
    .poll_revents = tw_poll_revents,
};

static int set_constraints(tw_file_t* t) {
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
    snd_pcm_ioplug_t* io = &t->io;
    int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
    if (err >= 0) err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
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
        if (strcmp(id, "rate") == 0 && snd_config_get_integer(n, &rate) >= 0) continue;
        if (strcmp(id, "channels") == 0 && snd_config_get_integer(n, &channels) >= 0) continue;
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    if (stream != SND_PCM_STREAM_CAPTURE) return -EINVAL;
    if (!path || rate < 1000 || rate > 384000 || channels < 1 || channels > 8) return -EINVAL;

    tw_file_t* t = calloc(1, sizeof *t);
    if (!t) return -ENOMEM;
    t->path = strdup(path);
    t->rate = (unsigned)rate;
    t->channels = (unsigned)channels;
    t->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (!t->path || t->timer < 0) {
        if (t->timer >= 0) close(t->timer);
        free(t->path);
        free(t);
        return -ENOMEM;
    }
    t->io.version = SND_PCM_IOPLUG_VERSION;
    t->io.name = "Tarnwell test capture from a file";
    t->io.callback = &tw_callbacks;
    t->io.private_data = t;
    t->io.poll_fd = t->timer;
    t->io.poll_events = POLLIN;
    t->io.mmap_rw = 0;
    int err = snd_pcm_ioplug_create(&t->io, name, stream, mode);
    if (err < 0) {
        close(t->timer);
        free(t->path);
        free(t);
        return err;
    }
    err = set_constraints(t);
    if (err < 0) {
        snd_pcm_ioplug_delete(&t->io);
        return err;
    }
    *pcmp = t->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(tarnwellfile)
