// Messages carry bytes of the input (phone names, file names, information
// strings, an unknown option). Written to a terminal, control bytes other
// than newline and tab are shown as \xNN so that they cannot drive it (set
// its title, clear its screen); written anywhere else, the bytes go out exactly as they are, for
// the scripts and checks that read them.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

namespace quenda::cli {

// text as a terminal should show it: control bytes other than newline and
// tab, DEL, the C1 controls (as stray bytes 0x80 to 0x9f, or as the UTF-8 of
// U+0080 to U+009F) as \xNN (lowercase hex); every other byte unchanged.
std::string terminal_safe(const char* text, std::size_t length);

// Write text, or the printf formatting of format, to stream, escaped when
// stream is a terminal.
void put_text(std::FILE* stream, const char* text);
void print_text(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vprint_text(std::FILE* stream, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

}  // namespace quenda::cli
