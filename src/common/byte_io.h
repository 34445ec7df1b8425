// Readers of the database file's primitive items. The file is little-endian
// throughout, whatever the host's byte order; strings end at a NUL byte or at
// the end of the stream.
#pragma once

#include <cstdint>
#include <cstdio>

namespace quenda {

// A new heap string holding the bytes up to the next NUL (or the end of the
// stream, which counts as a NUL). At the end of the stream: the empty string.
// Null when memory runs out.
char* read_cstring(FILE* stream);

// Two bytes, first byte least significant. 1 when both were read, else 0.
int get_16(int16_t* destination, FILE* stream);
int get_16(uint16_t* destination, FILE* stream);

// count little-endian 16-bit values; returns the number of complete values read.
int get_16_array(int16_t* destination, int count, FILE* stream);
int get_16_array(uint16_t* destination, int count, FILE* stream);

// Four bytes, little-endian. 1 when all four were read, else 0.
int get_32(int32_t* destination, FILE* stream);
int get_32(uint32_t* destination, FILE* stream);

// Reverses the two bytes of each value.
void swap_16_in_place(uint16_t* values, int count);

}  // namespace quenda
