/*
 * Wraps the C heap so that null means exhaustion: malloc may also answer a size of 0 with null,
 * and realloc may then free the block. Results are released with std::free.
 */
#include "common/memory.h"

#include <cstdlib>
#include <cstring>

namespace quenda {

void* allocate(std::size_t size)
{
    return std::malloc(size == 0 ? 1 : size);
}

void* reallocate(void* block, std::size_t size)
{
    return std::realloc(block, size == 0 ? 1 : size);
}

char* duplicate_string(const char* text)
{
    std::size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(allocate(length));
    if (copy != nullptr)
        std::memcpy(copy, text, length);
    return copy;
}

}  // namespace quenda
