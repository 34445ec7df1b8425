// quenda-say's playing to the sound card, through PulseAudio's simple API.
#pragma once

#include <cstdio>
#include <string>

namespace quenda::say {

// True when this build can play (PulseAudio's library was found).
bool can_play();

// A write-only stream whose bytes (16-bit samples in the host's byte order,
// one channel at rate) go to the sound server's default output as they are
// written; closing it waits until the last sample has played. Null, with
// *error set, when the server cannot be reached.
std::FILE* open_playback(unsigned rate, const char* client_name, std::string* error);

}  // namespace quenda::say
