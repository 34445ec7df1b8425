// The process-wide settings and their setters, shared by the command line
// and the initialization file. A rejected value is an option error: its
// message goes to its own stream and the process ends with status 1, outside
// the fatal-report table.
#include "frontend/settings.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "common/diagnostics.h"
#include "common/memory.h"
#include "common/messages.h"
#include "frontend/name_map.h"

namespace quenda {

Settings settings;
NameMap* rename_map = nullptr;
NameMap* clone_map = nullptr;
int show_info = 0;

namespace {

[[noreturn]] void reject(FILE* stream, const char* format, const char* text)
{
    std::fprintf(stream, format, text);
    // Whatever ends the process, the message must be out first.
    std::fflush(stream);
    end_program(OPTION_ERROR_STATUS);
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

// The text read as atof reads it, narrowed to float; anything not greater
// than 0 (NaN, and values that narrow to 0, included) is refused.
float read_ratio(const char* text, const char* rejection)
{
    float value = narrow_to_float(std::atof(text));
    if (!(value > 0))
        reject(stdout, rejection, text);
    return value;
}

void replace_string(char** field, const char* text)
{
    std::free(*field);
    *field = xstrdup(text);
}

}  // namespace

void settings_set_comment(const char* text)
{
    replace_string(&settings.comment, text);
}

void settings_set_flush(const char* text)
{
    replace_string(&settings.flush, text);
}

void settings_set_volume(const char* text)
{
    settings.volume_ratio = read_ratio(text, MSG_VOLUME_FORMAT);
}

void settings_set_freq(const char* text)
{
    settings.freq_ratio = read_ratio(text, MSG_FREQ_FORMAT);
}

void settings_set_time(const char* text)
{
    settings.time_ratio = read_ratio(text, MSG_TIME_FORMAT);
}

void settings_set_voice_freq(const char* text)
{
    // atoi is strtol cut to int; taking strtol's result modulo 65536 gives
    // the same 16 bits without atoi's undefined behaviour on overflow.
    long read = std::strtol(text, nullptr, 10);
    uint16_t value = static_cast<uint16_t>(static_cast<unsigned long>(read) & 0xFFFFu);
    if (value == 0)
        reject(stderr, MSG_VOICE_FORMAT, text);
    if (static_cast<uint16_t>(value - 1000u) > 47000u)
        reject(stderr, MSG_VOICE_RANGE, text);
    settings.voice_freq = value;
}

}  // namespace quenda
