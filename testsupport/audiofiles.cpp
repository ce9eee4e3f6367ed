/*
 * Builds the files and scratch space the tests run on. TempDir makes a unique directory under the
 * system temp directory (or /tmp) and deletes it with its contents when destroyed; an empty path
 * means creation failed. The other functions produce 16-bit PCM WAV files, interleaved stereo
 * ramps and noise clicks, and small MIDI and module files as byte strings. Two of them run ffmpeg
 * through the shell and report only whether the command exited with 0. No state is shared between
 * calls.
 */
#include "audiofiles.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <system_error>

namespace testsupport {

TempDir::TempDir() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    // mkdtemp rewrites the trailing X's in place, so the pattern has to be a writable string; if
    // it fails, path_ stays empty and the destructor does nothing.
    std::string pattern = (ec ? std::filesystem::path("/tmp") : base) / "tarnwell_XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;  // a file a test left open or read-only must not end the run
    std::filesystem::remove_all(path_, ec);
}

namespace {

// Writes low byte first, as WAV fields are little-endian; put32 writes the low half before the
// high half.
void put16(std::ofstream& o, uint16_t v) {
    o.put(char(v & 0xFF)).put(char(v >> 8));
}

void put32(std::ofstream& o, uint32_t v) {
    put16(o, uint16_t(v & 0xFFFF));
    put16(o, uint16_t(v >> 16));
}

// Single quotes around a path for the shell; a quote inside it is closed, escaped and reopened.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

bool writeWav(const std::string& path, const std::vector<int16_t>& samples, int channels,
              int rate) {
    std::ofstream o(path, std::ios::binary);
    // Two bytes per 16-bit sample. The RIFF size is 36 + data because 36 header bytes follow the
    // size field: "WAVE", the fmt chunk's 8-byte header and 16-byte body, and the data chunk's
    // 8-byte header.
    uint32_t data = uint32_t(samples.size() * 2);
    o.write("RIFF", 4);
    put32(o, 36 + data);
    o.write("WAVE", 4);
    o.write("fmt ", 4);
    put32(o, 16);
    put16(o, 1);
    put16(o, uint16_t(channels));
    put32(o, uint32_t(rate));
    // Byte rate, then bytes per frame: 44100 Hz stereo gives 176400 and 4.
    put32(o, uint32_t(rate * channels * 2));
    put16(o, uint16_t(channels * 2));
    put16(o, 16);
    o.write("data", 4);
    put32(o, data);
    for (int16_t s : samples) put16(o, uint16_t(s));
    o.flush();
    return bool(o);
}

std::vector<int16_t> rampFrames(unsigned frames) {
    std::vector<int16_t> s(size_t(frames) * 2);
    for (unsigned i = 0; i < frames; ++i) {
        // A sawtooth with a period of 2000 frames: i % 2000 * 16 - 16000 runs from -16000 up to
        // 15984 (frame 1000 gives 0), and the right channel is its negation.
        int16_t v = int16_t(int(i % 2000) * 16 - 16000);
        s[2 * i] = v;
        s[2 * i + 1] = int16_t(-v);
    }
    return s;
}

std::vector<int16_t> clickFrames(unsigned frames, unsigned period) {
    std::vector<int16_t> s(size_t(frames) * 2);
    uint32_t seed = 1;
    for (unsigned i = 0; i < frames; ++i) {
        unsigned t = i % period;
        // Each period starts with a burst of noise that decays over 2000 frames and is then
        // silent. The generator is seeded with 1, so every call gives the same samples; its top 24
        // bits are scaled to [-1, 1), keeping peaks within ±20000.
        double env = t < 2000 ? std::exp(-double(t) / 300.0) : 0.0;
        seed = seed * 1664525u + 1013904223u;
        double noise = (double(seed >> 8) / double(1u << 24)) * 2.0 - 1.0;
        int16_t v = int16_t(std::lround(env * noise * 20000.0));
        s[2 * i] = v;
        s[2 * i + 1] = v;
    }
    return s;
}

bool ffmpegEncode(const std::string& in, const std::string& out, const std::string& args) {
    std::string cmd =
        "ffmpeg -nostdin -v quiet -y -i " + quoted(in) + " " + args + " " + quoted(out);
    return std::system(cmd.c_str()) == 0;
}

bool writeChordClicksMp3(const std::string& path, int seconds) {
    std::string cmd =
        "ffmpeg -nostdin -v quiet -y -f lavfi -i "
        "'aevalsrc=0.2*sin(2*PI*220*t)+0.15*sin(2*PI*277.2*t)"
        "+0.6*exp(-40*mod(t\\,0.5))*sin(2*PI*60*t):s=44100:d=" +
        std::to_string(seconds) + ":c=stereo' -c:a libmp3lame -b:a 192k " + quoted(path);
    return std::system(cmd.c_str()) == 0;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream o(path, std::ios::binary);
    o.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string readBytes(const std::string& path) {
    std::ifstream i(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(i), std::istreambuf_iterator<char>());
}

std::string shortMidi() {
    std::string track;
    auto ev = [&](std::initializer_list<int> b) {
        for (int x : b) track.push_back(char(x));
    };
    ev({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // tempo 500000 us per quarter
    ev({0x00, 0xC0, 0x00});                          // program: piano
    ev({0x00, 0x90, 60, 100});
    ev({0x00, 0x90, 64, 100});
    ev({0x00, 0x90, 67, 100});
    ev({0x83, 0x60, 0x80, 60, 0});  // 480 ticks later (one beat)
    ev({0x00, 0x80, 64, 0});
    ev({0x00, 0x80, 67, 0});
    ev({0x00, 0xFF, 0x2F, 0x00});
    std::string m = "MThd";
    m += std::string("\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 10);  // format 0, 1 track, 480 ppq
    m += "MTrk";
    // The chunk length counts only the track bytes and is written big-endian.
    uint32_t n = uint32_t(track.size());
    m.push_back(char(n >> 24));
    m.push_back(char(n >> 16));
    m.push_back(char(n >> 8));
    m.push_back(char(n));
    return m + track;
}

std::string bandMidi(int bpm, int beats) {
    constexpr int kTicks = 480;  // per beat
    struct Event {
        int tick;
        int order;  // at one tick: releases before new notes
        std::string bytes;
    };
    std::vector<Event> events;
    auto at = [&](int tick, int order, std::initializer_list<int> b) {
        std::string bytes;
        for (int x : b) bytes.push_back(char(x));
        events.push_back({tick, order, bytes});
    };
    // Microseconds per beat (120 bpm gives 500000), stored in three big-endian bytes.
    const uint32_t tempo = uint32_t(60000000 / bpm);
    at(0, 0, {0xFF, 0x51, 0x03, int(tempo >> 16), int((tempo >> 8) & 0xFF), int(tempo & 0xFF)});
    at(0, 1, {0xC0, 0});   // piano
    at(0, 1, {0xC1, 33});  // fingered bass
    for (int beat = 0; beat < beats; ++beat) {
        const int t = beat * kTicks;
        if (beat == beats / 2) at(t, 1, {0xC1, 38});  // synth bass from here on
        at(t, 2, {0x99, 36, 120});
        at(t + 60, 0, {0x89, 36, 0});
        at(t + kTicks / 2, 2, {0x99, 42, 80});
        at(t + kTicks / 2 + 60, 0, {0x89, 42, 0});
        const int bass = 36 + (beat % 4) * 2;
        at(t, 2, {0x91, bass, 100});
        at(t + kTicks * 3 / 4, 0, {0x81, bass, 0});
        if (beat % 4 == 0) {
            // The chord is held until the next group of four beats or the end of the song,
            // whichever comes first.
            const int end = std::min(beat + 4, beats) * kTicks;
            for (int note : {60, 64, 67}) {
                at(t, 2, {0x90, note, 90});
                at(end, 0, {0x80, note, 0});
            }
        }
    }
    // Events are pushed out of time order (a note-off before later note-ons), so they must be
    // sorted before deltas are taken; otherwise a delta would be negative.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::string track;
    int last = 0;
    auto delta = [&](uint32_t v) {  // variable-length quantity
        // Variable-length quantity: seven bits per byte, most significant first, with the high bit
        // set on all but the last; 480 becomes 0x83 0x60.
        std::string d(1, char(v & 0x7F));
        while (v >>= 7) d.insert(d.begin(), char(0x80 | (v & 0x7F)));
        track += d;
    };
    for (const Event& e : events) {
        delta(uint32_t(e.tick - last));
        last = e.tick;
        track += e.bytes;
    }
    // The end-of-track event follows the last event with no delay.
    delta(0);
    track += std::string("\xFF\x2F\x00", 3);
    std::string m = "MThd";
    m += std::string("\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 10);  // format 0, 480 ppq
    m += "MTrk";
    const uint32_t n = uint32_t(track.size());
    for (int shift : {24, 16, 8, 0}) m.push_back(char(n >> shift));
    return m + track;
}

std::string shortModule() {
    std::string m(20, '\0');
    m.replace(0, 4, "test");
    // 31 sample headers of 30 bytes each; only the first describes a sample. Its length of 500
    // words, stored big-endian, matches the 1000 sample bytes appended at the end.
    for (int i = 0; i < 31; ++i) {
        std::string h(30, '\0');
        if (i == 0) {
            h[22] = char(500 >> 8);
            h[23] = char(500 & 0xFF);  // length in words
            h[25] = 64;                // volume
            h[29] = 1;                 // repeat length 1: no loop
        }
        m += h;
    }
    m.push_back(char(1));  // song length: one position
    m.push_back(char(127));
    m += std::string(128, '\0');  // position 0 plays pattern 0
    m += "M.K.";
    std::string pattern(64 * 4 * 4, '\0');
    auto cell = [&](int row, int ch, int b0, int b1, int b2, int b3) {
        // The pattern has 64 rows of 4 channels, with 4 bytes per cell, so a row is 16 bytes.
        size_t at = size_t(row * 16 + ch * 4);
        pattern[at] = char(b0);
        pattern[at + 1] = char(b1);
        pattern[at + 2] = char(b2);
        pattern[at + 3] = char(b3);
    };
    cell(0, 0, 0x01, 0xAC, 0x10, 0x00);  // sample 1, period 428
    cell(7, 1, 0x00, 0x00, 0x0D, 0x00);  // pattern break: the song ends after row 7
    m += pattern;
    // Sample data alternating between +100 and -100 every 8 bytes: a square wave.
    for (int i = 0; i < 1000; ++i) m.push_back(char((i / 8) % 2 ? 100 : -100));
    return m;
}

}  // namespace testsupport
