#include "phonetic/line_reader.h"

#include <cstdlib>

#include "common/memory.h"

namespace quenda {

namespace {

char* file_read_line(LineReader* reader, char* buffer, int size)
{
    return std::fgets(buffer, size, reader->file);
}

void file_close(LineReader* reader)
{
    std::free(reader);
}

void file_reset(LineReader*) {}

}  // namespace

LineReader* line_reader_create(FILE* file)
{
    LineReader* reader = static_cast<LineReader*>(xmalloc(sizeof(LineReader)));
    reader->file = file;
    reader->read_line = file_read_line;
    reader->close = file_close;
    reader->reset = file_reset;
    return reader;
}

}  // namespace quenda
