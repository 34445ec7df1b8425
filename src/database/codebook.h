// Codebook-coded waveforms (coding 3): a carried excitation, gain-weighted
// codebook vectors and a two-pole filter rebuild each period.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/diagnostics.h"

namespace quenda {

struct Database;
struct DiphoneInfo;
struct DiphoneWave;
struct DecodedCache;

constexpr int CODEBOOK_MAX_ITEMS = 50;

struct Codebook {
    int16_t period_length;
    float* vectors;
    int16_t vector_length;
    int16_t vector_count;
    int16_t index_bits;
    float* filter_a1;
    float* filter_a2;
    int16_t filter_count;
    float* carry_gains;
    int16_t carry_gain_count;
    float* vector_gains;
    int16_t vector_gain_count;
    // Added: the vectors widened to double once at load, the form in which
    // every stage reads them.
    double* vectors_wide;
    // Decoded diphones by their records (null: none kept).
    DecodedCache* cache;
};

int load_codebook_database(Database* database, const Diagnostics& diagnostics);
// Reads the block at position, naming the database in the messages of a
// damaged block.
int read_codebook(Codebook* codebook, FILE* stream, long position, const char* database_path,
                  const Diagnostics& diagnostics);
// Decodes a diphone; its scratch is its own, so loads may run at once.
int get_codebook_diphone(const Database* database, const DiphoneInfo* info, const char* left_name,
                         const char* right_name, DiphoneWave* wave, const Diagnostics& diagnostics);
void codebook_release(Database* database);
// Gives a coded database a cache of decoded diphones of budget bytes (other
// codings ignore it), before the database is shared. Without memory for it,
// every diphone is decoded.
void codebook_keep_decoded(Database* database, std::size_t budget);

}  // namespace quenda
