// The text speaker of include/quenda/quenda_text.h: text and SSML spoken
// through synthesizers of the public API, with sentence, word, mark and
// phone events at their sample positions.
#include <quenda/quenda_text.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#ifdef QUENDA_HAVE_TEXT
#include "text/lexicon.h"
#include "text/speaker.h"
#endif

namespace {

// Starts from all-zero bytes, so every option but the size and the markup mode is off, and the
// padding is zero too when the record is copied out byte by byte.
quenda_text_speaker_options speaker_defaults()
{
    quenda_text_speaker_options o;
    std::memset(static_cast<void*>(&o), 0, sizeof o);
    o.struct_size = sizeof o;
    o.markup = QUENDA_MARKUP_AUTO;
    return o;
}

// The first min(struct_size, ours) bytes of a caller's record over the
// defaults; false when the record is too small to hold its first field.
template <typename T>
bool read_record(const T* given, T* out, size_t first_field_end)
{
    if (given == nullptr)
        return true;
    // A caller built with a shorter record fills only the fields it knows: if it passes 24 bytes
    // and ours has 40, the first 24 are copied and the last 16 keep their defaults. Bytes past our
    // own size are not read.
    const size_t size = std::min(given->struct_size, sizeof *out);
    if (size < first_field_end)
        return false;
    std::memcpy(static_cast<void*>(out), given, size);
    out->struct_size = sizeof *out;
    return true;
}

}  // namespace

// size is the size of the caller's record, and no byte past it is written. A smaller record gets a
// prefix of the defaults, a larger one gets them all and then zeros. Storing size over the copied
// default tells read_record later how much it may read.
extern "C" void quenda_text_speaker_options_init_size(quenda_text_speaker_options* options, size_t size)
{
    if (options == nullptr || size < sizeof(size_t))
        return;
    const quenda_text_speaker_options defaults = speaker_defaults();
    std::memcpy(static_cast<void*>(options), &defaults, std::min(size, sizeof defaults));
    options->struct_size = size;
    if (size > sizeof defaults)
        std::memset(reinterpret_cast<char*>(options) + sizeof defaults, 0, size - sizeof defaults);
}

#ifndef QUENDA_HAVE_TEXT

struct quenda_text_speaker {};

extern "C" {
// Without the text front end the interface still links: functions that return a status answer
// QUENDA_ERR_UNAVAILABLE, the others do nothing or return 0. The result is nulled so that the
// caller holds no stray pointer.
int quenda_text_speaker_create(const quenda_voice*, const quenda_synth_options*, const quenda_text_options*,
                               const quenda_text_speaker_options*, quenda_text_speaker** speaker)
{
    if (speaker != nullptr)
        *speaker = nullptr;
    return QUENDA_ERR_UNAVAILABLE;
}
void quenda_text_speaker_free(quenda_text_speaker*)
{}
int quenda_text_speak(quenda_text_speaker*, const char*, size_t)
{
    return QUENDA_ERR_UNAVAILABLE;
}
void quenda_text_speaker_cancel(quenda_text_speaker*)
{}
uint64_t quenda_text_speaker_samples(const quenda_text_speaker*)
{
    return 0;
}
int quenda_text_add_word(quenda_text_speaker*, const char*, const char*, int)
{
    return QUENDA_ERR_UNAVAILABLE;
}
int quenda_text_load_lexicon(quenda_text_speaker*, const char*)
{
    return QUENDA_ERR_UNAVAILABLE;
}
int quenda_text_add_voice(quenda_text_speaker*, const char*, const quenda_voice*)
{
    return QUENDA_ERR_UNAVAILABLE;
}
}

#else

namespace {

using quenda::text::DiphoneSeen;
using quenda::text::EventKind;
using quenda::text::PlannedUtterance;

// What the engine produces in one pass. All synthesizers of a speaker write into the same Capture;
// this works because passes run one after another and speak_pass empties it before each.
struct Capture {
    std::vector<int16_t> samples;
    std::vector<DiphoneSeen> diphones;
    uint64_t base = 0;  // the synthesizer's count at the pass's start
};

// Ties a borrowed voice, which must outlive its use here, to the synthesizer made for it, which
// the speaker owns. There is no destructor: the synthesizer is freed by hand when the speaker is
// freed, when a stale one is remade and when a voice of the same name replaces it. Copying or
// moving this struct therefore frees nothing.
struct VoiceSynth {
    const quenda_voice* voice = nullptr;
    quenda_synth* synth = nullptr;
    std::set<std::string> phonemes;
    // A cancel may have asked this synthesizer to flush after its pass had
    // ended: the request would cut its next pass, so it is made anew.
    bool stale = false;
};

int capture_sink(void* user, const int16_t* samples, size_t count)
{
    Capture& c = *static_cast<Capture*>(user);
    // An exception must not unwind through the engine's C interface, so running out of memory
    // becomes a nonzero return, the answer by which a sink refuses samples.
    try {
        c.samples.insert(c.samples.end(), samples, samples + count);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

void capture_event(void* user, const quenda_event* e)
{
    Capture& c = *static_cast<Capture*>(user);
    if (e->type != QUENDA_EVENT_DIPHONE)
        return;
    DiphoneSeen d;
    d.left = e->left != nullptr ? e->left : "";
    d.right = e->right != nullptr ? e->right : "";
    // The engine's count runs on from pass to pass, while align_phones wants positions within the
    // pass: with base 48000, a diphone at 48160 is stored at 160.
    d.first = e->first_sample - c.base;
    d.boundary = e->boundary_sample - c.base;
    d.count = e->sample_count;
    d.marks = e->mark_count;
    c.diphones.push_back(std::move(d));
}

// One event to hand out, at its place among the samples.
struct Pending {
    uint64_t at = 0;
    int order = 0;  // at one sample: sentence, mark, word, diphone, phone
    quenda_event event{};
    // The text is owned here, and the pointers in event are set only when the event is handed out:
    // sorting moves these objects, and a moved short string changes its address.
    std::string name, left, right;
};

}  // namespace

// The planner cuts the text into passes, speak_pass runs each one into capture, and release passes
// samples and events on to the caller's own functions. Only cancelled and running are touched by
// quenda_text_speaker_cancel, which is why they are atomic. handed runs on across calls of
// quenda_text_speak.
struct quenda_text_speaker {
    quenda_synth_options synth_options{};
    quenda_text_options text_options{};
    quenda_text_speaker_options speaker_options{};
    std::unique_ptr<quenda::text::Planner> planner;
    std::map<std::string, VoiceSynth> voices;  // "" : the speaker's own
    Capture capture;
    uint64_t handed = 0;
    std::atomic<int> cancelled{0};
    std::atomic<quenda_synth*> running{nullptr};
    int rate = 0;

    void report(int code, int detail, int severity, const std::string& text, const char* left = nullptr,
                const char* line = nullptr, const char* file = nullptr) const
    {
        if (text_options.diagnostic == nullptr)
            return;
        quenda_diagnostic d;
        std::memset(static_cast<void*>(&d), 0, sizeof d);
        d.struct_size = sizeof d;
        d.code = code;
        d.detail = detail;
        d.severity = severity;
        d.message = text.c_str();
        d.left = left;
        d.line = line;
        d.file = file;
        text_options.diagnostic(text_options.diagnostic_user, &d);
    }

    // Uses the caller's options but points the sink and the event function at capture, so nothing
    // reaches the caller before release. When a stale entry is remade, its phoneme names are
    // already in the set and inserting them again changes nothing.
    int make_synth(const quenda_voice* voice, VoiceSynth& out)
    {
        quenda_synth_options o = synth_options;
        o.sink = capture_sink;
        o.sink_user = &capture;
        o.event = capture_event;
        o.event_user = &capture;
        // Text never fails on a name: a diphone the voice lacks is silence.
        o.missing_as_silence = 1;
        out.voice = voice;
        for (int i = 0, n = quenda_voice_phoneme_count(voice); i < n; ++i)
            out.phonemes.insert(quenda_voice_phoneme(voice, i));
        return quenda_synth_create(voice, &o, &out.synth);
    }

    // Hands the samples of a pass to the sink with its events among them.
    int release(const PlannedUtterance& plan, const std::vector<uint64_t>& starts, uint64_t length)
    {
        // Events are gathered and sorted first; then samples are sent up to each event's place
        // before the event itself, so the caller already has the sound that precedes an event when
        // it is told of it.
        std::vector<Pending> events;
        auto add = [&](EventKind kind, uint64_t at, uint64_t count, const std::string& name, uint64_t offset,
                       uint64_t text_length) {
            Pending p;
            p.at = at;
            p.order = kind == EventKind::Sentence ? 0 : kind == EventKind::Mark ? 1 : kind == EventKind::Word ? 2 : 4;
            p.event.type = kind == EventKind::Sentence ? QUENDA_EVENT_SENTENCE
                           : kind == EventKind::Mark   ? QUENDA_EVENT_MARK
                           : kind == EventKind::Word   ? QUENDA_EVENT_WORD
                                                       : QUENDA_EVENT_PHONE;
            p.event.struct_size = sizeof p.event;
            // handed still holds the count at the start of the pass, as no sample goes out until
            // all events are built: with 16000 handed and at 800, the event lies at 16800.
            p.event.first_sample = handed + at;
            p.event.boundary_sample = handed + at;
            p.event.sample_count = count;
            p.event.text_offset = offset;
            p.event.text_length = text_length;
            p.name = name;
            events.push_back(std::move(p));
        };
        // A phone ends where the next one starts, and the last at the end of the pass: starts 0,
        // 800, 2000 and length 3000 give 800, 1200 and 1000 samples.
        auto end_of = [&](size_t phone) { return phone + 1 < starts.size() ? starts[phone + 1] : length; };
        if (plan.sentence && !plan.phones.empty())
            add(EventKind::Sentence, starts.front(), length - starts.front(), "", plan.text_offset, plan.text_length);
        for (const quenda::text::PlannedWord& w : plan.words) {
            uint64_t first = starts[w.first_phone];
            for (const std::string& m : w.marks)
                add(EventKind::Mark, first, 0, m, 0, 0);
            add(EventKind::Word, first, end_of(w.last_phone) - first, w.name, w.text_offset, w.text_length);
        }
        for (size_t i = 0; i < plan.phones.size(); ++i)
            add(EventKind::Phone, starts[i], end_of(i) - starts[i], plan.phones[i].phone.name, 0, 0);
        for (const std::string& m : plan.trailing_marks)
            add(EventKind::Mark, length, 0, m, 0, 0);
        if (speaker_options.diphone_events) {
            for (const DiphoneSeen& d : capture.diphones) {
                Pending p;
                p.at = d.first;
                p.order = 3;
                p.event.type = QUENDA_EVENT_DIPHONE;
                p.event.struct_size = sizeof p.event;
                p.event.first_sample = handed + d.first;
                p.event.boundary_sample = handed + d.boundary;
                p.event.sample_count = d.count;
                p.event.mark_count = d.marks;
                p.left = d.left;
                p.right = d.right;
                events.push_back(std::move(p));
            }
        }
        // Stable, so that events equal in place and order, such as two marks before one word, keep
        // the order in which they were added.
        std::stable_sort(events.begin(), events.end(), [](const Pending& a, const Pending& b) {
            return a.at != b.at ? a.at < b.at : a.order < b.order;
        });

        // The volume of each phone of the document, ramped over a few
        // milliseconds where it changes so that no step is heard.
        std::vector<int16_t>& s = capture.samples;
        bool gain = false;
        for (const quenda::text::PlannedPhone& p : plan.phones)
            gain = gain || p.volume != 1.0;
        if (gain) {
            // A two-hundredth of a second, 80 samples at a rate of 16000, and at least one.
            const size_t ramp = static_cast<size_t>(std::max(1, rate / 200));
            double previous = plan.phones.front().volume;
            for (size_t i = 0; i < plan.phones.size(); ++i) {
                double g = plan.phones[i].volume;
                uint64_t a = std::min<uint64_t>(starts[i], s.size());
                uint64_t b = std::min<uint64_t>(end_of(i), s.size());
                for (uint64_t k = a; k < b; ++k) {
                    double f = g;
                    // At sample 40 of a ramp of 80 from volume 1.0 to 0.5 the factor is 1.0 - 0.5
                    // * 40 / 80 = 0.75. previous starts as the first phone's own volume, so a pass
                    // does not open with a ramp.
                    if (k - a < ramp && previous != g)
                        f = previous + (g - previous) * static_cast<double>(k - a) / static_cast<double>(ramp);
                    // A volume above 1 can leave the 16-bit range: 20000 at volume 2.0 gives
                    // 40000, which is held at 32767 instead of wrapping to a negative value.
                    double v = std::round(s[k] * f);
                    s[k] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
                }
                previous = g;
            }
        }

        uint64_t sent = 0;
        // Sends the samples between sent and up_to in blocks of at most 32768; an up_to already
        // reached sends nothing. Both counters move only after the sink has accepted a block, so
        // handed stays true when it refuses one.
        auto hand = [&](uint64_t up_to) {
            up_to = std::min<uint64_t>(up_to, s.size());
            while (sent < up_to) {
                size_t n = static_cast<size_t>(std::min<uint64_t>(up_to - sent, 1 << 15));
                if (synth_options.sink(synth_options.sink_user, s.data() + sent, n) != 0)
                    return false;
                sent += n;
                handed += n;
            }
            return true;
        };
        for (Pending& p : events) {
            if (!hand(p.at))
                return QUENDA_ERR_OUTPUT;
            // A cancel takes effect between events: the rest of the pass, samples and events
            // alike, is dropped, and this is not an error.
            if (cancelled.load())
                return QUENDA_OK;
            if (synth_options.event != nullptr) {
                // The strings no longer move, so their addresses can be given out; they last until
                // this function returns. A sentence has no name and gets null, while a mark with
                // an empty name keeps an empty string.
                p.event.name = p.name.empty() && p.event.type == QUENDA_EVENT_SENTENCE ? nullptr : p.name.c_str();
                if (p.event.type == QUENDA_EVENT_DIPHONE) {
                    p.event.name = nullptr;
                    p.event.left = p.left.c_str();
                    p.event.right = p.right.c_str();
                }
                synth_options.event(synth_options.event_user, &p.event);
            }
        }
        if (!hand(s.size()))
            return QUENDA_ERR_OUTPUT;
        return QUENDA_OK;
    }

    int speak_pass(PlannedUtterance& plan)
    {
        // A document may name a voice nobody added, so an unknown name is a warning and the
        // speaker's own voice, kept under the empty name since creation, takes over.
        auto found = voices.find(plan.voice);
        if (found == voices.end()) {
            report(QUENDA_ERR_INVALID_ARGUMENT, QUENDA_DETAIL_SSML_VALUE, QUENDA_SEVERITY_WARNING,
                   "no voice named '" + plan.voice + "'; the first voice speaks\n");
            found = voices.find("");
            plan.voice.clear();
        }
        VoiceSynth& v = found->second;
        if (v.stale) {
            quenda_synth_free(v.synth);
            v.synth = nullptr;
            v.stale = false;
            int code = make_synth(v.voice, v);
            if (code != QUENDA_OK)
                return code;
        }
        std::vector<quenda_phone> records;
        std::vector<quenda_pitch_point> points;
        std::vector<std::string> names;
        // All pitch points go into one array before a record takes an address in it, since a later
        // push_back could move the array.
        for (const quenda::text::PlannedPhone& p : plan.phones) {
            for (const quenda::text::PitchTarget& t : p.phone.points)
                points.push_back({t.percent, t.hz});
            names.push_back(p.phone.name);
        }
        size_t first = 0;
        // Each record points at its own slice of points: if the first phone has 2 points and the
        // second 3, the third slice starts at index 5. The records borrow names and points, so
        // both must live until the engine call returns.
        for (const quenda::text::PlannedPhone& p : plan.phones) {
            quenda_phone r;
            r.name = p.phone.name.c_str();
            r.duration_ms = p.phone.duration_ms;
            r.points = p.phone.points.empty() ? nullptr : points.data() + first;
            r.point_count = p.phone.points.size();
            first += p.phone.points.size();
            records.push_back(r);
        }
        capture.samples.clear();
        capture.diphones.clear();
        capture.base = quenda_synth_samples(v.synth);
        // running is published before cancelled is read, and the cancel function writes cancelled
        // before it takes running. However the two threads interleave, either this pass sees the
        // cancel and is skipped, or the cancel finds the synthesizer and asks it to flush.
        running.store(v.synth);
        int code = cancelled.load() ? QUENDA_OK : quenda_synth_speak_phones(v.synth, records.data(), records.size());
        if (running.exchange(nullptr) == nullptr)
            v.stale = true;  // the cancel took it, maybe after the pass
        // The samples of a cancelled pass are not released, so handed does not count them; an
        // engine error is still returned.
        if (cancelled.load())
            return code < 0 ? code : QUENDA_OK;
        if (code < 0)
            return code;
        uint64_t length = quenda_synth_samples(v.synth) - capture.base;
        std::vector<uint64_t> starts =
            quenda::text::align_phones(names, quenda_voice_silence(v.voice), capture.diphones);
        // No start may lie past the end: release subtracts starts from length in unsigned
        // arithmetic, and a start one sample too far would give an enormous count.
        for (uint64_t& s : starts)
            s = std::min(s, length);
        return release(plan, starts, length);
    }
};

extern "C" {

int quenda_text_speaker_create(const quenda_voice* voice, const quenda_synth_options* synth_options,
                               const quenda_text_options* text_options,
                               const quenda_text_speaker_options* speaker_options, quenda_text_speaker** speaker)
{
    if (speaker == nullptr)
        return QUENDA_ERR_INVALID_ARGUMENT;
    *speaker = nullptr;
    if (voice == nullptr || synth_options == nullptr)
        return QUENDA_ERR_INVALID_ARGUMENT;
    quenda_synth_options o;
    quenda_synth_options_init(&o);
    quenda_text_options t;
    quenda_text_options_init(&t);
    quenda_text_speaker_options so = speaker_defaults();
    if (!read_record(synth_options, &o, sizeof(size_t) + 1) ||
        !read_record(text_options, &t, offsetof(quenda_text_options, rate) + sizeof t.rate) ||
        !read_record(speaker_options, &so, offsetof(quenda_text_speaker_options, markup) + sizeof so.markup))
        return QUENDA_ERR_INVALID_ARGUMENT;
    if (o.sink == nullptr)
        return QUENDA_ERR_INVALID_ARGUMENT;
    // The ranges are written as a negated acceptance so that a NaN, for which these comparisons
    // are false, is refused too. A pitch of 0 passes and stands for the voice's own.
    if (!(t.rate >= 0.25f && t.rate <= 4.0f) ||
        !(t.pitch_hz == 0.0f || (t.pitch_hz >= 50.0f && t.pitch_hz <= 400.0f)) ||
        !(t.range_hz >= 0.0f && t.range_hz <= 100.0f) || so.markup < QUENDA_MARKUP_AUTO ||
        so.markup > QUENDA_MARKUP_SSML)
        return QUENDA_ERR_INVALID_ARGUMENT;
    try {
        auto s = std::make_unique<quenda_text_speaker>();
        s->synth_options = o;
        s->text_options = t;
        s->speaker_options = so;
        s->rate = quenda_voice_rate(voice);
        // This reference, and the pointer to its phonemes given to the planner below, stay valid
        // for the speaker's life: a std::map does not move its entries, and quenda_text_add_voice
        // cannot erase this one because it refuses the empty name.
        VoiceSynth& own = s->voices[""];
        int code = s->make_synth(voice, own);
        if (code != QUENDA_OK) {
            s->voices.clear();
            return code;
        }
        quenda::text::SpeakerSettings settings;
        settings.prosody.rate = t.rate;
        // The voice's own pitch is its sample rate over its period: 16000 with a period of 160
        // gives 100 Hz.
        settings.prosody.pitch_hz =
            t.pitch_hz > 0 ? t.pitch_hz : static_cast<double>(quenda_voice_rate(voice)) / quenda_voice_period(voice);
        settings.prosody.range_hz = t.range_hz;
        settings.voice.silence = quenda_voice_silence(voice);
        const std::set<std::string>* phonemes = &own.phonemes;
        settings.voice.has_phone = [phonemes](const std::string& p) { return phonemes->count(p) != 0; };
        settings.ssml = so.markup == QUENDA_MARKUP_SSML;
        settings.detect_ssml = so.markup == QUENDA_MARKUP_AUTO;
        settings.lenient = so.lenient != 0;
        settings.guard = quenda::text::library_flite_guard();
        // The warning function keeps this plain pointer; the speaker owns the planner that holds
        // the function, and releasing s does not move the speaker.
        quenda_text_speaker* raw = s.get();
        s->planner = std::make_unique<quenda::text::Planner>(
            settings, [raw](quenda::text::WarningKind kind, const std::string& text, const std::string& phone,
                            const std::string& word) {
                using quenda::text::WarningKind;
                if (kind == WarningKind::MissingPhone)
                    raw->report(QUENDA_ERR_MISSING_DIPHONE, QUENDA_DETAIL_UNKNOWN_PHONE, QUENDA_SEVERITY_WARNING,
                                text + "\n", phone.c_str(), word.c_str());
                else
                    raw->report(QUENDA_ERR_BAD_INPUT,
                                kind == WarningKind::SsmlMalformed ? QUENDA_DETAIL_SSML : QUENDA_DETAIL_SSML_VALUE,
                                QUENDA_SEVERITY_WARNING, text + "\n");
            });
        *speaker = s.release();
        return QUENDA_OK;
    } catch (const std::bad_alloc&) {
        return QUENDA_ERR_NO_MEMORY;
    }
}

void quenda_text_speaker_free(quenda_text_speaker* speaker)
{
    if (speaker == nullptr)
        return;
    for (auto& [name, v] : speaker->voices) {
        if (v.synth != nullptr)
            quenda_synth_free(v.synth);
    }
    delete speaker;
}

int quenda_text_speak(quenda_text_speaker* speaker, const char* text, size_t length)
{
    if (speaker == nullptr || (text == nullptr && length > 0))
        return QUENDA_ERR_INVALID_ARGUMENT;
    // Clears the cancel of an earlier call; a cancel made before this line has no effect on the
    // text about to be spoken.
    speaker->cancelled.store(0);
    try {
        int code = QUENDA_OK;
        std::string error;
        // Each utterance is spoken inside the callback. Returning false stops the planner, which
        // then leaves error empty, so the reason is in code: a failed pass, or QUENDA_OK after a
        // cancel.
        bool done = speaker->planner->plan(std::string_view(text != nullptr ? text : "", length),
                                           [&](PlannedUtterance& u) {
                                               code = speaker->speak_pass(u);
                                               return code == QUENDA_OK && !speaker->cancelled.load();
                                           },
                                           &error);
        if (speaker->planner->front_end_failed()) {
            speaker->report(QUENDA_ERR_FRONT_END, QUENDA_DETAIL_FRONT_END, QUENDA_SEVERITY_ERROR,
                            "the text front end failed\n");
            return QUENDA_ERR_FRONT_END;
        }
        if (!done && !error.empty()) {
            speaker->report(QUENDA_ERR_BAD_INPUT, QUENDA_DETAIL_SSML, QUENDA_SEVERITY_ERROR,
                            "malformed SSML: " + error + "\n");
            return QUENDA_ERR_BAD_INPUT;
        }
        return code;
    } catch (const std::bad_alloc&) {
        return QUENDA_ERR_NO_MEMORY;
    }
}

// Meant to be called while quenda_text_speak runs in another thread. The exchange gives the
// synthesizer to one side only: if this call gets it, speak_pass finds null and marks the entry
// stale; if the pass has taken it back, cancelled alone stops the rest.
void quenda_text_speaker_cancel(quenda_text_speaker* speaker)
{
    if (speaker == nullptr)
        return;
    speaker->cancelled.store(1);
    if (quenda_synth* s = speaker->running.exchange(nullptr))
        quenda_synth_request_flush(s);
}

uint64_t quenda_text_speaker_samples(const quenda_text_speaker* speaker)
{
    return speaker != nullptr ? speaker->handed : 0;
}

int quenda_text_add_word(quenda_text_speaker* speaker, const char* word, const char* phones, int alphabet)
{
    if (speaker == nullptr || word == nullptr || phones == nullptr ||
        (alphabet != QUENDA_PHONES_VOICE && alphabet != QUENDA_PHONES_IPA))
        return QUENDA_ERR_INVALID_ARGUMENT;
    try {
        quenda::text::LexiconEntry entry;
        std::string error;
        bool ok = quenda::text::lexicon_entry(word, phones, alphabet == QUENDA_PHONES_IPA, &entry, &error);
        // An entry can be accepted and still come with a message: that is a warning and the word
        // is added. A message without ok is an error and the lexicon stays as it was.
        if (!error.empty())
            speaker->report(QUENDA_ERR_INVALID_ARGUMENT, QUENDA_DETAIL_LEXICON,
                            ok ? QUENDA_SEVERITY_WARNING : QUENDA_SEVERITY_ERROR,
                            "lexicon word '" + std::string(word) + "': " + error + "\n");
        if (!ok)
            return QUENDA_ERR_INVALID_ARGUMENT;
        speaker->planner->add_word(entry.word, entry.phones);
        return QUENDA_OK;
    } catch (const std::bad_alloc&) {
        return QUENDA_ERR_NO_MEMORY;
    }
}

int quenda_text_load_lexicon(quenda_text_speaker* speaker, const char* path)
{
    if (speaker == nullptr || path == nullptr)
        return QUENDA_ERR_INVALID_ARGUMENT;
    try {
        FILE* f = std::fopen(path, "rb");
        if (f == nullptr) {
            speaker->report(QUENDA_ERR_IO, QUENDA_DETAIL_FILE, QUENDA_SEVERITY_ERROR,
                            std::string("cannot read the lexicon ") + path + "\n", nullptr, nullptr, path);
            return QUENDA_ERR_IO;
        }
        std::string text;
        char buffer[65536];
        size_t n;
        // fread returns 0 both at the end of the file and on an error; ferror tells them apart and
        // has to be asked before fclose.
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        bool failed = std::ferror(f) != 0;
        std::fclose(f);
        if (failed) {
            speaker->report(QUENDA_ERR_IO, QUENDA_DETAIL_FILE, QUENDA_SEVERITY_ERROR,
                            std::string("cannot read the lexicon ") + path + "\n", nullptr, nullptr, path);
            return QUENDA_ERR_IO;
        }
        // A bad line is reported with the path and its number but does not fail the call; the
        // entries that read_lexicon returns are added.
        std::vector<quenda::text::LexiconEntry> entries =
            quenda::text::read_lexicon(text, [&](size_t line, const std::string& what) {
                std::string message = std::string(path) + ":" + std::to_string(line) + ": " + what + "\n";
                speaker->report(QUENDA_ERR_BAD_INPUT, QUENDA_DETAIL_LEXICON, QUENDA_SEVERITY_WARNING, message, nullptr,
                                nullptr, path);
            });
        for (const quenda::text::LexiconEntry& e : entries)
            speaker->planner->add_word(e.word, e.phones);
        return QUENDA_OK;
    } catch (const std::bad_alloc&) {
        return QUENDA_ERR_NO_MEMORY;
    }
}

int quenda_text_add_voice(quenda_text_speaker* speaker, const char* name, const quenda_voice* voice)
{
    // All voices of a speaker feed one stream of samples, so a voice with another rate is refused.
    // The empty name is reserved for the speaker's own voice.
    if (speaker == nullptr || name == nullptr || name[0] == '\0' || voice == nullptr ||
        quenda_voice_rate(voice) != speaker->rate)
        return QUENDA_ERR_INVALID_ARGUMENT;
    try {
        auto found = speaker->voices.find(name);
        if (found != speaker->voices.end()) {
            quenda_synth_free(found->second.synth);
            speaker->voices.erase(found);
        }
        VoiceSynth v;
        int code = speaker->make_synth(voice, v);
        if (code != QUENDA_OK)
            return code;
        speaker->voices[name] = std::move(v);
        return QUENDA_OK;
    } catch (const std::bad_alloc&) {
        return QUENDA_ERR_NO_MEMORY;
    }
}

}  // extern "C"

#endif
