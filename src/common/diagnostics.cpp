/*
 * Turns internal codes into the public code and detail pair, and delivers formatted reports to the
 * host. The report functions pass their arguments to deliver, which formats the text; hand_on then
 * builds the record, stores a failure in the LastError if there is one, and calls the callback if
 * there is one. The callback sees the full text, while the stored copy is cut to its fixed
 * buffers.
 */
#include "common/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/memory.h"
#include "common/messages.h"

namespace quenda {

PublicCode public_code(int internal_code)
{
    switch (internal_code) {
    case CODE_FLUSH:
        return {QUENDA_OK, QUENDA_DETAIL_FLUSHED};
    case CODE_MEMORY:
        return {QUENDA_ERR_NO_MEMORY, QUENDA_DETAIL_MEMORY};
    case CODE_MAPPED_TWICE:
        return {QUENDA_ERR_INVALID_ARGUMENT, QUENDA_DETAIL_MAPPED_TWICE};
    case CODE_INVALID:
        return {QUENDA_ERR_INVALID_ARGUMENT, QUENDA_DETAIL_ARGUMENT};
    case CODE_STATE:
        return {QUENDA_ERR_INVALID_ARGUMENT, QUENDA_DETAIL_STATE};
    case CODE_STRUCT_SIZE:
        return {QUENDA_ERR_INVALID_ARGUMENT, QUENDA_DETAIL_STRUCT_SIZE};
    case CODE_PITCH_PAIR:
        return {QUENDA_ERR_BAD_INPUT, QUENDA_DETAIL_PITCH_PAIR};
    case CODE_BAD_LINE:
        return {QUENDA_ERR_BAD_INPUT, QUENDA_DETAIL_LINE};
    case CODE_OUTPUT:
        return {QUENDA_ERR_OUTPUT, QUENDA_DETAIL_SINK};
    case CODE_NO_PITCH:
        return {QUENDA_ERR_BAD_INPUT, QUENDA_DETAIL_NO_PITCH};
    case CODE_CONCAT:
        return {QUENDA_ERR_BAD_INPUT, QUENDA_DETAIL_PITCH_MARKS};
    case CODE_PHONE_SIZE:
        return {QUENDA_ERR_BAD_DATABASE, QUENDA_DETAIL_PHONE_SIZE};
    case CODE_PHONE_READ:
        return {QUENDA_ERR_IO, QUENDA_DETAIL_READ};
    case CODE_FILE:
        return {QUENDA_ERR_IO, QUENDA_DETAIL_FILE};
    case CODE_MAGIC:
        return {QUENDA_ERR_BAD_DATABASE, QUENDA_DETAIL_MAGIC};
    case CODE_VERSION:
        return {QUENDA_ERR_UNSUPPORTED, QUENDA_DETAIL_VERSION};
    case CODE_SILENCE:
        return {QUENDA_ERR_BAD_DATABASE, QUENDA_DETAIL_SILENCE};
    case CODE_INFO:
        return {QUENDA_ERR_BAD_DATABASE, QUENDA_DETAIL_INFO};
    case CODE_CODING:
        return {QUENDA_ERR_UNSUPPORTED, QUENDA_DETAIL_CODING};
    case CODE_PERIOD:
        return {QUENDA_ERR_BAD_DATABASE, QUENDA_DETAIL_PERIOD};
    case CODE_SMOOTH:
        return {QUENDA_ERR_BAD_DATABASE, QUENDA_DETAIL_SMOOTH};
    case CODE_UNKNOWN_DIPHONE:
        return {QUENDA_ERR_MISSING_DIPHONE, QUENDA_DETAIL_UNKNOWN_DIPHONE};
    case CODE_INDEX:
        return {QUENDA_ERR_BAD_DATABASE, QUENDA_DETAIL_INDEX};
    case CODE_CODEBOOK:
        return {QUENDA_ERR_BAD_DATABASE, QUENDA_DETAIL_CODEBOOK};
    case CODE_OLD_DATABASE:
        return {QUENDA_ERR_BAD_DATABASE, QUENDA_DETAIL_OLD_DATABASE};
    case CODE_SATURATION:
        return {QUENDA_ERR_BAD_INPUT, QUENDA_DETAIL_SATURATION};
    default:
        // A code without a case still keeps its sign's meaning: negative is a failure, zero or
        // positive is success.
        return internal_code < 0 ? PublicCode{QUENDA_ERR_INVALID_ARGUMENT, QUENDA_DETAIL_NONE}
                                 : PublicCode{QUENDA_OK, QUENDA_DETAIL_NONE};
    }
}

int internal_code_of(int detail)
{
    // Has to list every code that has a case in public_code; one left out here would come back as
    // 0 from its detail.
    static constexpr int codes[] = {
        CODE_FLUSH,        CODE_MEMORY,    CODE_MAPPED_TWICE, CODE_INVALID,         CODE_STATE,   CODE_STRUCT_SIZE,
        CODE_PITCH_PAIR,   CODE_BAD_LINE,  CODE_OUTPUT,       CODE_NO_PITCH,        CODE_CONCAT,  CODE_PHONE_SIZE,
        CODE_PHONE_READ,   CODE_FILE,      CODE_MAGIC,        CODE_VERSION,         CODE_SILENCE, CODE_INFO,
        CODE_CODING,       CODE_PERIOD,    CODE_SMOOTH,       CODE_UNKNOWN_DIPHONE, CODE_INDEX,   CODE_CODEBOOK,
        CODE_OLD_DATABASE, CODE_SATURATION};
    // The search goes by detail because several internal codes share one public code: CODE_MAGIC
    // and CODE_INDEX both give QUENDA_ERR_BAD_DATABASE. The first match wins.
    for (int code : codes)
        if (public_code(code).detail == detail)
            return code;
    return 0;
}

namespace {

// Copies text into a buffer of the record, cut to fit; null stays null.
const char* keep(char* buffer, std::size_t size, const char* text)
{
    if (text == nullptr)
        return nullptr;
    std::size_t n = std::strlen(text);
    // One byte is held back for the NUL, so size must be at least 1: with size 8, a text of 10
    // bytes keeps its first 7.
    if (n >= size)
        n = size - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return buffer;
}

void remember(LastError* last, const quenda_diagnostic& d)
{
    // The whole record is copied first, then each string pointer is redirected to a buffer inside
    // last. In the other order the assignment would bring back the caller's pointers, whose text
    // may be gone once the report returns. As the record points into its own LastError, a plain
    // copy of that struct would still refer to the original's buffers.
    last->record = d;
    last->record.message = keep(last->message, sizeof last->message, d.message);
    last->record.left = keep(last->left, sizeof last->left, d.left);
    last->record.right = keep(last->right, sizeof last->right, d.right);
    last->record.line = keep(last->line, sizeof last->line, d.line);
    last->record.file = keep(last->file, sizeof last->file, d.file);
    last->present = true;
}

void hand_on(const Diagnostics& diagnostics, int code, int fatal, const Subject& subject, const char* text)
{
    const PublicCode c = public_code(code);
    quenda_diagnostic d;
    d.struct_size = sizeof d;
    d.code = c.code;
    d.detail = c.detail;
    // Fatal decides first, whatever the code's sign; otherwise a positive code is a notice, and
    // zero or a negative one a warning.
    d.severity = fatal ? QUENDA_SEVERITY_ERROR : code > 0 ? QUENDA_SEVERITY_NOTICE : QUENDA_SEVERITY_WARNING;
    d.message = text;
    d.left = subject.left;
    d.right = subject.right;
    d.line = subject.line;
    // A subject's own file takes precedence over the one set for all reports.
    d.file = subject.file != nullptr ? subject.file : diagnostics.file;
    // Stored before the callback runs, so a callback that looks at the last error finds this one.
    // Warnings and notices leave the earlier failure in place.
    if (diagnostics.last != nullptr && fatal)
        remember(diagnostics.last, d);
    if (diagnostics.fn != nullptr)
        diagnostics.fn(diagnostics.user, &d);
}

// The text is formatted into a small buffer on the stack, or into the heap
// when it is longer; without memory the message is cut to what fits.
void deliver(const Diagnostics& diagnostics, int code, int fatal, const Subject& subject, const char* format,
             va_list args)
{
    // Without a callback only a failure is kept: a warning (saturation
    // comes at every clipped diphone) then costs nothing.
    if (diagnostics.fn == nullptr && (diagnostics.last == nullptr || !fatal))
        return;
    char small[512];
    va_list copy;
    // Formatting uses up an argument list, and a long message needs a second pass, so the first
    // pass works on a copy.
    va_copy(copy, args);
    const int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    // A formatting failure still delivers the code and subject, with an empty text.
    if (length < 0) {
        hand_on(diagnostics, code, fatal, subject, "");
        return;
    }
    // The length leaves out the NUL: 511 characters just fit in the 512 bytes, while 512 go to the
    // heap with 513 bytes.
    if (static_cast<std::size_t>(length) < sizeof small) {
        hand_on(diagnostics, code, fatal, subject, small);
        return;
    }
    char* text = static_cast<char*>(allocate(static_cast<std::size_t>(length) + 1));
    if (text == nullptr) {
        // The first pass left the leading 511 characters and a NUL in the stack buffer, so the
        // report goes out even with the heap exhausted.
        hand_on(diagnostics, code, fatal, subject, small);
        return;
    }
    std::vsnprintf(text, static_cast<std::size_t>(length) + 1, format, args);
    hand_on(diagnostics, code, fatal, subject, text);
    // The text ends here, so a callback that wants to keep the message must copy it.
    std::free(text);
}

}  // namespace

int report_error(const Diagnostics& diagnostics, int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    deliver(diagnostics, code, 1, Subject{}, format, args);
    va_end(args);
    // Returns the internal code unchanged, so a caller can report and return in one statement;
    // public_code is applied only to the record.
    return code;
}

int report_error_about(const Diagnostics& diagnostics, int code, const Subject& subject, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The subject's strings are not copied before delivery, so they must stay valid until this
    // call returns.
    deliver(diagnostics, code, 1, subject, format, args);
    va_end(args);
    return code;
}

void report_warning(const Diagnostics& diagnostics, int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The 0 marks it as not fatal: it reaches the callback alone, and without one it is dropped
    // before any formatting.
    deliver(diagnostics, code, 0, Subject{}, format, args);
    va_end(args);
}

void report_warning_about(const Diagnostics& diagnostics, int code, const Subject& subject, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    deliver(diagnostics, code, 0, subject, format, args);
    va_end(args);
}

int report_out_of_memory(const Diagnostics& diagnostics)
{
    // The text goes through "%s" so that a percent sign in it would not be read as a conversion.
    return report_error(diagnostics, CODE_MEMORY, "%s", MSG_OUT_OF_MEMORY);
}

}  // namespace quenda
