// Fast speech as people speak it: a faster rate shortens the long parts of
// the words (vowels, above all) more than the short ones, where uniform
// compression leaves consonants of a few milliseconds that a listener, and
// the engine's whole periods, cannot carry.
#pragma once

#include <cstddef>
#include <vector>

#include "text/utterance.h"

namespace quenda::text {

// The part of a phone's normal length that a faster rate does not take
// away (Klatt's incompressible minimum): about two periods of a low voice.
inline constexpr double SHORTEST_PHONE_S = 0.025;

// Redistributes time inside each word of u when it is spoken faster than
// normal. stretch[i] is the time ratio applied to segment i (0.5 speaks it in
// half its normal time); a word whose segments are not all faster than
// normal is left alone. A phone keeps min(its normal length, shortest_s) and
// the rest of its normal length is scaled by one factor per word, chosen so
// that the word lasts exactly as long as before: words, pauses and the rate
// of speech stay where they were. When the minimums alone overfill a word,
// they are scaled down to fit it. The targets move with their segments.
void keep_short_phones(Utterance& u, const std::vector<double>& stretch, double shortest_s = SHORTEST_PHONE_S);

// Makes segment i of u last scale[i] times as long (one factor a segment);
// each target keeps its place in its segment. Returns the segment of each
// target (empty when u has no segments, and then nothing moves).
std::vector<std::size_t> scale_segments(Utterance& u, const std::vector<double>& scale);

}  // namespace quenda::text
