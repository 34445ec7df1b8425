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

bool pho_fast_scan = true;

namespace {

constexpr const char* WHITE_SPACE = " \t\n\v\f\r";
constexpr std::size_t NAME_SIZE = 256;
constexpr std::size_t FLUSH_WORD_SIZE = 100;

// The common shapes of a line are read here without sscanf, exactly as its
// patterns would read them; anything else goes to sscanf itself. White space
// is that of the C locale, as for sscanf.
bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

const char* skip_white(const char* p)
{
    while (is_white(*p))
        p++;
    return p;
}

// A number that %f reads as plain decimal digits, with or without a point
// and more digits, where the next character (white space, the end, or one of
// "(),") cannot continue any number %f accepts. Returns the characters taken
// and the value; 0 when the text is of another shape, for sscanf to decide.
int plain_number(const char* p, float* value)
{
    const char* q = p;
    while (is_digit(*q))
        q++;
    if (q == p)
        return 0;
    bool integer = true;
    if (*q == '.') {
        integer = false;
        const char* fraction = ++q;
        while (is_digit(*q))
            q++;
        if (q == fraction)
            return 0;
    }
    const char next = *q;
    if (!(next == '\0' || is_white(next) || next == '(' || next == ')' || next == ','))
        return 0;
    const int length = static_cast<int>(q - p);
    if (integer && length <= 7) {
        // Below 2^24: the float holds it exactly, which is what strtof gives.
        int32_t n = 0;
        for (const char* d = p; d < q; d++)
            n = n * 10 + (*d - '0');
        *value = static_cast<float>(n);
    } else {
        // The characters %f would collect, converted as %f converts them.
        *value = std::strtof(p, nullptr);
    }
    return length;
}

// "%255s %f%n" for a name of at most 255 characters and a plain number.
bool scan_phone_fast(const char* line, char* name, float* duration, int* consumed)
{
    const char* p = skip_white(line);
    const char* end = p;
    while (*end != '\0' && !is_white(*end))
        end++;
    const std::size_t length = static_cast<std::size_t>(end - p);
    if (length == 0 || length >= NAME_SIZE)
        return false;
    const char* number = skip_white(end);
    float value = 0.0f;
    const int digits = plain_number(number, &value);
    if (digits == 0)
        return false;
    std::memcpy(name, p, length);
    name[length] = '\0';
    *duration = value;
    *consumed = static_cast<int>(number + digits - line);
    return true;
}

enum class PairScan { Pair, End, Other };

// One pitch pair at rest, in either form, when both numbers are plain and
// the pair is complete; End when only white space is left; Other for sscanf.
PairScan scan_pair_fast(const char* rest, float* percent, float* frequency, int* used)
{
    const char* p = skip_white(rest);
    if (*p == '\0')
        return PairScan::End;
    int length;
    if (*p == '(') {
        // " ( %f , %f ) %n"
        p = skip_white(p + 1);
        if ((length = plain_number(p, percent)) == 0)
            return PairScan::Other;
        p = skip_white(p + length);
        if (*p != ',')
            return PairScan::Other;
        p = skip_white(p + 1);
        if ((length = plain_number(p, frequency)) == 0)
            return PairScan::Other;
        p = skip_white(p + length);
        if (*p != ')')
            return PairScan::Other;
        p = skip_white(p + 1);
    } else {
        // " %f %f%n", which sscanf tries once the parenthesis is missing.
        if ((length = plain_number(p, percent)) == 0)
            return PairScan::Other;
        p = skip_white(p + length);
        if ((length = plain_number(p, frequency)) == 0)
            return PairScan::Other;
        p += length;
    }
    *used = static_cast<int>(p - rest);
    return PairScan::Pair;
}

// A comment or flush pattern of plain characters (no white space, no percent
// sign, nothing outside printable ASCII) before its closing %n matches
// exactly those characters; the length of that part, or -1 for another kind.
int plain_pattern_length(const char* pattern)
{
    const std::size_t length = std::strlen(pattern) - 2;
    for (std::size_t i = 0; i < length; i++) {
        const char c = pattern[i];
        if (c <= ' ' || c > '~' || c == '%')
            return -1;
    }
    return static_cast<int>(length);
}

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
    if (pho_fast_scan) {
        const int plain = plain_pattern_length(pattern);
        if (plain == 0)
            return 0;
        if (plain > 0)
            return std::strncmp(text, pattern, static_cast<std::size_t>(plain)) == 0 ? plain : 0;
    }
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
        if (pho_fast_scan)
            leading = static_cast<int>(skip_white(line) - line);
        else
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
        const int read = pho_fast_scan && scan_phone_fast(line, name, &duration, &consumed)
                             ? 2
                             : std::sscanf(line, "%255s %f%n", name, &duration, &consumed);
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
            const PairScan fast = pho_fast_scan ? scan_pair_fast(rest, &percent, &frequency, &used) : PairScan::Other;
            if (fast == PairScan::End)
                break;
            if (fast == PairScan::Pair) {
                // read as sscanf would have read it
            } else if (std::sscanf(rest, " ( %f , %f ) %n", &percent, &frequency, &used) == 2) {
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
        const bool more = pho_fast_scan ? *skip_white(line + position) != '\0'
                                        : std::sscanf(line + position, "%*s") != EOF;
        if (more)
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
