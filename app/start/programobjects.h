#pragma once

// The program-wide objects that start-up creates and that live until the process ends.

namespace tags {
class clsMP3ID3v2;
}

namespace start {

// The one tag object used to read a file's BPM when it is added and to write BPMs. It is not
// re-entrant: while it is busy (IsBusy()), a read goes through a separate object.
// Created by start-up; nullptr before.
extern tags::clsMP3ID3v2* g_ID3v2Tag;

}  // namespace start
