/*
 * Measures how smoothly the voiced periods of a diphone database follow one another.
 * measure_quality maps frames to stored periods with frame_periods, compares neighbours inside a
 * diphone and the edges that could meet at a join, and condenses both lists with percentile.
 * format_quality prints the resulting fractions as percentages.
 */
#include "quality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "database/frame_periods.h"

namespace quenda::voicebuild {

// Gives the zero-based period of a frame. map_frame_periods counts frames and periods from 1,
// hence the shifts by one in both callbacks.
std::vector<std::size_t> frame_periods(const std::vector<uint8_t>& voicing)
{
    std::vector<std::size_t> out(voicing.size());
    map_frame_periods(
        static_cast<int>(voicing.size()), [&](int frame) { return is_voiced_code(voicing[frame - 1]); },
        [&](int frame, int p) { out[static_cast<std::size_t>(frame - 1)] = static_cast<std::size_t>(p - 1); });
    return out;
}

namespace {

// Sorts the caller's vector in place and picks the nearest rank without interpolating: four values
// at 0.5 give index 2, the upper middle one.
double percentile(std::vector<double>& values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t i = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(i, values.size() - 1)];
}

}  // namespace

// RMS difference relative to the mean energy of both periods: 0 for equal periods, about 1.41 when
// one is silent, 2 when b is a negated. Two silent periods give 0 instead of a division by zero.
double relative_difference(const int16_t* a, const int16_t* b, int period)
{
    double diff = 0.0, ea = 0.0, eb = 0.0;
    for (int i = 0; i < period; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        diff += d * d;
        ea += static_cast<double>(a[i]) * a[i];
        eb += static_cast<double>(b[i]) * b[i];
    }
    const double reference = 0.5 * (ea + eb);
    return reference > 0.0 ? std::sqrt(diff / reference) : 0.0;
}

QualityFigures measure_quality(const writer::DatabaseDescription& desc)
{
    QualityFigures q;
    const int P = desc.period;
    std::vector<double> within, joins;
    std::map<std::string, std::vector<const int16_t*>> ends, starts;  // by phone: last / first voiced period
    for (const writer::DiphoneEntry& d : desc.diphones) {
        const std::vector<std::size_t> periods = frame_periods(d.voicing);
        // These pointers go into desc's own samples and are kept in ends and starts, so the
        // samples must stay in place until the joins are measured.
        auto period_of = [&](std::size_t frame) {
            return d.samples.data() + periods[frame] * static_cast<std::size_t>(P);
        };
        for (std::size_t f = 0; f < d.voicing.size(); ++f) {
            if (!is_voiced_code(d.voicing[f]))
                continue;
            const int16_t* p = period_of(f);
            ++q.voiced_periods;
            int interior = 0;
            for (int i = 1; i < P; ++i)
                interior = std::max(interior, std::abs(p[i] - p[i - 1]));
            // The step from the last sample back to the first, as when the period repeats. With a
            // largest interior step of 100, a wrap of 250 counts and 200 does not.
            if (std::abs(p[0] - p[P - 1]) > 2 * interior)
                ++q.wrap_outliers;
            if (f + 1 < d.voicing.size() && is_voiced_code(d.voicing[f + 1]))
                within.push_back(relative_difference(p, period_of(f + 1), P));
        }
        // A diphone ends in its right phone and begins in its left one, so a-b can be followed by
        // b-c; keying by phone brings those edges together.
        if (!d.voicing.empty() && is_voiced_code(d.voicing.back()))
            ends[d.right].push_back(period_of(d.voicing.size() - 1));
        if (!d.voicing.empty() && is_voiced_code(d.voicing.front()))
            starts[d.left].push_back(period_of(0));
    }
    for (const auto& [phone, last_periods] : ends) {
        const auto it = starts.find(phone);
        if (it == starts.end())
            continue;
        // Compares all ends with all starts of the phone: 3 and 4 make 12 joins.
        for (const int16_t* a : last_periods) {
            for (const int16_t* b : it->second)
                joins.push_back(relative_difference(a, b, P));
        }
    }
    q.within_pairs = within.size();
    q.join_pairs = joins.size();
    q.within_median = percentile(within, 0.5);
    q.within_p95 = percentile(within, 0.95);
    q.join_median = percentile(joins, 0.5);
    q.join_p95 = percentile(joins, 0.95);
    return q;
}

std::string format_quality(const QualityFigures& q)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "consecutive voiced periods: median %.1f %%, 95th percentile %.1f %% (%zu pairs)\n"
                  "voiced joins: median %.1f %%, 95th percentile %.1f %% (%zu pairs)\n"
                  "wrap steps beyond twice the largest interior step: %zu of %zu voiced periods\n",
                  100.0 * q.within_median, 100.0 * q.within_p95, q.within_pairs, 100.0 * q.join_median,
                  100.0 * q.join_p95, q.join_pairs, q.wrap_outliers, q.voiced_periods);
    return text;
}

}  // namespace quenda::voicebuild
