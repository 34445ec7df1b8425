// IPA to the front end's phones (US English): the table that phoneme
// elements with alphabet="ipa" and the lexicon's IPA entries go through.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenda::text {

// The front end's phones of an IPA transcription, vowels with a stress digit
// (1 after a primary stress mark, or on the first vowel when there is none;
// 0 elsewhere). Symbols the table lacks go to unknown and are skipped;
// length marks, syllable dots, ties and spaces carry nothing.
std::vector<std::string> ipa_phones(std::string_view ipa, std::vector<std::string>* unknown);

// True for the front end's vowel names (without a stress digit).
bool is_vowel(std::string_view phone);

// Phones given by name ("hh ax l ow1"): stress digits added as ipa_phones
// adds them where none is given. Names outside the front end's phone set go
// to unknown and are skipped.
std::vector<std::string> named_phones(std::string_view names, std::vector<std::string>* unknown);

// The front end's phone set (US English), without stress digits.
const std::vector<std::string>& front_end_phones();

}  // namespace quenda::text
