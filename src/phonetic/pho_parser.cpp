#include "phonetic/pho_parser.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/diagnostics.h"
#include "common/memory.h"
#include "common/messages.h"
#include "phonetic/phone_source.h"

namespace quenda {

namespace {

constexpr const char* WHITE_SPACE = " \t\n\v\f\r";
constexpr std::size_t NAME_SIZE = 256;
constexpr std::size_t FLUSH_WORD_SIZE = 100;

// The user's string is matched literally: each percent sign is doubled so
// that it can never start a conversion, and %n reports how much matched.
char* build_pattern(const char* text)
{
    std::string pattern;
    for (const char* c = text; *c != '\0'; c++) {
        if (*c == '%')
            pattern += "%%";
        else
            pattern += *c;
    }
    pattern += "%n";
    return xstrdup(pattern.c_str());
}

// Characters of text matched by a comment or flush pattern; 0 when it does
// not match (an empty string matches nothing, since it consumes nothing).
int match_length(const char* text, const char* pattern)
{
    int consumed = 0;
    std::sscanf(text, pattern, &consumed);
    return consumed;
}

[[noreturn]] void refuse_line(const char* line)
{
    report_fatal(CODE_BAD_LINE, MSG_BAD_LINE, line);
}

[[noreturn]] void refuse_pair(const char* line, const char* rest)
{
    report_fatal(CODE_PITCH_PAIR, MSG_PITCH_PAIR, line, rest);
}

// The escape sequence after a doubled comment string; anything else is a
// plain comment. Ratios that are not finite would give the engine infinite
// or undefined durations and pitch, so such an escape line is refused.
void apply_escape(PhoParser* parser, const char* line, const char* escape)
{
    float value = 0.0f;
    if (std::sscanf(escape, " T = %f", &value) == 1) {
        if (!std::isfinite(value))
            refuse_line(line);
        parser->time_ratio = value;
        return;
    }
    if (std::sscanf(escape, " F = %f", &value) == 1) {
        // The closing silences carry the default pitch times this ratio.
        if (!std::isfinite(value) || !std::isfinite(parser->default_pitch * value))
            refuse_line(line);
        parser->freq_ratio = value;
        return;
    }
    char word[FLUSH_WORD_SIZE];
    // Width-limited: a longer word is cut to the 99 characters that fit.
    if (std::sscanf(escape, " FLUSH %99s", word) == 1)
        pho_parser_set_flush(parser, word);
}

// The three zero-length silences that close every stretch ending on a flush
// or the end of the input; the last carries the default pitch.
void append_closing_silences(PhoParser* parser)
{
    for (int i = 0; i < 3; i++)
        append_phone(parser, parser->silence, 0.0f);
    float pitch = parser->default_pitch * parser->freq_ratio;
    if (!std::isfinite(pitch))
        pitch = parser->default_pitch;  // only reachable from the program's own ratio
    phone_add_point(parser->phones[parser->last], 0.0f, pitch);
}

bool within_phone_bound(float milliseconds)
{
    return std::fabs(milliseconds) <= MAX_PHONE_MS;  // false for NaN too
}

}  // namespace

PhoParser* pho_parser_create(LineReader* reader, const char* silence, float default_pitch,
                             float time_ratio, float freq_ratio, const char* comment,
                             const char* flush)
{
    PhoParser* parser = static_cast<PhoParser*>(xmalloc(sizeof(PhoParser)));
    parser->reader = reader;
    parser->default_pitch = default_pitch;
    parser->silence = silence;
    parser->time_ratio = time_ratio;
    parser->freq_ratio = freq_ratio;
    for (Phone*& slot : parser->phones)
        slot = nullptr;

    Phone* initial = phone_create(silence, 0.0f);
    phone_add_point(initial, 0.0f, default_pitch);
    parser->phones[0] = initial;

    parser->last = 0;
    parser->next_index = 0;
    parser->pending = 0;
    parser->ready = 0;
    parser->held_status = 0;

    parser->flush_pattern = nullptr;
    parser->comment_pattern = nullptr;
    pho_parser_set_flush(parser, flush);
    pho_parser_set_comment(parser, comment);
    return parser;
}

void pho_parser_set_flush(PhoParser* parser, const char* flush)
{
    std::free(parser->flush_pattern);
    parser->flush_pattern = build_pattern(flush != nullptr ? flush : "#");
}

void pho_parser_set_comment(PhoParser* parser, const char* comment)
{
    std::free(parser->comment_pattern);
    parser->comment_pattern = build_pattern(comment != nullptr ? comment : ";");
}

int read_pho_line(PhoParser* parser, char* line, int size)
{
    for (;;) {
        if (parser->reader->read_line(parser->reader, line, size) == nullptr)
            return PHONE_END;

        int leading = 0;
        std::sscanf(line, " %n", &leading);
        const char* text = line + leading;

        const int comment = match_length(text, parser->comment_pattern);
        const int flush = match_length(text, parser->flush_pattern);
        if (flush > 0)
            return PHONE_FLUSH;

        if (comment > 0) {
            const char* after = text + comment;
            const int second = match_length(after, parser->comment_pattern);
            if (second > 0)
                apply_escape(parser, line, after + second);
            continue;
        }

        if (static_cast<std::size_t>(leading) == std::strlen(line))
            continue;  // blank line
        return PHONE_OK;
    }
}

void append_phone(PhoParser* parser, const char* name, float duration)
{
    parser->last++;
    Phone* phone = phone_create(name, duration);
    parser->phones[parser->last] = phone;
    phone_add_point(phone, 0.0f, 0.0f);  // placeholder: no pitch information yet

    if (parser->last == FORCED_PITCH_INDEX) {
        report_warning(CODE_NO_PITCH, MSG_NO_PITCH, phone->name);
        phone_add_point(phone, 0.0f, parser->default_pitch);
    }
}

int fill_phone_buffer(PhoParser* parser)
{
    if (parser->held_status != 0) {
        const int status = parser->held_status;
        parser->held_status = 0;
        append_closing_silences(parser);
        interpolate_pitch(parser);
        return status;
    }

    char line[PHO_LINE_SIZE];
    for (;;) {
        const int status = read_pho_line(parser, line, PHO_LINE_SIZE);
        if (status == PHONE_END || status == PHONE_FLUSH) {
            if (parser->last > PHONE_BUFFER_SIZE - 4) {
                // The closing silences would run past the buffer: the pitch is
                // forced on the newest phone instead, which ends this stretch,
                // and the next fill closes on silence and reports the status.
                Phone* newest = parser->phones[parser->last];
                report_warning(CODE_NO_PITCH, MSG_NO_PITCH, newest->name);
                phone_add_point(newest, 0.0f, parser->default_pitch);
                parser->held_status = status;
                interpolate_pitch(parser);
                return PHONE_OK;
            }
            append_closing_silences(parser);
            interpolate_pitch(parser);
            return status;
        }

        char name[NAME_SIZE];
        name[0] = '\0';
        float duration = 0.0f;
        int consumed = -1;
        // Width-limited so that a long name cannot overflow; a name longer
        // than the buffer holds is refused below rather than cut.
        const int read = std::sscanf(line, "%255s %f%n", name, &duration, &consumed);
        const std::size_t start = std::strspn(line, WHITE_SPACE);
        const bool name_fits = std::strcspn(line + start, WHITE_SPACE) < NAME_SIZE;

        float length = duration * parser->time_ratio;
        const bool duration_ok = read == 2 && consumed >= 0 && within_phone_bound(length);
        if (!duration_ok)
            length = 0.0f;  // the line is refused below; keep the buffer finite

        if (std::strcmp(name, parser->silence) == 0)
            append_phone(parser, parser->silence, 0.0f);
        append_phone(parser, name, length);
        if (!duration_ok || !name_fits)
            refuse_line(line);

        Phone* phone = parser->phones[parser->last];
        int position = consumed;
        for (;;) {
            const char* rest = line + position;
            float percent = 0.0f;
            float frequency = 0.0f;
            int used = -1;
            if (std::sscanf(rest, " ( %f , %f ) %n", &percent, &frequency, &used) == 2) {
                if (used < 0)
                    refuse_pair(line, rest);  // no closing parenthesis
            } else {
                used = -1;
                if (std::sscanf(rest, " %f %f%n", &percent, &frequency, &used) != 2 || used < 0)
                    break;
            }
            const float hertz = frequency * parser->freq_ratio;
            const float at = static_cast<float>((static_cast<double>(percent) / 100.0) *
                                                static_cast<double>(phone->duration));
            if (!std::isfinite(hertz) || !within_phone_bound(at))
                refuse_pair(line, rest);
            phone_add_point(phone, percent, hertz);
            position += used;
        }
        if (std::sscanf(line + position, "%*s") != EOF)
            refuse_pair(line, line + position);

        if (phone->point_count == 1) {
            if (parser->last < PHONE_BUFFER_SIZE - 1)
                continue;  // no pitch yet: the phone waits for one that has it
            // A silence line without pitch that arrived at index 247: its
            // zero-length silence took index 248 and the warning; the stretch
            // ends on this phone, the last the buffer can hold.
            phone_add_point(phone, 0.0f, parser->default_pitch);
        }
        interpolate_pitch(parser);
        return PHONE_OK;
    }
}

}  // namespace quenda
