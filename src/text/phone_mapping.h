// From the front end's segments and targets to the phones of a voice, and
// from those phones to pho text.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "text/utterance.h"

namespace quenda::text {

// What the mapping needs to know of the voice.
struct VoicePhones {
    std::string silence;                                // the voice's silence phoneme
    std::function<bool(const std::string&)> has_phone;  // null: every phone is there
};

// Called once for each phone the voice lacks, with the first word it occurs in.
using MissingPhoneFn = std::function<void(const std::string& phone, const std::string& word)>;

// Remembers which missing phones were reported, across utterances.
struct MissingPhones {
    std::set<std::string> reported;
};

// The mapping of one utterance:
//  - each segment becomes a phone lasting from the previous segment's end to
//    its own (both rounded to 0.1 ms first, so that rounding never drifts);
//    "pau" becomes the voice's silence;
//  - each target becomes a pitch point of the phone it falls in (a phone spans
//    [start, end); a target at or after the utterance's end belongs to the
//    last phone), at its position in percent of that phone, rounded to 0.1 %,
//    with F0 rounded to 0.1 Hz;
//  - the first phone, when it is a silence without points, gets the first
//    target at 0 %, and the last, when it is a silence without points, gets
//    the last target at 100 %;
//  - a phone the voice lacks keeps its name (the synthesizer replaces its
//    diphones by silence) and is reported once through missing.
// Rounded values are exactly those that pho text prints and reads back.
std::vector<SpokenPhone> map_utterance(const Utterance& utterance, const VoicePhones& voice, MissingPhones* seen,
                                       const MissingPhoneFn& missing);

// Appends pho lines, "name duration (percent,hz)...", one phone a line; a
// comment line "; word" goes before the first phone of each word (a pho
// phone line takes no trailing comment). Numbers are printed in their
// shortest form that reads back as the same float.
void append_pho(std::string& out, const std::vector<SpokenPhone>& phones);

// The shortest decimal text of a float that strtof reads back exactly.
std::string float_text(float value);

}  // namespace quenda::text
