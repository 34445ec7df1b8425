// The waveform of one diphone as a database loads it: its stored periods and
// the period each of its frames plays.
#pragma once

#include <cstdint>

namespace quenda {

constexpr int MAX_DIPHONE_SAMPLES = 10000;
constexpr int MAX_MARKS = 2000;

struct DiphoneWave {
    int16_t samples[MAX_DIPHONE_SAMPLES];
    uint8_t period_of_frame[MAX_MARKS];
    uint8_t period_count;
};

}  // namespace quenda
