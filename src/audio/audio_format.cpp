/*
 * Picks an output format from a file name and builds that format's header in the caller's buffer.
 * audio_header moves a write position through the fields: each put function stores its bytes and
 * returns the next position, so the order of the calls is the layout, and the end minus the start
 * is the size. Nothing here checks the buffer's room.
 */
#include "audio/audio_format.h"

#include <cstring>

namespace quenda {

namespace {
// Tried in this order; the position is the format.
const char* const EXTENSIONS[] = {".raw", ".wav", ".au", ".aif", ".aiff", nullptr};

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

uint8_t* put_tag(const char* tag, uint8_t* out)
{
    std::memcpy(out, tag, 4);
    return out + 4;
}

// The size field bytes_per_sample * n + fixed, or UNKNOWN_SIZE where that
// does not fit in 32 bits.
uint32_t size_field(uint64_t n, uint32_t bytes_per_sample, uint32_t fixed)
{
    // The limit is divided, rather than n multiplied, so the test cannot overflow even for
    // UNKNOWN_LENGTH. With 2 bytes a sample and fixed 36, the largest n that passes is 2147483629,
    // which gives 4294967294.
    if (n > (UNKNOWN_SIZE - fixed) / bytes_per_sample)
        return UNKNOWN_SIZE;
    return static_cast<uint32_t>(bytes_per_sample * n + fixed);
}
}  // namespace

AudioFormat audio_format_from_name(const char* name)
{
    std::size_t length = std::strlen(name);
    for (int i = 0; EXTENSIONS[i] != nullptr; i++) {
        std::size_t ext_length = std::strlen(EXTENSIONS[i]);
        if (length <= ext_length)
            continue;
        // The tail includes the dot: "a.WAV" compares ".WAV" and yields index 1, while a bare
        // ".wav" was skipped above.
        const char* tail = name + length - ext_length;
        bool same = true;
        for (std::size_t k = 0; k < ext_length && same; k++)
            same = lower(tail[k]) == EXTENSIONS[i][k];
        if (same)
            return static_cast<AudioFormat>(i);
    }
    return AUDIO_RAW;
}

bool audio_format_big_endian(AudioFormat format)
{
    return format == AUDIO_AU || format == AUDIO_AIF || format == AUDIO_AIFF;
}

uint8_t* put_le16(uint32_t value, uint8_t* out)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    return out + 2;
}

uint8_t* put_le32(uint32_t value, uint8_t* out)
{
    for (int i = 0; i < 4; i++)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    return out + 4;
}

uint8_t* put_be16(uint32_t value, uint8_t* out)
{
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
    return out + 2;
}

uint8_t* put_be32(uint32_t value, uint8_t* out)
{
    for (int i = 0; i < 4; i++)
        out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    return out + 4;
}

void aiff_rate_bytes(uint16_t rate, unsigned char out[10])
{
    std::memset(out, 0, 10);
    // Zero has no set bit, so the search below would run past bit 0; ten zero bytes already encode
    // it.
    if (rate == 0)
        return;
    int e = 15;
    while (((rate >> e) & 1) == 0)
        e--;
    // The exponent is biased by 16383, and the mantissa stores its leading one, so the highest set
    // bit moves to bit 63. For 16000, e is 13: the exponent is 0x400C and the mantissa starts FA
    // 00.
    uint32_t exponent = 16383u + static_cast<uint32_t>(e);
    out[0] = static_cast<unsigned char>(exponent >> 8);
    out[1] = static_cast<unsigned char>(exponent);
    uint64_t mantissa = static_cast<uint64_t>(rate) << (63 - e);
    for (int i = 0; i < 8; i++)
        out[2 + i] = static_cast<unsigned char>(mantissa >> (56 - 8 * i));
}

std::size_t audio_header(AudioFormat format, uint64_t n, uint16_t rate, uint8_t* out)
{
    uint8_t* p = out;
    switch (format) {
    case AUDIO_WAV:
        p = put_tag("RIFF", p);
        // 36 is the 44-byte header less the tag and this field, which RIFF does not count.
        p = put_le32(size_field(n, 2, 36), p);
        p = put_tag("WAVE", p);
        p = put_tag("fmt ", p);
        p = put_le32(16, p);
        p = put_le16(1, p);
        p = put_le16(1, p);
        p = put_le32(rate, p);
        p = put_le32(2u * rate, p);
        p = put_le16(2, p);
        p = put_le16(16, p);
        p = put_tag("data", p);
        p = put_le32(size_field(n, 2, 0), p);
        break;
    case AUDIO_AU:
        p = put_tag(".snd", p);
        // Samples start at byte 28: six 4-byte fields and the 4-byte tag that ends the header.
        p = put_be32(28, p);
        // No samples also reads as a size still open.
        p = put_be32(n == 0 ? UNKNOWN_SIZE : size_field(n, 2, 0), p);
        p = put_be32(3, p);
        p = put_be32(rate, p);
        p = put_be32(1, p);
        p = put_tag("QUEN", p);
        break;
    case AUDIO_AIF:
    case AUDIO_AIFF: {
        p = put_tag("FORM", p);
        // 46 is the 54-byte header less its first 8 bytes.
        p = put_be32(size_field(n, 2, 46), p);
        p = put_tag("AIFF", p);
        p = put_tag("COMM", p);
        p = put_be32(18, p);
        p = put_be16(1, p);
        // A stream's frame count is 0, which ffmpeg, libsndfile and sox
        // read as "to the end"; 0xFFFFFFFF makes ffmpeg refuse the stream.
        p = put_be32(n == UNKNOWN_LENGTH ? 0 : size_field(n, 1, 0), p);
        p = put_be16(16, p);
        aiff_rate_bytes(rate, p);
        p += 10;
        p = put_tag("SSND", p);
        // The chunk also counts the two zero words written next, its offset and block size.
        p = put_be32(size_field(n, 2, 8), p);
        p = put_be32(0, p);
        p = put_be32(0, p);
        break;
    }
    case AUDIO_RAW:
    default:
        break;
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace quenda
