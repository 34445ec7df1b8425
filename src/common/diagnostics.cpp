/*
 * Formats a printf-style message and passes it to the callback held in the given Diagnostics,
 * together with its code and a fatal flag of 1 or 0. The variadic functions do no formatting
 * themselves: they open the argument list, let deliver do the work and close the list again. With
 * no callback set the text is dropped, yet report_error still returns the code, so callers can
 * rely on it.
 */
#include "common/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "common/messages.h"

namespace quenda {

namespace {

// The text is formatted into a small buffer on the stack, or into the heap
// when it is longer; without memory the message is cut to what fits.
void deliver(const Diagnostics& diagnostics, int code, int fatal, const char* format, va_list args)
{
    if (diagnostics.fn == nullptr)
        return;
    char small[512];
    va_list copy;
    va_copy(copy, args);
    // Measuring consumes the argument list, hence the copy: args must stay unread for the second
    // formatting pass.
    const int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0) {
        diagnostics.fn(diagnostics.user, code, fatal, "");
        return;
    }
    // The result excludes the NUL: 511 characters still fit here, 512 go to the heap.
    if (static_cast<std::size_t>(length) < sizeof small) {
        diagnostics.fn(diagnostics.user, code, fatal, small);
        return;
    }
    char* text = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
    if (text == nullptr) {
        diagnostics.fn(diagnostics.user, code, fatal, small);
        return;
    }
    std::vsnprintf(text, static_cast<std::size_t>(length) + 1, format, args);
    diagnostics.fn(diagnostics.user, code, fatal, text);
    // The text dies here, so a callback that keeps it must copy it.
    std::free(text);
}

}  // namespace

int report_error(const Diagnostics& diagnostics, int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    deliver(diagnostics, code, 1, format, args);
    va_end(args);
    return code;
}

void report_warning(const Diagnostics& diagnostics, int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    deliver(diagnostics, code, 0, format, args);
    va_end(args);
}

int report_out_of_memory(const Diagnostics& diagnostics)
{
    return report_error(diagnostics, CODE_MEMORY, "%s", MSG_OUT_OF_MEMORY);
}

}  // namespace quenda
