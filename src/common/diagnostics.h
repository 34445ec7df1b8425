// Diagnostics: every warning and failure carries a small integer code and its
// exact message text, handed to the callback of the object that met it (a
// voice, a synthesizer). Nothing here prints or ends anything: a failing
// function reports its message and returns the code, and its callers pass
// the code up.
#pragma once

#include "quenda/quenda.h"

namespace quenda {

struct Diagnostics {
    quenda_diagnostic_fn fn = nullptr;
    void* user = nullptr;
};

// Formats the message like printf, hands it on as a failure and returns code.
int report_error(const Diagnostics& diagnostics, int code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Formats the message like printf and hands it on as a warning.
void report_warning(const Diagnostics& diagnostics, int code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// "FATAL: out of memory\n" as a failure; returns CODE_MEMORY.
int report_out_of_memory(const Diagnostics& diagnostics);

}  // namespace quenda
