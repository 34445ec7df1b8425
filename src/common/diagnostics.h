// Diagnostics: every message carries a small integer code and goes to
// standard error. A fatal report ends the process with the code as its exit
// status (so -4 gives 252); a warning records the code and carries on.
#pragma once

#include <csignal>

namespace quenda {

// Code of the latest diagnostic, fatal or not (0 until the first one).
extern volatile sig_atomic_t last_error_code;

// Records the code, prints the message formatted like printf on standard
// error and ends the process. Never returns.
[[noreturn]] void report_fatal(int code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Records the code, prints the message on standard error and returns.
void report_warning(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// How a fatal report ends the process. The default calls exit(code), which
// flushes every open stream. Programs that must survive a fatal report (the
// fuzz targets, the tools' own checks) install a handler that throws or jumps
// out instead; a handler must not return.
using FatalHandler = void (*)(int code);
void set_fatal_handler(FatalHandler handler);

// Ends the process (or leaves through the installed handler) with a status,
// without printing anything: the option errors of the command line use it.
[[noreturn]] void end_program(int status);

}  // namespace quenda
