// The public interface over the engine: voices (an open database and its
// listings), synthesizers (an engine with its settings, its current input and
// the samples waiting to be read), and the audio-format helpers.
#include "quenda/quenda.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/audio_format.h"
#include "common/diagnostics.h"
#include "common/memory.h"
#include "common/messages.h"
#include "database/codebook.h"
#include "database/database.h"
#include "database/decoded_cache.h"
#include "database/diphone_table.h"
#include "database/name_map.h"
#include "phonetic/line_reader.h"
#include "phonetic/pho_parser.h"
#include "phonetic/phone_source.h"
#include "synth/synthesizer.h"

using namespace quenda;

// The memory is zeroed raw storage in which open_voice constructs holds by hand, so a null pointer
// or a zero count marks what has not been built yet. The listings hold pointers to the database's
// own entries and names, not copies, and are valid only until the database is closed.
struct quenda_voice {
    Database* db;
    Diagnostics diagnostics;
    LastError last;
    // The caller's hold (until quenda_voice_close) and one for each
    // synthesizer: the last one released frees the voice.
    std::atomic<int> holds;
    // The table's entries in index order, the distinct phoneme names in the
    // order they first appear there, and the information strings as shown.
    const DiphoneInfo** diphones;
    int diphone_count;
    const char** phonemes;
    int phoneme_count;
    // An entry is either the database's own string or EMPTY, so none of them is freed with the
    // voice.
    const char* info[MAX_INFO_STRINGS];
    int info_count;
};

namespace {

constexpr const char* EMPTY = "";

// An options record of any size the caller's header knew, over the defaults:
// only its first min(struct_size, ours) bytes are read. A record too small
// to hold its first field is refused.
template <typename Options>
bool take_options(const Options* given, Options* options, std::size_t first_field)
{
    if (given == nullptr)
        return true;
    // The smaller size bounds the copy on both sides. If the caller's record is 24 bytes and this
    // one 40, 24 are copied and the last 16 keep their defaults; if the sizes are swapped, the
    // caller's extra 16 are not looked at.
    const std::size_t size = std::min(given->struct_size, sizeof(Options));
    // A size equal to first_field leaves no byte for that field, so it fails too. A zeroed record,
    // whose struct_size is 0, is refused here.
    if (size <= first_field)
        return false;
    std::memcpy(static_cast<void*>(options), given, size);
    // The copy has just brought in the caller's size; this puts back the size of the record that
    // now holds the values.
    options->struct_size = sizeof(Options);
    return true;
}

// The defaults of a record, written into the caller's first min(size, ours)
// bytes only: the fields of a newer header beyond ours are the caller's.
template <typename Options>
void give_defaults(const Options& defaults, Options* options, std::size_t size)
{
    // Below this size even struct_size would not fit, so the record is left untouched.
    if (options == nullptr || size < sizeof(std::size_t))
        return;
    std::memcpy(static_cast<void*>(options), &defaults, std::min(size, sizeof(Options)));
    // The caller's own size is stored, not the library's, because take_options later uses it to
    // tell how far the caller's record reaches.
    options->struct_size = size;
}

// Zero means null callbacks, empty rename and clone lists, and a cache_bytes of 0, which
// open_voice turns into DEFAULT_DECODED_CACHE_BYTES.
quenda_voice_options voice_defaults()
{
    quenda_voice_options o;
    std::memset(static_cast<void*>(&o), 0, sizeof o);
    o.struct_size = sizeof o;
    return o;
}

quenda_synth_options synth_defaults()
{
    quenda_synth_options o;
    std::memset(static_cast<void*>(&o), 0, sizeof o);
    o.struct_size = sizeof o;
    // The ratios cannot stay at the zero of the memset: check_options refuses anything not greater
    // than 0. An output_rate left at 0 makes quenda_synth_create skip setting a rate.
    o.volume = 1.0f;
    o.pitch_ratio = 1.0f;
    o.time_ratio = 1.0f;
    o.smoothing = 1;
    return o;
}

// Drops one hold, whoever had it. With a caller and two synthesizers the count is 3; closing the
// voice leaves 2, and the voice lives until both synthesizers are freed, in whatever order the
// three calls come.
void release_voice(const quenda_voice* held)
{
    auto* voice = const_cast<quenda_voice*>(held);
    // fetch_sub returns the count before the subtraction, so 1 identifies the last holder. The
    // acquire and release ordering makes what other threads did with the voice before letting go
    // visible here before the memory is freed.
    if (voice->holds.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // db is null when the opening failed before there was a database.
    if (voice->db != nullptr)
        voice->db->close(voice->db);
    std::free(voice->diphones);
    std::free(voice->phonemes);
    // The memory came from allocate and not from new, so the destructor is called by hand and the
    // block is then freed as plain memory.
    voice->~quenda_voice();
    std::free(voice);
}

// The names come as a flat array, two for each pair: with pairs = 2, names[0] goes with names[1]
// and names[2] with names[3]. An empty list gives a null map and success. After a failure the map
// may be partly filled and still belongs to the caller, which frees it.
int build_map(const char* const* names, std::size_t pairs, NameMap** map, const Diagnostics& diagnostics)
{
    *map = nullptr;
    if (names == nullptr || pairs == 0)
        return 0;
    *map = name_map_create();
    if (*map == nullptr)
        return report_out_of_memory(diagnostics);
    for (std::size_t i = 0; i < pairs; i++) {
        if (names[2 * i] == nullptr || names[2 * i + 1] == nullptr)
            return report_error(diagnostics, CODE_INVALID, "A rename or clone pair lacks a name\n");
        // Repeats are the caller's to refuse, as the command line does.
        if (int code = name_map_add(*map, names[2 * i], names[2 * i + 1], 1, diagnostics); code != 0)
            return code;
    }
    return 0;
}

bool by_order(const DiphoneInfo* a, const DiphoneInfo* b)
{
    return a->order < b->order;
}

uint32_t name_hash(const char* name)
{
    // This is the 32-bit FNV-1a hash: XOR with the byte, then multiply, wrapping modulo 2^32. The
    // bytes are taken as unsigned so that a name with bytes above 127 hashes alike whether or not
    // plain char is signed.
    uint32_t h = 2166136261u;
    for (const char* p = name; *p != '\0'; p++)
        h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    return h;
}

// The listings of an open database. They are made at every open, so they
// cost little: the entries go to their place by their order, and the
// phoneme names through a small hash set.
int build_listings(quenda_voice* voice)
{
    const DiphoneTable* table = voice->db->table;
    const std::size_t size = static_cast<std::size_t>(table->size);
    // The capacity stays a power of two so that a mask can replace the remainder. With size
    // entries there are at most 2 * size names, so the set is at most half full and each probe
    // meets an empty place. For 100 slots it grows from 16 to 512, for at most 200 names.
    std::size_t capacity = 16;
    while (capacity < 4 * size)
        capacity *= 2;
    voice->diphones = static_cast<const DiphoneInfo**>(allocate(sizeof(DiphoneInfo*) * size));
    // Room for the worst case, in which each entry brings two new names.
    voice->phonemes = static_cast<const char**>(allocate(sizeof(char*) * 2 * size));
    auto** seen = static_cast<const char**>(allocate(sizeof(char*) * capacity));
    // Only the hash set is freed here. The other two arrays already belong to the voice, and
    // open_voice releases them when it closes the failed voice.
    if (voice->diphones == nullptr || voice->phonemes == nullptr || seen == nullptr) {
        std::free(seen);
        return report_out_of_memory(voice->diagnostics);
    }
    // The orders are 0 to size - 1, each once; anything else is sorted.
    std::memset(static_cast<void*>(voice->diphones), 0, sizeof(DiphoneInfo*) * size);
    bool placed = true;
    for (std::size_t i = 0; i < size; i++) {
        const DiphoneInfo* info = table->slots[i].state != SLOT_EMPTY ? table->slots[i].info : nullptr;
        if (info == nullptr)
            continue;
        const int32_t order = info->order;
        // The negative test comes first because the cast would turn a negative order into a huge
        // number. A place already taken means a repeated order, and writing there would lose an
        // entry, so the direct placement is given up.
        if (order < 0 || static_cast<std::size_t>(order) >= size || voice->diphones[order] != nullptr) {
            placed = false;
            break;
        }
        voice->diphones[order] = info;
    }
    voice->diphone_count = 0;
    if (placed) {
        // Closes the gaps that empty slots leave. The write position never passes the read
        // position, so it can be done in place: entries with orders 0 and 2 in three slots stand
        // as a, null, b and become a, b with a count of 2.
        for (std::size_t i = 0; i < size; i++)
            if (voice->diphones[i] != nullptr)
                voice->diphones[voice->diphone_count++] = voice->diphones[i];
    } else {
        // Starts again from the table and overwrites whatever the abandoned placement had written.
        // The count cannot exceed size, the room allocated.
        for (std::size_t i = 0; i < size; i++)
            if (table->slots[i].state != SLOT_EMPTY && table->slots[i].info != nullptr)
                voice->diphones[voice->diphone_count++] = table->slots[i].info;
        // A stable sort keeps entries with equal orders in slot order, so the listing is the same
        // at each opening of the same table.
        std::stable_sort(voice->diphones, voice->diphones + voice->diphone_count, by_order);
    }
    std::memset(static_cast<void*>(seen), 0, sizeof(char*) * capacity);
    for (int i = 0; i < voice->diphone_count; i++) {
        // The left name is taken before the right one: the diphones a-b and b-c list the phonemes
        // a, b, c.
        for (const char* name : {voice->diphones[i]->left, voice->diphones[i]->right}) {
            std::size_t h = name_hash(name) & (capacity - 1);
            // Linear probing: a different name in this place sends the search to the next one,
            // wrapping at the end. It stops at the same name, which is then a repeat, or at an
            // empty place, which marks the name as new.
            while (seen[h] != nullptr && std::strcmp(seen[h], name) != 0)
                h = (h + 1) & (capacity - 1);
            if (seen[h] == nullptr) {
                seen[h] = name;
                voice->phonemes[voice->phoneme_count++] = name;
            }
        }
    }
    std::free(seen);
    // voice->info has MAX_INFO_STRINGS places, so this relies on the database keeping info_count
    // within that number.
    for (int i = 0; i < voice->db->info_count; i++) {
        // A string starting with byte 0xFF is shown empty.
        const char* text = voice->db->info[i];
        // The cast is needed where plain char is signed: there the byte 0xFF would read as -1 and
        // never equal 0xFF.
        voice->info[i] = static_cast<unsigned char>(text[0]) == 0xFF ? EMPTY : text;
    }
    voice->info_count = voice->db->info_count;
    return 0;
}

// Serves both ways of opening: a non-null path selects the file, a null one the reader with its
// name and size. It returns the internal codes, which the public calls pass through api_code. On
// every failure past the first test *out is null.
int open_voice(const char* path, const char* name, uint64_t size, quenda_read_at_fn read_at, void* user,
               const quenda_voice_options* given, quenda_voice** out)
{
    if (out == nullptr)
        return CODE_INVALID;
    *out = nullptr;
    quenda_voice_options options = voice_defaults();
    // The record is taken before anything is allocated. If it is refused, its callback has not
    // been read either, so only the return code tells of it.
    if (!take_options(given, &options, offsetof(quenda_voice_options, rename)))
        return CODE_STRUCT_SIZE;
    auto* voice = static_cast<quenda_voice*>(allocate(sizeof(quenda_voice)));
    // There is no voice yet to keep a last error, so this report goes through a record without
    // one.
    if (voice == nullptr)
        return report_out_of_memory(Diagnostics{options.diagnostic, options.diagnostic_user});
    std::memset(static_cast<void*>(voice), 0, sizeof(quenda_voice));
    // This must follow the memset, which would wipe the count. The 1 is the caller's own hold, and
    // it also lets quenda_voice_close free the voice if a later step fails.
    new (&voice->holds) std::atomic<int>(1);
    // The record points into the voice itself, so the voice must not be moved or copied once this
    // is set.
    voice->diagnostics = Diagnostics{options.diagnostic, options.diagnostic_user, &voice->last};
    const Diagnostics& diagnostics = voice->diagnostics;

    NameMap* renames = nullptr;
    NameMap* clones = nullptr;
    int code = build_map(options.rename, options.rename_pairs, &renames, diagnostics);
    if (code == 0)
        code = build_map(options.clone, options.clone_pairs, &clones, diagnostics);
    if (code == 0) {
        code = path != nullptr
                   ? open_database(path, renames, clones, diagnostics, &voice->db)
                   : open_database_reader(name, size, read_at, user, renames, clones, diagnostics, &voice->db);
    }
    // The maps serve the opening alone and go here whether it succeeded or not, so no later exit
    // has to free them.
    name_map_free(renames);
    name_map_free(clones);
    // A cache that cannot be had only means decoding every diphone.
    if (code == 0)
        codebook_keep_decoded(voice->db, options.cache_bytes != 0 ? options.cache_bytes : DEFAULT_DECODED_CACHE_BYTES);
    if (code == 0)
        code = build_listings(voice);
    if (code != 0) {
        // The count is still 1, so this frees the voice at once, and its last error goes with it.
        // The caller learns the details of a failed opening only through the diagnostic callback.
        quenda_voice_close(voice);
        return code;
    }
    *out = voice;
    return 0;
}

}  // namespace

extern "C" {

int quenda_version(void)
{
    // The number is fixed when the library is built: 2.0.0 gives 2 * 10000 + 0 * 100 + 0 = 20000.
    return QUENDA_VERSION_NUMBER;
}

const char* quenda_version_string(void)
{
    return QUENDA_VERSION_STRING;
}

// The strings are literals: the caller may keep them and must not free them. A code not listed
// still gives a string, never null.
const char* quenda_strerror(int code)
{
    switch (code) {
    case QUENDA_OK:
        return "no error";
    case QUENDA_ERR_INVALID_ARGUMENT:
        return "invalid argument or call";
    case QUENDA_ERR_NO_MEMORY:
        return "out of memory";
    case QUENDA_ERR_IO:
        return "input or output error";
    case QUENDA_ERR_BAD_DATABASE:
        return "damaged database";
    case QUENDA_ERR_UNSUPPORTED:
        return "database not supported";
    case QUENDA_ERR_BAD_INPUT:
        return "phonetic input cannot be spoken";
    case QUENDA_ERR_MISSING_DIPHONE:
        return "missing diphone";
    case QUENDA_ERR_OUTPUT:
        return "output refused";
    case QUENDA_ERR_UNAVAILABLE:
        return "not built in";
    case QUENDA_ERR_FRONT_END:
        return "text front end failed";
    default:
        return "unknown code";
    }
}

void quenda_voice_options_init_size(quenda_voice_options* options, size_t size)
{
    give_defaults(voice_defaults(), options, size);
}

int quenda_voice_open(const char* path, const quenda_voice_options* options, quenda_voice** voice)
{
    // open_voice takes a null path as the sign to use a reader, so a null path must be stopped
    // here. The caller's pointer is cleared first, as on the other failures.
    if (path == nullptr) {
        if (voice != nullptr)
            *voice = nullptr;
        return QUENDA_ERR_INVALID_ARGUMENT;
    }
    return api_code(open_voice(path, nullptr, 0, nullptr, nullptr, options, voice));
}

int quenda_voice_open_reader(const char* name, uint64_t size, quenda_read_at_fn read_at, void* user,
                             const quenda_voice_options* options, quenda_voice** voice)
{
    // The size must fit a long. Where long has 32 bits the limit is 2147483647 bytes; where it has
    // 64 bits, sizes from 2^63 up are refused.
    if (read_at == nullptr || size > static_cast<uint64_t>(LONG_MAX)) {
        if (voice != nullptr)
            *voice = nullptr;
        return QUENDA_ERR_INVALID_ARGUMENT;
    }
    return api_code(open_voice(nullptr, name != nullptr ? name : "(memory)", size, read_at, user, options, voice));
}

void quenda_voice_close(quenda_voice* voice)
{
    // Gives up the caller's hold only. Synthesizers already made from the voice go on working, but
    // the caller must not use its own pointer again.
    if (voice != nullptr)
        release_voice(voice);
}

const quenda_diagnostic* quenda_voice_last_error(const quenda_voice* voice)
{
    // The record lies inside the voice, so the pointer is good no longer than the voice.
    return voice != nullptr && voice->last.present ? &voice->last.record : nullptr;
}

int quenda_voice_rate(const quenda_voice* voice)
{
    // db needs no test of its own: open_voice hands out a voice only after its database has been
    // opened. The getters below rely on the same.
    return voice != nullptr ? voice->db->sample_rate : 0;
}

int quenda_voice_period(const quenda_voice* voice)
{
    return voice != nullptr ? voice->db->period : 0;
}

int quenda_voice_coding(const quenda_voice* voice)
{
    return voice != nullptr ? voice->db->coding : 0;
}

const char* quenda_voice_version(const quenda_voice* voice)
{
    return voice != nullptr ? voice->db->version : EMPTY;
}

const char* quenda_voice_silence(const quenda_voice* voice)
{
    return voice != nullptr ? voice->db->silence : EMPTY;
}

int quenda_voice_info_count(const quenda_voice* voice)
{
    return voice != nullptr ? voice->info_count : 0;
}

const char* quenda_voice_info(const quenda_voice* voice, int index)
{
    if (voice == nullptr || index < 0 || index >= voice->info_count)
        return nullptr;
    return voice->info[index];
}

int quenda_voice_phoneme_count(const quenda_voice* voice)
{
    return voice != nullptr ? voice->phoneme_count : 0;
}

const char* quenda_voice_phoneme(const quenda_voice* voice, int index)
{
    if (voice == nullptr || index < 0 || index >= voice->phoneme_count)
        return nullptr;
    return voice->phonemes[index];
}

int quenda_voice_diphone_count(const quenda_voice* voice)
{
    return voice != nullptr ? voice->diphone_count : 0;
}

int quenda_voice_diphone(const quenda_voice* voice, int index, quenda_diphone_info* info)
{
    // The caller's record must reach at least to the end of left. The size is read from the record
    // the caller fills in, so struct_size has to be set before the call.
    if (voice == nullptr || info == nullptr || index < 0 || index >= voice->diphone_count ||
        info->struct_size < offsetof(quenda_diphone_info, left) + sizeof info->left)
        return QUENDA_ERR_INVALID_ARGUMENT;
    const DiphoneInfo* d = voice->diphones[index];
    quenda_diphone_info full;
    // The caller's size is carried over because the copy below starts at the first byte and would
    // otherwise replace it.
    full.struct_size = info->struct_size;
    full.left = d->left;
    full.right = d->right;
    full.half_segment = d->half_seg;
    full.first_frame = d->first_frame;
    full.frame_count = d->frame_count;
    // Only what the caller's record has room for.
    std::memcpy(static_cast<void*>(info), &full, std::min(info->struct_size, sizeof full));
    return 0;
}

int quenda_voice_has_diphone(const quenda_voice* voice, const char* left, const char* right)
{
    if (voice == nullptr || left == nullptr || right == nullptr)
        return 0;
    // table_lookup gives a negative number for a pair that is not there, so index 0 counts as
    // found.
    return table_lookup(voice->db->table, left, right) >= 0;
}

}  // extern "C"

// ---- Synthesizers -------------------------------------------------------

struct quenda_synth {
    // One hold on the voice, taken in quenda_synth_create and released as the last act of
    // quenda_synth_free.
    const quenda_voice* voice;
    Synthesizer* engine;
    Diagnostics diagnostics;
    LastError last;
    // Both ratios, like the two strings below, are kept because start_input builds a new phone
    // source from them for each input.
    float time_ratio;
    float pitch_ratio;
    char* comment;  // null: the parser's default
    char* flush;

    // Tells which calls are allowed now: pushing and ending text need Text, draining needs Lines.
    // Records lasts only within do_speak_phones, and end_input returns to None.
    enum class Input { None, Lines, Text, Records };
    Input input;
    LineReader reader;
    PhoneSource* source;

    // Pulled lines.
    quenda_read_line_fn read_line;
    void* read_user;

    // Pushed text: what has come in, how far the parser has read it, how far
    // the scanner has followed it, and the passes that can now be spoken.
    char* text;
    // The positions below are offsets into text. scan_position must stay at or ahead of
    // read_position, because do_push_text subtracts the second from the first when it drops text
    // already read.
    std::size_t text_length;
    std::size_t text_capacity;
    std::size_t read_position;
    std::size_t scan_position;
    bool text_ended;
    long passes_ready;
    FlushScanner scanner;

    // Samples waiting for quenda_synth_read (no sink).
    int16_t* queue;
    // This is the end of the waiting samples, not their number: they run from queue_start up to
    // queue_length, and the queue is empty when the two are equal.
    std::size_t queue_length;
    std::size_t queue_capacity;
    std::size_t queue_start;
    int queue_failed;
};

namespace {

// The sink used when the caller gave none. Samples already read are dropped first, and the block
// grows only if that is not enough: with capacity 4096, length 4000, start 1000 and 500 new
// samples, 4500 does not fit, but moving the 3000 waiting ones to the front makes it 3500, which
// does.
int queue_samples(void* user, const int16_t* samples, size_t count)
{
    auto* synth = static_cast<quenda_synth*>(user);
    if (synth->queue_length + count > synth->queue_capacity) {
        if (synth->queue_start > 0) {
            std::memmove(synth->queue, synth->queue + synth->queue_start,
                         sizeof(int16_t) * (synth->queue_length - synth->queue_start));
            synth->queue_length -= synth->queue_start;
            synth->queue_start = 0;
        }
        if (synth->queue_length + count > synth->queue_capacity) {
            // Doubling keeps the number of reallocations small for long output: a need of 5000
            // samples takes the capacity from 4096 to 8192.
            std::size_t capacity = synth->queue_capacity < 4096 ? 4096 : synth->queue_capacity;
            while (capacity < synth->queue_length + count)
                capacity *= 2;
            auto* grown = static_cast<int16_t*>(reallocate(synth->queue, sizeof(int16_t) * capacity));
            // The old block stays in place with its samples. The non-zero return makes the engine
            // stop, and the flag lets run_pass tell this from a refusal by the caller's own sink.
            if (grown == nullptr) {
                synth->queue_failed = 1;
                return 1;
            }
            synth->queue = grown;
            synth->queue_capacity = capacity;
        }
    }
    std::memcpy(synth->queue + synth->queue_length, samples, sizeof(int16_t) * count);
    synth->queue_length += count;
    return 0;
}

// May be called in any input state, but needs an engine. The sample queue is left alone on purpose
// of reading: what was synthesized before the input ended can still be fetched.
void end_input(quenda_synth* synth)
{
    if (synth->source != nullptr) {
        synth->source->close(synth->source);
        synth->source = nullptr;
    }
    // The engine holds the same pointer, which must not outlive the source closed above.
    synth->engine->source = nullptr;
    flush_scanner_free(&synth->scanner);
    std::free(synth->text);
    synth->text = nullptr;
    synth->text_length = synth->text_capacity = 0;
    synth->read_position = synth->scan_position = 0;
    synth->text_ended = false;
    synth->passes_ready = 0;
    synth->input = quenda_synth::Input::None;
}

// A new phone source over the synthesizer's reader, as each pho file gets.
int start_input(quenda_synth* synth, quenda_synth::Input kind)
{
    // Beginning an input discards the one before it, together with pushed text not yet spoken. If
    // the source cannot be made, the state is therefore None and not the old input.
    end_input(synth);
    const Database* db = synth->voice->db;
    // The pitch used by default is the one of the stored period: 16000 Hz with a period of 160
    // samples gives 100 Hz. The cast keeps the division from being cut to a whole number.
    const float default_pitch = static_cast<float>(db->sample_rate) / db->period;
    synth->source = pho_source_create(&synth->reader, db->silence, default_pitch, synth->time_ratio, synth->pitch_ratio,
                                      synth->comment, synth->flush, synth->diagnostics);
    if (synth->source == nullptr)
        return report_out_of_memory(synth->diagnostics);
    synth->engine->source = synth->source;
    synth->input = kind;
    return 0;
}

// One pass: up to the input's next flush line or its end. A failure ends
// the input.
int run_pass(quenda_synth* synth, int* status)
{
    int code = synth_reset(synth->engine);
    int result = code == 0 ? synth_run(synth->engine) : code;
    if (result < 0 && synth->queue_failed) {
        // The queue's own refusal: the engine named the output; the cause
        // was memory.
        synth->queue_failed = 0;
        result = CODE_MEMORY;
    }
    if (result < 0) {
        end_input(synth);
        return result;
    }
    // After a flush line the source stays open, so the next pass goes on from the line that
    // follows it.
    if (result == PHONE_FLUSH) {
        *status = QUENDA_STATUS_FLUSH;
    } else {
        *status = QUENDA_STATUS_END;
        end_input(synth);
    }
    return 0;
}

// Hands the parser one line with its newline, or as much of a long line as fits. With size 8, "pau
// 100" and its newline arrive as two pieces, the seven characters and then the newline alone.
// Returns 1 for a piece and 0 when the text is used up.
int read_text_piece(void* user, char* buffer, int size)
{
    auto* synth = static_cast<quenda_synth*>(user);
    if (size < 1)
        return 0;
    const std::size_t available = synth->text_length - synth->read_position;
    if (available == 0)
        return 0;
    const char* start = synth->text + synth->read_position;
    std::size_t limit = std::min(available, static_cast<std::size_t>(size - 1));
    const void* newline = std::memchr(start, '\n', limit);
    const std::size_t n =
        newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1 : limit;
    std::memcpy(buffer, start, n);
    buffer[n] = '\0';
    synth->read_position += n;
    return 1;
}

int read_no_line(void*, char*, int)
{
    return 0;
}

// The reader passes the synthesizer as its user value, for all kinds of input; the caller's own
// value is put in its place here.
int read_pulled_line(void* user, char* buffer, int size)
{
    auto* synth = static_cast<quenda_synth*>(user);
    return synth->read_line(synth->read_user, buffer, size);
}

// Follows the pushed text piece by piece, as the parser will read it, and
// counts the flush lines found: each one ends a pass that can be spoken.
int scan_text(quenda_synth* synth)
{
    char piece[PHO_LINE_SIZE];
    // The same limit as read_text_piece has with a buffer of PHO_LINE_SIZE, one byte being kept
    // for the terminator. If the two cut long lines differently, the flush lines counted here
    // would not be those the parser meets.
    const std::size_t longest = PHO_LINE_SIZE - 1;
    for (;;) {
        const std::size_t available = synth->text_length - synth->scan_position;
        if (available == 0)
            return 0;
        const char* start = synth->text + synth->scan_position;
        const std::size_t limit = std::min(available, longest);
        const void* newline = std::memchr(start, '\n', limit);
        // A line may arrive in parts. After "pau 1" nothing is consumed; once "00" and a newline
        // follow, the whole line is scanned. A piece without a newline counts only when it is full
        // or the text has ended.
        std::size_t n;
        if (newline != nullptr)
            n = static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1;
        else if (available >= longest || synth->text_ended)
            n = limit;
        else
            return 0;  // the piece is not complete yet
        std::memcpy(piece, start, n);
        piece[n] = '\0';
        bool is_flush = false;
        if (flush_scanner_next(&synth->scanner, piece, &is_flush) != 0)
            return report_out_of_memory(synth->diagnostics);
        synth->scan_position += n;
        if (is_flush)
            synth->passes_ready++;
    }
}

int speak_ready_passes(quenda_synth* synth)
{
    while (synth->input == quenda_synth::Input::Text && synth->passes_ready > 0) {
        // Counted down before the pass runs, because end_input sets the count to 0 when the pass
        // fails or ends the input; subtracting afterwards would make it -1.
        synth->passes_ready--;
        int status = 0;
        if (int code = run_pass(synth, &status); code != 0)
            return code;
    }
    return 0;
}

int check_options(const quenda_synth_options& o, const Diagnostics& diagnostics)
{
    // An infinite ratio makes every duration or frequency infinite, so that
    // every phone line would fail: refused here, with its name.
    if (!(o.volume > 0) || !std::isfinite(o.volume))
        return report_error(diagnostics, CODE_INVALID, "The volume ratio must be finite and greater than 0: %g\n",
                            static_cast<double>(o.volume));
    // The test is written as a negation so that NaN, for which every comparison is false, is
    // refused along with zero and negative values.
    if (!(o.pitch_ratio > 0) || !std::isfinite(o.pitch_ratio))
        return report_error(diagnostics, CODE_INVALID, "The pitch ratio must be finite and greater than 0: %g\n",
                            static_cast<double>(o.pitch_ratio));
    if (!(o.time_ratio > 0) || !std::isfinite(o.time_ratio))
        return report_error(diagnostics, CODE_INVALID, "The time ratio must be finite and greater than 0: %g\n",
                            static_cast<double>(o.time_ratio));
    // The upper limit also keeps the value within the uint16_t that quenda_synth_create converts
    // it to.
    if (o.output_rate != 0 && (o.output_rate < 1000 || o.output_rate > 48000))
        return report_error(diagnostics, CODE_INVALID, "The output rate must be 0 or from 1000 to 48000 Hz: %u\n",
                            o.output_rate);
    return 0;
}

// False means only that memory ran out. A null text is a success that leaves *out null, which
// stands for the default.
bool copy_string(const char* text, char** out)
{
    *out = nullptr;
    if (text == nullptr)
        return true;
    *out = duplicate_string(text);
    return *out != nullptr;
}

}  // namespace

extern "C" {

void quenda_synth_options_init_size(quenda_synth_options* options, size_t size)
{
    give_defaults(synth_defaults(), options, size);
}

int quenda_synth_create(const quenda_voice* voice, const quenda_synth_options* given, quenda_synth** out)
{
    if (out == nullptr)
        return QUENDA_ERR_INVALID_ARGUMENT;
    *out = nullptr;
    quenda_synth_options options = synth_defaults();
    if (voice == nullptr || !take_options(given, &options, offsetof(quenda_synth_options, volume)))
        return QUENDA_ERR_INVALID_ARGUMENT;
    const Diagnostics diagnostics{options.diagnostic, options.diagnostic_user};
    if (int code = check_options(options, diagnostics); code != 0)
        return api_code(code);

    auto* synth = static_cast<quenda_synth*>(allocate(sizeof(quenda_synth)));
    if (synth == nullptr)
        return api_code(report_out_of_memory(diagnostics));
    std::memset(static_cast<void*>(synth), 0, sizeof(quenda_synth));
    // The hold is taken before any step that can fail, since quenda_synth_free releases it on the
    // failure path too. Relaxed order is enough: the caller's own hold keeps the voice alive
    // meanwhile.
    const_cast<quenda_voice*>(voice)->holds.fetch_add(1, std::memory_order_relaxed);
    synth->voice = voice;
    synth->diagnostics = Diagnostics{options.diagnostic, options.diagnostic_user, &synth->last};
    synth->time_ratio = options.time_ratio;
    synth->pitch_ratio = options.pitch_ratio;
    synth->reader.user = synth;
    synth->engine = synth_create(voice->db);
    if (synth->engine == nullptr || !copy_string(options.comment, &synth->comment) ||
        !copy_string(options.flush, &synth->flush)) {
        // Reported before the synthesizer is freed, because the diagnostics record and its last
        // error are inside it.
        const int code = report_out_of_memory(synth->diagnostics);
        quenda_synth_free(synth);
        return api_code(code);
    }
    Synthesizer* engine = synth->engine;
    engine->diagnostics = synth->diagnostics;
    synth_set_volume(engine, options.volume);
    synth_set_smoothing(engine, options.smoothing);
    synth_set_ignore_errors(engine, options.missing_as_silence);
    if (options.output_rate != 0)
        synth_set_voice_freq(engine, static_cast<uint16_t>(options.output_rate));
    // The choice also decides whether quenda_synth_read may be used: do_read refuses a synthesizer
    // whose sink is not queue_samples.
    if (options.sink != nullptr) {
        engine->sink = options.sink;
        engine->sink_user = options.sink_user;
    } else {
        engine->sink = queue_samples;
        engine->sink_user = synth;
    }
    engine->event = options.event;
    engine->event_user = options.event_user;
    *out = synth;
    return 0;
}

void quenda_synth_free(quenda_synth* synth)
{
    if (synth == nullptr)
        return;
    // end_input writes to the engine, so it must come before synth_free and is skipped when
    // creation failed before there was an engine.
    if (synth->engine != nullptr)
        end_input(synth);
    synth_free(synth->engine);
    std::free(synth->comment);
    std::free(synth->flush);
    std::free(synth->queue);
    // The pointer is saved before its holder is freed. The voice goes last, after the engine that
    // was built on its database.
    const quenda_voice* voice = synth->voice;
    std::free(synth);
    release_voice(voice);
}

const quenda_diagnostic* quenda_synth_last_error(const quenda_synth* synth)
{
    return synth != nullptr && synth->last.present ? &synth->last.record : nullptr;
}

unsigned quenda_synth_output_rate(const quenda_synth* synth)
{
    return synth != nullptr ? synth_output_rate(synth->engine) : 0;
}

uint64_t quenda_synth_samples(const quenda_synth* synth)
{
    return synth != nullptr ? synth->engine->total_samples : 0;
}

}  // extern "C"

namespace {

int do_input_lines(quenda_synth* synth, quenda_read_line_fn read_line, void* user)
{
    if (synth == nullptr || read_line == nullptr)
        return CODE_INVALID;
    // Nothing is read yet: the lines are pulled when quenda_synth_drain or quenda_synth_read runs
    // a pass. The callback and its user value must therefore stay valid until the input ends.
    synth->read_line = read_line;
    synth->read_user = user;
    synth->reader.read_line = read_pulled_line;
    return start_input(synth, quenda_synth::Input::Lines);
}

int do_input_text(quenda_synth* synth)
{
    if (synth == nullptr)
        return CODE_INVALID;
    synth->reader.read_line = read_text_piece;
    if (int code = start_input(synth, quenda_synth::Input::Text); code != 0)
        return code;
    // The scanner can be set up only now: it takes a setting from the parser that start_input has
    // just made, and end_input, called inside start_input, would have freed an earlier one.
    if (flush_scanner_init(&synth->scanner, synth->comment, synth->flush, synth->source->parser->fast_scan) != 0) {
        end_input(synth);
        return report_out_of_memory(synth->diagnostics);
    }
    return 0;
}

int do_push_text(quenda_synth* synth, const char* text, size_t length)
{
    if (synth == nullptr || synth->input != quenda_synth::Input::Text || synth->text_ended ||
        (text == nullptr && length > 0))
        return CODE_INVALID;
    // What the parser has read is dropped once it is most of the buffer, so
    // that the text kept stays in proportion to what is yet to be read.
    if (synth->read_position > 65536 && 2 * synth->read_position > synth->text_length) {
        std::memmove(synth->text, synth->text + synth->read_position, synth->text_length - synth->read_position);
        synth->text_length -= synth->read_position;
        synth->scan_position -= synth->read_position;
        synth->read_position = 0;
    }
    if (synth->text_length + length > synth->text_capacity) {
        std::size_t capacity = synth->text_capacity < 4096 ? 4096 : synth->text_capacity;
        while (capacity < synth->text_length + length)
            capacity *= 2;
        auto* grown = static_cast<char*>(reallocate(synth->text, capacity));
        // The text pushed earlier is untouched and the input stays open; the new piece has not
        // been added.
        if (grown == nullptr)
            return report_out_of_memory(synth->diagnostics);
        synth->text = grown;
        synth->text_capacity = capacity;
    }
    if (length > 0)
        std::memcpy(synth->text + synth->text_length, text, length);
    synth->text_length += length;
    if (int code = scan_text(synth); code != 0)
        return code;
    return speak_ready_passes(synth);
}

int do_end_text(quenda_synth* synth)
{
    if (synth == nullptr || synth->input != quenda_synth::Input::Text || synth->text_ended)
        return CODE_INVALID;
    // Set before the scan, so that a last line without a newline is taken as complete.
    synth->text_ended = true;
    if (int code = scan_text(synth); code != 0)
        return code;
    if (int code = speak_ready_passes(synth); code != 0)
        return code;
    // The last pass, to the end of the text.
    while (synth->input == quenda_synth::Input::Text) {
        // A pass that stops at a flush line leaves the input open and the loop goes round again;
        // the pass that reaches the end sets the input to None, which ends the loop.
        int status = 0;
        if (int code = run_pass(synth, &status); code != 0)
            return code;
    }
    return 0;
}

int do_speak_phones(quenda_synth* synth, const quenda_phone* phones, size_t count)
{
    if (synth == nullptr || (phones == nullptr && count > 0))
        return CODE_INVALID;
    // The whole list is checked before start_input, so that a list refused here leaves the current
    // input as it was.
    for (size_t i = 0; i < count; i++) {
        const char* name = phones[i].name;
        bool plain = name != nullptr && name[0] != '\0' && (phones[i].points != nullptr || phones[i].point_count == 0);
        // A null name has already made plain false, which keeps the loop from reading it. White
        // space is refused because it would split the name in a pho line.
        for (const char* c = name; plain && *c != '\0'; c++)
            plain = !(*c == ' ' || *c == '\t' || *c == '\n' || *c == '\v' || *c == '\f' || *c == '\r');
        if (!plain)
            return report_error(synth->diagnostics, CODE_INVALID,
                                "Phone %zu has no name, a name with white space, or no pitch points\n", i + 1);
    }
    // The records go to the parser as they are, each taken as its pho line
    // would be; no text is made of them.
    synth->reader.read_line = read_no_line;
    if (int code = start_input(synth, quenda_synth::Input::Records); code != 0)
        return code;
    PhoParser* parser = synth->source->parser;
    for (size_t i = 0; i < count; i++) {
        // This check needs the parser and so has to wait for start_input; by then the earlier
        // input is gone, and a refusal ends the new one as well.
        if (!pho_parser_is_phone_name(parser, phones[i].name)) {
            end_input(synth);
            return report_error(synth->diagnostics, CODE_INVALID,
                                "Phone %zu is named like a comment, escape or flush line: %s\n", i + 1, phones[i].name);
        }
    }
    // The array is borrowed, not copied. That is enough because every pass over it runs before
    // this call returns.
    parser->records = phones;
    parser->record_count = count;
    parser->record_next = 0;
    while (synth->input == quenda_synth::Input::Records) {
        int status = 0;
        if (int code = run_pass(synth, &status); code != 0)
            return code;
    }
    return 0;
}

int do_drain(quenda_synth* synth, int* status)
{
    if (status != nullptr)
        *status = QUENDA_STATUS_END;
    if (synth == nullptr || synth->input != quenda_synth::Input::Lines)
        return CODE_INVALID;
    int result = QUENDA_STATUS_END;
    // Speaks a single pass, so the caller repeats the call while the status is
    // QUENDA_STATUS_FLUSH. If the pass fails, result keeps the QUENDA_STATUS_END it was given
    // above, which fits an input that is over.
    const int code = run_pass(synth, &result);
    if (status != nullptr)
        *status = result;
    return code;
}

int do_read(quenda_synth* synth, int16_t* buffer, size_t capacity, size_t* count)
{
    if (count != nullptr)
        *count = 0;
    if (synth == nullptr || count == nullptr || (buffer == nullptr && capacity > 0) ||
        synth->engine->sink != queue_samples)
        return CODE_INVALID;
    // Passes run until one gives samples or the lines end, since a pass may give none. For pushed
    // text nothing runs here: the push has already filled the queue. With a non-zero capacity,
    // success with a count of 0 thus means that nothing is waiting.
    while (synth->queue_length == synth->queue_start && synth->input == quenda_synth::Input::Lines) {
        int status = 0;
        // Samples queued before the failure are not lost: the input is now closed, so the next
        // read skips this loop and returns them.
        if (int code = run_pass(synth, &status); code != 0)
            return code;
    }
    const std::size_t n = std::min(capacity, synth->queue_length - synth->queue_start);
    if (n > 0)
        std::memcpy(buffer, synth->queue + synth->queue_start, sizeof(int16_t) * n);
    synth->queue_start += n;
    // An emptied queue starts again at the front, which spares queue_samples a move. Reading 256
    // of 1000 waiting samples only advances queue_start to 256.
    if (synth->queue_start == synth->queue_length)
        synth->queue_start = synth->queue_length = 0;
    *count = n;
    return 0;
}

// Marks a call that synthesizes, for quenda_synth_request_flush. At its end
// a request it did not meet is dropped with the mark.
class Synthesizing {
public:
    explicit Synthesizing(quenda_synth* synth)
        : flag_(synth != nullptr && synth->engine != nullptr ? &synth->engine->flush_requested : nullptr)
    {
        // A plain store, so that each call begins without a request left in the flag.
        if (flag_ != nullptr)
            flag_->store(SYNTHESIZING, std::memory_order_relaxed);
    }
    ~Synthesizing()
    {
        if (flag_ != nullptr)
            flag_->store(0, std::memory_order_relaxed);
    }
    // A copy would clear the mark when destroyed, while the call it belongs to was still running.
    Synthesizing(const Synthesizing&) = delete;
    Synthesizing& operator=(const Synthesizing&) = delete;

private:
    std::atomic<int>* flag_;
};

}  // namespace

extern "C" {

int quenda_synth_input_lines(quenda_synth* synth, quenda_read_line_fn read_line, void* user)
{
    return api_code(do_input_lines(synth, read_line, user));
}

int quenda_synth_input_text(quenda_synth* synth)
{
    return api_code(do_input_text(synth));
}

int quenda_synth_push_text(quenda_synth* synth, const char* text, size_t length)
{
    // Made before the work and destroyed after it, so the mark is removed on each way out of
    // do_push_text. A null synthesizer gives a null flag and is refused by the call itself.
    const Synthesizing running(synth);
    return api_code(do_push_text(synth, text, length));
}

int quenda_synth_end_text(quenda_synth* synth)
{
    const Synthesizing running(synth);
    return api_code(do_end_text(synth));
}

int quenda_synth_speak_phones(quenda_synth* synth, const quenda_phone* phones, size_t count)
{
    const Synthesizing running(synth);
    return api_code(do_speak_phones(synth, phones, count));
}

int quenda_synth_drain(quenda_synth* synth, int* status)
{
    const Synthesizing running(synth);
    return api_code(do_drain(synth, status));
}

int quenda_synth_read(quenda_synth* synth, int16_t* buffer, size_t capacity, size_t* count)
{
    const Synthesizing running(synth);
    return api_code(do_read(synth, buffer, capacity, count));
}

void quenda_synth_request_flush(quenda_synth* synth)
{
    if (synth == nullptr || synth->engine == nullptr)
        return;
    // Only while a call synthesizes: a request with nothing to cancel is
    // dropped, not kept for the next input.
    std::atomic<int>& flag = synth->engine->flush_requested;
    int now = flag.load(std::memory_order_relaxed);
    // A failed exchange reloads now, and the mark is tested again: if the synthesizing call ends
    // between the load and the exchange, the request is dropped instead of being written over the
    // cleared flag.
    while ((now & SYNTHESIZING) != 0 &&
           !flag.compare_exchange_weak(now, now | FLUSH_REQUESTED, std::memory_order_relaxed))
        ;
}

// ---- Audio formats -----------------------------------------------------

int quenda_format_from_name(const char* name)
{
    return name != nullptr ? static_cast<int>(audio_format_from_name(name)) : static_cast<int>(QUENDA_FORMAT_RAW);
}

int quenda_format_header(int format, uint64_t sample_count, unsigned rate, uint8_t* buffer, size_t capacity)
{
    // The rate is limited because it is converted to uint16_t below, where 65536 would become 0.
    if (format < QUENDA_FORMAT_RAW || format > QUENDA_FORMAT_AIFF || rate > 65535)
        return QUENDA_ERR_INVALID_ARGUMENT;
    // The header is built in a local array first, so a buffer that is too small is refused before
    // a byte of it is written.
    uint8_t bytes[MAX_AUDIO_HEADER];
    const std::size_t size =
        audio_header(static_cast<AudioFormat>(format), sample_count, static_cast<uint16_t>(rate), bytes);
    // A null buffer is accepted when the format has no header, since nothing is then copied.
    if (size > capacity || (buffer == nullptr && size > 0))
        return QUENDA_ERR_INVALID_ARGUMENT;
    if (size > 0)
        std::memcpy(buffer, bytes, size);
    return static_cast<int>(size);
}

int quenda_format_big_endian(int format)
{
    return audio_format_big_endian(static_cast<AudioFormat>(format)) ? 1 : 0;
}

}  // extern "C"
