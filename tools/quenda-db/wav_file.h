// The WAV files of the database tool: what it writes for listening and what
// the click detector and the comparison read (the synthesizer's and the
// reference renderer's output), through the tools' one WAV reader and writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wav_io.h"

namespace quenda::dbtool {

using tools::WavData;
using tools::write_wav;

// The sample rates a WAV may declare: the lowest a database holds, and the
// highest rate of common recordings.
constexpr uint32_t MIN_WAV_RATE = 1000;
constexpr uint32_t MAX_WAV_RATE = 48000;

// Reads 16-bit PCM WAV from a regular file. Several channels are mixed down
// to their mean, and a file cut short gives what it holds. On failure
// returns false and puts the reason, naming the file, in error.
bool read_wav(const std::string& path, WavData& wav, std::string& error);
bool parse_wav(const std::vector<uint8_t>& bytes, WavData& wav, std::string& error);

}  // namespace quenda::dbtool
