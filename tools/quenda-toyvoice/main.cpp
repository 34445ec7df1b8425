// quenda-toyvoice: writes the synthetic demo voice.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toy_voice.h"

// The single argument is the output path unless it is a help option. Requested help goes to stdout
// with status 0, while a wrong argument count prints the same text to stderr with status 1.
int main(int argc, char** argv)
{
    const bool help = argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0);
    if (argc != 2 || help) {
        std::fprintf(help ? stdout : stderr,
                     "usage: %s OUTPUT\nWrites a small synthetic coding-1 voice (16000 Hz, silence \"_\").\n", argv[0]);
        return help ? 0 : 1;
    }
    quenda::toyvoice::Options options;
    quenda::writer::DatabaseDescription layout = quenda::toyvoice::make_voice(options);
    if (!quenda::writer::write_database_file(layout, argv[1])) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
