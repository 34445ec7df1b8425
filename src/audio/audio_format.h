// Output file kinds, their headers and the writing of samples.
// Raw and WAV are little-endian; AU and AIFF big-endian. Every header field
// goes through the four fixed-width writers below, so byte order is decided
// in one place.
#pragma once

#include <cstdint>
#include <cstdio>

namespace quenda {

enum AudioFormat : int {
    AUDIO_RAW = 0,
    AUDIO_WAV = 1,
    AUDIO_AU = 2,
    AUDIO_AIF = 3,
    AUDIO_AIFF = 4,
};

// The stream that receives the audio (standard output or the output file).
extern FILE* output_stream;
// 1 when samples are written big-endian; set by write_audio_header.
extern int swap_output_bytes;

// The format named by the output name's extension (case-insensitive; the
// name must be strictly longer than the extension); AUDIO_RAW otherwise.
AudioFormat audio_format_from_name(const char* name);

// Sets swap_output_bytes for the format and writes its header (nothing for
// raw) at the stream's current position: n samples at rate r.
void write_audio_header(AudioFormat format, int n, uint16_t rate, FILE* stream);

// Writes count samples in the byte order of swap_output_bytes; returns the
// number of samples the stream accepted. The buffer may be byte-swapped in
// place, but a buffer of zeros stays zeros.
int write_samples(int16_t* samples, int count, FILE* stream);

void put_le16(uint32_t value, FILE* stream);
void put_le32(uint32_t value, FILE* stream);
void put_be16(uint32_t value, FILE* stream);
void put_be32(uint32_t value, FILE* stream);

// The 10 bytes of an 80-bit IEEE extended number holding rate (AIFF COMM).
void aiff_rate_bytes(uint16_t rate, unsigned char out[10]);

}  // namespace quenda
