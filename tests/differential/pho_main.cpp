// differential_pho VOICE SEED SECONDS: the benchmark generator's pho text
// for the voice on standard output.
#include <cstdio>
#include <cstdlib>

#include "database/database.h"
#include "pho_generator.h"

int main(int argc, char** argv)
{
    // Wrong usage exits with 2 and a voice that does not open with 1, both before anything reaches
    // standard output.
    if (argc != 4) {
        std::fputs("usage: differential_pho VOICE SEED SECONDS\n", stderr);
        return 2;
    }
    quenda::Database* db = nullptr;
    if (quenda::open_database(argv[1], nullptr, nullptr, quenda::Diagnostics{}, &db) != 0) {
        std::fprintf(stderr, "differential_pho: %s is not a voice\n", argv[1]);
        return 1;
    }
    quenda::bench::PhoOptions options;
    // Text that is not a number reads as 0 here and for the seconds below; neither is refused.
    options.seed = std::strtoull(argv[2], nullptr, 10);
    options.seconds = std::atof(argv[3]);
    const quenda::bench::PhoText pho = quenda::bench::generate_pho(db, options);
    std::fwrite(pho.text.data(), 1, pho.text.size(), stdout);
    // The database stays open until the generator, which takes it as input, has finished.
    db->close(db);
    return 0;
}
