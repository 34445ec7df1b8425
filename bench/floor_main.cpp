// bench/floor VOICE PHO_FILE [--runs R]: the floor of speaking PHO_FILE with
// VOICE to a file on this machine, part by part.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "floor.h"

int main(int argc, char** argv)
{
    // Exit status is 2 for a missing argument, an unreadable text or a failed measurement, and 0
    // once the figures are printed.
    if (argc < 3) {
        std::fputs("usage: floor VOICE PHO_FILE [--runs R]\n", stderr);
        return 2;
    }
    int runs = 5;
    // The bound i + 1 < argc keeps argv[++i] inside the arguments, so a trailing --runs without a
    // number is ignored. Text that is no number reads as 0 and is raised to 1, since zero runs
    // would leave the best times at their huge starting value.
    for (int i = 3; i + 1 < argc; i++)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[++i]));
    std::FILE* f = std::fopen(argv[2], "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "floor: cannot read %s\n", argv[2]);
        return 2;
    }
    std::string text;
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    quenda::bench::FloorFigures fig;
    if (!quenda::bench::measure_floor(argv[1], text, "/tmp", runs, &fig)) {
        std::fprintf(stderr, "floor: %s cannot speak %s\n", argv[1], argv[2]);
        return 2;
    }
    // With 160,000 samples at 16,000 Hz this is 10 seconds; a total of 5 ms then prints as 2000x.
    const double seconds = static_cast<double>(fig.samples) / fig.rate;
    std::printf("floor: %llu samples, %llu diphones, %llu marks\n", static_cast<unsigned long long>(fig.samples),
                static_cast<unsigned long long>(fig.diphones), static_cast<unsigned long long>(fig.marks));
    std::printf("  arithmetic %.3f ms, mapped reads %.3f ms, parsing %.3f ms, write(2) %.3f ms, exec %.3f ms\n",
                fig.arithmetic_ms, fig.read_ms, fig.parse_ms, fig.write_ms, fig.exec_ms);
    std::printf("  total %.3f ms = %.0fx real time (at %d Hz)\n", fig.total_ms, seconds * 1000.0 / fig.total_ms,
                fig.rate);
    return 0;
}
