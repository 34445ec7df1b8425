#include "wav_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quenda::dbtool {
namespace {

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

uint32_t le16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}
uint32_t le32(const uint8_t* p)
{
    return le16(p) | (le16(p + 2) << 16);
}

}  // namespace

bool write_wav(const std::string& path, int rate, const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out;
    const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
    out.reserve(44 + data_bytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, 36 + data_bytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, static_cast<uint32_t>(rate));
    put32(out, static_cast<uint32_t>(rate) * 2);
    put16(out, 2);
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, data_bytes);
    for (int16_t s : samples)
        put16(out, static_cast<uint16_t>(s));

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    const int saved = errno;
    if (std::fclose(f) != 0 || !ok) {
        if (!ok)
            errno = saved;
        return false;
    }
    return true;
}

bool parse_wav(const std::vector<uint8_t>& bytes, WavData& wav, std::string& error)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = "not a RIFF WAVE file";
        return false;
    }
    std::size_t pos = 12;
    int channels = 0;
    int bits = 0;
    int format = 0;
    bool have_fmt = false;
    while (pos + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + pos;
        const uint32_t size = le32(chunk + 4);
        const std::size_t body = pos + 8;
        const std::size_t available = bytes.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || available < 16) {
                error = "fmt chunk too short";
                return false;
            }
            format = static_cast<int>(le16(chunk + 8));
            channels = static_cast<int>(le16(chunk + 10));
            wav.rate = static_cast<int>(le32(chunk + 12));
            bits = static_cast<int>(le16(chunk + 22));
            have_fmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_fmt) {
                error = "data chunk before fmt chunk";
                return false;
            }
            // 0xFFFE is the extensible form; its sub-format is not checked.
            if ((format != 1 && format != 0xFFFE) || bits != 16 || channels < 1) {
                error = "only 16-bit PCM is supported (format " + std::to_string(format) + ", " + std::to_string(bits) +
                        " bits, " + std::to_string(channels) + " channels)";
                return false;
            }
            if (wav.rate <= 0) {
                error = "sample rate 0";
                return false;
            }
            // A streamed file may leave its sizes unset; take what is there.
            std::size_t length = size;
            if (length > available)
                length = available;
            const std::size_t frame_bytes = 2 * static_cast<std::size_t>(channels);
            const std::size_t frames = length / frame_bytes;
            wav.samples.assign(frames, 0);
            for (std::size_t i = 0; i < frames; ++i) {
                long sum = 0;
                for (int c = 0; c < channels; ++c) {
                    const uint8_t* p = bytes.data() + body + i * frame_bytes + 2 * c;
                    sum += static_cast<int16_t>(le16(p));
                }
                wav.samples[i] = static_cast<int16_t>(sum / channels);
            }
            return true;
        }
        const std::size_t step = 8 + static_cast<std::size_t>(size) + (size & 1);
        if (step > bytes.size() - pos)
            break;
        pos += step;
    }
    error = "no data chunk";
    return false;
}

bool read_wav(const std::string& path, WavData& wav, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = "read error";
        return false;
    }
    return parse_wav(bytes, wav, error);
}

}  // namespace quenda::dbtool
