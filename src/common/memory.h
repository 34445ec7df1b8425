// Allocation that reports exhaustion as a null result, never by ending the
// process: every caller checks and returns the out-of-memory code.
#pragma once

#include <cstddef>

namespace quenda {

// As malloc, realloc and strdup, with a size of 0 taken as 1. A failed
// reallocation leaves the block as it was.
void* allocate(std::size_t size);
void* reallocate(void* block, std::size_t size);
char* duplicate_string(const char* text);

}  // namespace quenda
