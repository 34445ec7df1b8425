// Output file kinds and their headers. Raw and WAV are little-endian; AU and
// AIFF big-endian. Every header field goes through the four fixed-width
// writers below, so byte order is decided in one place. Writing files is the
// host's business: this only gives the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenda {

enum AudioFormat : int {
    AUDIO_RAW = 0,
    AUDIO_WAV = 1,
    AUDIO_AU = 2,
    AUDIO_AIF = 3,
    AUDIO_AIFF = 4,
};

// The largest header of any format.
constexpr std::size_t MAX_AUDIO_HEADER = 54;

// The format named by the output name's extension (case-insensitive; the
// name must be strictly longer than the extension); AUDIO_RAW otherwise.
AudioFormat audio_format_from_name(const char* name);

// True when the format stores samples big-endian.
bool audio_format_big_endian(AudioFormat format);

// A header's size fields have 32 bits. A size that does not fit its field
// is written as UNKNOWN_SIZE, the value readers take for a stream of unknown
// length (read to the end), rather than wrapping.
constexpr uint32_t UNKNOWN_SIZE = 0xFFFFFFFFu;
// The sample count of a stream whose length is not known yet: every size
// field becomes UNKNOWN_SIZE, but AIFF's frame count, which becomes 0.
constexpr uint64_t UNKNOWN_LENGTH = UINT64_MAX;

// Writes the header of n samples at rate into out (MAX_AUDIO_HEADER bytes
// suffice) and returns its size: 0 for raw.
std::size_t audio_header(AudioFormat format, uint64_t n, uint16_t rate, uint8_t* out);

// Each writes the value at out and returns the position after it.
uint8_t* put_le16(uint32_t value, uint8_t* out);
uint8_t* put_le32(uint32_t value, uint8_t* out);
uint8_t* put_be16(uint32_t value, uint8_t* out);
uint8_t* put_be32(uint32_t value, uint8_t* out);

// The 10 bytes of an 80-bit IEEE extended number holding rate (AIFF COMM).
void aiff_rate_bytes(uint16_t rate, unsigned char out[10]);

}  // namespace quenda
