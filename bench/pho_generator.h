// A long, deterministic pho text over a database's phonemes: every pair of
// neighbouring phones is a diphone of the database, so the text can be
// spoken whole.
#pragma once

#include <cstdint>
#include <string>

namespace quenda {
struct Database;
}

namespace quenda::bench {

struct PhoOptions {
    uint64_t seed = 1;
    double seconds = 720.0;   // at least this much speech
    int min_ms = 40;
    int max_ms = 200;
    double low_hz = 80.0;     // the pitch contour stays inside these
    double high_hz = 220.0;
    int flush_every = 300;    // about this many phones between flush lines
    int comment_every = 40;   // about this many phones between comment lines
};

struct PhoText {
    std::string text;
    int64_t phones = 0;
    double milliseconds = 0;  // the phones' durations added up
};

PhoText generate_pho(const Database* database, const PhoOptions& options);

}  // namespace quenda::bench
