// Plain 16-bit PCM WAV files: what the tool writes for listening and what the
// click detector reads (the synthesizer's and the reference renderer's output).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quenda::dbtool {

struct WavData {
    int rate = 0;
    std::vector<int16_t> samples;  // mono
};

// Writes mono 16-bit little-endian PCM. False (errno set) when it cannot write.
bool write_wav(const std::string& path, int rate, const std::vector<int16_t>& samples);

// The sample rates a WAV may declare: the lowest a database holds, and the
// highest rate of common recordings.
constexpr uint32_t MIN_WAV_RATE = 1000;
constexpr uint32_t MAX_WAV_RATE = 48000;

// Reads 16-bit PCM WAV from a regular file. Several channels are mixed down
// to their mean. On failure returns false and puts the reason, naming the
// file, in error.
bool read_wav(const std::string& path, WavData& wav, std::string& error);
bool parse_wav(const std::vector<uint8_t>& bytes, WavData& wav, std::string& error);

}  // namespace quenda::dbtool
