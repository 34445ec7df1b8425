/*
 * Turns a pronunciation, written in IPA or as phone names, into front end phones whose vowels end
 * in a stress digit. Both converters walk the text once from the left and fill two parallel lists,
 * the phones and whether each was marked as stressed. add_stress appends the digits at the end,
 * since only then is it known whether a mark was given at all. Whatever is not recognised goes to
 * the caller's unknown list, if there is one, and the walk goes on.
 */
#include "text/ipa.h"

#include <algorithm>
#include <cstring>

namespace quenda::text {

namespace {

// In each two-phone entry the vowel comes first and r follows after one space; ipa_phones splits
// there and lets only the first phone carry stress.
struct IpaEntry {
    const char* ipa;
    const char* phones;  // one or two front end phones
};

// Longest match first is found by trying every entry: the table is small.
// Narrow US English transcriptions and the common broad variants.
const IpaEntry IPA_TABLE[] = {
    // Diphthongs and r-coloured vowels before their parts.
    {"aɪ", "ay"},
    {"aʊ", "aw"},
    {"ɔɪ", "oy"},
    {"eɪ", "ey"},
    {"oʊ", "ow"},
    {"əʊ", "ow"},
    {"ɪə", "ih r"},
    {"ɛə", "eh r"},
    {"ʊə", "uh r"},
    {"ɜːr", "er"},
    {"ɜr", "er"},
    {"ɜː", "er"},
    {"ɝ", "er"},
    {"ɚ", "er"},
    {"ɜ", "er"},
    {"əɹ", "er"},
    {"ər", "er"},
    {"t͡ʃ", "ch"},
    {"tʃ", "ch"},
    {"ʧ", "ch"},
    {"d͡ʒ", "jh"},
    {"dʒ", "jh"},
    {"ʤ", "jh"},
    // Vowels.
    {"iː", "iy"},
    {"i", "iy"},
    {"ɪ", "ih"},
    {"ᵻ", "ih"},
    {"e", "ey"},
    {"ɛ", "eh"},
    {"æ", "ae"},
    {"ɑː", "aa"},
    {"ɑ", "aa"},
    {"a", "aa"},
    {"ɒ", "aa"},
    {"ɔː", "ao"},
    {"ɔ", "ao"},
    {"o", "ow"},
    {"ʊ", "uh"},
    {"uː", "uw"},
    {"u", "uw"},
    {"ʌ", "ah"},
    {"ə", "ax"},
    {"ɐ", "ax"},
    // Consonants.
    {"p", "p"},
    {"b", "b"},
    {"t", "t"},
    {"d", "d"},
    {"k", "k"},
    {"g", "g"},
    {"ɡ", "g"},
    {"f", "f"},
    {"v", "v"},
    {"θ", "th"},
    {"ð", "dh"},
    {"s", "s"},
    {"z", "z"},
    {"ʃ", "sh"},
    {"ʒ", "zh"},
    {"h", "hh"},
    {"m", "m"},
    {"n", "n"},
    {"ŋ", "ng"},
    {"l", "l"},
    {"ɫ", "l"},
    {"ɹ", "r"},
    {"r", "r"},
    {"ɾ", "d"},
    {"j", "y"},
    {"w", "w"},
    {"ʍ", "w"},
};

// Carry nothing for the front end: length, syllable and tie marks, the
// glottal stop (no phone of its own), syllabic and release diacritics.
const char* const SILENT[] = {"ː", "ˑ", ".", "͡", "‿", "ʔ", "̩", "̯", "ʰ", "̃", " ", "\t", "\n", "\r", "/", "[", "]"};

const char* const PRIMARY = "ˈ";
const char* const SECONDARY = "ˌ";

const char* const VOWELS[] = {"aa", "ae", "ah", "ao", "aw", "ax", "axr", "ay", "eh",
                              "er", "ey", "ih", "iy", "ow", "oy", "uh",  "uw"};

// The position must not lie past the end of the text: the subtraction below is unsigned and would
// wrap. Lengths are in bytes, not characters.
bool starts(std::string_view text, size_t at, const char* prefix)
{
    size_t n = std::strlen(prefix);
    return text.size() - at >= n && text.compare(at, n, prefix) == 0;
}

// The length of a UTF-8 character, told from its first byte. A stray continuation byte or an
// invalid lead counts as 1, so the caller still moves forward.
size_t utf8_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// Stress digits: 1 on the vowel after a primary mark (or on the first vowel
// when no mark was given), 0 on the others.
void add_stress(std::vector<std::string>& phones, const std::vector<bool>& stressed, bool any_mark)
{
    bool first = true;
    for (size_t i = 0; i < phones.size(); ++i) {
        std::string& p = phones[i];
        if (!is_vowel(p))
            continue;
        // Without a mark, həloʊ becomes hh ax1 l ow0; with one, həˈloʊ becomes hh ax0 l ow1.
        bool one = any_mark ? stressed[i] : first;
        p += one ? '1' : '0';
        first = false;
    }
}

}  // namespace

const std::vector<std::string>& front_end_phones()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::string> phones = {"aa", "ae", "ah", "ao", "aw", "ax", "axr", "ay", "b",  "ch", "d",
                                                    "dh", "eh", "er", "ey", "f",  "g",  "hh",  "ih", "iy", "jh", "k",
                                                    "l",  "m",  "n",  "ng", "ow", "oy", "p",   "r",  "s",  "sh", "t",
                                                    "th", "uh", "uw", "v",  "w",  "y",  "z",   "zh"};
    return phones;
}

// Whole names are compared, so a phone that has its digit already, such as ow1, does not count as
// a vowel: callers ask before the digit goes on.
bool is_vowel(std::string_view phone)
{
    for (const char* v : VOWELS) {
        if (phone == v)
            return true;
    }
    return false;
}

std::vector<std::string> ipa_phones(std::string_view ipa, std::vector<std::string>* unknown)
{
    std::vector<std::string> phones;
    std::vector<bool> stressed;
    // Set by a primary mark and held over consonants until a vowel takes it: in ˈstɑ the s and t
    // pass, and aa gets the 1.
    bool pending_stress = false;
    bool any_mark = false;
    size_t at = 0;
    while (at < ipa.size()) {
        if (starts(ipa, at, PRIMARY)) {
            pending_stress = true;
            any_mark = true;
            at += std::strlen(PRIMARY);
            continue;
        }
        if (starts(ipa, at, SECONDARY)) {
            // A secondary mark leaves its vowel at 0 but still counts as a mark, so the first
            // vowel no longer gets a 1 by default.
            any_mark = true;
            at += std::strlen(SECONDARY);
            continue;
        }
        const IpaEntry* best = nullptr;
        size_t best_length = 0;
        for (const IpaEntry& e : IPA_TABLE) {
            size_t n = std::strlen(e.ipa);
            // The longest match in bytes wins wherever it stands in the table: at tʃ the entry for
            // ch covers 3 bytes, where t alone would cover 1 and leave ʃ to become sh.
            if (n > best_length && starts(ipa, at, e.ipa)) {
                best = &e;
                best_length = n;
            }
        }
        if (best != nullptr) {
            std::string_view names = best->phones;
            size_t space = names.find(' ');
            std::string first(names.substr(0, space));
            bool vowel = is_vowel(first);
            phones.push_back(first);
            stressed.push_back(vowel && pending_stress);
            if (vowel)
                pending_stress = false;
            if (space != std::string_view::npos) {
                phones.emplace_back(names.substr(space + 1));
                stressed.push_back(false);
            }
            at += best_length;
            continue;
        }
        // Tried only after the table, so that a length mark or tie belonging to an entry, as in
        // iː, is consumed with it; only those left over are dropped here.
        bool silent = false;
        for (const char* s : SILENT) {
            if (starts(ipa, at, s)) {
                at += std::strlen(s);
                silent = true;
                break;
            }
        }
        if (silent)
            continue;
        // A character cut short by the end of the text has fewer bytes than its lead announces;
        // the minimum keeps the position within the text.
        size_t n = std::min(utf8_length(static_cast<unsigned char>(ipa[at])), ipa.size() - at);
        if (unknown != nullptr)
            unknown->emplace_back(ipa.substr(at, n));
        at += n;
    }
    add_stress(phones, stressed, any_mark);
    return phones;
}

std::vector<std::string> named_phones(std::string_view names, std::vector<std::string>* unknown)
{
    std::vector<std::string> phones;
    std::vector<bool> stressed;
    bool any_digit = false;
    const std::vector<std::string>& known = front_end_phones();
    size_t at = 0;
    while (at < names.size()) {
        while (at < names.size() && (names[at] == ' ' || names[at] == '\t' || names[at] == '\n'))
            ++at;
        size_t end = at;
        while (end < names.size() && names[end] != ' ' && names[end] != '\t' && names[end] != '\n')
            ++end;
        if (end == at)
            break;
        std::string name(names.substr(at, end - at));
        at = end;
        char digit = 0;
        // A digit standing alone stays a name, and so ends up among the unknown ones.
        if (name.size() > 1 && (name.back() == '0' || name.back() == '1' || name.back() == '2')) {
            digit = name.back();
            name.pop_back();
        }
        // The match is exact, so names in upper case are unknown. The digit is put back for the
        // report, to show the name as it was written.
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            if (unknown != nullptr)
                unknown->push_back(name + (digit != 0 ? std::string(1, digit) : std::string()));
            continue;
        }
        // A 0 counts as well: once one vowel has a digit, those without get 0, so hh ax l ow1
        // becomes hh ax0 l ow1.
        if (digit != 0 && is_vowel(name))
            any_digit = true;
        // A 2 is taken as full stress and comes out as 1. A digit on a consonant has no effect, as
        // add_stress passes consonants over.
        stressed.push_back(digit == '1' || digit == '2');
        phones.push_back(name);
    }
    add_stress(phones, stressed, any_digit);
    return phones;
}

}  // namespace quenda::text
