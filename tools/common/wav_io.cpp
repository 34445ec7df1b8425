/*
 * Converts between 16-bit PCM WAV bytes and mono samples. parse_wav walks the chunks after the
 * 12-byte RIFF header, takes the layout from the format chunk and returns at the first data chunk,
 * so later chunks are not looked at. In the other direction wav_file_bytes builds the file in
 * memory and write_wav stores it.
 */
#include "wav_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "quenda/quenda.h"

namespace quenda::tools {
namespace {

uint32_t le16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}
uint32_t le32(const uint8_t* p)
{
    return le16(p) | (le16(p + 2) << 16);
}

}  // namespace

WavData parse_wav(const std::vector<uint8_t>& bytes, const WavRules& rules)
{
    const uint8_t* d = bytes.data();
    if (bytes.size() < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
        throw WavError(0, "not a RIFF WAVE file");
    WavData wav;
    int channels = 0;
    bool have_format = false;
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const uint32_t chunk = le32(d + pos + 4);
        const std::size_t body = pos + 8;
        // The loop condition keeps body within the file, so this cannot wrap below zero.
        const std::size_t available = bytes.size() - body;
        const bool cut_short = chunk > available;
        if (cut_short && !rules.take_what_is_there)
            throw WavError(pos, "chunk runs past the end of the file");
        if (std::memcmp(d + pos, "fmt ", 4) == 0) {
            // Both lengths matter: chunk is what the header declares, available what is really
            // there when a cut chunk is let through.
            if (chunk < 16 || available < 16)
                throw WavError(pos, "format chunk too short");
            const uint32_t format = le16(d + body);
            channels = static_cast<int>(le16(d + body + 2));
            const uint32_t rate = le32(d + body + 4);
            const uint32_t bits = le16(d + body + 14);
            // 0xFFFE is the extensible form, whose sub-format says PCM.
            bool pcm = format == 1;
            if (format == 0xFFFE)
                pcm = chunk < 26 || available < 26 || le16(d + body + 24) == 1;
            if (!pcm)
                throw WavError(body, "not PCM (format " + std::to_string(format) + ")");
            // A count of 0 is refused even when mixing, since channels is a divisor below.
            if (channels < 1 || (channels != 1 && !rules.mix_channels))
                throw WavError(body + 2, std::to_string(channels) + " channels, only mono is read");
            if (bits != 16)
                throw WavError(body + 14, std::to_string(bits) + "-bit samples, only 16-bit PCM is read");
            // The frames and windows of the analyses are sized from the rate.
            if (rules.rate_problem) {
                if (const std::string problem = rules.rate_problem(rate); !problem.empty())
                    throw WavError(body + 4, problem);
            }
            wav.rate = static_cast<int>(rate);
            have_format = true;
        } else if (std::memcmp(d + pos, "data", 4) == 0) {
            if (!have_format)
                throw WavError(pos, "data chunk before the format chunk");
            const std::size_t frame_bytes = 2 * static_cast<std::size_t>(channels);
            const std::size_t length = cut_short ? available : chunk;
            // Stereo has 4-byte frames: 10 bytes are refused, or with take_what_is_there give 2
            // frames while the last 2 bytes are dropped.
            if (length % frame_bytes != 0 && !rules.take_what_is_there)
                throw WavError(pos, "data chunk of an odd number of bytes");
            const std::size_t frames = length / frame_bytes;
            wav.samples.assign(frames, 0);
            for (std::size_t i = 0; i < frames; ++i) {
                // The sum fits even a 32-bit long: 65535 channels of -32768 come to -2147450880.
                // The division drops the fraction towards zero, so -3 and 0 mix to -1.
                long sum = 0;
                for (int c = 0; c < channels; ++c)
                    sum += static_cast<int16_t>(le16(d + body + i * frame_bytes + 2 * static_cast<std::size_t>(c)));
                wav.samples[i] = static_cast<int16_t>(sum / channels);
            }
            return wav;
        }
        if (cut_short)
            break;
        // Chunks are padded to an even length: a 5-byte chunk at 12 has its body at 20 and the
        // next header at 26.
        pos = body + chunk + (chunk & 1);
    }
    throw WavError(pos, have_format ? "no data chunk" : "no format chunk");
}

std::vector<uint8_t> wav_file_bytes(int rate, const std::vector<int16_t>& samples)
{
    uint8_t header[64];
    const int size =
        quenda_format_header(QUENDA_FORMAT_WAV, samples.size(), static_cast<unsigned>(rate), header, sizeof header);
    if (size < 0)
        throw std::invalid_argument("no WAV header for a rate of " + std::to_string(rate) + " Hz");
    std::vector<uint8_t> out(header, header + size);
    out.reserve(out.size() + 2 * samples.size());
    for (int16_t s : samples) {
        // The low byte goes first, taken from the unsigned value: -2 becomes 0xFFFE and is stored
        // as FE, FF.
        const auto v = static_cast<uint16_t>(s);
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

bool write_wav(const std::string& path, int rate, const std::vector<int16_t>& samples)
{
    // Built before the file is opened, so a rate without a header throws std::invalid_argument
    // while an existing file at path is still untouched.
    const std::vector<uint8_t> out = wav_file_bytes(rate, samples);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose runs even after a failed fwrite and may change errno, so the earlier cause is kept.
    // It can also fail by itself, when buffered bytes are flushed.
    const int saved = errno;
    if (std::fclose(f) != 0 || !ok) {
        if (!ok)
            errno = saved;
        return false;
    }
    return true;
}

}  // namespace quenda::tools
