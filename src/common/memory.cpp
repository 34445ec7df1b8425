#include "common/memory.h"

#include <cstdlib>
#include <cstring>

#include "common/diagnostics.h"
#include "common/messages.h"

namespace quenda {

void* xmalloc(std::size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        report_fatal(CODE_MEMORY, "%s", MSG_OUT_OF_MEMORY);
    return block;
}

void* xrealloc(void* block, std::size_t size)
{
    void* grown = std::realloc(block, size == 0 ? 1 : size);
    if (grown == nullptr)
        report_fatal(CODE_MEMORY, "%s", MSG_OUT_OF_MEMORY);
    return grown;
}

char* xstrdup(const char* text)
{
    std::size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(xmalloc(length));
    std::memcpy(copy, text, length);
    return copy;
}

}  // namespace quenda
