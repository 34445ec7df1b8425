// Diagnostics: every warning and failure carries a small internal code (the
// cause), its exact message text and, where there are any, the names it is
// about, handed as a record to the callback of the object that met it (a
// voice, a synthesizer). Nothing here prints or ends anything: a failing
// function reports its message and returns the code, and its callers pass
// the code up; the interface turns it into its public code at the edge.
#pragma once

#include <cstddef>

#include "quenda/quenda_types.h"

namespace quenda {

// The last failure of an object, kept for hosts with no callback. Fixed buffers: keeping it never allocates, and a text longer
// than its buffer is cut.
struct LastError {
    quenda_diagnostic record;
    bool present;
    char message[2048];
    char left[256];
    char right[256];
    char line[1024];
    char file[1024];
};

struct Diagnostics {
    quenda_diagnostic_fn fn = nullptr;
    void* user = nullptr;
    LastError* last = nullptr;  // may be null
    // The file every message is about when its subject names none (the
    // database being opened); may be null.
    const char* file = nullptr;
};

// What a message is about; the names that do not apply stay null.
struct Subject {
    const char* left = nullptr;
    const char* right = nullptr;
    const char* line = nullptr;
    const char* file = nullptr;
};

// An internal code as the interface gives it: the public code and the
// detail. 0 and positive values are QUENDA_OK.
struct PublicCode {
    int code;
    int detail;
};
PublicCode public_code(int internal_code);
// The internal code whose detail is detail (0 for none): each cause has its
// own detail, so this undoes public_code.
int internal_code_of(int detail);
// The public code alone, for a call's return value.
inline int api_code(int internal_code)
{
    return internal_code < 0 ? public_code(internal_code).code : 0;
}

// Formats the message like printf, hands it on as a failure and returns code.
int report_error(const Diagnostics& diagnostics, int code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int report_error_about(const Diagnostics& diagnostics, int code, const Subject& subject, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Formats the message like printf and hands it on as a warning (a notice
// for a positive code).
void report_warning(const Diagnostics& diagnostics, int code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void report_warning_about(const Diagnostics& diagnostics, int code, const Subject& subject, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// "FATAL: out of memory\n" as a failure; returns CODE_MEMORY.
int report_out_of_memory(const Diagnostics& diagnostics);

}  // namespace quenda
