// Figures a listener would hear as clicks or roughness, measured on the
// stored periods: how much consecutive voiced periods differ within a
// diphone and across the joins the table allows, and periods whose wrap
// (last sample back to the first) jumps far more than any interior step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "writer/writer.h"

namespace quenda::voicebuild {

struct QualityFigures {
    std::size_t within_pairs = 0;
    double within_median = 0.0;
    double within_p95 = 0.0;
    std::size_t join_pairs = 0;
    double join_median = 0.0;
    double join_p95 = 0.0;
    std::size_t voiced_periods = 0;
    std::size_t wrap_outliers = 0;  // wrap step above twice the largest interior step
};

// Index of the stored period of each frame, as the reader maps them from the
// voicing codes (an unvoiced frame before a voiced one skips a period).
std::vector<std::size_t> frame_periods(const std::vector<uint8_t>& voicing);

// Relative RMS difference of two periods: rms(a - b) over the RMS of both.
double relative_difference(const int16_t* a, const int16_t* b, int period);

QualityFigures measure_quality(const writer::DatabaseDescription& desc);

std::string format_quality(const QualityFigures& q);

}  // namespace quenda::voicebuild
