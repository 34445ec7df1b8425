// Checked allocation: never yields null; exhaustion ends the program with
// "FATAL: out of memory\n" (code -1).
#pragma once

#include <cstddef>

namespace quenda {

void* xmalloc(std::size_t size);
void* xrealloc(void* block, std::size_t size);
char* xstrdup(const char* text);

}  // namespace quenda
