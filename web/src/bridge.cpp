// The C functions the JavaScript API calls: the public C API with its
// callbacks turned into buffers that JavaScript reads after each call
// (samples, events, diagnostics), so that no JavaScript function is called
// from inside the engine.
#include <quenda/quenda.h>
#include <quenda/quenda_text.h>

#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Diagnostics as records of fields separated by \x1f, ended by \x1e: code,
// detail, severity, message, left, right, line, file (empty when absent).
void on_diagnostic(void* user, const quenda_diagnostic* d)
{
    // The user pointer is the log string itself, not its owner, so one callback serves voices,
    // synthesizers and text results.
    std::string& log = *static_cast<std::string*>(user);
    log += std::to_string(d->code) + '\x1f' + std::to_string(d->detail) + '\x1f' + std::to_string(d->severity);
    // A separator precedes each of these fields even when the pointer is null, so a reader can
    // split a record by position: code 3, detail 0, severity 1 and message "m" with the rest
    // absent gives 3, 0, 1, m and four empty fields.
    for (const char* field : {d->message, d->left, d->right, d->line, d->file}) {
        log += '\x1f';
        if (field != nullptr)
            log += field;
    }
    log += '\x1e';
}

// What JavaScript holds as a voice: the engine's handle, the bytes it reads from, and the strings
// whose pointers are handed out. The engine is given the address of this struct and of its log, so
// it must stay where it was allocated until the voice is closed.
struct Voice {
    quenda_voice* voice = nullptr;
    // Borrowed, not copied: read_memory copies out of this block on demand, so the caller must
    // keep it in place while the voice is open.
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    int status = QUENDA_OK;
    std::string log;
    std::string description;
};

// Reader callback over the caller's block. A read that crosses the end is cut short: with size
// 100, offset 90 and 20 bytes asked for, it copies and returns 10; at offset 100 or beyond it
// returns 0.
int64_t read_memory(void* user, uint64_t offset, void* buffer, size_t size)
{
    const Voice* v = static_cast<const Voice*>(user);
    // This test must come before the subtraction below, which is unsigned and would wrap to a huge
    // count for an offset past the end.
    if (offset >= v->size)
        return 0;
    uint64_t n = v->size - offset < size ? v->size - offset : size;
    std::memcpy(buffer, v->data + offset, static_cast<size_t>(n));
    return static_cast<int64_t>(n);
}

// Space-separated words as the flattened pairs of a rename or clone list.
std::vector<std::string> words(const char* text)
{
    std::vector<std::string> out;
    std::string word;
    // Null text counts as empty and yields no words. The loop has no end condition because the
    // terminator must go through the same branch as a space, or the last word would be lost.
    for (const char* p = text ? text : ""; ; ++p) {
        if (*p == ' ' || *p == '\0') {
            // Runs of spaces, and spaces at either end, add no empty words that would shift the
            // pairs.
            if (!word.empty())
                out.push_back(word);
            word.clear();
            if (*p == '\0')
                break;
        } else {
            word += *p;
        }
    }
    return out;
}

// Appends s to out as a quoted JSON string; null becomes an empty string. Bytes from 0x80 up pass
// through unchanged, so UTF-8 text stays intact.
void json_string(std::string& out, const char* s)
{
    out += '"';
    // Read as unsigned, since where char is signed those high bytes would be negative and fall
    // into the control character branch.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s ? s : ""); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", *p);
            out += hex;
        } else {
            out += static_cast<char>(*p);
        }
    }
    out += '"';
}

// Shared by both kinds of synthesizer: qw_synth_create fills synth and qw_speaker_create fills
// speaker, the other staying null. Samples, events and messages pile up here through the callbacks
// until qw_synth_clear, so their accessors work for both kinds.
struct Synth {
    quenda_synth* synth = nullptr;
    quenda_text_speaker* speaker = nullptr;  // text and SSML with their events
    int status = QUENDA_OK;
    std::vector<int16_t> samples;
    // Events as lines "type\tleft\tright\tfirst\tboundary\tcount\tmarks\tname\toffset\tlength\n".
    std::string events;
    std::string log;
    // Copies owned here, because the options passed to the engine point into them and the caller's
    // strings may go once the create call returns.
    std::string comment, flush;
    bool in_text = false;
};

int on_samples(void* user, const int16_t* samples, size_t count)
{
    Synth* s = static_cast<Synth*>(user);
    try {
        // Appended, since the engine may deliver one call's sound in several pieces.
        s->samples.insert(s->samples.end(), samples, samples + count);
    } catch (const std::bad_alloc&) {
        // The exception is turned into a return code here so that it does not unwind through the
        // engine's C interface.
        return 1;
    }
    return 0;
}

void on_event(void* user, const quenda_event* e)
{
    Synth* s = static_cast<Synth*>(user);
    // The name and text position are read only if the size the event states reaches the end of
    // text_length; otherwise they may lie beyond the struct.
    const bool named = e->struct_size >= offsetof(quenda_event, text_length) + sizeof e->text_length;
    s->events += std::to_string(e->type) + '\t';
    s->events += e->left ? e->left : "";
    s->events += '\t';
    s->events += e->right ? e->right : "";
    s->events += '\t' + std::to_string(e->first_sample) + '\t' + std::to_string(e->boundary_sample) + '\t' +
                 std::to_string(e->sample_count) + '\t' + std::to_string(e->mark_count) + '\t';
    if (named) {
        s->events += e->name ? e->name : "";
        s->events += '\t' + std::to_string(e->text_offset) + '\t' + std::to_string(e->text_length);
    } else {
        // The tab before the name is already written, so this gives an empty name and two zeros,
        // and the line keeps its ten fields.
        s->events += "\t0\t0";
    }
    s->events += '\n';
}

struct TextResult {
    std::vector<std::string> pho;
    std::string log;
};
// One result for the whole module, not one per voice: a new qw_text_sentences call on any voice
// replaces it and invalidates pointers got from qw_text_pho and qw_text_log.
TextResult text_result;

int on_sentence(void* user, const quenda_phone*, size_t, const char* pho, size_t length)
{
    // Copied by length, as the text has to outlast the callback.
    static_cast<TextResult*>(user)->pho.emplace_back(pho, length);
    return 0;
}

}  // namespace

extern "C" {

// Returns null only when the Voice cannot be allocated. A failed open still returns the object, so
// that its status and messages can be read, and it must then be released with qw_voice_close. The
// sizes come as doubles, the JavaScript number type, which hold whole numbers exactly up to 2^53.
EMSCRIPTEN_KEEPALIVE Voice* qw_voice_open(const char* name, const uint8_t* data, double size, const char* rename,
                                          const char* clone, double cache_bytes)
{
    Voice* v = new (std::nothrow) Voice;
    if (v == nullptr)
        return nullptr;
    v->data = data;
    v->size = static_cast<uint64_t>(size);
    std::vector<std::string> r = words(rename), c = words(clone);
    // Pointers into the strings of r and c, which must not change after this and which end with
    // this function.
    std::vector<const char*> rp, cp;
    for (const std::string& w : r)
        rp.push_back(w.c_str());
    for (const std::string& w : c)
        cp.push_back(w.c_str());
    quenda_voice_options o;
    quenda_voice_options_init(&o);
    o.rename = rp.empty() ? nullptr : rp.data();
    // Pairs, not words: "a b c d" gives 2, and an odd last word is not counted.
    o.rename_pairs = rp.size() / 2;
    o.clone = cp.empty() ? nullptr : cp.data();
    o.clone_pairs = cp.size() / 2;
    o.diagnostic = on_diagnostic;
    o.diagnostic_user = &v->log;
    o.cache_bytes = static_cast<size_t>(cache_bytes);
    v->status = quenda_voice_open_reader(name, v->size, read_memory, v, &o, &v->voice);
    return v;
}

EMSCRIPTEN_KEEPALIVE int qw_voice_status(const Voice* v) { return v->status; }
EMSCRIPTEN_KEEPALIVE const char* qw_voice_log(const Voice* v) { return v->log.c_str(); }
EMSCRIPTEN_KEEPALIVE void qw_voice_clear_log(Voice* v) { v->log.clear(); }

// The voice's description as JSON: rate, period, coding, version, silence,
// information strings, phonemes.
EMSCRIPTEN_KEEPALIVE const char* qw_voice_describe(Voice* v)
{
    const quenda_voice* q = v->voice;
    // Built in the Voice so that the returned pointer survives the call; describing the voice
    // again overwrites it.
    std::string& d = v->description;
    d = "{\"rate\":" + std::to_string(quenda_voice_rate(q)) + ",\"period\":" +
        std::to_string(quenda_voice_period(q)) + ",\"coding\":" + std::to_string(quenda_voice_coding(q)) +
        ",\"version\":";
    json_string(d, quenda_voice_version(q));
    d += ",\"silence\":";
    json_string(d, quenda_voice_silence(q));
    d += ",\"info\":[";
    for (int i = 0, n = quenda_voice_info_count(q); i < n; ++i) {
        if (i)
            d += ',';
        json_string(d, quenda_voice_info(q, i));
    }
    d += "],\"phonemes\":[";
    for (int i = 0, n = quenda_voice_phoneme_count(q); i < n; ++i) {
        if (i)
            d += ',';
        json_string(d, quenda_voice_phoneme(q, i));
    }
    d += "],\"diphones\":" + std::to_string(quenda_voice_diphone_count(q)) + "}";
    return d.c_str();
}

EMSCRIPTEN_KEEPALIVE int qw_voice_has_diphone(const Voice* v, const char* left, const char* right)
{
    return quenda_voice_has_diphone(v->voice, left, right);
}

EMSCRIPTEN_KEEPALIVE void qw_voice_close(Voice* v)
{
    if (v == nullptr)
        return;
    // Closed before the delete, because the engine was given v as its reader's user and v->log for
    // its messages.
    quenda_voice_close(v->voice);
    delete v;
}

// The options both kinds of synthesizer share: the engine's settings, and
// the callbacks that gather its messages, samples and events into s.
static quenda_synth_options synth_options(Synth* s, float volume, float pitch_ratio, float time_ratio, int smoothing)
{
    quenda_synth_options o;
    quenda_synth_options_init(&o);
    o.volume = volume;
    o.pitch_ratio = pitch_ratio;
    o.time_ratio = time_ratio;
    o.smoothing = smoothing;
    o.diagnostic = on_diagnostic;
    // The diagnostic callback expects the string, while the other two expect the Synth, so the
    // user pointers differ.
    o.diagnostic_user = &s->log;
    o.sink = on_samples;
    o.sink_user = s;
    o.event = on_event;
    o.event_user = s;
    return o;
}

EMSCRIPTEN_KEEPALIVE Synth* qw_synth_create(Voice* v, float volume, float pitch_ratio, float time_ratio, int smoothing,
                                            int missing_as_silence, unsigned output_rate, const char* comment,
                                            const char* flush)
{
    Synth* s = new (std::nothrow) Synth;
    if (s == nullptr)
        return nullptr;
    quenda_synth_options o = synth_options(s, volume, pitch_ratio, time_ratio, smoothing);
    o.missing_as_silence = missing_as_silence;
    o.output_rate = output_rate;
    // Null leaves the default set by quenda_synth_options_init. Otherwise the text is copied first
    // and the pointer taken from the copy.
    if (comment != nullptr) {
        s->comment = comment;
        o.comment = s->comment.c_str();
    }
    if (flush != nullptr) {
        s->flush = flush;
        o.flush = s->flush.c_str();
    }
    s->status = quenda_synth_create(v->voice, &o, &s->synth);
    return s;
}

EMSCRIPTEN_KEEPALIVE int qw_synth_status(const Synth* s) { return s->status; }
EMSCRIPTEN_KEEPALIVE const char* qw_synth_log(const Synth* s) { return s->log.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* qw_synth_events(const Synth* s) { return s->events.c_str(); }
// Points into the vector: more speech or qw_synth_clear can invalidate it, so JavaScript should
// fetch it afresh after each call. The count beside it is in 16-bit samples, not bytes.
EMSCRIPTEN_KEEPALIVE const int16_t* qw_synth_sample_data(const Synth* s) { return s->samples.data(); }
EMSCRIPTEN_KEEPALIVE size_t qw_synth_sample_count(const Synth* s) { return s->samples.size(); }
EMSCRIPTEN_KEEPALIVE unsigned qw_synth_output_rate(const Synth* s) { return quenda_synth_output_rate(s->synth); }
EMSCRIPTEN_KEEPALIVE double qw_synth_position(const Synth* s)
{
    // The engine's own count, which qw_synth_clear does not touch, unlike qw_synth_sample_count.
    return static_cast<double>(quenda_synth_samples(s->synth));
}
// Called by JavaScript once it has taken the samples, events and messages.
EMSCRIPTEN_KEEPALIVE void qw_synth_clear(Synth* s)
{
    s->samples.clear();
    s->events.clear();
    s->log.clear();
}

// Pushed pho text: begin, any number of chunks, end.
EMSCRIPTEN_KEEPALIVE int qw_synth_begin_text(Synth* s) { return quenda_synth_input_text(s->synth); }
EMSCRIPTEN_KEEPALIVE int qw_synth_push_text(Synth* s, const char* text, size_t length)
{
    return quenda_synth_push_text(s->synth, text, length);
}
EMSCRIPTEN_KEEPALIVE int qw_synth_end_text(Synth* s) { return quenda_synth_end_text(s->synth); }

// Phones: names joined by newlines; each phone's duration and point count;
// the points as (percent, hz) pairs, all phones' in order.
EMSCRIPTEN_KEEPALIVE int qw_synth_speak_phones(Synth* s, const char* names, const float* durations,
                                               const uint32_t* point_counts, const float* points, size_t count)
{
    std::vector<std::string> name_list;
    std::string current;
    for (const char* p = names;; ++p) {
        if (*p == '\n' || *p == '\0') {
            // Empty names are kept, unlike in words(), so that name i still belongs to duration i:
            // "a\n\nb" gives three names.
            name_list.push_back(current);
            current.clear();
            if (*p == '\0')
                break;
        } else {
            current += *p;
        }
    }
    // Too few names would make the loop below index past the list; surplus names are ignored.
    if (name_list.size() < count)
        return QUENDA_ERR_INVALID_ARGUMENT;
    std::vector<quenda_pitch_point> pts;
    std::vector<quenda_phone> phones(count);
    size_t total = 0;
    for (size_t i = 0; i < count; ++i)
        total += point_counts[i];
    // Sized once, before any phone takes a pointer into it, since later growth could move the
    // points.
    pts.resize(total);
    for (size_t i = 0; i < total; ++i)
        pts[i] = {points[2 * i], points[2 * i + 1]};
    size_t first = 0;
    for (size_t i = 0; i < count; ++i) {
        phones[i].name = name_list[i].c_str();
        phones[i].duration_ms = durations[i];
        // first is the running start of each phone's points. With counts 2, 0, 1 there are 3
        // points: phone 0 starts at 0, phone 1 gets null, and phone 2 starts at 2.
        phones[i].points = point_counts[i] ? pts.data() + first : nullptr;
        phones[i].point_count = point_counts[i];
        first += point_counts[i];
    }
    return quenda_synth_speak_phones(s->synth, phones.data(), count);
}

// A text speaker with the synthesizer's options, for text and SSML with
// sentence, word, mark and phone events (and the diphones').
EMSCRIPTEN_KEEPALIVE Synth* qw_speaker_create(Voice* v, float volume, float pitch_ratio, float time_ratio,
                                              int smoothing, float rate, float pitch_hz, float range_hz, int markup,
                                              int lenient)
{
    Synth* s = new (std::nothrow) Synth;
    if (s == nullptr)
        return nullptr;
    quenda_synth_options o = synth_options(s, volume, pitch_ratio, time_ratio, smoothing);
    quenda_text_options t;
    quenda_text_options_init(&t);
    t.rate = rate;
    t.pitch_hz = pitch_hz;
    t.range_hz = range_hz;
    t.diagnostic = on_diagnostic;
    // The text front end and the synthesizer write to the same log, so their messages appear in
    // the order they were raised.
    t.diagnostic_user = &s->log;
    quenda_text_speaker_options p;
    quenda_text_speaker_options_init(&p);
    p.markup = markup;
    p.lenient = lenient;
    p.diphone_events = 1;
    s->status = quenda_text_speaker_create(v->voice, &o, &t, &p, &s->speaker);
    return s;
}

EMSCRIPTEN_KEEPALIVE int qw_speaker_speak(Synth* s, const char* text, size_t length)
{
    return quenda_text_speak(s->speaker, text, length);
}

EMSCRIPTEN_KEEPALIVE double qw_speaker_position(const Synth* s)
{
    return static_cast<double>(quenda_text_speaker_samples(s->speaker));
}

EMSCRIPTEN_KEEPALIVE void qw_synth_free(Synth* s)
{
    if (s == nullptr)
        return;
    // The engine's objects go first, as they hold pointers to s and its strings.
    quenda_text_speaker_free(s->speaker);
    quenda_synth_free(s->synth);
    delete s;
}

// Text: the pho text of each sentence, kept until the next call.
EMSCRIPTEN_KEEPALIVE int qw_text_available() { return quenda_text_available(); }

EMSCRIPTEN_KEEPALIVE int qw_text_sentences(Voice* v, const char* text, size_t length, float rate, float pitch_hz,
                                           float range_hz)
{
    // Emptied before the call, so a failure does not leave the previous text's sentences to be
    // read as its result.
    text_result.pho.clear();
    text_result.log.clear();
    quenda_text_options o;
    quenda_text_options_init(&o);
    o.rate = rate;
    o.pitch_hz = pitch_hz;
    o.range_hz = range_hz;
    o.diagnostic = on_diagnostic;
    o.diagnostic_user = &text_result.log;
    return quenda_text_sentences(v->voice, text, length, &o, on_sentence, &text_result);
}
EMSCRIPTEN_KEEPALIVE size_t qw_text_count() { return text_result.pho.size(); }
// i must be below qw_text_count(); it is not checked.
EMSCRIPTEN_KEEPALIVE const char* qw_text_pho(size_t i) { return text_result.pho[i].c_str(); }
EMSCRIPTEN_KEEPALIVE const char* qw_text_log() { return text_result.log.c_str(); }

EMSCRIPTEN_KEEPALIVE const char* qw_strerror(int code) { return quenda_strerror(code); }
EMSCRIPTEN_KEEPALIVE int qw_format_from_name(const char* name) { return quenda_format_from_name(name); }
EMSCRIPTEN_KEEPALIVE int qw_format_header(int format, double count, unsigned rate, uint8_t* buffer)
{
    // The buffer passed in must have room for 64 bytes, the capacity stated here.
    return quenda_format_header(format, static_cast<uint64_t>(count), rate, buffer, 64);
}
EMSCRIPTEN_KEEPALIVE int qw_format_big_endian(int format) { return quenda_format_big_endian(format); }

}  // extern "C"
