/*
 * Both put_text and vprint_text first test whether the stream is a terminal. If not, stdio writes
 * the bytes directly; if so, the whole text is held in memory, escaped by terminal_safe and
 * written in one piece. print_text only gathers its arguments for vprint_text.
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
    // c is unsigned, so bytes from 0x80 up, such as those of UTF-8, compare above 0x20 and pass
    // unchanged.
    return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7f;
}

void put_escaped(std::FILE* stream, const char* text, std::size_t length)
{
    const std::string shown = terminal_safe(text, length);
    std::fwrite(shown.data(), 1, shown.size(), stream);
}

}  // namespace

std::string terminal_safe(const char* text, std::size_t length)
{
    static const char HEX[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(length);
    for (std::size_t i = 0; i < length; i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (needs_escape(c)) {
            shown += "\\x";
            // High four bits first, then the low four: byte 0x1b becomes \x1b.
            shown += HEX[c >> 4];
            shown += HEX[c & 15];
        } else {
            shown += static_cast<char>(c);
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
    // The measuring vsnprintf uses up args, so the second pass needs a copy taken before it.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    if (length > 0) {
        // The extra byte holds the NUL that vsnprintf writes; it is not passed on.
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
