// A source of text lines read as fgets reads them: at most size - 1
// characters, up to and including a newline, NUL-terminated.
#pragma once

#include <cstdio>

namespace quenda {

struct LineReader {
    void* user;
    // Stores the next piece of a line; 1, or 0 at the end or on an error.
    int (*read_line)(void* user, char* buffer, int size);
    void (*close)(LineReader* reader);
};

// A reader of an open stream (not owned); null when memory runs out.
LineReader* line_reader_create(FILE* file);

// fgets on the stream user.
int read_file_line(void* file, char* buffer, int size);

}  // namespace quenda
