// MIDI files rendered by FluidSynth with the system's General MIDI soundfont.
//
// A soundfont is large (Debian's default link points at a 148 MB font) and slow to load, so
// each system loads a font once, into a synthesizer of its own that only holds it, and lends
// it to the synthesizer of every MIDI stream. FluidSynth counts the users of a font's samples
// without atomics, so every synthesizer that uses a shared font renders, takes the font and
// gives it back under the cache's lock.
#include <fluidsynth.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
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

}  // namespace

// The soundfonts of one system, by path.
struct SoundfontCache {
    struct Font {
        fluid_settings_t* settings = nullptr;
        fluid_synth_t* holder = nullptr;  // loaded the font and frees it when deleted
        fluid_sfont_t* sfont = nullptr;
    };

    ~SoundfontCache() {
        for (auto& [path, font] : fonts) {
            delete_fluid_synth(font.holder);
            delete_fluid_settings(font.settings);
        }
    }

    // The loaded font at `path`, loading it the first time; null when it cannot be loaded.
    // Called with `lock` held.
    fluid_sfont_t* font(const std::string& path) {
        auto it = fonts.find(path);
        if (it != fonts.end()) return it->second.sfont;
        Font f;
        f.settings = newSettings();
        f.holder = f.settings ? new_fluid_synth(f.settings) : nullptr;
        const int id = f.holder ? fluid_synth_sfload(f.holder, path.c_str(), 0) : FLUID_FAILED;
        f.sfont = id == FLUID_FAILED ? nullptr : fluid_synth_get_sfont_by_id(f.holder, id);
        if (!f.sfont) {
            if (f.holder) delete_fluid_synth(f.holder);
            if (f.settings) delete_fluid_settings(f.settings);
            return nullptr;  // not kept: a font put in place later is found then
        }
        fonts.emplace(path, f);
        return f.sfont;
    }

    std::mutex lock;  // every use of a shared font: render, lend, give back
    std::map<std::string, Font> fonts;
};

void SoundfontCacheDeleter::operator()(SoundfontCache* c) const {
    delete c;
}

namespace {

class MidiDecoder final : public Decoder {
public:
    explicit MidiDecoder(SoundfontCache& cache) : cache_(cache) {}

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

    FMOD_RESULT open(const std::vector<unsigned char>& midi, const std::string& soundfont) {
        std::lock_guard<std::mutex> guard(cache_.lock);
        settings_ = newSettings();
        if (!settings_) return FMOD_ERR_MEMORY;
        synth_ = new_fluid_synth(settings_);
        if (!synth_) return FMOD_ERR_MEMORY;
        fluid_sfont_t* sfont = cache_.font(soundfont);
        if (!sfont) return FMOD_ERR_PLUGIN_MISSING;
        if (fluid_synth_add_sfont(synth_, sfont) == FLUID_FAILED) return FMOD_ERR_MEMORY;
        sfont_ = sfont;
        player_ = new_fluid_player(synth_);
        if (!player_) return FMOD_ERR_MEMORY;
        if (fluid_player_add_mem(player_, midi.data(), midi.size()) != FLUID_OK)
            return FMOD_ERR_FILE_BAD;
        if (fluid_player_play(player_) != FLUID_OK) return FMOD_ERR_FILE_BAD;
        return FMOD_OK;
    }

    unsigned read(float* dst, unsigned frames) override {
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

private:
    SoundfontCache& cache_;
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
    // A font this system has loaded is used from memory, even if its file has gone since.
    if (font.empty()) return FMOD_ERR_PLUGIN_MISSING;

    if (!system->soundfonts) system->soundfonts.reset(new (std::nothrow) SoundfontCache);
    if (!system->soundfonts) return FMOD_ERR_MEMORY;
    auto decoder = std::make_unique<MidiDecoder>(*system->soundfonts);
    FMOD_RESULT r = decoder->open(midi, font);
    if (r != FMOD_OK) return r;
    out = std::move(decoder);
    return FMOD_OK;
}

}  // namespace fmodex
