/*
 * Measures how much neighbouring voiced periods of a voice differ, inside its diphones and across
 * the joins its names allow. measure_quality first walks the loaded diphones, comparing
 * consecutive frames and looking at the wrap step of each voiced one, then matches names whose
 * right and left phones agree. Both passes compare through relative_rms_difference, collect the
 * values for distribution_of and let keep_worst hold a short list with names for the report.
 */
#include "db_quality.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace quenda::dbtool {
namespace {

// The list is sorted and cut after each insertion, so it stays at limit entries at most during a
// long scan. A limit of 0 keeps it empty.
void keep_worst(std::vector<PairFigure>& worst, PairFigure figure, std::size_t limit)
{
    worst.push_back(std::move(figure));
    std::sort(worst.begin(), worst.end(), [](const PairFigure& a, const PairFigure& b) { return a.value > b.value; });
    if (worst.size() > limit)
        worst.resize(limit);
}

}  // namespace

double relative_rms_difference(const int16_t* a, const int16_t* b, int n, bool* defined)
{
    double diff = 0;
    double power = 0;
    for (int i = 0; i < n; ++i) {
        const double x = a[i];
        const double y = b[i];
        diff += (x - y) * (x - y);
        // Neither sum is divided by n, since the division would cancel out in the ratio.
        power += (x * x + y * y) / 2;
    }
    *defined = power > 0;
    return power > 0 ? std::sqrt(diff / power) : 0;
}

Distribution distribution_of(std::vector<double> values)
{
    Distribution d;
    d.count = values.size();
    if (values.empty())
        return d;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    d.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    // The rank counts from 1: for 30 values 28.5 rounds up to 29, which is index 28.
    std::size_t rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(n)));
    if (rank < 1)
        rank = 1;
    d.p95 = values[rank - 1];
    d.max = values.back();
    return d;
}

QualityReport measure_quality(const Voice& voice, const QualityOptions& options)
{
    QualityReport report;
    const int period = voice.period();
    std::vector<double> within;
    std::vector<WrapFigure> wraps;
    for (const LoadedDiphone& d : voice.diphones) {
        if (!d.loaded)
            continue;
        const std::string name = d.left + "-" + d.right;
        for (int j = 0; j < d.frame_count; ++j) {
            if (!d.frame_voiced(j))
                continue;
            const int16_t* x = d.frame_samples(j, period);
            if (!x)
                continue;
            ++report.voiced_periods;
            int interior = 0;
            for (int i = 0; i + 1 < period; ++i)
                interior = std::max(interior, std::abs(x[i + 1] - x[i]));
            const int wrap = std::abs(x[period - 1] - x[0]);
            const double ratio = static_cast<double>(wrap) / std::max(interior, 1);
            // The test uses the true interior step, not the one raised to 1 for the ratio, so in a
            // flat period the floor alone decides. By default an interior step of 60 and a wrap of
            // 150 pass both tests and are listed at 2.5.
            if (wrap >= options.wrap_floor && wrap > options.wrap_ratio * interior) {
                wraps.push_back({name, j + 1, wrap, interior, ratio});
            }
            if (j + 1 < d.frame_count && d.frame_voiced(j + 1)) {
                const int16_t* y = d.frame_samples(j + 1, period);
                bool defined = false;
                // If the next frame has no samples, defined stays false and the pair is left out.
                const double v = y ? relative_rms_difference(x, y, period, &defined) : 0;
                if (defined) {
                    within.push_back(v);
                    keep_worst(report.worst_within,
                               {v, name + " frames " + std::to_string(j + 1) + "/" + std::to_string(j + 2)},
                               options.worst);
                }
            }
        }
    }
    report.within = distribution_of(within);
    // Taken before the list is shortened, so the report gives the full number.
    report.wrap_count = wraps.size();
    std::sort(wraps.begin(), wraps.end(), [](const WrapFigure& a, const WrapFigure& b) { return a.ratio > b.ratio; });
    if (wraps.size() > options.worst)
        wraps.resize(options.worst);
    report.worst_wraps = wraps;

    // Joins: every X-Y followed by every Y-Z the table names.
    std::map<std::string, std::vector<const NamedEntry*>> by_left;
    // The map points into voice.names, which must stay unchanged while the joins are compared.
    for (const NamedEntry& e : voice.names)
        if (e.diphone >= 0)
            by_left[e.left].push_back(&e);
    std::vector<double> joins;
    for (const NamedEntry& a : voice.names) {
        if (a.diphone < 0)
            continue;
        const auto next = by_left.find(a.right);
        if (next == by_left.end())
            continue;
        const LoadedDiphone& da = voice.diphones[static_cast<std::size_t>(a.diphone)];
        if (!da.loaded || da.frame_count == 0)
            continue;
        const int last = da.frame_count - 1;
        // This goes by names, so an alias adds joins of its own although its data were measured
        // once above.
        for (const NamedEntry* b : next->second) {
            const LoadedDiphone& db = voice.diphones[static_cast<std::size_t>(b->diphone)];
            if (!db.loaded || db.frame_count == 0)
                continue;
            if (!da.frame_voiced(last) || !db.frame_voiced(0)) {
                ++report.joins_unvoiced;
                continue;
            }
            bool defined = false;
            const double v =
                relative_rms_difference(da.frame_samples(last, period), db.frame_samples(0, period), period, &defined);
            // Two all-zero periods have no relative difference. They are left out of the
            // distribution and are not counted as unvoiced joins either.
            if (!defined)
                continue;
            joins.push_back(v);
            keep_worst(report.worst_joins, {v, a.left + "-" + a.right + " | " + b->left + "-" + b->right},
                       options.worst);
        }
    }
    report.joins = distribution_of(joins);
    return report;
}

}  // namespace quenda::dbtool
