// One diphone in synthesis: its two phones, output lengths, marks count,
// smoothing vector, and the periods that get_diphone loaded (its
// DiphoneWave part).
#pragma once

#include <cstdint>

#include "database/diphone_wave.h"

namespace quenda {

struct Phone;
struct DiphoneInfo;

constexpr int MAX_WINDOW = 400;

struct DiphoneSynth : DiphoneWave {
    int32_t left_samples;
    int32_t right_samples;
    Phone* left_phone;
    Phone* right_phone;
    DiphoneInfo* info;  // borrowed from the diphone table
    int32_t mark_count;
    int32_t smooth_vector[MAX_WINDOW];
    int32_t smooth_ok;
};

// Null when memory runs out.
DiphoneSynth* diphone_synth_create();
void diphone_synth_clear(DiphoneSynth* diphone);
void diphone_synth_free(DiphoneSynth* diphone);

}  // namespace quenda
