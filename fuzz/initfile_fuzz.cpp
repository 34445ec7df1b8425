// Fuzz target: the command line's -I file and its -R/-C lists, then a small
// voice opened with the rename and clone lists they made, as the program
// would open it.
//
// Input: INIT-FILE [ "@R@" RENAME-LIST [ "@C@" CLONE-LIST ] ]. The -R list
// is parsed before the file and the -C list after it (the program applies
// them in the order given). A refused value gives a status, as the program
// ends with; the run stops there. The voice is built once with the writer.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "options.h"
#include "quenda/quenda.h"
#include "writer/writer.h"

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The piece of the input up to the marker (all of it when there is none);
// *rest is what follows the marker, or null.
std::string take(const uint8_t*& data, std::size_t& size, const char* marker, bool* found)
{
    const std::size_t length = std::strlen(marker);
    for (std::size_t i = 0; i + length <= size; i++) {
        if (std::memcmp(data + i, marker, length) == 0) {
            std::string piece(reinterpret_cast<const char*>(data), i);
            data += i + length;
            size -= i + length;
            *found = true;
            return piece;
        }
    }
    std::string piece(reinterpret_cast<const char*>(data), size);
    data += size;
    size = 0;
    *found = false;
    return piece;
}

// Every diphone of a few phonemes (the ones the lists most likely name),
// "_-_" last so that "_" is the silence.
std::vector<uint8_t> make_voice()
{
    using namespace quenda::writer;
    DatabaseDescription d;
    d.coding = 1;
    d.sample_rate = 8000;
    d.period = 16;
    const char* names[] = {"a", "b", "A", "pau", "_"};
    for (const char* left : names)
        for (const char* right : names) {
            if (std::strcmp(left, "_") == 0 && std::strcmp(right, "_") == 0)
                continue;
            DiphoneEntry diphone;
            diphone.left = left;
            diphone.right = right;
            diphone.half_seg = 16;
            diphone.voicing = {2, 0};
            for (int i = 0; i < 16; i++)
                diphone.samples.push_back(static_cast<int16_t>((i % 4 - 2) * 1000));
            d.diphones.push_back(diphone);
        }
    DiphoneEntry silence;
    silence.left = silence.right = "_";
    silence.half_seg = 16;
    silence.voicing = {0, 0};
    d.diphones.push_back(silence);
    d.info = {"init file fuzz voice"};
    return serialize_database(d);
}

struct Memory {
    std::vector<uint8_t> bytes;
};

int64_t read_memory(void* user, uint64_t offset, void* buffer, std::size_t size)
{
    const auto* memory = static_cast<const Memory*>(user);
    if (offset >= memory->bytes.size())
        return 0;
    const std::size_t left = memory->bytes.size() - static_cast<std::size_t>(offset);
    const std::size_t n = size < left ? size : left;
    std::memcpy(buffer, memory->bytes.data() + offset, n);
    return static_cast<int64_t>(n);
}

std::vector<const char*> flat(const quenda::cli::PairList& list)
{
    std::vector<const char*> names;
    for (const std::string& name : list.names)
        names.push_back(name.c_str());
    return names;
}

int parse_list(quenda::cli::PairList& list, std::string text, bool allow_repeats)
{
    // The list is cut up in place, as argv is; its copy ends at a NUL as argv does.
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    return quenda::cli::pair_list_parse(list, copy.data(), allow_repeats);
}

int settings_status(const uint8_t* data, std::size_t size, bool* has_rename, bool* has_clone)
{
    using namespace quenda::cli;
    std::string init = take(data, size, "@R@", has_rename);
    std::string rename = *has_rename ? take(data, size, "@C@", has_clone) : std::string();
    std::string clone = *has_clone ? std::string(reinterpret_cast<const char*>(data), size) : std::string();

    if (*has_rename)
        if (int status = parse_list(settings.renames, rename, false); status != 0)
            return status;
    std::vector<char> bytes(init.begin(), init.end());
    bytes.push_back('\0');  // fmemopen needs a writable buffer, even for reading
    FILE* file = fmemopen(bytes.data(), init.size(), "r");
    if (file == nullptr)
        return 0;
    const int status = read_init_lines(file);
    std::fclose(file);
    if (status != 0)
        return status;
    if (*has_clone)
        return parse_list(settings.clones, clone, true);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    using namespace quenda::cli;
    static Memory memory{make_voice()};
    settings = Settings{};
    bool has_rename = false;
    bool has_clone = false;
    const int status = settings_status(data, size, &has_rename, &has_clone);
    check(status >= 0 && status <= 255);
    if (status != 0) {
        // Only the program's statuses: an option error, a name mapped twice.
        check(status == 1 || status == 255);
        return 0;
    }
    check(settings.renames.count() % 2 == 0 && settings.clones.count() % 2 == 0);
    check(settings.volume_ratio > 0 && settings.freq_ratio > 0 && settings.time_ratio > 0);
    check(settings.voice_freq == 0 || (settings.voice_freq >= 1000 && settings.voice_freq <= 48000));

    const std::vector<const char*> renames = flat(settings.renames);
    const std::vector<const char*> clones = flat(settings.clones);
    quenda_voice_options options;
    quenda_voice_options_init(&options);
    options.rename = renames.data();
    options.rename_pairs = renames.size() / 2;
    options.clone = clones.data();
    options.clone_pairs = clones.size() / 2;
    quenda_voice* voice = nullptr;
    const int code = quenda_voice_open_reader("fuzz.db", memory.bytes.size(), read_memory, &memory, &options, &voice);
    if (code != 0) {
        check(voice == nullptr);
        return 0;
    }
    // A short text through the settings the file made, so they reach the engine.
    quenda_synth_options synth_options;
    quenda_synth_options_init(&synth_options);
    synth_options.volume = settings.volume_ratio;
    synth_options.pitch_ratio = settings.freq_ratio < 4 ? settings.freq_ratio : 4;
    synth_options.time_ratio = settings.time_ratio < 4 ? settings.time_ratio : 4;
    synth_options.smoothing = settings.smoothing;
    synth_options.missing_as_silence = settings.ignore_errors;
    synth_options.output_rate = settings.voice_freq;
    synth_options.comment = settings.comment ? settings.comment->c_str() : nullptr;
    synth_options.flush = settings.flush ? settings.flush->c_str() : nullptr;
    quenda_synth* synth = nullptr;
    if (quenda_synth_create(voice, &synth_options, &synth) == 0) {
        const char* silence = quenda_voice_silence(voice);
        std::string text = std::string(silence) + " 20\na 40 (0,100)\nA 30\nb 30\n#\npau 20\n" + silence + " 20\n";
        if (quenda_synth_input_text(synth) == 0 && quenda_synth_push_text(synth, text.data(), text.size()) == 0)
            (void)quenda_synth_end_text(synth);
        int16_t buffer[256];
        std::size_t count = 0;
        while (quenda_synth_read(synth, buffer, 256, &count) == 0 && count > 0) {
        }
        quenda_synth_free(synth);
    }
    quenda_voice_close(voice);
    return 0;
}
