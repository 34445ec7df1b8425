// A source of text lines over an open stream (fgets semantics).
#pragma once

#include <cstdio>

namespace quenda {

struct LineReader {
    FILE* file;  // not owned
    char* (*read_line)(LineReader* reader, char* buffer, int size);
    void (*close)(LineReader* reader);
    void (*reset)(LineReader* reader);
};

LineReader* line_reader_create(FILE* file);

}  // namespace quenda
