// How alike the stored voiced periods are: consecutive periods inside each
// diphone, the periods on both sides of every join the table allows, and the
// periods whose wrap (last sample back to the first, where the engine repeats
// the period) steps far more than anything inside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "voice_view.h"

namespace quenda::dbtool {

// rms(a - b) / sqrt((ms(a) + ms(b)) / 2) over n samples: 0 for equal
// periods, 2 for opposite ones. defined is false when both are all zero.
double relative_rms_difference(const int16_t* a, const int16_t* b, int n, bool* defined);

struct Distribution {
    std::size_t count = 0;
    double median = 0;  // the mean of the two middle values for an even count
    double p95 = 0;     // nearest rank
    double max = 0;
};
Distribution distribution_of(std::vector<double> values);

struct PairFigure {
    double value = 0;
    std::string where;  // "a-b frames 3/4" or "x-y | y-z"
};

struct WrapFigure {
    std::string diphone;
    int frame = 0;  // from 1
    int wrap = 0;
    int interior = 0;
    double ratio = 0;  // wrap / interior (interior 0 counts as 1)
};

struct QualityOptions {
    double wrap_ratio = 2.0;  // a wrap step beyond this many times the largest interior step
    int wrap_floor = 100;     // and at least this large (quiet periods are not heard)
    std::size_t worst = 10;
};

struct QualityReport {
    std::size_t voiced_periods = 0;
    Distribution within;
    Distribution joins;
    std::size_t joins_unvoiced = 0;  // allowed joins with an unvoiced side: not compared
    std::vector<PairFigure> worst_within;
    std::vector<PairFigure> worst_joins;
    std::size_t wrap_count = 0;
    std::vector<WrapFigure> worst_wraps;
};

// Every loaded diphone counts once (aliases share their source's data); the
// joins are all pairs X-Y, Y-Z of names the table holds whose last and first
// frames are voiced (the joins the engine smooths).
QualityReport measure_quality(const Voice& voice, const QualityOptions& options);

}  // namespace quenda::dbtool
