// quenda-dbwrite: writes a diphone database file from a text description,
// including deliberately damaged files for trying the reader's checks.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tool_files.h"
#include "writer/writer.h"

namespace {

// Stands alone on standard error when the argument count is wrong; --help prints it with HELP
// directly behind it, which is why HELP starts with an empty line.
const char* const USAGE =
    "usage: quenda-dbwrite DESCRIPTION OUTPUT\n"
    "       quenda-dbwrite --help\n"
    "Writes the database that DESCRIPTION describes (- reads standard input).\n";

// Backslashes and quotes are escaped for C++ here: the source text \\n prints as the two
// characters \n, which is what a description must contain.
const char* const HELP =
    "\n"
    "A description has one statement per line; # starts a comment. Words are\n"
    "separated by blanks; a word in double quotes may hold blanks and the\n"
    "escapes \\\\ \\\" \\n \\t \\xHH; \"\" is the empty word. Numbers may be\n"
    "written in hexadecimal (0x...).\n"
    "\n"
    "Header (defaults in brackets):\n"
    "  magic WORD            the first six bytes [QUENDA]\n"
    "  version WORD          five version characters [3.01h]\n"
    "  coding N              waveform coding: 0, 1 or 3 [1]\n"
    "  rate N                sample rate in Hz [16000]\n"
    "  period N              samples per stored period [160]\n"
    "  records auto|16|8     old index records (coding 0 or version below 2.05) [auto:\n"
    "                        16-byte below 2.02, 8-byte otherwise]\n"
    "  long-frame-count      write the frame count in its four-byte form\n"
    "Diphones, in index order (the last one names the silence):\n"
    "  diphone LEFT RIGHT [half-seg N] [voicing CODES]\n"
    "                        CODES is a comma list of frame codes (2 voiced,\n"
    "                        0 unvoiced); 2*10 repeats a code; - for none\n"
    "  samples N N ...       samples of the last diphone (may repeat; the\n"
    "                        periods it leaves are written as zeros)\n"
    "  coded W W ...         one coded period record of the last diphone\n"
    "                        (coding 3): the control word, then the items\n"
    "  alias SL SR NL NR     diphone NL-NR uses the data of SL-SR\n"
    "Codebook (coding 3):\n"
    "  codebook PERIOD_LENGTH VECTOR_LENGTH VECTOR_COUNT\n"
    "  carry-gains F ...   vector-gains F ...\n"
    "  filters A1 A2 ...     coefficient pairs as integers (read as N/10240)\n"
    "  vectors N ...         VECTOR_COUNT x VECTOR_LENGTH values\n"
    "Information strings:\n"
    "  info WORD             one string, written with its NUL\n"
    "  info-unterminated     the last string lacks its NUL\n"
    "Deliberate damage (values written in place of the derived ones):\n"
    "  diphone-count N  frame-count N  wave-size N  truncate BYTES\n"
    "  carry-gain-count N  vector-gain-count N  filter-count N\n"
    "  diphone options: frames N  periods N  wave-pos N  first-frame N\n";

}  // namespace

// Exit status: 0 when the file is written or help was asked for, 2 for a wrong argument count, a
// refused input or exhausted memory, 1 for other read errors, a bad description or a failed write.
int main(int argc, char** argv)
{
    // Tested before the argument count, since a lone --help would otherwise end as a usage error.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << USAGE << HELP;
        return 0;
    }
    if (argc != 3) {
        std::cerr << USAGE;
        return 2;
    }
    std::string text;
    try {
        // Both sources are read whole and share the limit TEXT_LIMIT, so a description from a pipe
        // is held to the same size as one from a file.
        const std::vector<uint8_t> bytes =
            std::strcmp(argv[1], "-") == 0
                ? quenda::tools::read_bounded_stream(stdin, "standard input", quenda::tools::TEXT_LIMIT)
                : quenda::tools::read_regular_file(argv[1], quenda::tools::TEXT_LIMIT);
        text.assign(bytes.begin(), bytes.end());
    } catch (const quenda::tools::FileError& e) {
        // Not a regular file, too large, or more than the memory can take.
        std::cerr << "quenda-dbwrite: " << e.what() << "\n";
        // A refused input counts as unusable (2), any other read error as a failure (1).
        return e.refused() ? 2 : 1;
    }
    try {
        // The text is parsed completely before the output path is used, so a syntax error leaves
        // an existing OUTPUT untouched.
        quenda::writer::DatabaseDescription desc = quenda::writer::parse_description(text);
        if (!quenda::writer::write_database_file(desc, argv[2])) {
            std::cerr << "quenda-dbwrite: cannot write " << argv[2] << ": " << std::strerror(errno) << "\n";
            return 1;
        }
    } catch (const std::invalid_argument& e) {
        // Catches what parsing and writing both throw as invalid_argument; the message names the
        // description, which is "-" for standard input.
        std::cerr << "quenda-dbwrite: " << argv[1] << ": " << e.what() << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        // The same status as for an input refused while it was being read.
        std::cerr << "quenda-dbwrite: out of memory\n";
        return 2;
    }
    return 0;
}
