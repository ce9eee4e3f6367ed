// MIDI files rendered by FluidSynth with the system's General MIDI soundfont.
//
// A soundfont is large (Debian's default link may point at a 148 MB font) and takes most of a
// second to load, so a system loads each font once, on a thread of its own that the first MIDI
// stream needing it starts, and lends it to the synthesizer of every MIDI stream. Creating a
// stream never waits for the load: the stream's decoder waits, on the stream's own thread, and
// renders from the file's first note once the font is there. Nothing is loaded before a MIDI
// file is opened, so a program that never plays one never holds a font. The samples are loaded
// whole: FluidSynth's loading on demand renders differently (a sample read alone ends on the
// file's padding instead of repeating its last point), and a file must sound the same however
// its font was loaded.
//
// Each font is loaded into a synthesizer of the cache's own that only holds it. FluidSynth
// counts the users of a font's samples without atomics, so every synthesizer that uses a
// shared font renders, takes the font and gives it back under the cache's lock.
#include <fcntl.h>
#include <fluidsynth.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "internal.h"

namespace fmodex {
namespace {

constexpr const char* kSoundfontDir = "/usr/share/sounds/sf2";
constexpr long kMaxMidiBytes = 16L << 20;
constexpr unsigned kTailFrames = kMixRate / 2;  // lets the last notes ring out
constexpr size_t kReadPiece = 1u << 20;         // a closing system waits for one piece at most

bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

std::string defaultSoundfont() {
    for (const char* name : {"default-GM.sf2", "TimGM6mb.sf2"}) {
        std::string p = std::string(kSoundfontDir) + "/" + name;
        if (isRegularFile(p)) return p;
    }
    std::error_code ec;
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(kSoundfontDir, ec)) {
        std::string p = e.path().string();
        if (p.size() > 4 && strcasecmp(p.c_str() + p.size() - 4, ".sf2") == 0 && isRegularFile(p))
            found.push_back(p);
    }
    std::sort(found.begin(), found.end());
    return found.empty() ? std::string() : found.front();
}

// A regular file that begins as a soundfont does: a RIFF chunk of form "sfbk". Whether the
// rest of it loads shows only when it is loaded, off the caller's thread.
bool looksLikeSoundfont(const std::string& path) {
    if (!isRegularFile(path)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char head[12];
    const bool ok = ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head) &&
                    std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "sfbk", 4) == 0;
    ::close(fd);
    return ok;
}

uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// A header chunk of at least 6 bytes (format 0-2, one track or more) followed by a track chunk.
bool plausibleMidi(const unsigned char* p, size_t size) {
    if (size < 22 || std::memcmp(p, "MThd", 4) != 0) return false;
    uint32_t len = be32(p + 4);
    if (len < 6 || len > size - 16) return false;
    unsigned format = unsigned(p[8]) << 8 | p[9];
    unsigned tracks = unsigned(p[10]) << 8 | p[11];
    return format <= 2 && tracks >= 1 && std::memcmp(p + 8 + len, "MTrk", 4) == 0;
}

// The standard MIDI data of a .mid/.kar file, or of the "data" chunk of a RIFF .rmi file.
bool extractMidi(const std::vector<unsigned char>& file, size_t& offset, size_t& size) {
    if (file.size() >= 4 && std::memcmp(file.data(), "MThd", 4) == 0) {
        offset = 0;
        size = file.size();
        return plausibleMidi(file.data(), size);
    }
    if (file.size() >= 12 && std::memcmp(file.data(), "RIFF", 4) == 0 &&
        std::memcmp(file.data() + 8, "RMID", 4) == 0) {
        size_t at = 12;
        while (at + 8 <= file.size()) {
            uint32_t len = uint32_t(file[at + 4]) | uint32_t(file[at + 5]) << 8 |
                           uint32_t(file[at + 6]) << 16 | uint32_t(file[at + 7]) << 24;
            if (std::memcmp(file.data() + at, "data", 4) == 0) {
                size_t avail = file.size() - (at + 8);
                size = std::min<size_t>(len, avail);
                offset = at + 8;
                return plausibleMidi(file.data() + offset, size);
            }
            at += 8 + size_t(len) + (len & 1);
        }
    }
    return false;
}

fluid_settings_t* newSettings() {
    fluid_settings_t* settings = new_fluid_settings();
    if (!settings) return nullptr;
    fluid_settings_setnum(settings, "synth.sample-rate", double(kMixRate));
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    // Events follow the rendered samples rather than the wall clock: the same file gives the
    // same audio however fast it is rendered.
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    return settings;
}

// FluidSynth sets up its shared tables when its first synthesizer is made, and lets a second
// one made meanwhile go ahead before they are ready: synthesizers are made one at a time.
fluid_synth_t* newSynth(fluid_settings_t* settings) {
    static std::mutex making;
    std::lock_guard<std::mutex> guard(making);
    return new_fluid_synth(settings);
}

// ---- Reading a soundfont file for the loader --------------------------------------------------
//
// The cache's loader reads the file through these, in pieces, so that a closing system can stop
// a load between two pieces. The loader is given the file's path with a '/' after it: a name
// only these callbacks open, so that FluidSynth's own loader, which it tries when ours gives
// up, cannot open it and read the whole font after all.

thread_local const std::atomic<bool>* t_abandonLoad = nullptr;  // set by the loader's thread

struct FontFile {
    int fd = -1;
    const std::atomic<bool>* abandon = nullptr;
};

bool abandoned(const FontFile* f) {
    return f->abandon && f->abandon->load(std::memory_order_relaxed);
}

void* openFontFile(const char* name) {
    std::string path(name);
    if (path.size() < 2 || path.back() != '/') return nullptr;
    path.pop_back();
    auto* f = new (std::nothrow) FontFile;
    if (!f) return nullptr;
    f->abandon = t_abandonLoad;
    f->fd = abandoned(f) ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f->fd < 0) {
        delete f;
        return nullptr;
    }
    ::posix_fadvise(f->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return f;
}

int readFontFile(void* buf, fluid_long_long_t count, void* handle) {
    auto* f = static_cast<FontFile*>(handle);
    auto* at = static_cast<char*>(buf);
    while (count > 0) {
        if (abandoned(f)) return FLUID_FAILED;
        const size_t want =
            size_t(std::min<fluid_long_long_t>(count, fluid_long_long_t(kReadPiece)));
        const ssize_t got = ::read(f->fd, at, want);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return FLUID_FAILED;
        at += got;
        count -= got;
    }
    return FLUID_OK;
}

int seekFontFile(void* handle, fluid_long_long_t offset, int origin) {
    auto* f = static_cast<FontFile*>(handle);
    return ::lseek(f->fd, off_t(offset), origin) < 0 ? FLUID_FAILED : FLUID_OK;
}

fluid_long_long_t tellFontFile(void* handle) {
    auto* f = static_cast<FontFile*>(handle);
    const off_t at = ::lseek(f->fd, 0, SEEK_CUR);
    return at < 0 ? FLUID_FAILED : fluid_long_long_t(at);
}

int closeFontFile(void* handle) {
    auto* f = static_cast<FontFile*>(handle);
    ::close(f->fd);
    delete f;
    return FLUID_OK;
}

}  // namespace

// The soundfonts of one system, by path. Made and destroyed on the caller's thread (the
// system's operations); each load runs on a thread of its own.
struct SoundfontCache {
    enum class State { Loading, Ready, Failed };

    struct Font {
        ~Font() {
            if (holder) delete_fluid_synth(holder);  // frees the font
            if (settings) delete_fluid_settings(settings);
        }
        // Set together by the loader, under the lock; the rest is read once `state` says Ready.
        State state = State::Loading;
        fluid_settings_t* settings = nullptr;
        fluid_synth_t* holder = nullptr;  // loaded the font and frees it when deleted
        fluid_sfont_t* sfont = nullptr;
        std::atomic<bool> abandon{false};  // the system closes: stop reading
        std::thread loader;                // joined before the font leaves the cache
    };

    ~SoundfontCache() {
        // No MIDI stream is left; a load still running stops at its next piece.
        for (auto& [path, font] : fonts) font->abandon.store(true, std::memory_order_relaxed);
        for (auto& [path, font] : fonts)
            if (font->loader.joinable()) font->loader.join();
    }

    // The font at `path`, loaded or loading; its load starts now if this system has not loaded
    // it yet or it failed before. Null with the reason in `result` when there is none to load.
    std::shared_ptr<Font> request(const std::string& path, FMOD_RESULT& result) {
        auto it = fonts.find(path);
        if (it != fonts.end()) {
            State state;
            {
                std::lock_guard<std::mutex> guard(lock);
                state = it->second->state;
            }
            // A font this system has loaded is used from memory, even if its file has gone.
            if (state != State::Failed) return it->second;
            // One that failed is tried again: it may have been put right since.
            it->second->loader.join();  // it has published its failure: only its return is left
            fonts.erase(it);
        }
        if (!looksLikeSoundfont(path)) {
            result = FMOD_ERR_PLUGIN_MISSING;
            return nullptr;
        }
        try {
            auto font = std::make_shared<Font>();
            fonts.emplace(path, font);
            font->loader = std::thread(&SoundfontCache::load, this, font.get(), path);
            return font;
        } catch (...) {
            fonts.erase(path);
            result = FMOD_ERR_MEMORY;
            return nullptr;
        }
    }

    // Loads the font at `path` into a holder of its own, on the font's own thread, and says
    // how it went.
    void load(Font* font, std::string path) {
        t_abandonLoad = &font->abandon;
        fluid_settings_t* settings = newSettings();
        fluid_synth_t* holder = settings ? newSynth(settings) : nullptr;
        fluid_sfloader_t* loader = holder ? new_fluid_defsfloader(settings) : nullptr;
        fluid_sfont_t* sfont = nullptr;
        if (loader) {
            fluid_sfloader_set_callbacks(loader, openFontFile, readFontFile, seekFontFile,
                                         tellFontFile, closeFontFile);
            fluid_synth_add_sfloader(holder, loader);  // tried first; the synthesizer frees it
            const int id = fluid_synth_sfload(holder, (path + "/").c_str(), 0);
            if (id != FLUID_FAILED) sfont = fluid_synth_get_sfont_by_id(holder, id);
        }
        if (!sfont) {
            if (holder) delete_fluid_synth(holder);
            if (settings) delete_fluid_settings(settings);
            holder = nullptr;
            settings = nullptr;
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            font->settings = settings;
            font->holder = holder;
            font->sfont = sfont;
            font->state = sfont ? State::Ready : State::Failed;
        }
        changed.notify_all();
    }

    std::mutex lock;  // every use of a shared font: render, lend, give back; each font's state
    std::condition_variable changed;  // a load ended, or a waiting decoder is asked to stop
    std::map<std::string, std::shared_ptr<Font>> fonts;  // the caller's thread alone
};

void SoundfontCacheDeleter::operator()(SoundfontCache* c) const {
    delete c;
}

namespace {

class MidiDecoder final : public Decoder {
public:
    MidiDecoder(SoundfontCache& cache, std::shared_ptr<SoundfontCache::Font> font,
                std::vector<unsigned char> midi)
        : cache_(cache), font_(std::move(font)), midi_(std::move(midi)) {}

    ~MidiDecoder() override {
        std::lock_guard<std::mutex> guard(cache_.lock);
        if (player_) {
            fluid_player_stop(player_);
            delete_fluid_player(player_);
        }
        // The font goes back to the cache before the synthesizer goes: deleting it would
        // free the font.
        if (synth_ && sfont_) fluid_synth_remove_sfont(synth_, sfont_);
        if (synth_) delete_fluid_synth(synth_);
        if (settings_) delete_fluid_settings(settings_);
    }

    unsigned read(float* dst, unsigned frames) override {
        if (!started_) {
            started_ = true;
            playable_ = start();
        }
        if (!playable_) return 0;
        std::lock_guard<std::mutex> guard(cache_.lock);
        if (fluid_player_get_status(player_) != FLUID_PLAYER_PLAYING) {
            if (tail_ == 0) return 0;
            frames = std::min(frames, tail_);
            tail_ -= frames;
        }
        if (fluid_synth_write_float(synth_, int(frames), dst, 0, 2, dst, 1, 2) != FLUID_OK)
            return 0;
        return frames;
    }

    void interrupt() override {
        {
            std::lock_guard<std::mutex> guard(cache_.lock);
            interrupted_ = true;
        }
        cache_.changed.notify_all();
    }

private:
    // Waits for the font, then sets up the synthesizer and the player. False: nothing to play
    // (the font did not load, or the stream is going).
    bool start() {
        {
            std::unique_lock<std::mutex> guard(cache_.lock);
            cache_.changed.wait(guard, [this] {
                return interrupted_ || font_->state != SoundfontCache::State::Loading;
            });
            if (interrupted_ || font_->state != SoundfontCache::State::Ready) return false;
        }
        settings_ = newSettings();
        synth_ = settings_ ? newSynth(settings_) : nullptr;
        if (!synth_) return false;
        std::lock_guard<std::mutex> guard(cache_.lock);
        if (fluid_synth_add_sfont(synth_, font_->sfont) == FLUID_FAILED) return false;
        sfont_ = font_->sfont;
        player_ = new_fluid_player(synth_);
        if (!player_) return false;
        const bool added = fluid_player_add_mem(player_, midi_.data(), midi_.size()) == FLUID_OK;
        std::vector<unsigned char>().swap(midi_);  // the player keeps its own copy
        return added && fluid_player_play(player_) == FLUID_OK;
    }

    SoundfontCache& cache_;
    const std::shared_ptr<SoundfontCache::Font> font_;
    std::vector<unsigned char> midi_;  // until the player has it
    bool interrupted_ = false;         // under the cache's lock
    bool started_ = false;
    bool playable_ = false;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    fluid_sfont_t* sfont_ = nullptr;  // lent by the cache
    fluid_player_t* player_ = nullptr;
    unsigned tail_ = kTailFrames;
};

}  // namespace

bool isMidiPath(const char* path) {
    const char* dot = std::strrchr(path, '.');
    if (!dot || std::strchr(dot, '/')) return false;
    for (const char* ext : {".mid", ".midi", ".rmi", ".kar"})
        if (strcasecmp(dot, ext) == 0) return true;
    return false;
}

FMOD_RESULT openMidiDecoder(System* system, const char* path, const char* soundfont,
                            std::unique_ptr<Decoder>& out) {
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
            fluid_set_log_function(level, nullptr, nullptr);
    });

    struct stat st;
    if (::stat(path, &st) != 0) return FMOD_ERR_FILE_NOTFOUND;
    if (!S_ISREG(st.st_mode) || st.st_size == 0 || st.st_size > kMaxMidiBytes)
        return FMOD_ERR_FILE_BAD;
    std::vector<unsigned char> file(size_t(st.st_size));
    FILE* f = std::fopen(path, "rb");
    if (!f) return FMOD_ERR_FILE_NOTFOUND;
    size_t got = std::fread(file.data(), 1, file.size(), f);
    std::fclose(f);
    file.resize(got);
    size_t offset = 0, size = 0;
    if (!extractMidi(file, offset, size)) return FMOD_ERR_FILE_BAD;
    std::vector<unsigned char> midi(file.begin() + long(offset),
                                    file.begin() + long(offset + size));

    std::string font = soundfont && *soundfont ? std::string(soundfont) : defaultSoundfont();
    if (font.empty()) return FMOD_ERR_PLUGIN_MISSING;

    if (!system->soundfonts) system->soundfonts.reset(new (std::nothrow) SoundfontCache);
    if (!system->soundfonts) return FMOD_ERR_MEMORY;
    FMOD_RESULT r = FMOD_OK;
    auto loaded = system->soundfonts->request(font, r);
    if (!loaded) return r;
    out = std::make_unique<MidiDecoder>(*system->soundfonts, std::move(loaded), std::move(midi));
    return FMOD_OK;
}

}  // namespace fmodex
