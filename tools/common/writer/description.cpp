// The text description of a database that quenda-dbwrite turns into a file.
// One statement per line; '#' starts a comment outside quotes. Words are
// separated by blanks; a word in double quotes may hold blanks and the
// escapes \\ \" \n \t \xHH, and "" is the empty word.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "writer/writer.h"

namespace quenda::writer {

namespace {

// Parses a database description in one pass, filling a DatabaseDescription from top to bottom.
// parse_description cuts the text into lines, split_words cuts a line into words, and the first
// word picks the branch that converts the rest, mostly through number_in, float_in or codes_in.
// Order matters for samples and coded lines, which go to the diphone declared most recently; a
// repeated single-value statement replaces the earlier value, while a list statement adds to it.
// An error leaves through fail as an exception, so the caller gets no partial description. Counts
// and sizes are not compared with the data listed beside them.
struct Line {
    int number;
    std::vector<std::string> words;
};

// Throws std::invalid_argument, so parsing stops at the first error. Callers rely on it not
// returning: last_diphone reaches back() only when the list is not empty.
[[noreturn]] void fail(int line, const std::string& what)
{
    throw std::invalid_argument("line " + std::to_string(line) + ": " + what);
}

// Takes either letter case; -1 marks a character that is no digit, which the \x escape tests for.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::vector<std::string> split_words(const std::string& text, int number)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // The carriage return counts as a blank so that lines ending in CR LF leave no stray
        // character on their last word.
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
            continue;
        }
        // Tested only where a word would start, so a # inside a bare word stays part of it: a#b is
        // one word.
        if (c == '#')
            break;
        std::string word;
        // A bare word runs to the next blank and is taken literally; quotes and backslashes inside
        // it have no special meaning.
        if (c != '"') {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
                word += text[i++];
            words.push_back(word);
            continue;
        }
        i++;
        for (;;) {
            if (i >= text.size())
                fail(number, "unterminated quoted word");
            char q = text[i++];
            if (q == '"')
                break;
            if (q != '\\') {
                word += q;
                continue;
            }
            if (i >= text.size())
                fail(number, "unterminated quoted word");
            char e = text[i++];
            switch (e) {
            case '\\':
                word += '\\';
                break;
            case '"':
                word += '"';
                break;
            case 'n':
                word += '\n';
                break;
            case 't':
                word += '\t';
                break;
            case 'x': {
                // i already stands past the x. The bounds tests turn an escape cut off by the end
                // of the line into the same error as a bad digit. Exactly two digits are used:
                // \x414 gives 4 * 16 + 1 = 65, the letter A, and then a plain 4.
                int hi = i < text.size() ? hex_digit(text[i]) : -1;
                int lo = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
                if (hi < 0 || lo < 0)
                    fail(number, "\\x needs two hexadecimal digits");
                word += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                fail(number, std::string("unknown escape \\") + e);
            }
        }
        // Pushed even when empty, which is how "" becomes a word. No blank is needed after the
        // closing quote: "a"b gives two words.
        words.push_back(word);
    }
    return words;
}

// Both bounds are inclusive. Callers pass limits that fit the type they cast to, or that also
// admit the unsigned spelling of a signed field.
long long number_in(const std::string& word, int line, long long low, long long high)
{
    // strtoll sets errno on overflow but does not clear it on success, so an old value would make
    // a good number fail.
    errno = 0;
    char* end = nullptr;
    // Base 0 reads 0x10 as 16 and, less obviously, 010 as octal 8.
    long long value = std::strtoll(word.c_str(), &end, 0);
    // The empty word needs its own test: strtoll converts nothing there and leaves end on the
    // terminator, which looks like a complete number.
    if (word.empty() || *end != '\0' || errno != 0)
        fail(line, "not a whole number: " + word);
    if (value < low || value > high)
        fail(line, word + " is outside " + std::to_string(low) + " to " + std::to_string(high));
    return value;
}

float float_in(const std::string& word, int line)
{
    char* end = nullptr;
    float value = std::strtof(word.c_str(), &end);
    if (word.empty() || *end != '\0')
        fail(line, "not a number: " + word);
    return value;
}

// Codes as a comma list; "2*255" repeats a code.
std::vector<uint8_t> codes_in(const std::string& word, int line)
{
    std::vector<uint8_t> codes;
    if (word == "-")
        return codes;
    std::size_t start = 0;
    // The <= lets the loop run once more when start equals the size, so an empty word or a
    // trailing comma yields an empty item that number_in refuses.
    while (start <= word.size()) {
        std::size_t comma = word.find(',', start);
        std::string item = word.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::size_t star = item.find('*');
        long long repeat = 1;
        if (star != std::string::npos) {
            repeat = number_in(item.substr(star + 1), line, 0, 1 << 24);
            item = item.substr(0, star);
        }
        uint8_t code = static_cast<uint8_t>(number_in(item, line, 0, 255));
        codes.insert(codes.end(), static_cast<std::size_t>(repeat), code);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return codes;
}

// count includes the keyword, so need(l, 2) asks for one value. The line must have at least one
// word; parse_description skips empty ones first.
void need(const Line& l, std::size_t count)
{
    if (l.words.size() != count)
        fail(l.number, l.words[0] + " takes " + std::to_string(count - 1) + " value(s)");
}

// The reference points into desc.diphones and lasts until the next diphone is added, so callers
// use it within one statement.
DiphoneEntry& last_diphone(DatabaseDescription& desc, const Line& l)
{
    if (desc.diphones.empty())
        fail(l.number, l.words[0] + " comes before any diphone line");
    return desc.diphones.back();
}

}  // namespace

DatabaseDescription parse_description(const std::string& text)
{
    DatabaseDescription desc;
    std::size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string raw = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Moving to the text's size ends the loop after a last line without a newline; a final
        // newline does not produce an extra empty line.
        start = end == std::string::npos ? text.size() : end + 1;
        // Counted before blank and comment lines are skipped, so the numbers in messages match the
        // lines of the text, from 1.
        number++;
        Line l{number, split_words(raw, number)};
        if (l.words.empty())
            continue;
        const std::string& key = l.words[0];
        const auto& w = l.words;
        if (key == "magic") {
            need(l, 2);
            desc.magic = w[1];
        } else if (key == "version") {
            need(l, 2);
            desc.version = w[1];
        } else if (key == "coding") {
            need(l, 2);
            desc.coding = static_cast<uint8_t>(number_in(w[1], number, 0, 255));
        } else if (key == "rate") {
            need(l, 2);
            desc.sample_rate = static_cast<int16_t>(number_in(w[1], number, -32768, 32767));
        } else if (key == "period") {
            need(l, 2);
            desc.period = static_cast<uint8_t>(number_in(w[1], number, 0, 255));
        } else if (key == "records") {
            need(l, 2);
            if (w[1] == "auto")
                desc.old_records = OldRecords::Automatic;
            else if (w[1] == "16")
                desc.old_records = OldRecords::Bytes16;
            else if (w[1] == "8")
                desc.old_records = OldRecords::Bytes8;
            else
                fail(number, "records is auto, 16 or 8");
        } else if (key == "long-frame-count") {
            need(l, 1);
            desc.long_frame_count = true;
        } else if (key == "diphone-count") {
            need(l, 2);
            // The upper limit admits the unsigned spelling of a 16-bit field: 65535 is stored as
            // -1 and 40000 as -25536. The 32-bit counts and sizes below work the same way, with
            // 4294967295 stored as -1.
            desc.diphone_count = static_cast<int16_t>(number_in(w[1], number, -32768, 65535));
        } else if (key == "frame-count") {
            need(l, 2);
            desc.frame_count = static_cast<int32_t>(number_in(w[1], number, INT32_MIN, UINT32_MAX));
        } else if (key == "wave-size") {
            need(l, 2);
            desc.wave_size = static_cast<int32_t>(number_in(w[1], number, INT32_MIN, UINT32_MAX));
        } else if (key == "truncate") {
            need(l, 2);
            desc.truncate_to = static_cast<std::size_t>(number_in(w[1], number, 0, INT64_MAX));
        } else if (key == "info") {
            need(l, 2);
            desc.info.push_back(w[1]);
        } else if (key == "info-unterminated") {
            need(l, 1);
            desc.info_final_nul = false;
        } else if (key == "diphone") {
            // A valid line has an odd number of words: the keyword, two names and whole pairs.
            // With two options that is 1 + 2 + 4 = 7.
            if (w.size() < 3 || w.size() % 2 == 0)
                fail(number, "diphone takes two names and then key value pairs");
            DiphoneEntry d;
            d.left = w[1];
            d.right = w[2];
            // Options may come in any order, and a repeated one replaces the earlier value. Those
            // left out keep the defaults of DiphoneEntry.
            for (std::size_t i = 3; i < w.size(); i += 2) {
                const std::string& option = w[i];
                const std::string& value = w[i + 1];
                if (option == "half-seg")
                    d.half_seg = static_cast<int16_t>(number_in(value, number, -32768, 32767));
                else if (option == "voicing")
                    d.voicing = codes_in(value, number);
                else if (option == "frames")
                    d.frame_count = static_cast<int>(number_in(value, number, 0, 255));
                else if (option == "periods")
                    d.period_count = static_cast<int>(number_in(value, number, 0, 255));
                else if (option == "wave-pos")
                    d.wave_pos = static_cast<int32_t>(number_in(value, number, INT32_MIN, UINT32_MAX));
                else if (option == "first-frame")
                    d.first_frame = static_cast<int>(number_in(value, number, 0, 65535));
                else
                    fail(number, "unknown diphone option " + option);
            }
            desc.diphones.push_back(d);
        } else if (key == "samples") {
            DiphoneEntry& d = last_diphone(desc, l);
            // Samples are appended, so a long diphone can be spread over several lines.
            for (std::size_t i = 1; i < w.size(); i++)
                d.samples.push_back(static_cast<int16_t>(number_in(w[i], number, -32768, 65535)));
        } else if (key == "coded") {
            DiphoneEntry& d = last_diphone(desc, l);
            // Unlike samples, a coded line is one whole record of its own; splitting it over two
            // lines would make two records.
            std::vector<uint16_t> record;
            for (std::size_t i = 1; i < w.size(); i++)
                record.push_back(static_cast<uint16_t>(number_in(w[i], number, -32768, 65535)));
            d.coded_periods.push_back(record);
        } else if (key == "alias") {
            need(l, 5);
            // The four names fill AliasEntry in the order of its members. They are not looked up
            // here, so an alias may stand before the diphones.
            desc.aliases.push_back(AliasEntry{w[1], w[2], w[3], w[4]});
        } else if (key == "codebook") {
            need(l, 4);
            desc.codebook.period_length = static_cast<int16_t>(number_in(w[1], number, -32768, 65535));
            desc.codebook.vector_length = static_cast<int16_t>(number_in(w[2], number, -32768, 65535));
            desc.codebook.vector_count = static_cast<int16_t>(number_in(w[3], number, -32768, 65535));
        } else if (key == "carry-gains") {
            for (std::size_t i = 1; i < w.size(); i++)
                desc.codebook.carry_gains.push_back(float_in(w[i], number));
        } else if (key == "vector-gains") {
            for (std::size_t i = 1; i < w.size(); i++)
                desc.codebook.vector_gains.push_back(float_in(w[i], number));
        } else if (key == "filters") {
            // An even word count means an unpaired value after the keyword.
            if (w.size() % 2 == 0)
                fail(number, "filters takes pairs a1 a2");
            for (std::size_t i = 1; i + 1 < w.size(); i += 2)
                desc.codebook.filters.emplace_back(static_cast<int16_t>(number_in(w[i], number, -32768, 32767)),
                                                   static_cast<int16_t>(number_in(w[i + 1], number, -32768, 32767)));
        } else if (key == "vectors") {
            for (std::size_t i = 1; i < w.size(); i++)
                desc.codebook.vectors.push_back(static_cast<int16_t>(number_in(w[i], number, -32768, 32767)));
        } else if (key == "carry-gain-count") {
            need(l, 2);
            // Stored as given and separate from the gains collected above, so it does not change
            // how many of them are kept. The two counts below behave alike.
            desc.codebook.carry_gain_count = static_cast<int16_t>(number_in(w[1], number, -32768, 65535));
        } else if (key == "vector-gain-count") {
            need(l, 2);
            desc.codebook.vector_gain_count = static_cast<int16_t>(number_in(w[1], number, -32768, 65535));
        } else if (key == "filter-count") {
            need(l, 2);
            desc.codebook.filter_count = static_cast<int16_t>(number_in(w[1], number, -32768, 65535));
        } else {
            fail(number, "unknown statement " + key);
        }
    }
    return desc;
}

}  // namespace quenda::writer
