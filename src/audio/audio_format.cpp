#include "audio/audio_format.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "common/memory.h"

namespace quenda {

FILE* output_stream = nullptr;
int swap_output_bytes = 0;

namespace {
// Tried in this order; the position is the format.
const char* const EXTENSIONS[] = {".raw", ".wav", ".au", ".aif", ".aiff", nullptr};
}

AudioFormat audio_format_from_name(const char* name)
{
    std::size_t length = std::strlen(name);
    char* lower = static_cast<char*>(xmalloc(length + 1));
    for (std::size_t i = 0; i <= length; i++) {
        char c = name[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    AudioFormat format = AUDIO_RAW;
    for (int i = 0; EXTENSIONS[i] != nullptr; i++) {
        std::size_t ext_length = std::strlen(EXTENSIONS[i]);
        if (length > ext_length && std::strcmp(lower + length - ext_length, EXTENSIONS[i]) == 0) {
            format = static_cast<AudioFormat>(i);
            break;
        }
    }
    std::free(lower);
    return format;
}

void put_le16(uint32_t value, FILE* stream)
{
    unsigned char b[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    std::fwrite(b, 1, 2, stream);
}

void put_le32(uint32_t value, FILE* stream)
{
    unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                          static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    std::fwrite(b, 1, 4, stream);
}

void put_be16(uint32_t value, FILE* stream)
{
    unsigned char b[2] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    std::fwrite(b, 1, 2, stream);
}

void put_be32(uint32_t value, FILE* stream)
{
    unsigned char b[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                          static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    std::fwrite(b, 1, 4, stream);
}

void aiff_rate_bytes(uint16_t rate, unsigned char out[10])
{
    std::memset(out, 0, 10);
    if (rate == 0)
        return;
    int e = 15;
    while (((rate >> e) & 1) == 0)
        e--;
    uint32_t exponent = 16383u + static_cast<uint32_t>(e);
    out[0] = static_cast<unsigned char>(exponent >> 8);
    out[1] = static_cast<unsigned char>(exponent);
    uint64_t mantissa = static_cast<uint64_t>(rate) << (63 - e);
    for (int i = 0; i < 8; i++)
        out[2 + i] = static_cast<unsigned char>(mantissa >> (56 - 8 * i));
}

void write_audio_header(AudioFormat format, int n, uint16_t rate, FILE* stream)
{
    uint32_t count = static_cast<uint32_t>(n);
    switch (format) {
    case AUDIO_WAV:
        swap_output_bytes = 0;
        std::fputs("RIFF", stream);
        put_le32(2 * count + 36, stream);
        std::fputs("WAVE", stream);
        std::fputs("fmt ", stream);
        put_le32(16, stream);
        put_le16(1, stream);
        put_le16(1, stream);
        put_le32(rate, stream);
        put_le32(2u * rate, stream);
        put_le16(2, stream);
        put_le16(16, stream);
        std::fputs("data", stream);
        put_le32(2 * count, stream);
        break;
    case AUDIO_AU:
        swap_output_bytes = 1;
        std::fputs(".snd", stream);
        put_be32(28, stream);
        put_be32(count == 0 ? 0xFFFFFFFFu : 2 * count, stream);
        put_be32(3, stream);
        put_be32(rate, stream);
        put_be32(1, stream);
        std::fputs("QUEN", stream);
        break;
    case AUDIO_AIF:
    case AUDIO_AIFF: {
        swap_output_bytes = 1;
        std::fputs("FORM", stream);
        put_be32(2 * count + 46, stream);
        std::fputs("AIFF", stream);
        std::fputs("COMM", stream);
        put_be32(18, stream);
        put_be16(1, stream);
        put_be32(count, stream);
        put_be16(16, stream);
        unsigned char extended[10];
        aiff_rate_bytes(rate, extended);
        std::fwrite(extended, 1, 10, stream);
        std::fputs("SSND", stream);
        put_be32(2 * count + 8, stream);
        put_be32(0, stream);
        put_be32(0, stream);
        break;
    }
    case AUDIO_RAW:
    default:
        swap_output_bytes = 0;
        break;
    }
}

int write_samples(int16_t* samples, int count, FILE* stream)
{
    if (count <= 0)
        return 0;
    // The samples go out little-endian, or big-endian for the formats that
    // swap. Where that is already the host's order they are written as they
    // are; otherwise each block is reordered in one pass before its write.
    static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
    const bool big_endian_out = swap_output_bytes != 0;
    const bool host_big_endian = std::endian::native == std::endian::big;
    if (big_endian_out == host_big_endian)
        return static_cast<int>(std::fwrite(samples, 2, static_cast<std::size_t>(count), stream));
    constexpr int BLOCK = 2048;
    uint16_t swapped[BLOCK];
    int written = 0;
    while (written < count) {
        const int chunk = count - written < BLOCK ? count - written : BLOCK;
        const int16_t* from = samples + written;
        for (int i = 0; i < chunk; i++) {
            const uint16_t v = static_cast<uint16_t>(from[i]);
            swapped[i] = static_cast<uint16_t>((v >> 8) | (v << 8));
        }
        std::size_t got = std::fwrite(swapped, 2, static_cast<std::size_t>(chunk), stream);
        written += static_cast<int>(got);
        if (got != static_cast<std::size_t>(chunk))
            break;
    }
    return written;
}

}  // namespace quenda
