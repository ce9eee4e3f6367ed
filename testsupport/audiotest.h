// GoogleTest fixtures for code that plays through the audio library: a system of a test's own
// in the silent deterministic output (nosound_nrt) with a temporary folder for its files, and
// a quick "play this file on a new system". Header-only; the test program brings GoogleTest.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "audiofiles.h"
#include "audiostreams.h"
#include "fmodex.h"

namespace testsupport {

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
    void SetUp() override { ASSERT_EQ(openProgramSystem("nosound_nrt", &system), FMOD_OK); }
    void TearDown() override {
        if (system) {
            EXPECT_EQ(FMOD_System_Close(system), FMOD_OK);
            EXPECT_EQ(FMOD_System_Release(system), FMOD_OK);
        }
    }
    FMOD_SOUND* OpenStream(const std::string& path, FMOD_RESULT expect = FMOD_OK) {
        FMOD_SOUND* s = nullptr;
        EXPECT_EQ(openProgramStream(system, path, &s), expect) << path;
        return s;
    }
    // Writes `seconds` of ramp frames as a WAV file and starts playing it as a stream.
    FMOD_CHANNEL* PlayRamp(const std::string& name, unsigned seconds, FMOD_SOUND*& sound) {
        writeWav(dir.file(name), rampFrames(44100 * seconds), 2);
        sound = OpenStream(dir.file(name));
        FMOD_CHANNEL* ch = nullptr;
        EXPECT_EQ(FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, 0, &ch), FMOD_OK);
        return ch;
    }
    FMOD_SYSTEM* system = nullptr;
    TempDir dir;
};

}  // namespace testsupport
