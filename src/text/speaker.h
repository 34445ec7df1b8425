// Speaks text or SSML through the engine and reports, at their exact sample
// positions, each sentence, word, mark and phone, with the words' byte ranges
// in the input.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/front_end.h"
#include "text/phone_mapping.h"
#include "text/ssml.h"
#include "text/utterance.h"

namespace quenda::text {

enum class EventKind { Sentence, Mark, Word, Phone };

struct SpeechEvent {
    EventKind kind = EventKind::Word;
    uint64_t first_sample = 0;  // in the output of this speaker
    uint64_t sample_count = 0;  // words, phones and sentences: their length; marks: 0
    std::string name;           // the word, the mark's name, the phone
    uint64_t text_offset = 0;   // words and sentences: their bytes in the input
    uint64_t text_length = 0;
};

// One phone the speaker sends to the engine, with what it belongs to.
struct PlannedPhone {
    SpokenPhone phone;
    double volume = 1.0;
    int word = -1;  // index into PlannedUtterance::words
};

struct PlannedWord {
    std::string name;
    size_t first_phone = 0, last_phone = 0;
    uint64_t text_offset = 0, text_length = 0;
    std::vector<std::string> marks;  // reached where the word begins
};

// One pass of the engine: a sentence, or a pause alone.
struct PlannedUtterance {
    std::vector<PlannedPhone> phones;
    std::vector<PlannedWord> words;
    uint64_t text_offset = 0, text_length = 0;
    bool sentence = true;                     // false: a pause, or marks at the end
    std::string voice;                        // the voice that speaks it ("" : the first)
    std::vector<std::string> trailing_marks;  // reached at the pass's end
};

// What the speaker needs of the engine: a pass of phones, whose samples and
// diphone events it hands back.
struct DiphoneSeen {
    std::string left, right;
    uint64_t first = 0, boundary = 0, count = 0;  // relative to the pass's start
    uint32_t marks = 0;
};

// Phone starts (relative to the pass) of the phones of a pass, from the
// engine's diphone events. A diphone replaced by silence (its phones are
// missing) shows as a silence where the phone was.
std::vector<uint64_t> align_phones(const std::vector<std::string>& phones, const std::string& silence,
                                   const std::vector<DiphoneSeen>& diphones);

struct SpeakerSettings {
    Prosody prosody;  // the front end's (rate: time ratio, pitch, range)
    VoicePhones voice;
    bool ssml = false;
    bool detect_ssml = true;  // SSML when the text starts with <speak or <?xml
    bool lenient = false;
    SsmlLimits limits;
    // Flite's error hook taken in turns (front_end.h); null: not guarded.
    FliteGuard* guard = nullptr;
};

// A warning of the planner: an SSML value or element ignored, malformed SSML
// read leniently, or a phone the voice lacks (phone and word given).
enum class WarningKind { SsmlValue, SsmlMalformed, MissingPhone };
using WarningFn =
    std::function<void(WarningKind kind, const std::string& text, const std::string& phone, const std::string& word)>;

// Plans utterances: the front end's phones with the document's prosody.
class Planner {
public:
    Planner(const SpeakerSettings& settings, WarningFn warning);

    // The user lexicon: a word and its phones (front end names).
    void add_word(const std::string& word, const std::string& phones);

    // Reads text (or SSML) and calls each with each utterance in order;
    // returns false with *error set when the SSML is refused, or when each
    // stopped it (error empty).
    bool plan(std::string_view text, const std::function<bool(PlannedUtterance&)>& each, std::string* error);

    const SpeakerSettings& settings() const { return settings_; }
    // True once Flite has failed under the guard (nothing more is spoken).
    bool front_end_failed() const { return front_end_.failed(); }

private:
    bool block(const std::vector<const SsmlPiece*>& pieces, const std::vector<size_t>& mark_at,
               const std::vector<std::string>& mark_names, const std::string& voice,
               const std::function<bool(PlannedUtterance&)>& each);

    SpeakerSettings settings_;
    WarningFn warning_;
    FrontEnd front_end_;
    MissingPhones missing_;
    std::vector<std::pair<std::string, std::string>> words_;
    double pending_break_ms_ = 0;
    std::vector<std::string> pending_marks_;
};

}  // namespace quenda::text
