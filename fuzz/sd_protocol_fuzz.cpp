// sd_quenda's reading of speech-dispatcher's requests: any bytes, cut at
// points the input chooses, through the protocol's reader; each request's
// settings, message script and keys as the module makes them. An audio block
// of the input's bytes must come back unchanged through the escaping.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "protocol.h"
#include "script.h"
#include "settings.h"

namespace {

using namespace quenda::sd;

struct Handler : RequestHandler {
    Settings settings;
    void body_begins(const Request&) override {}
    void request(Request& r) override
    {
        for (const auto& [name, value] : r.parameters)
            apply_setting(settings, name, value);
        switch (r.command) {
        case Command::Speak: {
            Script s = read_ssml(r.text);
            apply_reading(s, settings);
            settings.spelling = !settings.spelling;
            apply_reading(s, settings);
            break;
        }
        case Command::Char:
            char_script(r.text, settings);
            break;
        case Command::Key:
            key_script(r.text, settings);
            break;
        default:
            break;
        }
        (void)time_ratio_of_rate(settings.rate);
        (void)range_hz_of(settings.pitch_range, pitch_hz_of(settings.pitch, 100), 100);
        (void)gain_of_volume(settings.volume);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the chunk size the bytes arrive in.
    if (size == 0)
        return 0;
    size_t chunk = 1 + data[0] % 61;
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    Limits limits;
    limits.max_body = 4096;
    limits.max_command_line = 256;
    Reader reader(limits);
    Handler handler;
    for (size_t i = 0; i < length; i += chunk)
        reader.feed(text + i, std::min(chunk, length - i), handler);

    std::vector<int16_t> samples(length / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), text, samples.size() * 2);
    std::string block;
    append_audio_block(block, samples.data(), samples.size(), 16000);
    const size_t data_at = block.find('\0') + 1;
    const size_t data_end = block.size() - std::strlen("\n705 AUDIO\n");
    std::string bytes;
    if (!unescape_audio(block.data() + data_at, data_end - data_at, bytes) || bytes.size() != samples.size() * 2 ||
        (!bytes.empty() && std::memcmp(bytes.data(), samples.data(), bytes.size()) != 0))
        __builtin_trap();
    return 0;
}
