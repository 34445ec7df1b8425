// Small databases and signals for the database tool's tests, made with the
// project's writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer/writer.h"

namespace quenda::test {

constexpr int FIXTURE_PERIOD = 16;

// One period of a smooth periodic shape (a few harmonics), scaled.
std::vector<int16_t> harmonic_period(int period, double scale);

// A diphone whose frames have the given codes; every stored period is
// `period_samples` (repeated), so that the data are known exactly.
writer::DiphoneEntry diphone(const std::string& left, const std::string& right, const std::vector<uint8_t>& codes,
                             const std::vector<int16_t>& period_samples, int half_seg = -1);

// A small good voice over the phonemes a, b and the silence _: the pairs
// _-a a-b b-a a-_ b-_ _-b, aliases a-a (from a-b) and b-b (from b-a), the
// silence diphone last.
writer::DatabaseDescription small_voice();

// Writes a description to a file of dir and returns the path.
std::string write_description(const writer::DatabaseDescription& desc, const std::string& path);

}  // namespace quenda::test
