// File decoding through FFmpeg, resampled to the mixer's 44100 Hz interleaved stereo float.
#include "internal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace fmodex {
namespace {

// Decodes the best audio stream of a file into interleaved stereo float at kMixRate. open() sets
// up the demuxer and codec and decodes a first batch. read() hands out frames from the pending
// buffer, and fill() refills it by pulling packets and frames through the codec. convert() passes
// each frame through the resampler that configure() rebuilds when the input changes.
class FfmpegDecoder final : public Decoder {
public:
    ~FfmpegDecoder() override {
        av_channel_layout_uninit(&inLayout_);
        swr_free(&swr_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
    }

    FMOD_RESULT open(const char* path) {
        // Only the local file protocol: a name such as "concat:..." or "http://..." must not
        // make the demuxer open something other than the file it names.
        std::string url = std::string("file:") + path;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        int r = avformat_open_input(&format_, url.c_str(), nullptr, &options);
        av_dict_free(&options);
        // A missing file maps to not found, and a denied or unreadable one to a bad file; any
        // other open error is taken as a format this library cannot read.
        if (r == AVERROR(ENOENT)) return FMOD_ERR_FILE_NOTFOUND;
        if (r == AVERROR(EACCES) || r == AVERROR(EIO)) return FMOD_ERR_FILE_BAD;
        if (r < 0) return FMOD_ERR_FORMAT;
        if (avformat_find_stream_info(format_, nullptr) < 0) return FMOD_ERR_FORMAT;
        const AVCodec* codec = nullptr;
        // A file with no audio stream, or with no decoder for its best one, fails as a format
        // error.
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream_ < 0 || !codec) return FMOD_ERR_FORMAT;
        // Discarding lets the demuxer skip the other streams' data; fill() still drops any packet
        // that belongs to another stream.
        for (unsigned i = 0; i < format_->nb_streams; ++i)
            if (int(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;
        codec_ = avcodec_alloc_context3(codec);
        if (!codec_) return FMOD_ERR_MEMORY;
        if (avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar) < 0)
            return FMOD_ERR_FORMAT;
        codec_->thread_count = 1;
        if (avcodec_open2(codec_, codec, nullptr) < 0) return FMOD_ERR_FORMAT;
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!packet_ || !frame_) return FMOD_ERR_MEMORY;
        // Decode the first samples now, so that a file without playable audio fails here.
        if (!fill()) return FMOD_ERR_FILE_BAD;
        return FMOD_OK;
    }

    unsigned read(float* dst, unsigned frames) override {
        unsigned done = 0;
        while (done < frames) {
            // The buffer is refilled only once the pending frames are used up. When fill() finds
            // no more audio, the loop ends with fewer frames than were asked for, and with 0 at
            // the end.
            if (pendingPos_ == pendingFrames_ && !fill()) break;
            // Example: 500 frames asked for, 300 pending at position 100: 200 are copied, then
            // fill() supplies the rest. Each frame is two floats, hence the factor 2.
            unsigned n = std::min(frames - done, pendingFrames_ - pendingPos_);
            std::memcpy(dst + size_t(done) * 2, pending_.data() + size_t(pendingPos_) * 2,
                        size_t(n) * 2 * sizeof(float));
            pendingPos_ += n;
            done += n;
        }
        return done;
    }

private:
    // Refills the pending buffer; false at the end of the audio.
    bool fill() {
        pendingPos_ = pendingFrames_ = 0;
        int errors = 0;
        // The codec is asked for a frame first. Only when it answers EAGAIN is another packet read
        // and sent, so the frames it has buffered come out before new input goes in.
        while (!drained_) {
            int r = avcodec_receive_frame(codec_, frame_);
            if (r == 0) {
                convert(frame_);
                av_frame_unref(frame_);
                // A frame can give no output yet, because the resampler may hold its samples back,
                // so decoding goes on until some frames come out.
                if (pendingFrames_ > 0) return true;
                continue;
            }
            // EOF comes once every frame is out after the flush packet; drained_ makes later calls
            // return false without touching the codec.
            if (r == AVERROR_EOF) {
                drained_ = true;
                if (swr_) convert(nullptr);  // the resampler's tail
                return pendingFrames_ > 0;
            }
            if (r != AVERROR(EAGAIN)) {
                // A broken frame: skip it, but give up on a file that decodes to nothing but
                // errors.
                if (++errors > 1000) {
                    drained_ = true;
                    break;
                }
                continue;
            }
            // Nothing more can be sent after the flush, so EAGAIN at this point ends the audio
            // instead of reading and flushing again.
            if (eofSent_) {
                drained_ = true;
                break;
            }
            r = av_read_frame(format_, packet_);
            // On end of file or a read error, a null packet puts the codec into draining: it
            // returns its last frames and then EOF.
            if (r < 0) {
                avcodec_send_packet(codec_, nullptr);
                eofSent_ = true;
                continue;
            }
            if (packet_->stream_index == stream_) {
                if (avcodec_send_packet(codec_, packet_) < 0 && ++errors > 1000) drained_ = true;
            }
            av_packet_unref(packet_);
        }
        return pendingFrames_ > 0;
    }

    // Builds a resampler from the frame's rate, sample format and layout to stereo float at
    // kMixRate. It records those three values so that convert() can tell when the input changes.
    // It returns false when the resampler cannot be built, and the frame is then dropped.
    bool configure(const AVFrame* f) {
        swr_free(&swr_);
        AVChannelLayout in{};
        // A layout whose order is unspecified, or that has no channels, is replaced by the default
        // layout for its channel count, or by mono when the count is 0.
        if (f->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && f->ch_layout.nb_channels > 0)
            av_channel_layout_copy(&in, &f->ch_layout);
        else
            av_channel_layout_default(&in,
                                      f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels : 1);
        AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
        int r = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_FLT, kMixRate, &in,
                                    AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
        bool mono = in.nb_channels == 1;
        av_channel_layout_uninit(&in);
        if (r < 0 || !swr_) return false;
        if (mono) {
            // A mono file plays at full scale on both sides, not 3 dB down.
            const double matrix[2] = {1.0, 1.0};
            swr_set_matrix(swr_, matrix, 1);
        }
        if (swr_init(swr_) < 0) {
            swr_free(&swr_);
            return false;
        }
        inRate_ = f->sample_rate;
        inFormat_ = f->format;
        av_channel_layout_uninit(&inLayout_);
        // The frame's own layout is kept, not the substituted one, so that convert() compares
        // later frames of the stream against what they actually carry.
        av_channel_layout_copy(&inLayout_, &f->ch_layout);
        return true;
    }

    // Replaces the pending buffer with one frame's resampled output; a null frame flushes the
    // samples the resampler still holds.
    void convert(const AVFrame* f) {
        if (f) {
            if (f->nb_samples <= 0 || f->sample_rate <= 0) return;
            if (!swr_ || f->sample_rate != inRate_ || f->format != inFormat_ ||
                av_channel_layout_compare(&f->ch_layout, &inLayout_) != 0) {
                if (!configure(f)) return;
            }
        }
        // Gives an upper bound for this input plus what the resampler has buffered. For example,
        // 1024 samples at 48000 Hz give about 941 frames, plus the buffered ones.
        int room = swr_get_out_samples(swr_, f ? f->nb_samples : 0);
        if (room <= 0) return;
        if (pending_.size() < size_t(room) * 2) pending_.resize(size_t(room) * 2);
        uint8_t* outp = reinterpret_cast<uint8_t*>(pending_.data());
        int n = swr_convert(swr_, &outp, room,
                            f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                            f ? f->nb_samples : 0);
        pendingFrames_ = n > 0 ? unsigned(n) : 0;
        pendingPos_ = 0;
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwrContext* swr_ = nullptr;
    int stream_ = -1;
    int inRate_ = 0;
    // These describe what swr_ was built for; -1 means it has not been built yet.
    int inFormat_ = -1;
    AVChannelLayout inLayout_{};
    std::vector<float> pending_;
    unsigned pendingPos_ = 0, pendingFrames_ = 0;
    // eofSent_ means the flush packet has gone to the codec; drained_ means the codec gives no
    // more frames.
    bool eofSent_ = false, drained_ = false;
};

}  // namespace

FMOD_RESULT openFfmpegDecoder(const char* path, std::unique_ptr<Decoder>& out) {
    static std::once_flag quiet;
    // The log level is process-wide, and call_once sets it a single time even when first opens
    // race.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    // Only regular, non-empty files: a FIFO or a device would block the caller forever.
    struct stat st;
    // A missing file, or a path component that is not a directory, counts as not found; any other
    // stat error counts as a bad file.
    if (::stat(path, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FMOD_ERR_FILE_NOTFOUND : FMOD_ERR_FILE_BAD;
    if (!S_ISREG(st.st_mode) || st.st_size == 0) return FMOD_ERR_FILE_BAD;

    auto decoder = std::make_unique<FfmpegDecoder>();
    FMOD_RESULT r = decoder->open(path);
    if (r != FMOD_OK) return r;
    out = std::move(decoder);
    return FMOD_OK;
}

}  // namespace fmodex
