// The calls of include/quenda/quenda.h that quenda-say makes, over the
// engine's own calls, for a tree whose engine library is not built yet. A
// failure here ends the process with the engine's own message and status,
// as the quenda program does. Built only when the library target is absent.
#include <quenda/quenda.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "audio/audio_format.h"
#include "database/database.h"
#include "database/diphone_table.h"
#include "phonetic/line_reader.h"
#include "phonetic/phone_source.h"
#include "synth/synthesizer.h"

// Owns the database, which quenda_voice_close releases. phonemes holds each name once, and
// quenda_voice_phoneme hands out pointers into it, so the list must not change after opening.
struct quenda_voice {
    quenda::Database* database = nullptr;
    std::vector<std::string> phonemes;
};

// Must stay at one address for its whole life: read_pushed_line computes it from the address of
// reader, and sink_stream keeps it as its cookie. The voice is borrowed and has to outlive it.
struct quenda_synth {
    const quenda_voice* voice = nullptr;
    quenda::Synthesizer* engine = nullptr;
    quenda_synth_options options{};
    FILE* sink_stream = nullptr;
    // Pho text not yet read by the engine's line reader.
    std::string pending;
    // Offset in pending of the first byte not yet handed to the engine.
    size_t read_at = 0;
    bool ended = false;
    quenda::LineReader reader{};
    quenda::PhoneSource* source = nullptr;
    uint64_t samples = 0;
};

namespace {

// Lines of the pushed text, as fgets gives them; the end of the text only
// after quenda_synth_end_text.
char* read_pushed_line(quenda::LineReader* reader, char* buffer, int size) {
    // The callback receives only the reader, so the enclosing object is found by subtracting the
    // member's offset. This holds only for a LineReader that is the reader member of a
    // quenda_synth.
    quenda_synth* synth = reinterpret_cast<quenda_synth*>(reinterpret_cast<char*>(reader) -
                                                          offsetof(quenda_synth, reader));
    std::string& text = synth->pending;
    // A buffer below two bytes has no room for a character and its NUL.
    if (synth->read_at >= text.size() || size < 2) return nullptr;
    size_t newline = text.find('\n', synth->read_at);
    size_t line_end = newline == std::string::npos ? text.size() : newline + 1;
    size_t n = line_end - synth->read_at;
    // A line longer than the buffer comes in pieces: with size 256, a line of 300 bytes gives 255,
    // then 45 on the next call.
    if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
    std::memcpy(buffer, text.data() + synth->read_at, n);
    buffer[n] = '\0';
    synth->read_at += n;
    return buffer;
}

// The text belongs to the synth, so closing or resetting the reader must leave pending and read_at
// alone.
void no_close(quenda::LineReader*) {}
void no_reset(quenda::LineReader*) {}

// Receives the engine's output from the stream buffer and passes it on as 16-bit samples. The
// total grows even when no sink is set.
ssize_t sink_write(void* cookie, const char* bytes, size_t size) {
    quenda_synth* synth = static_cast<quenda_synth*>(cookie);
    size_t count = size / 2;
    if (synth->options.sink != nullptr && count > 0) {
        if (synth->options.sink(synth->options.sink_user, reinterpret_cast<const int16_t*>(bytes),
                                count) != 0)
            return -1;
    }
    synth->samples += count;
    return static_cast<ssize_t>(count * 2);
}

// Runs the passes whose flush line has arrived (all, once the text ended).
int run_passes(quenda_synth* synth) {
    // These are engine globals shared by all synths, so they are set again before every run.
    // Samples reach the sink in host byte order.
    quenda::output_stream = synth->sink_stream;
    quenda::swap_output_bytes = 0;
    for (;;) {
        std::string& text = synth->pending;
        if (!synth->ended) {
            // A pass needs its flush line: a line starting with "#".
            bool complete = false;
            // Looks ahead over whole lines without moving read_at. The blanks skipped do not
            // include the newline, so on an empty line first equals newline and the test fails.
            size_t at = synth->read_at;
            while (at < text.size()) {
                size_t newline = text.find('\n', at);
                if (newline == std::string::npos) break;
                size_t first = text.find_first_not_of(" \t\r\v\f", at);
                if (first < newline && text[first] == '#') {
                    complete = true;
                    break;
                }
                at = newline + 1;
            }
            // Running now would let the engine meet the end of pending in the middle of a sentence
            // and take it for the end of the text.
            if (!complete) break;
        }
        quenda::synth_reset(synth->engine);
        int status = quenda::synth_run(synth->engine);
        // Pushes the samples of this pass through sink_write before the caller gets control back.
        std::fflush(synth->sink_stream);
        // Only a pass that stopped at a flush line may be followed by another; once the text has
        // ended, this is what leaves the loop.
        if (status != quenda::PHONE_FLUSH) break;
    }
    // Read text is dropped only after 64 KiB, so that the rest is not moved down on every push.
    if (synth->read_at > 65536) {
        synth->pending.erase(0, synth->read_at);
        synth->read_at = 0;
    }
    return QUENDA_OK;
}

}  // namespace

extern "C" {

const char* quenda_strerror(int code) {
    return code == QUENDA_OK ? "no error" : "failure";
}

void quenda_voice_options_init(quenda_voice_options* options) {
    std::memset(options, 0, sizeof *options);
    options->struct_size = sizeof *options;
}

int quenda_voice_open(const char* path, const quenda_voice_options*, quenda_voice** voice) {
    *voice = nullptr;
    quenda::Database* db = quenda::open_database(path, nullptr, nullptr);
    quenda_voice* v = new quenda_voice;
    v->database = db;
    // Filters repeats, while phonemes keeps the order of first appearance in the table.
    std::set<std::string> seen;
    const quenda::DiphoneTable* table = db->table;
    for (int i = 0; table != nullptr && i < table->size; ++i) {
        const quenda::DiphoneInfo* info = table->slots[i].info;
        if (info == nullptr) continue;
        for (const char* name : {info->left, info->right}) {
            if (seen.insert(name).second) v->phonemes.push_back(name);
        }
    }
    *voice = v;
    return QUENDA_OK;
}

void quenda_voice_close(quenda_voice* voice) {
    if (voice == nullptr) return;
    // The database is released through its own close call, while the voice still holds the
    // pointer.
    voice->database->close(voice->database);
    delete voice;
}

int quenda_voice_rate(const quenda_voice* voice) { return voice->database->sample_rate; }
int quenda_voice_period(const quenda_voice* voice) { return voice->database->period; }
const char* quenda_voice_silence(const quenda_voice* voice) { return voice->database->silence; }
int quenda_voice_phoneme_count(const quenda_voice* voice) {
    return static_cast<int>(voice->phonemes.size());
}
// The index must lie in 0 to count - 1; it is not checked. The string lives as long as the voice.
const char* quenda_voice_phoneme(const quenda_voice* voice, int index) {
    return voice->phonemes[static_cast<size_t>(index)].c_str();
}

void quenda_synth_options_init(quenda_synth_options* options) {
    // Zeroing first leaves every pointer null, so no sink is set until the caller names one.
    std::memset(options, 0, sizeof *options);
    options->struct_size = sizeof *options;
    options->volume = 1.0f;
    options->pitch_ratio = 1.0f;
    options->time_ratio = 1.0f;
    options->smoothing = 1;
}

int quenda_synth_create(const quenda_voice* voice, const quenda_synth_options* options,
                        quenda_synth** out) {
    quenda_synth* synth = new quenda_synth;
    synth->voice = voice;
    quenda_synth_options_init(&synth->options);
    // Given options replace the defaults as a whole, so a caller should start from
    // quenda_synth_options_init.
    if (options != nullptr) synth->options = *options;
    synth->engine = quenda::synth_create(voice->database);
    quenda::synth_set_volume(synth->engine, synth->options.volume);
    quenda::synth_set_smoothing(synth->engine, synth->options.smoothing);
    quenda::synth_set_ignore_errors(synth->engine, synth->options.missing_as_silence);
    cookie_io_functions_t io{};
    io.write = sink_write;
    synth->sink_stream = fopencookie(synth, "w", io);
    // Full buffering hands the sink large blocks; run_passes flushes at the end of each pass.
    if (synth->sink_stream != nullptr) std::setvbuf(synth->sink_stream, nullptr, _IOFBF, 1 << 16);
    synth->reader.file = nullptr;
    synth->reader.read_line = read_pushed_line;
    synth->reader.close = no_close;
    synth->reader.reset = no_reset;
    *out = synth;
    return QUENDA_OK;
}

void quenda_synth_free(quenda_synth* synth) {
    if (synth == nullptr) return;
    if (synth->source != nullptr) synth->source->close(synth->source);
    // Closing writes out what is still buffered, which calls sink_write with this synth; it
    // therefore comes before the delete, and the sink must still be usable.
    std::fclose(synth->sink_stream);
    quenda::synth_free(synth->engine);
    delete synth;
}

unsigned quenda_synth_output_rate(const quenda_synth* synth) {
    return quenda::synth_output_rate(synth->engine);
}

uint64_t quenda_synth_samples(const quenda_synth* synth) { return synth->samples; }

int quenda_synth_input_text(quenda_synth* synth) {
    if (synth->source != nullptr) synth->source->close(synth->source);
    synth->pending.clear();
    synth->read_at = 0;
    synth->ended = false;
    const quenda::Database* db = synth->voice->database;
    // The cast keeps the fraction: 16000 Hz with a period of 160 gives 100 periods per second,
    // 22050 Hz gives 137.8 and not 137.
    synth->source = quenda::pho_source_create(
        &synth->reader, db->silence, static_cast<float>(db->sample_rate) / db->period,
        synth->options.time_ratio, synth->options.pitch_ratio, synth->options.comment,
        synth->options.flush);
    quenda::synth_set_source(synth->engine, synth->source);
    return QUENDA_OK;
}

// Text may be cut anywhere: an incomplete line waits in pending until its newline arrives.
int quenda_synth_push_text(quenda_synth* synth, const char* text, size_t length) {
    synth->pending.append(text, length);
    return run_passes(synth);
}

int quenda_synth_end_text(quenda_synth* synth) {
    // Set first, because it lets run_passes go on without a flush line.
    synth->ended = true;
    return run_passes(synth);
}

int quenda_format_from_name(const char* name) { return quenda::audio_format_from_name(name); }

int quenda_format_header(int format, uint64_t sample_count, unsigned rate, uint8_t* buffer,
                         size_t capacity) {
    char* bytes = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&bytes, &size);
    quenda::write_audio_header(static_cast<quenda::AudioFormat>(format),
                               static_cast<int>(sample_count), static_cast<uint16_t>(rate), memory);
    // Only after the close are bytes and size final; the buffer is then ours to free.
    std::fclose(memory);
    int result = size <= capacity ? static_cast<int>(size) : QUENDA_E_INVALID;
    if (size <= capacity) std::memcpy(buffer, bytes, size);
    std::free(bytes);
    return result;
}

int quenda_format_big_endian(int format) {
    return format == QUENDA_FORMAT_AU || format == QUENDA_FORMAT_AIF ||
           format == QUENDA_FORMAT_AIFF;
}

}  // extern "C"
