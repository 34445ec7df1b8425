#include "common/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace quenda {

volatile sig_atomic_t last_error_code = 0;

namespace {
FatalHandler fatal_handler = nullptr;
}

void set_fatal_handler(FatalHandler handler)
{
    fatal_handler = handler;
}

void end_program(int status)
{
    if (fatal_handler != nullptr)
        fatal_handler(status);
    std::exit(status);
}

void report_fatal(int code, const char* format, ...)
{
    last_error_code = code;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    end_program(code);
}

void report_warning(int code, const char* format, ...)
{
    last_error_code = code;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

}  // namespace quenda
