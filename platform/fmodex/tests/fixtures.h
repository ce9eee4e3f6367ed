// Test fixtures for the audio library: files written by the tests themselves.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fmodex.h"

namespace fixtures {

// A fresh folder under the test temp dir, removed at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = ::testing::TempDir() + "fmodex_XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        path_ = mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
    }
    ~TempDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void put16(std::ofstream& o, uint16_t v) {
    o.put(char(v & 0xFF)).put(char(v >> 8));
}
inline void put32(std::ofstream& o, uint32_t v) {
    put16(o, uint16_t(v & 0xFFFF));
    put16(o, uint16_t(v >> 16));
}

// 16-bit PCM WAV; samples interleaved with `channels` per frame.
inline void writeWav(const std::string& path, const std::vector<int16_t>& samples, int channels,
                     int rate = 44100) {
    std::ofstream o(path, std::ios::binary);
    uint32_t data = uint32_t(samples.size() * 2);
    o.write("RIFF", 4);
    put32(o, 36 + data);
    o.write("WAVE", 4);
    o.write("fmt ", 4);
    put32(o, 16);
    put16(o, 1);
    put16(o, uint16_t(channels));
    put32(o, uint32_t(rate));
    put32(o, uint32_t(rate * channels * 2));
    put16(o, uint16_t(channels * 2));
    put16(o, 16);
    o.write("data", 4);
    put32(o, data);
    for (int16_t s : samples) put16(o, uint16_t(s));
}

// Stereo frames whose values say where they are: left counts up, right mirrors it.
inline std::vector<int16_t> rampFrames(unsigned frames) {
    std::vector<int16_t> s(size_t(frames) * 2);
    for (unsigned i = 0; i < frames; ++i) {
        int16_t v = int16_t(int(i % 2000) * 16 - 16000);
        s[2 * i] = v;
        s[2 * i + 1] = int16_t(-v);
    }
    return s;
}

// A clicking drum-like track: short noise bursts every `period` frames.
inline std::vector<int16_t> clickFrames(unsigned frames, unsigned period) {
    std::vector<int16_t> s(size_t(frames) * 2);
    uint32_t seed = 1;
    for (unsigned i = 0; i < frames; ++i) {
        unsigned t = i % period;
        double env = t < 2000 ? std::exp(-double(t) / 300.0) : 0.0;
        seed = seed * 1664525u + 1013904223u;
        double noise = (double(seed >> 8) / double(1u << 24)) * 2.0 - 1.0;
        int16_t v = int16_t(std::lround(env * noise * 20000.0));
        s[2 * i] = v;
        s[2 * i + 1] = v;
    }
    return s;
}

inline bool ffmpegEncode(const std::string& in, const std::string& out,
                         const std::string& args = "") {
    std::string cmd = "ffmpeg -nostdin -v quiet -y -i '" + in + "' " + args + " '" + out + "'";
    return std::system(cmd.c_str()) == 0;
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream o(path, std::ios::binary);
    o.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string readBytes(const std::string& path) {
    std::ifstream i(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(i), std::istreambuf_iterator<char>());
}

// Format 0 MIDI: a piano chord held for about a second, then released.
inline std::string shortMidi() {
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
    uint32_t n = uint32_t(track.size());
    m.push_back(char(n >> 24));
    m.push_back(char(n >> 16));
    m.push_back(char(n >> 8));
    m.push_back(char(n));
    return m + track;
}

// A four-channel ProTracker module: one square-wave sample played for eight rows (about a
// second at the default speed), then a pattern break ends the song.
inline std::string shortModule() {
    std::string m(20, '\0');
    m.replace(0, 4, "test");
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
        size_t at = size_t(row * 16 + ch * 4);
        pattern[at] = char(b0);
        pattern[at + 1] = char(b1);
        pattern[at + 2] = char(b2);
        pattern[at + 3] = char(b3);
    };
    cell(0, 0, 0x01, 0xAC, 0x10, 0x00);  // sample 1, period 428
    cell(7, 1, 0x00, 0x00, 0x0D, 0x00);  // pattern break: the song ends after row 7
    m += pattern;
    for (int i = 0; i < 1000; ++i) m.push_back(char((i / 8) % 2 ? 100 : -100));
    return m;
}

// Waits (bounded) until the channel stops; false on timeout.
inline bool waitUntilStopped(FMOD_CHANNEL* ch,
                             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        FMOD_BOOL playing = 1;
        if (FMOD_Channel_IsPlaying(ch, &playing) != FMOD_OK || !playing) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

// A system of its own (output from TARNWELL_AUDIO_OUTPUT) playing `path` as a stream.
struct Playing {
    FMOD_SYSTEM* sys = nullptr;
    FMOD_SOUND* sound = nullptr;
    FMOD_CHANNEL* ch = nullptr;
};

inline ::testing::AssertionResult playOnNewSystem(const std::string& path, Playing& p) {
    if (FMOD_RESULT r = FMOD_System_Create(&p.sys); r != FMOD_OK)
        return ::testing::AssertionFailure() << "System_Create: " << r;
    if (FMOD_RESULT r = FMOD_System_Init(p.sys, 32, 0, nullptr); r != FMOD_OK)
        return ::testing::AssertionFailure() << "System_Init: " << r;
    if (FMOD_RESULT r = FMOD_System_CreateSound(p.sys, path.c_str(), 0xC0, nullptr, &p.sound);
        r != FMOD_OK)
        return ::testing::AssertionFailure() << "CreateSound: " << r;
    if (FMOD_RESULT r = FMOD_System_PlaySound(p.sys, FMOD_CHANNEL_FREE, p.sound, 0, &p.ch);
        r != FMOD_OK)
        return ::testing::AssertionFailure() << "PlaySound: " << r;
    return ::testing::AssertionSuccess();
}

// A system set up the way the program does it, in the silent deterministic output.
class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TARNWELL_AUDIO_OUTPUT", "nosound_nrt", 1);
        ASSERT_EQ(FMOD_System_Create(&system), FMOD_OK);
        ASSERT_EQ(FMOD_System_SetSoftwareFormat(system, 44100, FMOD_SOUND_FORMAT_PCM16, 2, 2,
                                                FMOD_DSP_RESAMPLER_CUBIC),
                  FMOD_OK);
        ASSERT_EQ(FMOD_System_SetOutput(system, FMOD_OUTPUTTYPE_DSOUND), FMOD_OK);
        ASSERT_EQ(FMOD_System_Init(system, 32, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    }
    void TearDown() override {
        if (system) {
            EXPECT_EQ(FMOD_System_Close(system), FMOD_OK);
            EXPECT_EQ(FMOD_System_Release(system), FMOD_OK);
        }
    }
    FMOD_SOUND* openStream(const std::string& path, FMOD_RESULT expect = FMOD_OK) {
        FMOD_CREATESOUNDEXINFO ex{};
        ex.cbsize = 92;
        FMOD_SOUND* s = nullptr;
        EXPECT_EQ(FMOD_System_CreateSound(system, path.c_str(), FMOD_SOFTWARE | FMOD_CREATESTREAM,
                                          &ex, &s),
                  expect)
            << path;
        return s;
    }
    // Writes `seconds` of ramp frames as a WAV file and starts playing it as a stream.
    FMOD_CHANNEL* playRamp(const std::string& name, unsigned seconds, FMOD_SOUND*& sound) {
        writeWav(dir.file(name), rampFrames(44100 * seconds), 2);
        sound = openStream(dir.file(name));
        FMOD_CHANNEL* ch = nullptr;
        EXPECT_EQ(FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, 0, &ch), FMOD_OK);
        return ch;
    }
    FMOD_SYSTEM* system = nullptr;
    TempDir dir;
};

}  // namespace fixtures
