// Audio files that tests and benchmarks write for themselves: WAV files of generated frames,
// MP3 (or any other format) through the ffmpeg command line, MIDI and tracker-module bytes,
// all inside a temporary folder that goes away with the test. Nothing here needs the audio
// library, GoogleTest or Qt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the temporary folder (TMPDIR, else /tmp), removed with everything in it
// when the object goes. An empty path() means it could not be made.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// 16-bit PCM WAV; samples interleaved with `channels` per frame. False when it cannot be written.
bool writeWav(const std::string& path, const std::vector<int16_t>& samples, int channels,
              int rate = 44100);

// Stereo frames whose values say where they are: left counts up, right mirrors it.
std::vector<int16_t> rampFrames(unsigned frames);

// A clicking drum-like track in stereo: short noise bursts every `period` frames.
std::vector<int16_t> clickFrames(unsigned frames, unsigned period);

// Converts `in` to `out` with the ffmpeg command line; `args` go before the output name (codec,
// bit rate). False when ffmpeg fails.
bool ffmpegEncode(const std::string& in, const std::string& out, const std::string& args = "");

// A stereo MP3 at 44.1 kHz and 192 kbit/s made by ffmpeg's own signal sources: a chord with a
// click every half second (120 BPM), `seconds` long. False when ffmpeg fails.
bool writeChordClicksMp3(const std::string& path, int seconds);

void writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);

// Format 0 MIDI: a piano chord held for about a second, then released.
std::string shortMidi();

// Format 0 MIDI of a small band at `bpm` for `beats` beats: a bass drum on every beat and a
// closed hi-hat between, a bass note on every beat whose instrument changes halfway, and a
// piano chord held through each bar of four beats. Drums play their samples to the end, the
// bass and the piano loop theirs.
std::string bandMidi(int bpm, int beats);

// A four-channel ProTracker module: one square-wave sample played for eight rows (about a
// second at the default speed), then a pattern break ends the song.
std::string shortModule();

}  // namespace testsupport
