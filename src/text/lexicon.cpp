/*
 * Reads a pronunciation lexicon, one word and its phones per line, into entries with the word in
 * lower case and the phones joined by single spaces. read_lexicon cuts each line apart and tells
 * IPA from phone names by a leading slash; lexicon_entry then checks the word and has the phones
 * converted. A line that cannot be used is reported with its number, and reading goes on with the
 * next.
 */
#include "text/lexicon.h"

#include <cctype>

#include "text/ipa.h"

namespace quenda::text {

// True may still come with a message in error: some phones were unknown and left out, and the
// entry holds the rest. On false the entry is left as it was.
bool lexicon_entry(std::string_view word, std::string_view phones, bool ipa, LexiconEntry* entry, std::string* error)
{
    error->clear();
    if (word.empty()) {
        *error = "no word";
        return false;
    }
    for (char c : word) {
        if (std::isspace(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) < 0x20) {
            *error = "a word holds no space";
            return false;
        }
    }
    std::vector<std::string> unknown;
    std::vector<std::string> list = ipa ? ipa_phones(phones, &unknown) : named_phones(phones, &unknown);
    if (!unknown.empty()) {
        *error = "unknown phones skipped:";
        for (const std::string& u : unknown)
            *error += " " + u;
    }
    if (list.empty()) {
        if (error->empty())
            *error = "no phones";
        else
            *error = "no known phones (" + *error + ")";
        return false;
    }
    entry->word.clear();
    for (char c : word)
        entry->word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    entry->phones.clear();
    for (const std::string& p : list)
        entry->phones += (entry->phones.empty() ? "" : " ") + p;
    return true;
}

std::vector<LexiconEntry> read_lexicon(std::string_view text,
                                       const std::function<void(size_t line, const std::string& what)>& bad)
{
    std::vector<LexiconEntry> entries;
    size_t at = 0, number = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // Counted before anything is skipped, so blank and comment lines keep the reported numbers
        // in step with the text; the first line is 1.
        ++number;
        size_t hash = line.find('#');
        if (hash != std::string_view::npos)
            line = line.substr(0, hash);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.remove_suffix(1);
        size_t i = 0;
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        line = line.substr(i);
        if (line.empty())
            continue;
        size_t space = 0;
        while (space < line.size() && !std::isspace(static_cast<unsigned char>(line[space])))
            ++space;
        std::string_view word = line.substr(0, space);
        std::string_view rest = line.substr(space);
        while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
            rest.remove_prefix(1);
        if (rest.empty()) {
            bad(number, "'" + std::string(word) + "' has no phones");
            continue;
        }
        bool ipa = rest.front() == '/';
        if (ipa) {
            // The size test keeps a lone slash from serving as both the opening and the closing
            // one. Trailing white space is gone by now, so the last character can be tested
            // directly.
            if (rest.size() < 2 || rest.back() != '/') {
                bad(number, "IPA goes between two slashes");
                continue;
            }
            rest = rest.substr(1, rest.size() - 2);
        }
        LexiconEntry entry;
        std::string error;
        if (!lexicon_entry(word, rest, ipa, &entry, &error)) {
            bad(number, error);
            continue;
        }
        // Only a warning about skipped phones: the entry is kept all the same. A word given twice
        // yields two entries, in the order of the text.
        if (!error.empty())
            bad(number, error);
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace quenda::text
