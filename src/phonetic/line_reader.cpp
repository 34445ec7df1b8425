/*
 * Wraps an open stdio stream in a heap-allocated LineReader that reads through fgets.
 */
#include "phonetic/line_reader.h"

#include <cstdlib>

#include "common/memory.h"

namespace quenda {

namespace {

void file_close(LineReader* reader)
{
    // Frees only the reader; run_input_file closes the stream afterwards, unless it is stdin.
    std::free(reader);
}

}  // namespace

int read_file_line(void* file, char* buffer, int size)
{
    return std::fgets(buffer, size, static_cast<FILE*>(file)) != nullptr;
}

LineReader* line_reader_create(FILE* file)
{
    LineReader* reader = static_cast<LineReader*>(allocate(sizeof(LineReader)));
    if (reader == nullptr)
        return nullptr;
    reader->user = file;
    reader->read_line = read_file_line;
    reader->close = file_close;
    return reader;
}

}  // namespace quenda
