// Fuzz target: a database read from memory, then speech through the public
// interface, so that damaged-but-openable voices reach the engine (pitch
// marks, join smoothing, overlap-add) and not only the readers.
//
// Input: DATABASE [ "@PHO@" FLAGS TEXT ]. The database is opened; a fixed
// text walking the voice's own diphones is spoken first (so any seed voice
// reaches the engine whatever its names), then TEXT as pho text, both
// pushed in two chunks. FLAGS picks the settings; its top bit instead
// pulls TEXT line by line without a sink. The sink (or the reading loop)
// stops the run after MAX_SAMPLES, so no input synthesizes for long.
#include <cstdint>
#include <cstring>
#include <string>

#include "quenda/quenda.h"

namespace {

constexpr char MARKER[] = "@PHO@";
constexpr std::size_t MARKER_SIZE = sizeof MARKER - 1;
constexpr uint64_t MAX_SAMPLES = 1 << 15;
constexpr int MAX_FIXED_PHONEMES = 12;

struct Memory {
    const uint8_t* data;
    std::size_t size;
};

int64_t read_memory(void* user, uint64_t offset, void* buffer, std::size_t size)
{
    const auto* memory = static_cast<const Memory*>(user);
    if (offset >= memory->size)
        return 0;
    const std::size_t n = size < memory->size - offset ? size : static_cast<std::size_t>(memory->size - offset);
    std::memcpy(buffer, memory->data + offset, n);
    return static_cast<int64_t>(n);
}

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void diagnostic(void*, const quenda_diagnostic* d)
{
    check(d->struct_size == sizeof *d && d->message != nullptr && d->detail != QUENDA_DETAIL_NONE);
    check((d->code != 0) == (d->severity != QUENDA_SEVERITY_NOTICE));
    check(std::strlen(d->message) < (1u << 20));
}

struct Output {
    uint64_t samples = 0;
    uint64_t event_end = 0;  // where the last diphone's samples end
};

int sink(void* user, const int16_t* samples, std::size_t count)
{
    auto* out = static_cast<Output*>(user);
    int16_t peak = 0;
    for (std::size_t i = 0; i < count; i++)  // touch every sample, for the sanitizer
        peak = samples[i] > peak ? samples[i] : peak;
    (void)peak;
    out->samples += count;
    return out->samples > MAX_SAMPLES ? 1 : 0;
}

void event(void* user, const quenda_event* e)
{
    auto* out = static_cast<Output*>(user);
    check(e->type == QUENDA_EVENT_DIPHONE && e->left != nullptr && e->right != nullptr);
    check(e->first_sample <= e->boundary_sample && e->boundary_sample <= e->first_sample + e->sample_count);
    check(e->first_sample >= out->event_end || e->first_sample == 0);
    out->event_end = e->first_sample + e->sample_count;
}

bool usable_name(const char* name)
{
    // A name the parser cannot take as one word would only end the text.
    return name[0] != '\0' && std::strpbrk(name, " \t\r\n;#()") == nullptr;
}

// A walk through diphones the voice has, from silence, each phoneme taken
// once where it can be, with a pitch contour and a flush line in the
// middle; so a damaged voice still reaches the engine when any chain of its
// diphones does.
std::string fixed_text(const quenda_voice* voice)
{
    const char* silence = quenda_voice_silence(voice);
    // A silence without a usable name (the empty one) is left to the engine.
    const bool say_silence = usable_name(silence);
    std::string text = say_silence ? std::string(silence) + " 30 (0,120)\n" : std::string();
    const int count = quenda_voice_phoneme_count(voice);
    bool used[MAX_FIXED_PHONEMES] = {};
    const char* current = silence;
    for (int step = 0; step < MAX_FIXED_PHONEMES; step++) {
        int next = -1;
        for (int i = 0; i < count && i < MAX_FIXED_PHONEMES; i++) {
            const char* name = quenda_voice_phoneme(voice, i);
            if (!usable_name(name) || !quenda_voice_has_diphone(voice, current, name))
                continue;
            if (next < 0 || (used[next] && !used[i]))
                next = i;
        }
        if (next < 0)
            break;
        used[next] = true;
        current = quenda_voice_phoneme(voice, next);
        text += current;
        text += step % 2 == 0 ? " 70 (0,110) (50,140) (100,95)\n" : " 45\n";
        if (step == 3)
            text += "#\n";
    }
    if (say_silence)
        text += std::string(silence) + " 30\n";
    return text;
}

int speak(quenda_synth* synth, const char* text, std::size_t size)
{
    if (int code = quenda_synth_input_text(synth); code != 0)
        return code;
    const std::size_t half = size / 2;
    if (int code = quenda_synth_push_text(synth, text, half); code != 0)
        return code;
    if (int code = quenda_synth_push_text(synth, text + half, size - half); code != 0)
        return code;
    return quenda_synth_end_text(synth);
}

// The text pulled a line at a time and read without a sink, with a flush
// request after the first block (as SIGUSR1 gives the program).
struct Lines {
    const char* text;
    std::size_t size;
    std::size_t at = 0;
};

int read_line(void* user, char* buffer, int size)
{
    auto* lines = static_cast<Lines*>(user);
    if (lines->at >= lines->size || size < 2)
        return 0;
    std::size_t n = 0;
    while (lines->at < lines->size && n + 1 < static_cast<std::size_t>(size)) {
        const char c = lines->text[lines->at++];
        buffer[n++] = c;
        if (c == '\n')
            break;
    }
    buffer[n] = '\0';
    return 1;
}

void speak_pulled(quenda_synth* synth, const char* text, std::size_t size)
{
    Lines lines{text, size};
    if (quenda_synth_input_lines(synth, read_line, &lines) != 0)
        return;
    int16_t buffer[512];
    uint64_t samples = 0;
    std::size_t count = 0;
    while (samples <= MAX_SAMPLES && quenda_synth_read(synth, buffer, 512, &count) == 0 && count > 0) {
        if (samples == 0)
            quenda_synth_request_flush(synth);
        samples += count;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::size_t database_size = size;
    const char* text = nullptr;
    std::size_t text_size = 0;
    uint8_t flags = 0;
    for (std::size_t i = 0; i + MARKER_SIZE <= size; i++) {
        if (std::memcmp(data + i, MARKER, MARKER_SIZE) == 0) {
            database_size = i;
            const std::size_t rest = i + MARKER_SIZE;
            if (rest < size) {
                flags = data[rest];
                text = reinterpret_cast<const char*>(data + rest + 1);
                text_size = size - rest - 1;
            }
            break;
        }
    }

    Memory memory{data, database_size};
    quenda_voice_options voice_options;
    quenda_voice_options_init(&voice_options);
    voice_options.diagnostic = diagnostic;
    quenda_voice* voice = nullptr;
    if (quenda_voice_open_reader("fuzz.db", database_size, read_memory, &memory, &voice_options, &voice) != 0) {
        check(voice == nullptr);
        return 0;
    }

    static const float RATIOS[] = {1.0f, 0.5f, 1.7f, 0.05f};
    Output out;
    quenda_synth_options options;
    quenda_synth_options_init(&options);
    options.smoothing = (flags & 1) ? 0 : 1;
    options.missing_as_silence = (flags & 2) ? 1 : 0;
    options.time_ratio = RATIOS[(flags >> 2) & 3];
    options.pitch_ratio = RATIOS[(flags >> 4) & 3];
    options.volume = (flags & 64) ? 8.0f : 1.0f;
    options.diagnostic = diagnostic;
    const bool pulled = (flags & 128) != 0 && text != nullptr;
    if (pulled) {
        options.output_rate = 22050;  // declared only, but set on the engine
    } else {
        options.sink = sink;
        options.sink_user = &out;
    }
    options.event = event;
    options.event_user = &out;
    quenda_synth* synth = nullptr;
    check(quenda_synth_create(voice, &options, &synth) == 0);

    if (pulled) {
        speak_pulled(synth, text, text_size);
    } else {
        const std::string fixed = fixed_text(voice);
        int code = speak(synth, fixed.data(), fixed.size());
        if (code != QUENDA_ERR_OUTPUT && text != nullptr)
            code = speak(synth, text, text_size);
        check(quenda_synth_samples(synth) == out.samples || code == QUENDA_ERR_OUTPUT);
    }

    // The headers the program would write for this output, in every format.
    static const char* const NAMES[] = {"out.raw", "out.wav", "out.au", "out.aif", "out.aiff"};
    for (const char* name : NAMES) {
        uint8_t header[64];
        const int format = quenda_format_from_name(name);
        const unsigned rate = quenda_synth_output_rate(synth);
        const int n = quenda_format_header(format, quenda_synth_samples(synth), rate, header, sizeof header);
        if (rate > 65535)
            check(n == QUENDA_ERR_INVALID_ARGUMENT);
        else
            check(n >= 0 && n <= 64 && (n == 0) == (format == QUENDA_FORMAT_RAW));
        (void)quenda_format_big_endian(format);
    }

    quenda_synth_free(synth);
    quenda_voice_close(voice);
    return 0;
}
