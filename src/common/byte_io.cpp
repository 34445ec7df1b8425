/*
 * Decodes little-endian integers and NUL-terminated strings from a stream, each call continuing
 * where the last one stopped. Single values are assembled from bytes by shifts, so they need no
 * knowledge of the host; arrays are read in bulk and reordered only on a host that is not
 * little-endian. A short read is reported through the return value, and the bytes already taken
 * are not put back.
 */
#include "common/byte_io.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "common/memory.h"

namespace quenda {

char* read_cstring(FILE* stream)
{
    std::size_t capacity = 16;
    std::size_t length = 0;
    char* text = static_cast<char*>(allocate(capacity));
    if (text == nullptr)
        return nullptr;
    for (;;) {
        int c = std::fgetc(stream);
        if (c == EOF)
            c = 0;
        // The terminator passes through this test too, so it always has room: a string of 16
        // characters fills the first buffer and its NUL makes it grow to 32.
        if (length == capacity) {
            capacity *= 2;
            char* grown = static_cast<char*>(reallocate(text, capacity));
            if (grown == nullptr) {
                // A failed reallocation leaves the old block allocated, so it is released here.
                std::free(text);
                return nullptr;
            }
            text = grown;
        }
        text[length++] = static_cast<char>(c);
        if (c == 0)
            return text;
    }
}

// The small readers take bytes one at a time without the stream's lock: a
// database opens on one thread, and fread's own work costs more than the
// bytes for two or four of them.
namespace {

bool get_bytes(unsigned char* bytes, int count, FILE* stream)
{
    for (int i = 0; i < count; i++) {
        const int c = getc_unlocked(stream);
        if (c == EOF)
            return false;
        bytes[i] = static_cast<unsigned char>(c);
    }
    return true;
}

}  // namespace

int get_16(uint16_t* destination, FILE* stream)
{
    unsigned char bytes[2];
    // On a short read the destination keeps its old value. Bytes 34 12 give 0x1234.
    if (!get_bytes(bytes, 2, stream))
        return 0;
    *destination = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    return 1;
}

int get_16(int16_t* destination, FILE* stream)
{
    uint16_t value;
    if (!get_16(&value, stream))
        return 0;
    *destination = static_cast<int16_t>(value);
    return 1;
}

int get_16_array(uint16_t* destination, int count, FILE* stream)
{
    // A negative count would turn into a huge size in the cast below.
    if (count <= 0)
        return 0;
    std::size_t got = std::fread(destination, 2, static_cast<std::size_t>(count), stream);
    // The bytes are little-endian whatever the host is: a big-endian host
    // reorders them in place.
    if constexpr (std::endian::native != std::endian::little) {
        for (std::size_t i = 0; i < got; i++) {
            const uint16_t v = destination[i];
            destination[i] = static_cast<uint16_t>((v >> 8) | (v << 8));
        }
    }
    return static_cast<int>(got);
}

int get_16_array(int16_t* destination, int count, FILE* stream)
{
    return get_16_array(reinterpret_cast<uint16_t*>(destination), count, stream);
}

void swap_16_in_place(uint16_t* values, int count)
{
    // Swaps on every host, unlike get_16_array, so a second call restores the values.
    for (int i = 0; i < count; i++)
        values[i] = static_cast<uint16_t>((values[i] >> 8) | (values[i] << 8));
}

int get_32(uint32_t* destination, FILE* stream)
{
    unsigned char bytes[4];
    if (!get_bytes(bytes, 4, stream))
        return 0;
    *destination = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                   (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return 1;
}

int get_32(int32_t* destination, FILE* stream)
{
    uint32_t value;
    if (!get_32(&value, stream))
        return 0;
    *destination = static_cast<int32_t>(value);
    return 1;
}

}  // namespace quenda
