/*
 * Writes messages to a stream, first turning control bytes into visible hex when the stream is a
 * terminal. Formatted text is built whole in memory there, so the escaping covers the arguments as
 * well as the format. Bytes below 0x80 are judged singly; from 0x80 up, the scan first asks
 * whether a valid UTF-8 character starts, because 0x80 to 0x9f are controls alone but ordinary
 * inside a character. Nothing is kept between calls, so a character split over two calls is judged
 * as stray bytes.
 */
#include "terminal.h"

#include <unistd.h>

#include <vector>

namespace quenda::cli {

namespace {

bool is_terminal(std::FILE* stream)
{
    return isatty(fileno(stream)) == 1;
}

bool needs_escape(unsigned char c)
{
    return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7f;
}

void put_escaped(std::FILE* stream, const char* text, std::size_t length)
{
    const std::string shown = terminal_safe(text, length);
    std::fwrite(shown.data(), 1, shown.size(), stream);
}

}  // namespace

namespace {

// The length of the valid UTF-8 sequence at text[i] (0 when the bytes there
// are not one): no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_length(const unsigned char* text, std::size_t i, std::size_t length)
{
    const unsigned char c = text[i];
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xbf;  // bounds of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        // The second byte's bounds shut out what the lead byte alone cannot: e0 80 would be
        // overlong, ed a0 starts a surrogate, f4 90 would be U+110000.
        low = c == 0xe0 ? 0xa0 : 0x80;
        high = c == 0xed ? 0x9f : 0xbf;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        low = c == 0xf0 ? 0x90 : 0x80;
        high = c == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    // The length test comes first, so a sequence cut off at the end is never read past it.
    if (i + n > length || text[i + 1] < low || text[i + 1] > high)
        return 0;
    for (std::size_t k = 2; k < n; k++)
        if ((text[i + k] & 0xc0) != 0x80)
            return 0;
    return n;
}

void put_hex(std::string& shown, unsigned char c)
{
    static const char HEX[] = "0123456789abcdef";
    shown += "\\x";
    shown += HEX[c >> 4];
    shown += HEX[c & 15];
}

}  // namespace

std::string terminal_safe(const char* text, std::size_t length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::string shown;
    shown.reserve(length);
    for (std::size_t i = 0; i < length;) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            if (needs_escape(c))
                put_hex(shown, c);
            else
                shown += static_cast<char>(c);
            i++;
            continue;
        }
        const std::size_t n = utf8_length(bytes, i, length);
        if (n == 0) {
            // A byte of no character: the C1 range (0x9b is CSI on a
            // terminal that reads 8-bit controls) is shown in hex.
            if (c <= 0x9f)
                put_hex(shown, c);
            else
                shown += static_cast<char>(c);
            // Only one byte is consumed, so the next is judged afresh: in e2 9b 41 the e2 passes
            // unchanged, 9b becomes \x9b and 41 stays A.
            i++;
        } else if (n == 2 && c == 0xc2 && bytes[i + 1] <= 0x9f) {
            // A C1 control as a character (U+0080 to U+009F).
            put_hex(shown, c);
            put_hex(shown, bytes[i + 1]);
            i += 2;
        } else {
            shown.append(text + i, n);
            i += n;
        }
    }
    return shown;
}

void put_text(std::FILE* stream, const char* text)
{
    if (!is_terminal(stream)) {
        std::fputs(text, stream);
        return;
    }
    put_escaped(stream, text, std::char_traits<char>::length(text));
}

void vprint_text(std::FILE* stream, const char* format, va_list args)
{
    if (!is_terminal(stream)) {
        std::vfprintf(stream, format, args);
        return;
    }
    va_list again;
    // The measuring call below uses up args, so the second formatting needs its own copy, taken
    // beforehand.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    if (length > 0) {
        // One extra byte holds the terminating null, which is not written out.
        std::vector<char> text(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        put_escaped(stream, text.data(), static_cast<std::size_t>(length));
    }
    va_end(again);
}

void print_text(std::FILE* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprint_text(stream, format, args);
    va_end(args);
}

}  // namespace quenda::cli
