// The option setters, the phoneme lists of -R and -C, and the message of a
// failure that ends the program.
#include "options.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "messages.h"
#include "terminal.h"

namespace quenda::cli {

Settings settings;

const char* PairList::find(const char* name) const
{
    for (std::size_t i = 0; i + 1 < names.size(); i += 2)
        if (names[i] == name)
            return names[i + 1].c_str();
    return nullptr;
}

void fail(int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprint_text(stderr, format, args);
    va_end(args);
    std::exit(code & 255);
}

int report(int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    return code & 255;
}

namespace {

int reject(FILE* stream, const char* format, const char* text)
{
    print_text(stream, format, text);
    std::fflush(stream);
    return OPTION_ERROR_STATUS;
}

// A double rounded to the nearest float. Beyond the float range a plain
// conversion is undefined, so the overflow to infinity is made explicit: it
// starts half a unit above the largest float, where rounding would go.
float narrow_to_float(double value)
{
    constexpr double FLOAT_OVERFLOW = 0x1.ffffffp127;
    if (value >= FLOAT_OVERFLOW)
        return std::numeric_limits<float>::infinity();
    if (value <= -FLOAT_OVERFLOW)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// The text read as atof reads it, narrowed to float into *ratio; anything
// not greater than 0 (NaN, and values that narrow to 0, included) is refused
// and leaves *ratio as it was.
int read_ratio(const char* text, const char* rejection, float* ratio)
{
    float value = narrow_to_float(std::atof(text));
    if (!(value > 0))
        return reject(stdout, rejection, text);
    *ratio = value;
    return 0;
}

// Lists separate names with spaces and newlines only: a tab belongs to a name.
bool is_list_separator(char c)
{
    return c == ' ' || c == '\n';
}

// The next name of a list, cut off in place; null when the list is used up.
char* next_list_name(char** cursor)
{
    char* p = *cursor;
    while (*p != '\0' && is_list_separator(*p))
        p++;
    if (*p == '\0') {
        *cursor = p;
        return nullptr;
    }
    char* start = p;
    while (*p != '\0' && !is_list_separator(*p))
        p++;
    if (*p != '\0')
        *p++ = '\0';
    *cursor = p;
    return start;
}

}  // namespace

void settings_set_comment(const char* text)
{
    settings.comment = text;
}

void settings_set_flush(const char* text)
{
    settings.flush = text;
}

int settings_set_volume(const char* text)
{
    return read_ratio(text, MSG_VOLUME_FORMAT, &settings.volume_ratio);
}

int settings_set_freq(const char* text)
{
    return read_ratio(text, MSG_FREQ_FORMAT, &settings.freq_ratio);
}

int settings_set_time(const char* text)
{
    return read_ratio(text, MSG_TIME_FORMAT, &settings.time_ratio);
}

int settings_set_voice_freq(const char* text)
{
    // atoi is strtol cut to int; taking strtol's result modulo 65536 gives
    // the same 16 bits without atoi's undefined behaviour on overflow.
    long read = std::strtol(text, nullptr, 10);
    uint16_t value = static_cast<uint16_t>(static_cast<unsigned long>(read) & 0xFFFFu);
    if (value == 0)
        return reject(stderr, MSG_VOICE_FORMAT, text);
    if (static_cast<uint16_t>(value - 1000u) > 47000u)
        return reject(stderr, MSG_VOICE_RANGE, text);
    settings.voice_freq = value;
    return 0;
}

int pair_list_add(PairList& list, const char* old_name, const char* new_name, bool allow_repeats)
{
    if (!allow_repeats) {
        if (const char* earlier = list.find(old_name))
            return report(STATUS_MEMORY, MSG_ALREADY_MAPPED, old_name, new_name, earlier);
    }
    list.names.emplace_back(old_name);
    list.names.emplace_back(new_name);
    return 0;
}

int pair_list_parse(PairList& list, char* text, bool allow_repeats)
{
    char* cursor = text;
    char* old_name = next_list_name(&cursor);
    if (old_name == nullptr)
        return 0;
    char* new_name = next_list_name(&cursor);
    while (new_name != nullptr) {
        if (int status = pair_list_add(list, old_name, new_name, allow_repeats); status != 0)
            return status;
        old_name = next_list_name(&cursor);
        if (old_name == nullptr)
            return 0;
        new_name = next_list_name(&cursor);
    }
    print_text(stderr, MSG_RENAME_LIST, old_name);
    return 0;
}

}  // namespace quenda::cli
