// Converts a sampled voice (coding 1) into a codebook-coded one (coding 3)
// that speaks the same pho input: the index, voicing codes, aliases and
// information strings are kept, and every stored period is coded with a
// codebook trained on the voice itself.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "writer/writer.h"

namespace quenda::codevoice {

// The sampled voice could not be read at all: not a regular file, larger
// than a database can be, or more than the memory can take.
struct InputRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    // Samples of a codebook vector; 0 chooses a short length that keeps a
    // stage within the decoder's 50 items and leaves the fewest samples at
    // the end of the period uncoded (none when it divides the period).
    int vector_length = 0;
    int vector_count = 256;  // a power of two, 1 to 16384
    int stages = 3;          // residual stages per period, 1 to 15
    int training_iterations = 12;
    int training_vectors = 65536;  // at most this many segments train the codebook
    bool add_note = true;          // append an information string saying it was converted
};

// What the conversion did, measured on the periods as the decoder rebuilds them.
struct Report {
    int diphones = 0;  // main entries
    int aliases = 0;
    long long periods = 0;
    int vector_length = 0;
    double signal_energy = 0.0;  // sum of squared source samples
    double noise_energy = 0.0;   // sum of squared differences from the decoded samples
    double snr_db() const;
};

// Reads the coding-1 database at sampled_path and returns the coding-3
// description to write with writer::write_database_file. Throws
// std::runtime_error when the file cannot be read or is not a coding-1
// voice, std::invalid_argument for options the decoder could not use.
writer::DatabaseDescription encode_voice(const std::string& sampled_path, const Options& options = {},
                                         Report* report = nullptr);

// The vector length that Options::vector_length 0 picks for a period.
int automatic_vector_length(int period);

}  // namespace quenda::codevoice
