// The user lexicon: words with the phones they are spoken with, read before
// the front end's lexicon and its letter-to-sound rules.
//
// A file holds one word a line: the word, then its phones as the voice names
// them ("quenda k w eh1 n d ax0"), or in IPA between slashes
// ("quenda /ˈkwɛndə/"). A '#' starts a comment; blank lines are skipped.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenda::text {

struct LexiconEntry {
    std::string word;    // lower case
    std::string phones;  // front end names, stress digits on vowels
};

// One entry from a word and its phones; false with *error set when the word
// is empty or holds a space, or no phone is known. Unknown phones are named
// in *error and skipped even when the entry is made.
bool lexicon_entry(std::string_view word, std::string_view phones, bool ipa, LexiconEntry* entry, std::string* error);

// The entries of a lexicon file's text; each bad line goes to bad with its
// number (from 1) and what is wrong with it, and is skipped.
std::vector<LexiconEntry> read_lexicon(std::string_view text,
                                       const std::function<void(size_t line, const std::string& what)>& bad);

}  // namespace quenda::text
