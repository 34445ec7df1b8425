// The calls of include/quenda/quenda_text.h.
#include <quenda/quenda_text.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#ifdef QUENDA_HAVE_TEXT
#include "text/front_end.h"
#include "text/phone_mapping.h"
#endif

#ifdef QUENDA_HAVE_TEXT
namespace {

// Flite's error hook is one pointer for the whole process: the text calls
// of every thread take turns at it (each sentence's analysis, not the
// speaking of it). The one piece of process-wide state here, forced by
// Flite's design.
quenda::text::FliteGuard flite_guard;

}  // namespace

// Hands out the address of the one guard above, so callers elsewhere in the library take turns on
// the same object as the calls here. It is a static object: the pointer is never to be freed.
quenda::text::FliteGuard* quenda::text::library_flite_guard()
{
    return &flite_guard;
}
#endif

extern "C" {

namespace {

// Zeroing the whole record first leaves the fields not set below, the diagnostic hook among them,
// at null or zero, and the padding too. A pitch of 0 is not a frequency but a request for the
// voice's own pitch, worked out in quenda_text_sentences.
quenda_text_options text_defaults()
{
    quenda_text_options o;
    std::memset(static_cast<void*>(&o), 0, sizeof o);
    o.struct_size = sizeof o;
    o.rate = 1.0f;
    o.pitch_hz = 0.0f;
    o.range_hz = 12.0f;
    return o;
}

}  // namespace

void quenda_text_options_init_size(quenda_text_options* options, size_t size)
{
    // Only the caller's first min(size, ours) bytes: what lies beyond is not
    // the library's to touch.
    if (options == nullptr || size < sizeof(size_t))
        return;
    const quenda_text_options defaults = text_defaults();
    std::memcpy(static_cast<void*>(options), &defaults, std::min(size, sizeof defaults));
    // The copy has just put the library's own size here. The caller's size replaces it, because
    // quenda_text_sentences reads this field as the number of bytes it may take from the record.
    options->struct_size = size;
}

#ifndef QUENDA_HAVE_TEXT

int quenda_text_available(void)
{
    return 0;
}

int quenda_text_sentences(const quenda_voice*, const char*, size_t, const quenda_text_options*, quenda_sentence_fn,
                          void*)
{
    // Without the front end the arguments are not looked at, so even a null voice gives this code
    // and the callback is never called.
    return QUENDA_ERR_UNAVAILABLE;
}

#else


int quenda_text_available(void)
{
    return 1;
}

// Runs the front end over the text and, for each sentence that yields phones, calls each with the
// same phones in two forms: records and pho text. The options are checked before any work, and the
// callback can end the run early.
int quenda_text_sentences(const quenda_voice* voice, const char* text, size_t length,
                          const quenda_text_options* options, quenda_sentence_fn each, void* user)
{
    // A null text passes only with length 0, which is then read as an empty text.
    if (voice == nullptr || (text == nullptr && length > 0) || each == nullptr) {
        return QUENDA_ERR_INVALID_ARGUMENT;
    }
    // A record of any size: its first min(struct_size, ours) bytes over the
    // defaults.
    quenda_text_options o = text_defaults();
    if (options != nullptr) {
        const size_t size = std::min(options->struct_size, sizeof o);
        // The record must reach at least to the end of rate. Later fields may be absent, and then
        // keep their defaults.
        if (size < offsetof(quenda_text_options, rate) + sizeof o.rate)
            return QUENDA_ERR_INVALID_ARGUMENT;
        std::memcpy(static_cast<void*>(&o), options, size);
        // The copy brought in the caller's struct_size; the local record is a full one again.
        o.struct_size = sizeof o;
    }
    // The ranges are written as negated acceptances, so that a NaN, which fails every comparison,
    // is refused too.
    if (!(o.rate >= 0.25f && o.rate <= 4.0f) ||
        !(o.pitch_hz == 0.0f || (o.pitch_hz >= 50.0f && o.pitch_hz <= 400.0f)) ||
        !(o.range_hz >= 0.0f && o.range_hz <= 100.0f)) {
        return QUENDA_ERR_INVALID_ARGUMENT;
    }
    try {
        quenda::text::Prosody prosody;
        prosody.rate = o.rate;
        // A pitch of 0 becomes the voice's sample rate divided by its period in samples: 16000 and
        // 160 would give 100 Hz. The cast keeps the fraction of the quotient.
        prosody.pitch_hz =
            o.pitch_hz > 0 ? o.pitch_hz : static_cast<double>(quenda_voice_rate(voice)) / quenda_voice_period(voice);
        prosody.range_hz = o.range_hz;
        quenda::text::FrontEnd front_end(prosody, quenda::text::library_flite_guard());

        std::set<std::string> phonemes;
        for (int i = 0, n = quenda_voice_phoneme_count(voice); i < n; ++i)
            phonemes.insert(quenda_voice_phoneme(voice, i));
        quenda::text::VoicePhones voice_phones;
        voice_phones.silence = quenda_voice_silence(voice);
        // The lambda refers to the local set of names, so voice_phones must not outlive phonemes.
        voice_phones.has_phone = [&phonemes](const std::string& p) { return phonemes.count(p) != 0; };
        // One object for the whole call: the mapping of every sentence is given the same one.
        quenda::text::MissingPhones missing;

        std::string pho;
        std::vector<quenda_phone> records;
        std::vector<quenda_pitch_point> points;
        bool stopped = false;
        front_end.speak(std::string_view(text != nullptr ? text : "", length), [&](const quenda::text::Utterance& u) {
            std::vector<quenda::text::SpokenPhone> phones = quenda::text::map_utterance(
                u, voice_phones, &missing, [&o](const std::string& phone, const std::string& word) {
                    if (o.diagnostic == nullptr)
                        return;
                    std::string message = "the voice has no phone '" + phone + "' (in '" + word +
                                          "'); its diphones are spoken as silence\n";
                    quenda_diagnostic d;
                    std::memset(static_cast<void*>(&d), 0, sizeof d);
                    d.struct_size = sizeof d;
                    d.code = QUENDA_ERR_MISSING_DIPHONE;
                    d.detail = QUENDA_DETAIL_UNKNOWN_PHONE;
                    d.severity = QUENDA_SEVERITY_WARNING;
                    // These pointers lead into strings of this callback and its arguments, so the
                    // receiver must copy what it wants to keep.
                    d.message = message.c_str();
                    d.left = phone.c_str();
                    d.line = word.c_str();
                    o.diagnostic(o.diagnostic_user, &d);
                });
            if (phones.empty())
                return true;
            pho.clear();
            quenda::text::append_pho(pho, phones);
            // The flush line closes the sentence, so it is spoken as a pass of its own.
            pho += "#\n";
            points.clear();
            // All points are gathered before a record takes a pointer into the vector, since a
            // later push_back could move its storage.
            for (const quenda::text::SpokenPhone& p : phones) {
                for (const quenda::text::PitchTarget& t : p.points)
                    points.push_back({t.percent, t.hz});
            }
            records.clear();
            size_t first = 0;
            for (const quenda::text::SpokenPhone& p : phones) {
                quenda_phone r;
                r.name = p.name.c_str();
                r.duration_ms = p.duration_ms;
                // first is the index of this phone's first point in the shared vector. Phones with
                // 0, 2 and 1 points get null, data() + 0 and data() + 2.
                r.points = p.points.empty() ? nullptr : points.data() + first;
                r.point_count = p.points.size();
                first += p.points.size();
                records.push_back(r);
            }
            // The records point into phones and points, and the text is reused for the next
            // sentence, so both hold only until each returns. A result other than 0 stops the run.
            if (each(user, records.data(), records.size(), pho.data(), pho.size()) != 0) {
                stopped = true;
                return false;
            }
            return true;
        });
        // Asked before stopped, so a front end failure is the code returned even if the callback
        // had also stopped the run.
        if (front_end.failed()) {
            if (o.diagnostic != nullptr) {
                quenda_diagnostic d;
                std::memset(static_cast<void*>(&d), 0, sizeof d);
                d.struct_size = sizeof d;
                d.code = QUENDA_ERR_FRONT_END;
                d.detail = QUENDA_DETAIL_FRONT_END;
                d.severity = QUENDA_SEVERITY_ERROR;
                d.message = "the text front end failed\n";
                o.diagnostic(o.diagnostic_user, &d);
            }
            return QUENDA_ERR_FRONT_END;
        }
        return stopped ? QUENDA_ERR_OUTPUT : QUENDA_OK;
    } catch (const std::bad_alloc&) {
        // An allocation that throws anywhere in the block above becomes a return code instead of
        // an exception passing through the C interface.
        return QUENDA_ERR_NO_MEMORY;
    }
}

#endif

}  // extern "C"
