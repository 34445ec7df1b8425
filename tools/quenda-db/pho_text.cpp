/*
 * Turns pho text into a list of phones with scaled durations and pitch targets. The text is served
 * line by line through a callback to the engine's parser, which sorts out comments, escapes and
 * flush lines, and each phone line it returns is then split up here. The callback's line counter
 * and the parser's last message are kept beside the loop so that an error can name its line.
 * Parsing stops at the first bad line.
 */
#include "pho_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/messages.h"
#include "phonetic/line_reader.h"
#include "phonetic/phone_source.h"
#include "phonetic/pho_parser.h"
#include "tool_files.h"

namespace quenda::dbtool {
namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The text line by line, as the engine's parser reads a file; every line
// fits the buffer it is given.
struct TextLines {
    // Held by reference, so the text must outlive the reader.
    const std::string& text;
    std::size_t position = 0;
    int number = 0;
};

// Returns 1 with a terminated line, its newline included, or 0 at the end of the text. For "a\nb"
// the calls give "a\n", then "b", then 0.
int read_text_line(void* user, char* buffer, int size)
{
    auto* lines = static_cast<TextLines*>(user);
    if (lines->position >= lines->text.size() || size < 1)
        return 0;
    std::size_t end = lines->text.find('\n', lines->position);
    end = end == std::string::npos ? lines->text.size() : end + 1;
    const std::size_t n = std::min(end - lines->position, static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, lines->text.data() + lines->position, n);
    buffer[n] = '\0';
    lines->position += n;
    ++lines->number;
    return 1;
}

struct Messages {
    std::string last;
};

void keep_message(void* user, const quenda_diagnostic* d)
{
    // Each message replaces the one before, so after a failed read this holds the latest.
    static_cast<Messages*>(user)->last = d->message;
}

std::string without_line_end(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// A phone line: the name, the duration, then pitch pairs written "(p,f)" as
// the engine reads them or bare "p f" as other renderers' labels have them.
bool parse_phone_line(const std::string& line, int number, double time_ratio, double freq_ratio, PhoPhone& phone,
                      std::string& error)
{
    std::size_t i = 0;
    while (i < line.size() && blank(line[i]))
        ++i;
    std::size_t name_end = i;
    while (name_end < line.size() && !blank(line[name_end]))
        ++name_end;
    phone.name = line.substr(i, name_end - i);
    std::string rest = line.substr(name_end);
    // Done after the name is cut off, so a name keeps its own brackets and commas. "(50,120)"
    // becomes " 50 120 ", which reads the same as a bare pair.
    for (char& c : rest) {
        if (c == '(' || c == ')' || c == ',')
            c = ' ';
    }
    const char* p = rest.c_str();
    char* end = nullptr;
    const double duration = std::strtod(p, &end);
    // strtod leaves end at p when it finds no number.
    if (end == p) {
        error = "line " + std::to_string(number) + ": no duration: " + line;
        return false;
    }
    phone.duration_ms = duration * time_ratio;
    p = end;
    // Stops at the first thing that is not a number, be it the end of the line or stray text; the
    // check after the loop tells them apart. With a frequency ratio of 2, "50 120" is stored as
    // (50, 240).
    while (true) {
        const double position = std::strtod(p, &end);
        if (end == p)
            break;
        p = end;
        const double frequency = std::strtod(p, &end);
        if (end == p) {
            error = "line " + std::to_string(number) + ": pitch pair without frequency: " + line;
            return false;
        }
        p = end;
        phone.targets.emplace_back(position, frequency * freq_ratio);
    }
    while (*p && blank(*p))
        ++p;
    if (*p) {
        error = "line " + std::to_string(number) + ": unexpected text: " + line;
        return false;
    }
    return true;
}

}  // namespace

// Phones are appended to what the caller passed in, and those read before a bad line stay there on
// failure.
bool parse_pho(const std::string& text, std::vector<PhoPhone>& phones, std::string& error)
{
    // Comments, escapes and flush lines are told apart by the engine's own
    // parser, with the program's default comment and flush strings.
    TextLines lines{text};
    LineReader reader{&lines, read_text_line, nullptr};
    Messages messages;
    std::unique_ptr<PhoParser, void (*)(PhoParser*)> parser(
        pho_parser_create(&reader, "_", 100.0f, 1.0f, 1.0f, nullptr, nullptr, Diagnostics{keep_message, &messages}),
        pho_parser_free);
    if (!parser)
        throw std::bad_alloc();
    // No line is longer than the whole text, so this has room for any of them and the terminator,
    // even when the text is empty.
    std::vector<char> line(text.size() + 2);
    for (;;) {
        const int status = read_pho_line(parser.get(), line.data(), static_cast<int>(line.size()));
        if (status == PHONE_END)
            return true;
        if (status == PHONE_FLUSH)
            continue;
        if (status != PHONE_OK) {
            if (status == CODE_MEMORY)
                throw std::bad_alloc();
            error = "line " + std::to_string(lines.number) + ": " + without_line_end(messages.last);
            return false;
        }
        PhoPhone phone;
        // The ratios are taken from the parser at each phone, so an escape affects only the phones
        // after it.
        if (!parse_phone_line(without_line_end(line.data()), lines.number, parser->time_ratio, parser->freq_ratio,
                              phone, error))
            return false;
        phones.push_back(std::move(phone));
    }
}

bool read_pho_file(const std::string& path, std::vector<PhoPhone>& phones, std::string& error)
{
    std::string text;
    try {
        const std::vector<uint8_t> bytes = tools::read_regular_file(path, tools::TEXT_LIMIT);
        text.assign(bytes.begin(), bytes.end());
    } catch (const tools::FileError& e) {
        error = e.what();
        return false;
    }
    if (!parse_pho(text, phones, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace quenda::dbtool
