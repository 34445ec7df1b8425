// The waveform of one diphone as a database loads it: its stored periods and
// the period each of its frames plays.
#pragma once

#include <cstdint>

namespace quenda {

constexpr int MAX_DIPHONE_SAMPLES = 10000;
constexpr int MAX_MARKS = 2000;

struct DiphoneWave {
    // The stored periods: in place in the voice's bytes, or in storage. Valid
    // until the next load into this record or the voice's close.
    const int16_t* samples;
    int16_t storage[MAX_DIPHONE_SAMPLES];
    uint8_t period_of_frame[MAX_MARKS];
    uint8_t period_count;
};

}  // namespace quenda
