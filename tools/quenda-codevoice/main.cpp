// quenda-codevoice: writes a codebook-coded (coding 3) copy of a sampled voice.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "codevoice.h"

namespace {

// Turns the command line into one conversion and an exit status. Arguments are sorted into flags
// and file names, encode_voice builds the whole coded description in memory, and only then is the
// second file written, so input that fails to convert leaves that file untouched. Errors from
// either step end in fail, which prints a single prefixed line.
const char* const USAGE =
    "usage: quenda-codevoice [-q] IN OUT\n"
    "\n"
    "Writes OUT, a codebook-coded (coding 3) database that speaks the same pho\n"
    "input as IN, a sampled (coding 1) database: the same diphones, aliases,\n"
    "voicing codes and information strings, with every stored period coded by a\n"
    "codebook trained on IN. Prints the signal-to-noise ratio of the coded periods.\n"
    "\n"
    "  -q, --quiet   no summary\n"
    "  -h, --help    this text\n"
    "Status: 0 written, 1 failure (one line on standard error).\n";

// Returns 1 so that a caller can report and leave in one statement; handlers that need another
// status ignore the result.
int fail(const std::string& message)
{
    std::fprintf(stderr, "quenda-codevoice: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    bool quiet = false;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (a == "-q" || a == "--quiet")
            quiet = true;
        else if (a.size() > 1 && a[0] == '-')
            return fail("unknown option " + a + " (usage: quenda-codevoice [-q] IN OUT)");
        else
            files.push_back(a);
    }
    if (files.size() != 2)
        return fail("usage: quenda-codevoice [-q] IN OUT");

    try {
        quenda::codevoice::Report report;
        // The empty braces select the default Options: 256 vectors, 3 stages and an automatic
        // vector length, which for a period of 110 is 5 (22 items, no remainder).
        const quenda::writer::DatabaseDescription desc = quenda::codevoice::encode_voice(files[0], {}, &report);
        if (!quenda::writer::write_database_file(desc, files[1]))
            return fail("cannot write " + files[1] + ": " + std::strerror(errno));
        if (!quiet)
            std::printf("%s: %d diphones, %d aliases, %lld periods coded with %d-sample vectors; SNR %.2f dB\n",
                        files[1].c_str(), report.diphones, report.aliases, report.periods, report.vector_length,
                        report.snr_db());
    } catch (const quenda::codevoice::InputRefused& e) {
        fail(e.what());
        return 2;
    } catch (const std::bad_alloc&) {
        fail("out of memory");
        return 2;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}
