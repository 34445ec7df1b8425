// 16-bit PCM WAV files as the tools read and write them: recordings for the
// voice builder, renderings for the database tool's analyses, and what the
// database tool exports for listening.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenda::tools {

struct WavData {
    int rate = 0;
    std::vector<int16_t> samples;  // mono
};

// What a tool takes beyond a whole mono file of 16-bit PCM.
struct WavRules {
    // Several channels are mixed down to their mean; otherwise only mono is read.
    bool mix_channels = false;
    // A chunk cut short by the end of the file (a streamed file may leave its
    // sizes unset) and a last partial frame are taken as far as they go;
    // otherwise they are refused.
    bool take_what_is_there = false;
    // The problem with a declared rate, or "" when the tool reads it: each
    // tool sizes its work from the rate and bounds it to what it handles.
    std::function<std::string(uint32_t rate)> rate_problem;
};

// A refused file: what is wrong, and the offset of the field at fault.
class WavError : public std::runtime_error {
public:
    WavError(std::size_t offset, const std::string& what) : std::runtime_error(what), offset_(offset) {}
    std::size_t offset() const { return offset_; }

private:
    std::size_t offset_;
};

// Throws WavError.
WavData parse_wav(const std::vector<uint8_t>& bytes, const WavRules& rules);

// A mono 16-bit WAV file: the header the synthesizer writes, then the samples
// little-endian.
std::vector<uint8_t> wav_file_bytes(int rate, const std::vector<int16_t>& samples);

// Writes wav_file_bytes to path. False (errno set) when it cannot write.
bool write_wav(const std::string& path, int rate, const std::vector<int16_t>& samples);

}  // namespace quenda::tools
