/*
 * Turns a speech document into a flat list of pieces in document order: text with the prosody in
 * force, breaks, marks, voice changes and boundaries. read_ssml drives expat, whose callbacks go
 * to a Reader; it keeps a stack with one Frame per open element, each starting from the settings
 * of the enclosing one, and appends pieces as elements open and close. Every byte of a text piece
 * carries the range of input bytes it stands for. A malformed document is refused or, when the
 * options are lenient, reduced to plain text by strip_markup.
 */
#include "text/ssml.h"

#ifdef QUENDA_HAVE_EXPAT
// Debian's expat is built with DTD support; its declarations of the
// entity-expansion bounds depend on this.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>
#endif

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "text/ipa.h"

namespace quenda::text {

namespace {

// Every factor stays within these, whatever the document nests.
constexpr double MIN_SPEED = 0.25, MAX_SPEED = 4.0;
constexpr double MIN_PITCH = 0.25, MAX_PITCH = 4.0;
constexpr double MAX_RANGE = 8.0;
constexpr double MAX_VOLUME = 4.0;
constexpr double MAX_BREAK_MS = 60000;

// The cast to unsigned char matters: tolower is undefined for a negative value, which a byte of a
// UTF-8 character can be where char is signed.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// A decimal number ("12", "-1.5", "+3") at the start of s; its length in *used.
bool leading_number(std::string_view s, double* value, size_t* used)
{
    // This scan decides what counts as a number before from_chars sees it: an optional sign,
    // digits, and at most one point. So "5." and ".5" pass, "+" and "." fail for lack of a digit,
    // and in "1e3" the number ends before the e, which then fails as a unit.
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0 || digits > 30)
        return false;
    // The digits are few and plain: std::from_chars reads them exactly (a
    // leading '+' is not its syntax).
    std::string text(s.substr(0, i));
    if (text[0] == '+')
        text.erase(0, 1);
    double v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v))
        return false;
    *value = v;
    *used = i;
    return true;
}

// A written sign marks a change, which the number alone could not tell: "+20%" and "20%" both read
// as 20.
bool signed_value(std::string_view s)
{
    return !s.empty() && (s[0] == '+' || s[0] == '-');
}

// "<number><unit>" with one of the units; *unit is its index.
bool number_with_unit(std::string_view s, std::initializer_list<const char*> units, double* value, size_t* unit)
{
    size_t used = 0;
    if (!leading_number(s, value, &used))
        return false;
    // The unit must be all that follows the number, in any case of letters: "250MS" matches ms,
    // but "250 ms" does not, as the space belongs to the rest. An empty unit matches only a bare
    // number.
    std::string rest = lower(s.substr(used));
    size_t k = 0;
    for (const char* u : units) {
        if (rest == u) {
            *unit = k;
            return true;
        }
        ++k;
    }
    return false;
}

// A NaN passes through unchanged, as both comparisons are false, so the callers have to test for
// it.
double clamp(double v, double low, double high)
{
    return v < low ? low : (v > high ? high : v);
}

}  // namespace

// Reads a rate as a speed factor. A keyword sets it whatever is in force; numbers and percentages
// multiply current. With current 1.5, "50%" gives 0.75 and "+20%" gives 1.8, while "slow" gives
// 0.75. The result is held between 0.25 and 4.0; an unknown form, zero or a negative result
// returns false and leaves *out alone.
bool parse_rate(std::string_view value, double current, double* out)
{
    value = trim(value);
    static const std::pair<const char*, double> keywords[] = {{"x-slow", 0.5}, {"slow", 0.75},  {"medium", 1.0},
                                                              {"fast", 1.5},   {"x-fast", 2.0}, {"default", 1.0}};
    for (const auto& [name, factor] : keywords) {
        if (lower(value) == name) {
            *out = factor;
            return true;
        }
    }
    double v;
    size_t unit;
    // A percentage changes the rate in force: nested, they multiply.
    if (number_with_unit(value, {"%"}, &v, &unit)) {
        double f = signed_value(value) ? current * (1.0 + v / 100.0) : current * v / 100.0;
        if (!(f > 0))
            return false;
        *out = clamp(f, MIN_SPEED, MAX_SPEED);
        return true;
    }
    // A bare number is a multiplier of the rate in force; with a sign it has no meaning here and
    // is refused.
    if (number_with_unit(value, {""}, &v, &unit) && !signed_value(value)) {
        if (!(v > 0))
            return false;
        *out = clamp(current * v, MIN_SPEED, MAX_SPEED);
        return true;
    }
    return false;
}

namespace {

// pitch and range share their forms: keywords, Hz, relative Hz, percent,
// semitones.
bool parse_frequency(std::string_view value, double current, double base_hz,
                     const std::pair<const char*, double> (&keywords)[6], double low, double high, double* out)
{
    // Works in factors of the base frequency, not in Hz. With base_hz 100 and current 1.5, "120Hz"
    // gives 1.2 and "+20Hz" gives 1.7; "+12st" doubles current. A keyword sets the factor without
    // regard to current.
    value = trim(value);
    for (const auto& [name, factor] : keywords) {
        if (lower(value) == name) {
            *out = factor;
            return true;
        }
    }
    double v;
    size_t unit;
    if (!number_with_unit(value, {"hz", "%", "st"}, &v, &unit))
        return false;
    double f;
    bool relative = signed_value(value);
    // unit is an index into the list above: 0 for Hz, 1 for percent, 2 for semitones. The list and
    // these branches must change together.
    if (unit == 0)
        f = relative ? current + v / base_hz : v / base_hz;
    else if (unit == 1)
        f = relative ? current * (1.0 + v / 100.0) : v / 100.0;
    else if (relative)
        f = current * std::pow(2.0, v / 12.0);
    else
        return false;  // semitones are a change only
    // The first test refuses NaN and negative results, such as "-150%"; the second refuses
    // infinity, which a base_hz of 0 could give.
    if (!(f >= 0) || !std::isfinite(f))
        return false;
    *out = clamp(f, low, high);
    return true;
}

}  // namespace

bool parse_pitch(std::string_view value, double current, double base_hz, double* out)
{
    static const std::pair<const char*, double> keywords[6] = {{"x-low", 0.7}, {"low", 0.85},   {"medium", 1.0},
                                                               {"high", 1.15}, {"x-high", 1.3}, {"default", 1.0}};
    return parse_frequency(value, current, base_hz, keywords, MIN_PITCH, MAX_PITCH, out);
}

// Unlike pitch, range may go down to 0; otherwise the two read the same forms, with other keyword
// factors.
bool parse_range(std::string_view value, double current, double base_hz, double* out)
{
    static const std::pair<const char*, double> keywords[6] = {{"x-low", 0.25}, {"low", 0.5},    {"medium", 1.0},
                                                               {"high", 1.5},   {"x-high", 2.0}, {"default", 1.0}};
    return parse_frequency(value, current, base_hz, keywords, 0.0, MAX_RANGE, out);
}

// A keyword, an unsigned percentage or an unsigned scale value sets the loudness factor; decibels
// and signed values change current. With current 0.5, "-6dB" gives about 0.25, "+10%" gives 0.55,
// "+10" gives 0.6 and "80" gives 0.8.
bool parse_volume(std::string_view value, double current, double* out)
{
    value = trim(value);
    static const std::pair<const char*, double> keywords[] = {{"silent", 0.0}, {"x-soft", 0.25}, {"soft", 0.5},
                                                              {"medium", 1.0}, {"loud", 1.41},   {"x-loud", 2.0},
                                                              {"default", 1.0}};
    for (const auto& [name, factor] : keywords) {
        if (lower(value) == name) {
            *out = factor;
            return true;
        }
    }
    double v;
    size_t unit;
    if (number_with_unit(value, {"db"}, &v, &unit)) {
        *out = clamp(current * std::pow(10.0, v / 20.0), 0.0, MAX_VOLUME);
        // Catches 0 times infinity, which is NaN and passes clamp unchanged: a huge dB value where
        // the volume in force is silent.
        return std::isfinite(*out);
    }
    if (number_with_unit(value, {"%"}, &v, &unit)) {
        double f = signed_value(value) ? current * (1.0 + v / 100.0) : v / 100.0;
        if (!(f >= 0))
            return false;
        *out = clamp(f, 0.0, MAX_VOLUME);
        return true;
    }
    // SSML 1.0's 0..100 scale, 100 the normal level.
    if (number_with_unit(value, {""}, &v, &unit)) {
        double f = signed_value(value) ? current + v / 100.0 : v / 100.0;
        // Only the unsigned scale stops at 100: "120" is refused, although "120%" is accepted
        // above as 1.2.
        if (!(f >= 0) || (!signed_value(value) && v > 100))
            return false;
        *out = clamp(f, 0.0, MAX_VOLUME);
        return true;
    }
    return false;
}

// "1.5s" gives 1500 and "250ms" gives 250. A sign is refused, even in "+1s", while a time over one
// minute is not refused but cut to 60000.
bool parse_time(std::string_view value, double* ms)
{
    value = trim(value);
    double v;
    size_t unit;
    if (signed_value(value) || !number_with_unit(value, {"ms", "s"}, &v, &unit))
        return false;
    double m = unit == 0 ? v : v * 1000.0;
    if (!(m >= 0))
        return false;
    *ms = std::min(m, MAX_BREAK_MS);
    return true;
}

// An unknown word gives -1, which callers can tell from the 0 of "none".
double strength_ms(std::string_view strength)
{
    static const std::pair<const char*, double> table[] = {{"none", 0},     {"x-weak", 100}, {"weak", 200},
                                                           {"medium", 400}, {"strong", 700}, {"x-strong", 1200}};
    std::string s = lower(trim(strength));
    for (const auto& [name, ms] : table) {
        if (s == name)
            return ms;
    }
    return -1;
}

// Looks only at the first bytes after a UTF-8 byte order mark and white space, and minds the case
// of letters. Nothing is parsed, so a malformed document that begins with "<speak" still counts as
// SSML.
bool looks_like_ssml(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    text = trim(text);
    return text.substr(0, 6) == "<speak" || text.substr(0, 5) == "<?xml";
}

// ---- say-as ------------------------------------------------------------------

namespace {

const char* const DIGIT_NAMES[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
const char* const MONTHS[] = {"January", "February", "March",     "April",   "May",      "June",
                              "July",    "August",   "September", "October", "November", "December"};

// 11, 12 and 13 break the last-digit rule in every hundred: 112 leaves 12 and takes "th", while
// 122 takes "nd".
std::string ordinal_suffix(long n)
{
    long tens = n % 100;
    if (tens >= 11 && tens <= 13)
        return "th";
    switch (n % 10) {
    case 1:
        return "st";
    case 2:
        return "nd";
    case 3:
        return "rd";
    default:
        return "th";
    }
}

std::string digits_of(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            out += ' ';
            out += DIGIT_NAMES[c - '0'];
        }
    }
    return out;
}

// Splits at any run of other characters: "12/31/1999" and "12.31.1999" both give 12, 31 and 1999.
// Fields are never empty and keep their leading zeros.
std::vector<std::string> number_fields(std::string_view text)
{
    std::vector<std::string> fields;
    std::string current;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            current += c;
        } else if (!current.empty()) {
            fields.push_back(current);
            current.clear();
        }
    }
    if (!current.empty())
        fields.push_back(current);
    return fields;
}

// Nine digits fit a long even of 32 bits, so stol cannot overflow; a longer field gives -1. f must
// not be empty, which number_fields ensures.
long field_value(const std::string& f)
{
    if (f.size() > 9)
        return -1;
    return std::stol(f);
}

}  // namespace

// Rewrites the content of a say-as element as words for the front end, with a space at the end and
// before each word so that it does not run into its neighbours. An unknown kind, or content that
// does not fit its kind (an ordinal with two numbers, a date with month 13), falls to the bottom
// and comes back unchanged between two spaces; Reader::end looks for exactly that form.
SayAsResult say_as_text(const std::string& interpret, const std::string& format, const std::string& text)
{
    std::string kind = lower(interpret);
    SayAsResult r;
    if (kind == "characters" || kind == "spell-out" || kind == "letters" || kind == "verbatim") {
        for (size_t i = 0; i < text.size();) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            // The first byte gives the length of a UTF-8 character: below 0x80 one byte, 110xxxxx
            // two, 1110xxxx three, otherwise four. An accented letter stored as one character is
            // thus spelled as one item, and n is then cut to the bytes that remain.
            size_t n = c < 0x80 ? 1 : ((c & 0xE0) == 0xC0 ? 2 : ((c & 0xF0) == 0xE0 ? 3 : 4));
            n = std::min(n, text.size() - i);
            if (std::isdigit(c)) {
                r.text += std::string(" ") + DIGIT_NAMES[c - '0'];
            } else if (!std::isspace(c)) {
                r.text += ' ';
                r.text += text.substr(i, n);
            }
            i += n;
        }
        r.spelled = true;
        r.text += ' ';
        return r;
    }
    if (kind == "digits") {
        r.text = digits_of(text) + " ";
        return r;
    }
    if (kind == "cardinal" || kind == "number") {
        // The front end reads a plain number as a cardinal; group separators go.
        for (char c : text) {
            if (c != ',')
                r.text += c;
        }
        r.text = " " + r.text + " ";
        return r;
    }
    if (kind == "ordinal") {
        std::vector<std::string> fields = number_fields(text);
        // Takes exactly one number of at most nine digits: "3" becomes "3rd", while "1,000" has
        // two fields and is left as it is.
        if (fields.size() == 1 && field_value(fields[0]) >= 0) {
            r.text = " " + fields[0] + ordinal_suffix(field_value(fields[0])) + " ";
            return r;
        }
    }
    if (kind == "telephone") {
        // Digits one by one, a pause between the groups.
        std::string out;
        bool in_group = false;
        // "+1 555-0199" becomes "plus one, five five five, zero one nine nine". in_group makes a
        // run of separators yield one comma, and none before the first digit.
        for (char c : text) {
            if (std::isdigit(static_cast<unsigned char>(c))) {
                out += std::string(" ") + DIGIT_NAMES[c - '0'];
                in_group = true;
            } else if (c == '+') {
                out += " plus";
            } else if (in_group) {
                out += ",";
                in_group = false;
            }
        }
        r.text = out + " ";
        return r;
    }
    if (kind == "date") {
        std::vector<std::string> fields = number_fields(text);
        std::string f = lower(format.empty() ? "mdy" : format);
        // Each letter of the format takes the number at the same index, so the counts must agree.
        // Without a format, "12/31/1999" is read as mdy and gives "December 31st, 1999"; with
        // "dm", "4/7" gives "July 4th".
        if (!fields.empty() && fields.size() == f.size() && f.size() <= 3) {
            long day = -1, month = -1;
            std::string year;
            bool ok = true;
            for (size_t i = 0; i < f.size(); ++i) {
                if (f[i] == 'd')
                    day = field_value(fields[i]);
                else if (f[i] == 'm')
                    month = field_value(fields[i]);
                else if (f[i] == 'y')
                    year = fields[i];
                else
                    ok = false;
            }
            if (ok && (month == -1 || (month >= 1 && month <= 12)) && (day == -1 || (day >= 1 && day <= 31))) {
                std::string out;
                if (month > 0)
                    out += std::string(" ") + MONTHS[month - 1];
                if (day > 0)
                    out += " " + std::to_string(day) + ordinal_suffix(day);
                if (!year.empty())
                    out += (out.empty() ? " " : ", ") + year;
                r.text = out + " ";
                return r;
            }
        }
    }
    r.text = " " + text + " ";
    return r;
}

// ---- Markup dropped ----------------------------------------------------------

namespace {

void append_utf8(std::string& out, unsigned long cp)
{
    // Zero, surrogates and values past the last code point become a space, which keeps the output
    // valid UTF-8 and the words around it apart.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = ' ';
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // For U+20AC the top bits give 2, the middle six 2 and the low six 0x2C, hence the bytes
        // E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Keeps the rule that source_start and source_end have one entry for each byte of text. Text as
// long as its source is taken for a copy and mapped byte by byte; otherwise every byte gets the
// whole range, so the one byte decoded from "&amp;" at offset 10 covers 10 to 15. Callers whose
// replacement may happen to have the same length must overwrite the ranges.
void push_text(SsmlPiece& piece, std::string_view text, uint32_t start, uint32_t end)
{
    bool same = text.size() == end - start;
    for (size_t i = 0; i < text.size(); ++i) {
        piece.text += text[i];
        piece.source_start.push_back(same ? start + static_cast<uint32_t>(i) : start);
        piece.source_end.push_back(same ? start + static_cast<uint32_t>(i) + 1 : end);
    }
}

}  // namespace

// Accepts any input and never reports an error, since it serves documents expat has refused. Tags,
// comments and declarations each leave a space with an empty source range; text and CDATA are kept
// and the common entities decoded. Markup left unclosed runs to the end of the document.
SsmlPiece strip_markup(std::string_view d)
{
    SsmlPiece piece;
    size_t i = 0;
    auto skip_to = [&](const char* end) {
        size_t at = d.find(end, i);
        i = at == std::string_view::npos ? d.size() : at + std::strlen(end);
    };
    while (i < d.size()) {
        char c = d[i];
        if (c == '<') {
            if (d.compare(i, 4, "<!--") == 0) {
                skip_to("-->");
            } else if (d.compare(i, 9, "<![CDATA[") == 0) {
                size_t start = i + 9;
                size_t end = d.find("]]>", start);
                if (end == std::string_view::npos)
                    end = d.size();
                push_text(piece, d.substr(start, end - start), static_cast<uint32_t>(start),
                          static_cast<uint32_t>(end));
                i = std::min(d.size(), end + 3);
            } else if (d.compare(i, 9, "<!DOCTYPE") == 0) {
                // Up to the end of an internal subset, when there is one.
                size_t close = d.find('>', i);
                size_t open = d.find('[', i);
                // A '[' before the first '>' opens an internal subset, whose declarations contain
                // '>' themselves, so only "]>" ends it.
                if (open != std::string_view::npos && (close == std::string_view::npos || open < close))
                    skip_to("]>");
                else
                    skip_to(">");
            } else {
                skip_to(">");
            }
            // A tag separates words.
            push_text(piece, " ", static_cast<uint32_t>(i), static_cast<uint32_t>(i));
            continue;
        }
        if (c == '&') {
            size_t semi = d.find(';', i);
            // A ';' further off is not taken as the end of an entity, and the '&' is then kept as
            // text, as it is in "AT&T". "&#x20AC;" has its ';' 7 bytes on.
            if (semi != std::string_view::npos && semi - i <= 10) {
                std::string name(d.substr(i + 1, semi - i - 1));
                std::string decoded;
                if (name == "amp")
                    decoded = "&";
                else if (name == "lt")
                    decoded = "<";
                else if (name == "gt")
                    decoded = ">";
                else if (name == "quot")
                    decoded = "\"";
                else if (name == "apos")
                    decoded = "'";
                else if (name.size() > 1 && name[0] == '#') {
                    bool hex = name[1] == 'x' || name[1] == 'X';
                    const char* digits = name.c_str() + (hex ? 2 : 1);
                    char* end = nullptr;
                    unsigned long cp = std::strtoul(digits, &end, hex ? 16 : 10);
                    if (end != digits && *end == '\0')
                        append_utf8(decoded, cp);
                }
                // Other entities were declared in a subset that is not read:
                // they are dropped.
                if (!decoded.empty())
                    push_text(piece, decoded, static_cast<uint32_t>(i), static_cast<uint32_t>(semi + 1));
                i = semi + 1;
                continue;
            }
        }
        push_text(piece, d.substr(i, 1), static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1));
        ++i;
    }
    return piece;
}

// ---- The reader --------------------------------------------------------------

#ifdef QUENDA_HAVE_EXPAT

namespace {

// What an open element does with the text directly inside it: None passes it on to pieces; SayAs,
// Sub and Phoneme gather it in Frame::content until the end tag; Skip drops it.
enum class Collect { None, SayAs, Sub, Phoneme, Skip };

// One open element. Prosody, emphasis, language and voice start as copies of the enclosing
// frame's, so popping the frame is all it takes to restore the outer settings.
struct Frame {
    std::string element;
    SsmlProsody prosody;
    int emphasis = 0;
    std::string language;
    std::string voice;
    Collect collect = Collect::None;
    std::string interpret, format;  // say-as
    std::string alias;              // sub
    std::string alphabet, ph;       // phoneme
    uint32_t element_start = 0;     // byte offset of the start tag
    SsmlPiece content;              // collected text
};

// State shared by the expat callbacks during one XML_Parse. It borrows the parser, the options and
// the document from read_ssml, which takes pieces only if the whole parse succeeds.
struct Reader {
    XML_Parser parser = nullptr;
    const SsmlOptions* options = nullptr;
    std::string_view document;
    std::vector<Frame> stack;
    std::vector<SsmlPiece> pieces;
    std::string error;
    bool failed = false;

    void warn(const std::string& text)
    {
        if (options->warning)
            options->warning(where() + text, false);
    }

    // expat counts lines from 1 but columns from 0, hence the single + 1.
    std::string where() const
    {
        return "line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
               std::to_string(XML_GetCurrentColumnNumber(parser) + 1) + ": ";
    }

    // Only the first failure is kept: after XML_StopParser expat may still make a callback before
    // XML_Parse returns, and a second message would hide the cause. XML_FALSE means the parse
    // cannot be resumed.
    void fail(const std::string& text)
    {
        if (failed)
            return;
        failed = true;
        error = where() + text;
        XML_StopParser(parser, XML_FALSE);
    }

    // expat gives -1 when it has no position. The cast loses nothing, because read_ssml refuses
    // documents of more than UINT32_MAX / 2 bytes.
    uint32_t offset() const
    {
        XML_Index i = XML_GetCurrentByteIndex(parser);
        return i < 0 ? 0 : static_cast<uint32_t>(i);
    }

    uint32_t event_end() const
    {
        return offset() + static_cast<uint32_t>(std::max(0, XML_GetCurrentByteCount(parser)));
    }

    // A full list fails the whole document and stops the parser, so callers with nothing left to
    // do may ignore the result.
    bool add(SsmlPiece piece)
    {
        if (pieces.size() >= options->limits.max_pieces) {
            fail("more than " + std::to_string(options->limits.max_pieces) + " pieces of speech");
            return false;
        }
        pieces.push_back(std::move(piece));
        return true;
    }

    // Takes the settings of the innermost frame on the stack. In start() the new frame is not
    // pushed yet and in end() the old one is already popped, so both get the enclosing element's;
    // end() therefore sets prosody and emphasis from its own frame.
    SsmlPiece control(SsmlPieceKind kind)
    {
        SsmlPiece p;
        p.kind = kind;
        if (!stack.empty()) {
            p.prosody = stack.back().prosody;
            p.language = stack.back().language;
        }
        return p;
    }

    bool collecting() const { return !stack.empty() && stack.back().collect != Collect::None; }

    // expat may deliver one run of characters in several calls, for instance around line ends and
    // entities; they join up again because text with unchanged settings is appended to the last
    // piece.
    void text(const char* s, int length)
    {
        if (stack.empty() || length <= 0)
            return;
        Frame& top = stack.back();
        uint32_t start = offset();
        uint32_t end = event_end();
        if (top.collect != Collect::None) {
            if (top.collect != Collect::Skip)
                push_text(top.content, std::string_view(s, static_cast<size_t>(length)), start, end);
            return;
        }
        // Text in a piece of its own unless it continues the last one with
        // the same settings (a mark between two halves of a word keeps them
        // one word: the pieces are joined without a space).
        if (pieces.empty() || pieces.back().kind != SsmlPieceKind::Text || pieces.back().say_as != SsmlSayAs::None ||
            !(pieces.back().prosody == top.prosody) || pieces.back().emphasis != top.emphasis) {
            SsmlPiece p = control(SsmlPieceKind::Text);
            p.emphasis = top.emphasis;
            if (!add(std::move(p)))
                return;
        }
        // An entity such as "&amp;" takes more bytes than the text it gives, so push_text maps
        // that text to the whole entity; an ordinary run is mapped byte by byte.
        push_text(pieces.back(), std::string_view(s, static_cast<size_t>(length)), start, end);
    }

    const char* attribute(const char** attributes, const char* name)
    {
        for (size_t i = 0; attributes[i] != nullptr; i += 2) {
            if (std::strcmp(attributes[i], name) == 0)
                return attributes[i + 1];
        }
        return nullptr;
    }

    void start(const char* element, const char** attributes)
    {
        // The stack holds the enclosing elements only, so with max_depth 3 it is the fourth level
        // that fails.
        if (static_cast<int>(stack.size()) >= options->limits.max_depth) {
            fail("elements nested more than " + std::to_string(options->limits.max_depth) + " deep");
            return;
        }
        for (size_t i = 0; attributes[i] != nullptr; i += 2) {
            if (std::strlen(attributes[i + 1]) > options->limits.max_attribute) {
                fail(std::string("the attribute ") + attributes[i] + " of <" + element + "> is longer than " +
                     std::to_string(options->limits.max_attribute) + " bytes");
                return;
            }
        }
        Frame frame;
        if (!stack.empty()) {
            const Frame& outer = stack.back();
            frame.prosody = outer.prosody;
            frame.emphasis = outer.emphasis;
            frame.language = outer.language;
            frame.voice = outer.voice;
            if (outer.collect != Collect::None) {
                // say-as, sub and phoneme hold text only: an element inside
                // them is left out, its text still read as theirs.
                if (outer.collect != Collect::Skip)
                    warn(std::string("<") + element + "> inside <" + outer.element + "> is ignored");
                frame.collect = Collect::Skip;
            }
        }
        frame.element = element;
        frame.element_start = offset();
        if (const char* lang = attribute(attributes, "xml:lang"))
            frame.language = lang;
        std::string name = element;
        // A namespace prefix ("ssml:break") names the same element.
        size_t colon = name.find(':');
        if (colon != std::string::npos)
            name = name.substr(colon + 1);
        bool inert = frame.collect == Collect::Skip;
        // The frame is pushed even for an ignored element, so that its end tag pops this frame and
        // not the outer one.
        if (inert) {
            stack.push_back(std::move(frame));
            return;
        }
        // end() adds a second boundary, so the element's text is kept apart from what precedes and
        // what follows it.
        if (name == "p" || name == "s" || name == "paragraph" || name == "sentence") {
            add(control(SsmlPieceKind::Boundary));
        } else if (name == "break") {
            SsmlPiece p = control(SsmlPieceKind::Break);
            // A break without attributes lasts 400 ms. strength replaces that, and time, read
            // last, wins over both: strength "strong" with time "250ms" gives 250.
            double ms = strength_ms("medium");
            if (const char* s = attribute(attributes, "strength")) {
                double m = strength_ms(s);
                if (m < 0)
                    warn(std::string("break strength '") + s +
                         "' is not one of none, x-weak, weak, medium, "
                         "strong, x-strong; medium is used");
                else
                    ms = m;
            }
            if (const char* t = attribute(attributes, "time")) {
                double m;
                if (parse_time(t, &m))
                    ms = m;
                else
                    warn(std::string("break time '") + t +
                         "' is not a time of zero or more (such as 250ms or 1.5s); the break is left out");
                if (!parse_time(t, &m))
                    ms = -1;
            }
            // strength="none" and a bad time leave no break at all.
            if (ms > 0 || (ms == 0 && attribute(attributes, "time") != nullptr)) {
                // ms is 0 here only when time asks for it, as "0s" does; it still makes a Break
                // piece.
                p.break_ms = ms;
                add(std::move(p));
            } else {
                // No pause, but still a word boundary.
                text(" ", 1);
            }
        } else if (name == "prosody") {
            // Each entry points into the new frame, which still holds the outer values, so
            // *a.value is what relative forms start from: inside speed 1.5, rate "50%" gives 0.75.
            // The pointers are good only until the frame is moved onto the stack.
            struct Attr {
                const char* name;
                double* value;
                int kind;
            } attrs[] = {{"rate", &frame.prosody.speed, 0},
                         {"pitch", &frame.prosody.pitch, 1},
                         {"range", &frame.prosody.range, 2},
                         {"volume", &frame.prosody.volume, 3}};
            for (const Attr& a : attrs) {
                const char* v = attribute(attributes, a.name);
                if (v == nullptr)
                    continue;
                // The parsers write to a copy, so a refused value leaves the inherited one in
                // force.
                double out = *a.value;
                bool ok = false;
                switch (a.kind) {
                case 0:
                    ok = parse_rate(v, *a.value, &out);
                    break;
                case 1:
                    ok = parse_pitch(v, *a.value, options->base_pitch_hz, &out);
                    break;
                case 2:
                    ok = parse_range(v, *a.value, options->base_range_hz, &out);
                    break;
                default:
                    ok = parse_volume(v, *a.value, &out);
                    break;
                }
                if (ok)
                    *a.value = out;
                else
                    warn(std::string("prosody ") + a.name + " '" + v + "' is not a value SSML allows; it is ignored");
            }
            if (attribute(attributes, "duration") != nullptr)
                warn("prosody duration is not supported; it is ignored");
        } else if (name == "emphasis") {
            // A level replaces the outer one and is not added to it: "none" inside "strong" gives
            // 0. Without the attribute the level is moderate.
            const char* level = attribute(attributes, "level");
            std::string l = level != nullptr ? lower(level) : "moderate";
            if (l == "strong")
                frame.emphasis = 2;
            else if (l == "moderate")
                frame.emphasis = 1;
            else if (l == "none")
                frame.emphasis = 0;
            else if (l == "reduced")
                frame.emphasis = -1;
            else
                warn("emphasis level '" + l + "' is not one of strong, moderate, none, reduced; moderate is used"),
                    frame.emphasis = 1;
        } else if (name == "say-as") {
            // No piece is made yet: the content gathers in the frame until end() gives it to
            // say_as_text. A missing interpret-as is an unknown kind there, so the text comes
            // through unchanged.
            frame.collect = Collect::SayAs;
            const char* i = attribute(attributes, "interpret-as");
            const char* f = attribute(attributes, "format");
            frame.interpret = i != nullptr ? i : "";
            frame.format = f != nullptr ? f : "";
        } else if (name == "sub") {
            const char* alias = attribute(attributes, "alias");
            if (alias == nullptr) {
                warn("<sub> without alias: its text is spoken");
            } else {
                frame.collect = Collect::Sub;
                frame.alias = alias;
            }
        } else if (name == "phoneme") {
            const char* ph = attribute(attributes, "ph");
            const char* alphabet = attribute(attributes, "alphabet");
            if (ph == nullptr) {
                warn("<phoneme> without ph: its text is spoken");
            } else {
                frame.collect = Collect::Phoneme;
                frame.ph = ph;
                frame.alphabet = alphabet != nullptr ? lower(alphabet) : "ipa";
            }
        } else if (name == "mark") {
            const char* n = attribute(attributes, "name");
            if (n == nullptr) {
                warn("<mark> without name is left out");
            } else if (std::strlen(n) > options->limits.max_mark_name) {
                warn("a mark name longer than " + std::to_string(options->limits.max_mark_name) + " bytes is left out");
            } else {
                // A mark's place is its position among the pieces: it ends the Text piece before
                // it, and text() opens a new one after it.
                SsmlPiece p = control(SsmlPieceKind::Mark);
                p.name = n;
                add(std::move(p));
            }
        } else if (name == "voice") {
            const char* n = attribute(attributes, "name");
            // The piece marks the change at this point; the name also stays in the frame, so that
            // the end of a nested voice can return to it.
            if (n != nullptr) {
                frame.voice = n;
                SsmlPiece p = control(SsmlPieceKind::Voice);
                p.name = n;
                add(std::move(p));
            }
        } else if (name == "desc" || name == "lexicon" || name == "meta" || name == "metadata") {
            frame.collect = Collect::Skip;
        }
        // speak, audio (its content is the fallback, spoken), lang, token, w,
        // voice and unknown elements hold text that is spoken.
        stack.push_back(std::move(frame));
    }

    void end(const char* element)
    {
        (void)element;
        if (stack.empty())
            return;
        // expat refuses mismatched tags, so the frame on top is the one this tag closes.
        Frame frame = std::move(stack.back());
        stack.pop_back();
        std::string name = frame.element;
        size_t colon = name.find(':');
        if (colon != std::string::npos)
            name = name.substr(colon + 1);
        // The range of the whole element, both tags included. Words that replace its content are
        // given this range, having no bytes of their own in the input.
        uint32_t start = frame.element_start, end = event_end();
        if (frame.collect == Collect::Skip)
            return;
        bool outer_inert = !stack.empty() && stack.back().collect != Collect::None;
        if (outer_inert)
            return;
        if (frame.collect == Collect::SayAs) {
            SayAsResult r = say_as_text(frame.interpret, frame.format, frame.content.text);
            SsmlPiece p = control(SsmlPieceKind::Text);
            p.prosody = frame.prosody;
            p.emphasis = frame.emphasis;
            p.say_as = r.spelled ? SsmlSayAs::Characters : SsmlSayAs::None;
            // True for an unknown kind and also for a known one that changed nothing, such as a
            // cardinal without commas.
            if (r.text == " " + frame.content.text + " ") {
                // Unchanged: the words keep their own places in the input.
                push_text(p, " ", start, start);
                p.text += frame.content.text;
                p.source_start.insert(p.source_start.end(), frame.content.source_start.begin(),
                                      frame.content.source_start.end());
                p.source_end.insert(p.source_end.end(), frame.content.source_end.begin(),
                                    frame.content.source_end.end());
                push_text(p, " ", end, end);
            } else {
                push_text(p, r.text, start, end);
                if (r.text.size() == static_cast<size_t>(end - start)) {
                    // push_text took equal lengths for a copy; the words stand
                    // for the whole element.
                    std::fill(p.source_start.begin(), p.source_start.end(), start);
                    std::fill(p.source_end.begin(), p.source_end.end(), end);
                }
            }
            add(std::move(p));
        } else if (frame.collect == Collect::Sub) {
            SsmlPiece p = control(SsmlPieceKind::Text);
            p.prosody = frame.prosody;
            p.emphasis = frame.emphasis;
            std::string alias = " " + frame.alias + " ";
            // An alias stands for the whole element even if its length happens to equal the
            // element's, so the ranges push_text chose are overwritten.
            push_text(p, alias, start, end);
            std::fill(p.source_start.begin(), p.source_start.end(), start);
            std::fill(p.source_end.begin(), p.source_end.end(), end);
            add(std::move(p));
        } else if (frame.collect == Collect::Phoneme) {
            phoneme(frame, start, end);
        } else if (name == "p" || name == "s" || name == "paragraph" || name == "sentence") {
            add(control(SsmlPieceKind::Boundary));
        } else if (name == "voice" && !frame.voice.empty()) {
            SsmlPiece p = control(SsmlPieceKind::Voice);
            // Returns to the voice of the enclosing element: closing b inside a names a again.
            // With no voice named outside, the name is empty.
            p.name = stack.empty() ? std::string() : stack.back().voice;
            add(std::move(p));
        }
    }

    // Makes one Text piece in which phones holds what is to be said and text a single word in its
    // place. Unknown symbols are skipped with a warning; if no phone is left, the element yields
    // nothing, its text included. An unknown alphabet falls back to the text, each byte with its
    // own place in the input.
    void phoneme(Frame& frame, uint32_t start, uint32_t end)
    {
        std::vector<std::string> unknown;
        std::vector<std::string> phones;
        if (frame.alphabet == "ipa") {
            phones = ipa_phones(frame.ph, &unknown);
        } else if (frame.alphabet == "x-quenda" || frame.alphabet == "x-cmu" || frame.alphabet == "x-arpabet") {
            phones = named_phones(frame.ph, &unknown);
            // Only a check: a phone the voice lacks is warned about and kept. The final 0 or 1 is
            // removed for the lookup alone, so AH0 is looked up as AH.
            if (options->known_phone) {
                for (const std::string& p : phones) {
                    std::string bare = p;
                    if (!bare.empty() && (bare.back() == '0' || bare.back() == '1'))
                        bare.pop_back();
                    if (!options->known_phone(bare))
                        warn("phoneme '" + bare + "' is not a phone of the voice");
                }
            }
        } else {
            warn("phoneme alphabet '" + frame.alphabet + "' is not ipa or x-quenda; its text is spoken");
            SsmlPiece p = control(SsmlPieceKind::Text);
            p.prosody = frame.prosody;
            p.emphasis = frame.emphasis;
            push_text(p, " ", start, start);
            p.text += frame.content.text;
            p.source_start.insert(p.source_start.end(), frame.content.source_start.begin(),
                                  frame.content.source_start.end());
            p.source_end.insert(p.source_end.end(), frame.content.source_end.begin(), frame.content.source_end.end());
            push_text(p, " ", end, end);
            add(std::move(p));
            return;
        }
        if (!unknown.empty()) {
            std::string list;
            for (const std::string& u : unknown)
                list += (list.empty() ? "" : " ") + u;
            warn("phoneme ph '" + std::string(frame.ph.substr(0, 200)) +
                 "': unknown symbols skipped: " + list.substr(0, 200));
        }
        if (phones.empty())
            return;
        SsmlPiece p = control(SsmlPieceKind::Text);
        p.prosody = frame.prosody;
        p.emphasis = frame.emphasis;
        p.say_as = SsmlSayAs::Phoneme;
        for (const std::string& ph : phones)
            p.phones += (p.phones.empty() ? "" : " ") + ph;
        // One word stands for the phones: the letters of the text, so the
        // word has the place and part of speech it would have had.
        std::string word;
        // The letters run together, so "New York" becomes the single word "newyork"; content
        // without letters gets the placeholder below.
        for (char c : frame.content.text) {
            if (std::isalpha(static_cast<unsigned char>(c)))
                word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (word.empty())
            word = "word";
        push_text(p, " " + word + " ", start, end);
        std::fill(p.source_start.begin(), p.source_start.end(), start);
        std::fill(p.source_end.begin(), p.source_end.end(), end);
        add(std::move(p));
    }
};

extern "C" {
// expat takes plain C function pointers; each of these finds its Reader through the user pointer
// set in read_ssml.
void on_start(void* user, const XML_Char* name, const XML_Char** attributes)
{
    static_cast<Reader*>(user)->start(name, attributes);
}
void on_end(void* user, const XML_Char* name)
{
    static_cast<Reader*>(user)->end(name);
}
void on_text(void* user, const XML_Char* s, int length)
{
    static_cast<Reader*>(user)->text(s, length);
}
void on_entity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
               const XML_Char*, const XML_Char*)
{
    // No entity of a document's own is read: neither internal ones (whose
    // nesting makes a few bytes into gigabytes) nor external ones (files or
    // addresses the document names).
    static_cast<Reader*>(user)->fail("entity declarations are not accepted");
}
int on_external(XML_Parser parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
{
    // expat passes this handler the parser where the others get the user pointer, so the Reader
    // has to be fetched from it.
    Reader* r = static_cast<Reader*>(XML_GetUserData(parser));
    r->fail("external entities are not read");
    return XML_STATUS_ERROR;
}
}

struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

}  // namespace

#endif  // QUENDA_HAVE_EXPAT

// Gives either ok with the pieces or an error text with its place. When the options are lenient,
// malformed markup still gives ok, with the single piece of strip_markup; the size limit is
// checked first and refuses the document even then.
SsmlResult read_ssml(std::string_view document, const SsmlOptions& options)
{
    SsmlResult result;
    auto lenient = [&](const std::string& why) {
        if (options.warning)
            options.warning(why + "; the text is spoken with its markup dropped", true);
        result.pieces.clear();
        result.pieces.push_back(strip_markup(document));
        result.ok = true;
        result.error.clear();
        return result;
    };
    // The second bound keeps the size within the int that XML_Parse takes and the offsets within
    // 32 bits, whatever max_input allows.
    if (document.size() > options.limits.max_input || document.size() > UINT32_MAX / 2) {
        result.error = "the document is larger than " + std::to_string(options.limits.max_input) + " bytes";
        return result;
    }
#ifndef QUENDA_HAVE_EXPAT
    // A build without expat (one for a platform that lacks it) reads no
    // markup: a document is refused, or spoken with its markup dropped.
    if (options.lenient)
        return lenient("this build reads no SSML (it was made without expat)");
    result.error = "line 1, column 1: this build reads no SSML (it was made without expat)";
    return result;
#else
    // An encoding named here overrides the one a document declares, so the input is always read as
    // UTF-8.
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
    if (!parser) {
        result.error = "out of memory";
        return result;
    }
    Reader reader;
    reader.parser = parser.get();
    reader.options = &options;
    reader.document = document;
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_text);
    XML_SetEntityDeclHandler(parser.get(), on_entity);
    XML_SetExternalEntityRefHandler(parser.get(), on_external);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4)
    // Declarations are refused above; this bounds what remains.
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser.get(), 10.0f);
#endif
    // The whole document goes in as one final block, so byte positions count from its start and an
    // element left open is an error.
    XML_Status status = XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE);
    if (status != XML_STATUS_OK || reader.failed) {
        // The Reader's own message comes first: after XML_StopParser expat would only say that
        // parsing was aborted.
        std::string why = reader.failed
                              ? reader.error
                              : "line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
                                    std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1) + ": " +
                                    XML_ErrorString(XML_GetErrorCode(parser.get()));
        if (options.lenient)
            return lenient("not well-formed SSML (" + why + ")");
        result.error = why;
        return result;
    }
    result.ok = true;
    result.pieces = std::move(reader.pieces);
    return result;
#endif
}

}  // namespace quenda::text
