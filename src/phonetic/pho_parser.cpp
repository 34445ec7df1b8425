#include "phonetic/pho_parser.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/diagnostics.h"
#include "common/memory.h"
#include "common/messages.h"
#include "phonetic/phone_source.h"

namespace quenda {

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
// Null when memory runs out.
char* build_pattern(const char* text)
{
    std::size_t length = 3;
    for (const char* c = text; *c != '\0'; c++)
        length += *c == '%' ? 2 : 1;
    char* pattern = static_cast<char*>(allocate(length));
    if (pattern == nullptr)
        return nullptr;
    char* out = pattern;
    for (const char* c = text; *c != '\0'; c++) {
        *out++ = *c;
        if (*c == '%')
            *out++ = '%';
    }
    *out++ = '%';
    *out++ = 'n';
    *out = '\0';
    return pattern;
}

// Characters of text matched by a comment or flush pattern; 0 when it does
// not match (an empty string matches nothing, since it consumes nothing).
int match_length(const char* text, const char* pattern, bool fast_scan)
{
    if (fast_scan) {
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

int refuse_line(const PhoParser* parser, const char* line)
{
    return report_error_about(parser->diagnostics, CODE_BAD_LINE, Subject{nullptr, nullptr, line, nullptr},
                              MSG_BAD_LINE, line);
}

int refuse_pair(const PhoParser* parser, const char* line, const char* rest)
{
    return report_error_about(parser->diagnostics, CODE_PITCH_PAIR, Subject{nullptr, nullptr, line, nullptr},
                              MSG_PITCH_PAIR, line, rest);
}

int out_of_memory(const PhoParser* parser)
{
    return report_out_of_memory(parser->diagnostics);
}

enum class EscapeKind { Time, Freq, Flush, None };

// Which escape the text after a doubled comment string is, with its value.
EscapeKind read_escape(const char* escape, float* value, char (&word)[FLUSH_WORD_SIZE])
{
    if (std::sscanf(escape, " T = %f", value) == 1)
        return EscapeKind::Time;
    if (std::sscanf(escape, " F = %f", value) == 1)
        return EscapeKind::Freq;
    // Width-limited: a longer word is cut to the 99 characters that fit.
    if (std::sscanf(escape, " FLUSH %99s", word) == 1)
        return EscapeKind::Flush;
    return EscapeKind::None;
}

// The escape sequence after a doubled comment string; anything else is a
// plain comment. Ratios that are not finite would give the engine infinite
// or undefined durations and pitch, so such an escape line is refused.
int apply_escape(PhoParser* parser, const char* line, const char* escape)
{
    float value = 0.0f;
    char word[FLUSH_WORD_SIZE];
    switch (read_escape(escape, &value, word)) {
    case EscapeKind::Time:
        if (!std::isfinite(value))
            return refuse_line(parser, line);
        parser->time_ratio = value;
        return 0;
    case EscapeKind::Freq:
        // The closing silences carry the default pitch times this ratio.
        if (!std::isfinite(value) || !std::isfinite(parser->default_pitch * value))
            return refuse_line(parser, line);
        parser->freq_ratio = value;
        return 0;
    case EscapeKind::Flush:
        if (pho_parser_set_flush(parser, word) != 0)
            return out_of_memory(parser);
        return 0;
    case EscapeKind::None:
        break;
    }
    return 0;
}

enum class PieceKind { Phone, Flush, Escape, Skip };

// What the parser makes of one piece of a line: a phone line, a flush line,
// an escape (*escape is then its text), or a comment or blank line to skip.
PieceKind classify_piece(const char* line, const char* comment_pattern, const char* flush_pattern, bool fast_scan,
                         const char** escape)
{
    int leading = 0;
    if (fast_scan)
        leading = static_cast<int>(skip_white(line) - line);
    else
        std::sscanf(line, " %n", &leading);
    const char* text = line + leading;

    const int comment = match_length(text, comment_pattern, fast_scan);
    const int flush = match_length(text, flush_pattern, fast_scan);
    if (flush > 0)
        return PieceKind::Flush;

    if (comment > 0) {
        const char* after = text + comment;
        const int second = match_length(after, comment_pattern, fast_scan);
        if (second > 0) {
            *escape = after + second;
            return PieceKind::Escape;
        }
        return PieceKind::Skip;
    }

    if (static_cast<std::size_t>(leading) == std::strlen(line))
        return PieceKind::Skip;  // blank line
    return PieceKind::Phone;
}

// The three zero-length silences that close every stretch ending on a flush
// or the end of the input; the last carries the default pitch.
int append_closing_silences(PhoParser* parser)
{
    for (int i = 0; i < 3; i++)
        if (int code = append_phone(parser, parser->silence, 0.0f); code != 0)
            return code;
    float pitch = parser->default_pitch * parser->freq_ratio;
    if (!std::isfinite(pitch))
        pitch = parser->default_pitch;  // only reachable from the program's own ratio
    if (phone_add_point(parser->phones[parser->last], 0.0f, pitch) != 0)
        return out_of_memory(parser);
    return 0;
}

bool within_phone_bound(float milliseconds)
{
    return std::fabs(milliseconds) <= MAX_PHONE_MS;  // false for NaN too
}

}  // namespace

PhoParser* pho_parser_create(LineReader* reader, const char* silence, float default_pitch, float time_ratio,
                             float freq_ratio, const char* comment, const char* flush, const Diagnostics& diagnostics)
{
    PhoParser* parser = static_cast<PhoParser*>(allocate(sizeof(PhoParser)));
    if (parser == nullptr)
        return nullptr;
    parser->reader = reader;
    parser->diagnostics = diagnostics;
    parser->fast_scan = true;
    parser->default_pitch = default_pitch;
    parser->silence = silence;
    parser->time_ratio = time_ratio;
    parser->freq_ratio = freq_ratio;
    for (Phone*& slot : parser->phones)
        slot = nullptr;

    parser->last = 0;
    parser->next_index = 0;
    parser->pending = 0;
    parser->ready = 0;
    parser->held_status = 0;
    parser->flush_pattern = nullptr;
    parser->comment_pattern = nullptr;
    parser->records = nullptr;
    parser->record_count = 0;
    parser->record_next = 0;

    Phone* initial = phone_create(silence, 0.0f);
    parser->phones[0] = initial;
    if (initial == nullptr || phone_add_point(initial, 0.0f, default_pitch) != 0 ||
        pho_parser_set_flush(parser, flush) != 0 || pho_parser_set_comment(parser, comment) != 0) {
        pho_parser_free(parser);
        return nullptr;
    }
    return parser;
}

int pho_parser_set_flush(PhoParser* parser, const char* flush)
{
    char* pattern = build_pattern(flush != nullptr ? flush : "#");
    if (pattern == nullptr)
        return CODE_MEMORY;
    std::free(parser->flush_pattern);
    parser->flush_pattern = pattern;
    return 0;
}

int pho_parser_set_comment(PhoParser* parser, const char* comment)
{
    char* pattern = build_pattern(comment != nullptr ? comment : ";");
    if (pattern == nullptr)
        return CODE_MEMORY;
    std::free(parser->comment_pattern);
    parser->comment_pattern = pattern;
    return 0;
}

int read_pho_line(PhoParser* parser, char* line, int size)
{
    for (;;) {
        if (!parser->reader->read_line(parser->reader->user, line, size))
            return PHONE_END;
        const char* escape = nullptr;
        switch (classify_piece(line, parser->comment_pattern, parser->flush_pattern, parser->fast_scan, &escape)) {
        case PieceKind::Flush:
            return PHONE_FLUSH;
        case PieceKind::Escape:
            if (int code = apply_escape(parser, line, escape); code != 0)
                return code;
            continue;
        case PieceKind::Skip:
            continue;
        case PieceKind::Phone:
            return PHONE_OK;
        }
    }
}

int append_phone(PhoParser* parser, const char* name, float duration)
{
    Phone* phone = phone_create(name, duration);
    if (phone == nullptr)
        return out_of_memory(parser);
    parser->last++;
    parser->phones[parser->last] = phone;
    // A placeholder: no pitch information yet.
    if (phone_add_point(phone, 0.0f, 0.0f) != 0)
        return out_of_memory(parser);

    if (parser->last == FORCED_PITCH_INDEX) {
        report_warning_about(parser->diagnostics, CODE_NO_PITCH, Subject{phone->name, nullptr, nullptr, nullptr},
                             MSG_NO_PITCH, phone->name);
        if (phone_add_point(phone, 0.0f, parser->default_pitch) != 0)
            return out_of_memory(parser);
    }
    return 0;
}

namespace {

// A refused record, in the words of its pho line: the line as it would have
// been written ("name duration (percent,hz)...", nine significant digits),
// whole, or from the pair at fault (as the line's parse would be there).
int refuse_record(const PhoParser* parser, const quenda_phone& record, std::size_t bad_pair, bool pair)
{
    char line[PHO_LINE_SIZE];
    std::size_t rest = 0;
    int n = std::snprintf(line, sizeof line, "%s %.9g", record.name, static_cast<double>(record.duration_ms));
    for (std::size_t k = 0; k < record.point_count && n >= 0 && static_cast<std::size_t>(n) < sizeof line; k++) {
        if (k == bad_pair)
            rest = static_cast<std::size_t>(n) + (k > 0 ? 1 : 0);
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " (%.9g,%.9g)",
                           static_cast<double>(record.points[k].percent), static_cast<double>(record.points[k].hz));
    }
    if (n >= 0 && static_cast<std::size_t>(n) + 1 < sizeof line) {
        line[n] = '\n';
        line[n + 1] = '\0';
    }
    if (rest >= std::strlen(line))
        rest = 0;
    return pair ? refuse_pair(parser, line, line + rest) : refuse_line(parser, line);
}

// The next record, as its pho line would be read: the same phone, points
// and refusals, without the text between.
int take_record(PhoParser* parser, Phone** out)
{
    const quenda_phone& record = parser->records[parser->record_next++];
    const bool name_fits = std::strlen(record.name) < NAME_SIZE;
    float length = record.duration_ms * parser->time_ratio;
    const bool duration_ok = within_phone_bound(length);
    if (!duration_ok)
        length = 0.0f;
    if (std::strcmp(record.name, parser->silence) == 0)
        if (int code = append_phone(parser, parser->silence, 0.0f); code != 0)
            return code;
    if (!duration_ok || !name_fits)
        return refuse_record(parser, record, 0, false);
    if (int code = append_phone(parser, record.name, length); code != 0)
        return code;
    Phone* phone = parser->phones[parser->last];
    for (std::size_t k = 0; k < record.point_count; k++) {
        const float percent = record.points[k].percent;
        const float hertz = record.points[k].hz * parser->freq_ratio;
        const float at =
            static_cast<float>((static_cast<double>(percent) / 100.0) * static_cast<double>(phone->duration));
        if (!std::isfinite(hertz) || !within_phone_bound(at))
            return refuse_record(parser, record, k, true);
        if (phone_add_point(phone, percent, hertz) != 0)
            return out_of_memory(parser);
    }
    *out = phone;
    return 0;
}

}  // namespace

int pho_parser_is_phone_name(const PhoParser* parser, const char* name)
{
    char line[NAME_SIZE + 4];
    const int n = std::snprintf(line, sizeof line, "%s 1\n", name);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof line)
        return 1;  // too long for a name: refused as the record is taken
    const char* escape = nullptr;
    return classify_piece(line, parser->comment_pattern, parser->flush_pattern, parser->fast_scan, &escape) ==
           PieceKind::Phone;
}

int fill_phone_buffer(PhoParser* parser)
{
    if (parser->held_status != 0) {
        const int status = parser->held_status;
        parser->held_status = 0;
        if (int code = append_closing_silences(parser); code != 0)
            return code;
        if (int code = interpolate_pitch(parser); code != 0)
            return code;
        return status;
    }

    char line[PHO_LINE_SIZE];
    for (;;) {
        int status;
        if (parser->records != nullptr)
            status = parser->record_next < parser->record_count ? PHONE_OK : PHONE_END;
        else
            status = read_pho_line(parser, line, PHO_LINE_SIZE);
        if (status < 0)
            return status;
        if (status == PHONE_END || status == PHONE_FLUSH) {
            if (parser->last > PHONE_BUFFER_SIZE - 4) {
                // The closing silences would run past the buffer: the pitch is
                // forced on the newest phone instead, which ends this stretch,
                // and the next fill closes on silence and reports the status.
                Phone* newest = parser->phones[parser->last];
                report_warning_about(parser->diagnostics, CODE_NO_PITCH,
                                     Subject{newest->name, nullptr, nullptr, nullptr}, MSG_NO_PITCH, newest->name);
                if (phone_add_point(newest, 0.0f, parser->default_pitch) != 0)
                    return out_of_memory(parser);
                parser->held_status = status;
                if (int code = interpolate_pitch(parser); code != 0)
                    return code;
                return PHONE_OK;
            }
            if (int code = append_closing_silences(parser); code != 0)
                return code;
            if (int code = interpolate_pitch(parser); code != 0)
                return code;
            return status;
        }

        if (parser->records != nullptr) {
            Phone* phone = nullptr;
            if (int code = take_record(parser, &phone); code != 0)
                return code;
            // As a line's phone below: without pitch it waits.
            if (phone->point_count == 1) {
                if (parser->last < PHONE_BUFFER_SIZE - 1)
                    continue;
                if (phone_add_point(phone, 0.0f, parser->default_pitch) != 0)
                    return out_of_memory(parser);
            }
            if (int code = interpolate_pitch(parser); code != 0)
                return code;
            return PHONE_OK;
        }

        char name[NAME_SIZE];
        name[0] = '\0';
        float duration = 0.0f;
        int consumed = -1;
        // Width-limited so that a long name cannot overflow; a name longer
        // than the buffer holds is refused below rather than cut.
        const int read = parser->fast_scan && scan_phone_fast(line, name, &duration, &consumed)
                             ? 2
                             : std::sscanf(line, "%255s %f%n", name, &duration, &consumed);
        const std::size_t start = std::strspn(line, WHITE_SPACE);
        const bool name_fits = std::strcspn(line + start, WHITE_SPACE) < NAME_SIZE;

        float length = duration * parser->time_ratio;
        const bool duration_ok = read == 2 && consumed >= 0 && within_phone_bound(length);
        if (!duration_ok)
            length = 0.0f;  // the line is refused below; keep the buffer finite

        if (std::strcmp(name, parser->silence) == 0)
            if (int code = append_phone(parser, parser->silence, 0.0f); code != 0)
                return code;
        if (int code = append_phone(parser, name, length); code != 0)
            return code;
        if (!duration_ok || !name_fits)
            return refuse_line(parser, line);

        Phone* phone = parser->phones[parser->last];
        int position = consumed;
        for (;;) {
            const char* rest = line + position;
            float percent = 0.0f;
            float frequency = 0.0f;
            int used = -1;
            const PairScan fast =
                parser->fast_scan ? scan_pair_fast(rest, &percent, &frequency, &used) : PairScan::Other;
            if (fast == PairScan::End)
                break;
            if (fast == PairScan::Pair) {
                // read as sscanf would have read it
            } else if (std::sscanf(rest, " ( %f , %f ) %n", &percent, &frequency, &used) == 2) {
                if (used < 0)
                    return refuse_pair(parser, line, rest);  // no closing parenthesis
            } else {
                used = -1;
                if (std::sscanf(rest, " %f %f%n", &percent, &frequency, &used) != 2 || used < 0)
                    break;
            }
            const float hertz = frequency * parser->freq_ratio;
            const float at =
                static_cast<float>((static_cast<double>(percent) / 100.0) * static_cast<double>(phone->duration));
            if (!std::isfinite(hertz) || !within_phone_bound(at))
                return refuse_pair(parser, line, rest);
            if (phone_add_point(phone, percent, hertz) != 0)
                return out_of_memory(parser);
            position += used;
        }
        const bool more =
            parser->fast_scan ? *skip_white(line + position) != '\0' : std::sscanf(line + position, "%*s") != EOF;
        if (more)
            return refuse_pair(parser, line, line + position);

        if (phone->point_count == 1) {
            if (parser->last < PHONE_BUFFER_SIZE - 1)
                continue;  // no pitch yet: the phone waits for one that has it
            // A silence line without pitch that arrived at index 247: its
            // zero-length silence took index 248 and the warning; the stretch
            // ends on this phone, the last the buffer can hold.
            if (phone_add_point(phone, 0.0f, parser->default_pitch) != 0)
                return out_of_memory(parser);
        }
        if (int code = interpolate_pitch(parser); code != 0)
            return code;
        return PHONE_OK;
    }
}

int flush_scanner_init(FlushScanner* scanner, const char* comment, const char* flush, bool fast_scan)
{
    scanner->fast_scan = fast_scan;
    scanner->comment_pattern = build_pattern(comment != nullptr ? comment : ";");
    scanner->flush_pattern = build_pattern(flush != nullptr ? flush : "#");
    if (scanner->comment_pattern == nullptr || scanner->flush_pattern == nullptr) {
        flush_scanner_free(scanner);
        return CODE_MEMORY;
    }
    return 0;
}

int flush_scanner_next(FlushScanner* scanner, const char* piece, bool* is_flush)
{
    const char* escape = nullptr;
    *is_flush = false;
    switch (classify_piece(piece, scanner->comment_pattern, scanner->flush_pattern, scanner->fast_scan, &escape)) {
    case PieceKind::Flush:
        *is_flush = true;
        return 0;
    case PieceKind::Escape: {
        // Only a new flush string matters here; a ratio the parser refuses
        // ends the input there anyway.
        float value = 0.0f;
        char word[FLUSH_WORD_SIZE];
        if (read_escape(escape, &value, word) == EscapeKind::Flush) {
            char* pattern = build_pattern(word);
            if (pattern == nullptr)
                return CODE_MEMORY;
            std::free(scanner->flush_pattern);
            scanner->flush_pattern = pattern;
        }
        return 0;
    }
    case PieceKind::Skip:
    case PieceKind::Phone:
        break;
    }
    return 0;
}

void flush_scanner_free(FlushScanner* scanner)
{
    std::free(scanner->comment_pattern);
    std::free(scanner->flush_pattern);
    scanner->comment_pattern = nullptr;
    scanner->flush_pattern = nullptr;
}

}  // namespace quenda
