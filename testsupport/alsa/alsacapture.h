// A capture device backed by a file, for tests of recording: the ALSA plugin in
// pcm_tarnwellfile.c made this process's default input device through an asound.conf of the
// test's own. Plain C++; the test program brings whatever it plays with.
#pragma once

#include <string>

namespace testsupport {

// Writes `folder`/asound.conf, in which the default capture device delivers the frames of
// `rawFile` (16-bit little-endian, `channels` interleaved per frame, looping) at `rate` frames
// a second of the monotonic clock, and points ALSA_CONFIG_PATH at it. Call it before anything
// in the process has used ALSA (ALSA reads its configuration once). False when the file
// cannot be written.
bool useFileCaptureDevice(const std::string& folder, const std::string& rawFile, int rate,
                          int channels = 2);

}  // namespace testsupport
