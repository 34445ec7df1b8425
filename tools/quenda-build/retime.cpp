/*
 * Re-times the pitch periods of a recorded diphone to one fixed length: voiced speech becomes
 * aligned periods, unvoiced speech plain frames. The measures from analyse_frame feed looks_voiced
 * and, where clearly periodic, estimate_epoch_model, whose result find_epoch needs to locate the
 * pulse. retime_diphone walks runs of equal voicing: voiced periods are folded, filtered, shifted
 * and averaged as spectra, unvoiced ones are copied from the speech. retime_layout repeats its
 * frame arithmetic without the signal work, so the two must change together. Voicing flags and
 * features are indexed from frame_begin, marks and filters from zero.
 */
#include "retime.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "dsp.h"

namespace quenda::voicebuild {

namespace {

// The rising half of a raised cosine of length n, 0 at -n to 1 at 0, by n:
// the same few lengths come back for every period of a voice.
double rising(int offset, int n)
{
    // The tables live for the whole run and are filled without a lock, so calls must not overlap
    // on several threads. A filled table holds n + 1 values and is therefore not empty, which is
    // how a new length is recognised below.
    static std::map<int, std::vector<double>> tables;
    std::vector<double>& t = tables[n];
    if (t.empty()) {
        t.resize(static_cast<std::size_t>(n) + 1);
        for (int i = 0; i <= n; ++i)
            t[static_cast<std::size_t>(i)] = half_hann(-i, n);
    }
    return t[static_cast<std::size_t>(offset < 0 ? -offset : offset)];
}

// Samples outside the signal read as zero, so windows may hang over either end without a bounds
// check by the caller.
double value_at(const std::vector<double>& x, long long i)
{
    return i >= 0 && i < static_cast<long long>(x.size()) ? x[static_cast<std::size_t>(i)] : 0.0;
}

}  // namespace

// Centres the window between two marks and takes max_lag extra samples, so that the shifted window
// still fits at the longest lag. At 16000 Hz half is 240, the lags run from 40 to 266 and x holds
// 746 samples.
FrameFeatures analyse_frame(const SourceDiphone& d, std::size_t k)
{
    FrameFeatures f;
    const long long centre = (static_cast<long long>(d.marks[k]) + d.marks[k + 1]) / 2;
    const int half = std::max(1, d.rate * 15 / 1000);
    const int min_lag = std::max(1, d.rate / 400);
    const int max_lag = std::max(min_lag + 1, d.rate / 60);
    std::vector<double> x(static_cast<std::size_t>(2 * half + max_lag));
    double mean = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = value_at(d.speech, centre - half - max_lag / 2 + static_cast<long long>(i));
        mean += x[i];
    }
    mean /= static_cast<double>(x.size());
    // A constant offset would correlate at every lag and hide sign changes, so it goes before
    // either is measured.
    for (double& v : x)
        v -= mean;

    const std::size_t n = static_cast<std::size_t>(2 * half);
    double energy = 0.0;
    int crossings = 0;
    for (std::size_t i = 0; i < n; ++i) {
        energy += x[i] * x[i];
        if (i > 0 && (x[i] >= 0.0) != (x[i - 1] >= 0.0))
            ++crossings;
    }
    f.rms = std::sqrt(energy / static_cast<double>(n));
    f.zero_crossings = static_cast<double>(crossings) / static_cast<double>(n);
    if (!(energy > 0.0))
        return f;
    for (int lag = min_lag; lag <= max_lag; ++lag) {
        double cross = 0.0, shifted = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double a = x[i];
            const double b = x[i + static_cast<std::size_t>(lag)];
            cross += a * b;
            shifted += b * b;
        }
        // Each lag is normalised by the energies of both windows, so a fading voice still scores
        // near 1. Negative correlations lose to the initial 0, which keeps the result between 0
        // and 1.
        if (shifted > 0.0)
            f.periodicity = std::max(f.periodicity, cross / std::sqrt(energy * shifted));
    }
    return f;
}

bool looks_voiced(const FrameFeatures& f, const VoicingThresholds& t)
{
    return f.periodicity >= t.periodicity && f.zero_crossings <= t.max_zero_crossings && f.rms >= t.min_rms;
}

std::vector<double> periodic_excitation(const SourceDiphone& d, std::size_t k, int period)
{
    std::vector<double> e(static_cast<std::size_t>(period), 0.0);
    std::vector<double> weight(static_cast<std::size_t>(period), 0.0);
    const int m = d.marks[k];
    const int right = std::max(1, d.marks[k + 1] - m);
    const int left = k > 0 ? std::max(1, m - d.marks[k - 1]) : right;
    // A two-period raised cosine centred on the mark, folded onto one period
    // of the new length: the overlap-add of the source period at the new pitch.
    for (int n = -left + 1; n < right; ++n) {
        const double w = n < 0 ? rising(n, left) : rising(n, right);
        // Wraps negative offsets as well: with a period of 60, n = -10 lands on 50 and n = 65 on
        // 5.
        const std::size_t i = static_cast<std::size_t>(((n % period) + period) % period);
        e[i] += w * value_at(d.residual, static_cast<long long>(m) + n);
        weight[i] += w;
    }
    double mean = 0.0;
    for (std::size_t i = 0; i < e.size(); ++i) {
        // Where the new period is longer than the source window covers, little or no weight
        // gathers. The floor of 0.25 stops such samples from being blown up, and a sample with no
        // contribution stays 0 instead of becoming 0/0.
        e[i] /= std::max(weight[i], 0.25);
        mean += e[i];
    }
    mean /= static_cast<double>(period);
    for (double& v : e)
        v -= mean;
    return e;
}

EpochModel estimate_epoch_model(const std::vector<const SourceDiphone*>& diphones,
                                const std::vector<std::vector<FrameFeatures>>& features)
{
    // The residual's extreme near each mark of the clearly voiced periods:
    // its usual sign and its usual distance from the mark.
    std::vector<int> offsets;
    long long positive = 0, negative = 0;
    for (std::size_t i = 0; i < diphones.size(); ++i) {
        const SourceDiphone* d = diphones[i];
        for (std::size_t k = d->frame_begin; k < d->frame_end; ++k) {
            if (features[i][k - d->frame_begin].periodicity < 0.8)
                continue;
            // The search stays within a third of the period so that it cannot take the pulse at
            // the next mark: at 16000 Hz and a period of 100 samples the reach is 33, not 40.
            const int reach = std::max(1, std::min(d->rate / 400, (d->marks[k + 1] - d->marks[k]) / 3));
            int best = 0;
            double best_value = -1.0;
            for (int n = -reach; n <= reach; ++n) {
                const double v = value_at(d->residual, static_cast<long long>(d->marks[k]) + n);
                if (v * v > best_value) {
                    best_value = v * v;
                    best = n;
                }
            }
            offsets.push_back(best);
            (value_at(d->residual, static_cast<long long>(d->marks[k]) + best) >= 0.0 ? positive : negative) += 1;
        }
    }
    EpochModel model;
    if (!diphones.empty())
        model.search = std::max(2, diphones.front()->rate / 2000);
    // Without a clearly voiced period the model keeps offset 0 and positive polarity.
    if (offsets.empty())
        return model;
    std::sort(offsets.begin(), offsets.end());
    // The median ignores a few stray peaks: offsets -2, 0, 1 and 30 give 1.
    model.offset = offsets[offsets.size() / 2];
    model.polarity = negative > positive ? -1 : 1;
    return model;
}

double find_epoch(const SourceDiphone& d, std::size_t k, const EpochModel& model)
{
    const int period = d.marks[k + 1] - d.marks[k];
    const int reach = std::max(1, std::min(model.search, period / 4));
    const long long centre = d.marks[k] + static_cast<long long>(model.offset);
    // The pulse of the expected sign, lightly smoothed, and a parabola through
    // its peak for the fraction of a sample.
    auto strength = [&](long long i) {
        return model.polarity * (0.25 * value_at(d.residual, i - 1) + 0.5 * value_at(d.residual, i) +
                                 0.25 * value_at(d.residual, i + 1));
    };
    long long best = centre;
    double best_value = strength(centre);
    for (long long i = centre - reach; i <= centre + reach; ++i) {
        const double v = strength(i);
        if (v > best_value) {
            best_value = v;
            best = i;
        }
    }
    double fraction = 0.0;
    const double l = strength(best - 1), r = strength(best + 1);
    const double denominator = l - 2.0 * best_value + r;
    // A negative denominator means the parabola has a top. The best sample may also be on the rim
    // of the search, where that top can lie far off, hence the clamp. With neighbours 0.6 and 0.8
    // around 1.0 the fraction is 0.5 * -0.2 / -0.6, about 0.17, towards the higher one.
    if (denominator < 0.0)
        fraction = std::clamp(0.5 * (l - r) / denominator, -0.5, 0.5);
    return static_cast<double>(best) + fraction;
}

bool in_left_phone(const SourceDiphone& d, std::size_t k)
{
    // The midpoint decides for a period that straddles the boundary; a midpoint exactly on it
    // counts as the right phone.
    return 0.5 * (static_cast<double>(d.marks[k]) + d.marks[k + 1]) < d.boundary;
}

// Also returns false for an excitation of zeros, which has no level to normalise by. The
// autocorrelation may already be written then, so out is usable only after true.
bool edge_period(const SourceDiphone& d, std::size_t k, int period, const EpochModel& epoch, EdgeTarget& out)
{
    if (!lpc_to_autocorrelation(d.lpc[k], out.autocorrelation))
        return false;
    const PeriodTransform transform(period);
    const std::vector<double> e = periodic_excitation(d, k, period);
    double level = 0.0;
    for (double v : e)
        level += v * v;
    level = std::sqrt(level / period);
    if (!(level > 0.0))
        return false;
    out.excitation = transform.forward(e);
    PeriodTransform::advance(out.excitation, find_epoch(d, k, epoch) - d.marks[k], period);
    for (std::size_t i = 0; i < out.excitation.re.size(); ++i) {
        // Unit RMS keeps the loudness of the chosen period out of the target; retime_diphone
        // scales it back with the level of the period it changes.
        out.excitation.re[i] /= level;
        out.excitation.im[i] /= level;
    }
    return true;
}

Layout retime_layout(const SourceDiphone& d, const std::vector<bool>& voiced, std::size_t begin, std::size_t end,
                     int period)
{
    Layout layout;
    std::size_t k = begin;
    while (k < end) {
        if (voiced[k - d.frame_begin]) {
            ++layout.frames;
            ++layout.periods;
            ++k;
            continue;
        }
        const std::size_t a = k;
        while (k < end && !voiced[k - d.frame_begin])
            ++k;
        const long long length = static_cast<long long>(d.marks[k]) - d.marks[a];
        // Rounds to the nearest whole frame but keeps at least one: with a period of 160, 400
        // samples give 3 frames and 4 stored periods, and 50 samples give 1 and 2. retime_diphone
        // must round the same way.
        const long long frames = std::max<long long>(1, (length + period / 2) / period);
        layout.frames += static_cast<std::size_t>(frames);
        layout.periods += static_cast<std::size_t>(frames + 1);
    }
    return layout;
}

RetimedDiphone retime_diphone(const SourceDiphone& d, const std::vector<bool>& voiced, std::size_t begin,
                              std::size_t end, const RetimeSettings& settings)
{
    const int P = settings.period;
    const PeriodTransform transform(P);
    RetimedDiphone out;
    out.source_begin = begin;
    out.source_end = end;
    auto is_voiced = [&](std::size_t k) { return voiced[k - d.frame_begin]; };
    // Counts database samples by frames, so it leaves out the closing period of unvoiced stretches
    // and can fall behind samples.size().
    double db_position = 0.0;
    bool boundary_found = false;
    auto place_boundary = [&](double source_from, double source_to, double db_from, double db_length) {
        if (!boundary_found && d.boundary >= source_from && d.boundary < source_to) {
            // Linear within the interval: boundary 1025 in source samples 1000 to 1100, stored
            // from 320 with length 160, gives 320 + 160 * 25 / 100 = 360.
            out.half_seg = db_from + db_length * (d.boundary - source_from) / (source_to - source_from);
            boundary_found = true;
        }
    };
    if (d.boundary < d.marks[begin]) {
        out.half_seg = 0.0;
        boundary_found = true;
    }

    std::size_t k = begin;
    while (k < end) {
        const std::size_t a = k;
        if (is_voiced(k)) {
            // A voiced stretch: each period the filter's steady response to
            // its excitation folded onto P samples, moved so that its epoch
            // lies at sample 0 and aligned with the period before it.
            while (k < end && is_voiced(k))
                ++k;
            std::vector<Spectrum> spectra;
            for (std::size_t j = a; j < k; ++j) {
                const std::vector<double> e = periodic_excitation(d, j, P);
                const double epoch = find_epoch(d, j, settings.epoch) - d.marks[j];
                std::vector<double> filter = d.lpc[j];
                const EdgeTarget* target = nullptr;
                double weight = 0.0;
                const int n = settings.edge_periods;
                // Only a stretch that touches the diphone's end is pulled, and only in periods of
                // the phone on that side, so a target does not leak over the boundary. With
                // edge_weight 0.6 over 3 periods the weights are 0.6, 0.4 and 0.2.
                if (settings.start_target && a == begin && static_cast<int>(j - begin) < n && in_left_phone(d, j)) {
                    target = settings.start_target;
                    weight = settings.edge_weight * (n - static_cast<int>(j - begin)) / n;
                } else if (settings.end_target && k == end && static_cast<int>(end - 1 - j) < n &&
                           !in_left_phone(d, j)) {
                    target = settings.end_target;
                    weight = settings.edge_weight * (n - static_cast<int>(end - 1 - j)) / n;
                }
                std::vector<double> r;
                Spectrum s;
                if (target && weight > 0.0 && lpc_to_autocorrelation(filter, r) &&
                    r.size() == target->autocorrelation.size()) {
                    // Filter and excitation part of the way to the target,
                    // the excitation with its epoch at 0 like the target's.
                    for (std::size_t i = 0; i < r.size(); ++i)
                        r[i] = (1.0 - weight) * r[i] + weight * target->autocorrelation[i];
                    levinson(r, filter);
                    Spectrum excitation = transform.forward(e);
                    PeriodTransform::advance(excitation, epoch, P);
                    double level = 0.0;
                    for (double v : e)
                        level += v * v;
                    level = std::sqrt(level / P);
                    const double x = weight * settings.edge_excitation_weight;
                    for (std::size_t i = 0; i < excitation.re.size(); ++i) {
                        excitation.re[i] = (1.0 - x) * excitation.re[i] + x * level * target->excitation.re[i];
                        excitation.im[i] = (1.0 - x) * excitation.im[i] + x * level * target->excitation.im[i];
                    }
                    s = transform.forward(periodic_response(filter, transform.inverse(excitation)));
                } else {
                    // Filtering and moving the period commute.
                    s = transform.forward(periodic_response(filter, e));
                    PeriodTransform::advance(s, epoch, P);
                }
                // Aligned with the previous period, never further than the
                // limit from its own epoch, so a stretch cannot drift.
                if (j > a && settings.alignment_limit > 0.0) {
                    PeriodTransform::advance(s, transform.best_alignment(spectra.back(), s, settings.alignment_limit),
                                             P);
                }
                spectra.push_back(std::move(s));
            }
            for (std::size_t j = 0; j < spectra.size(); ++j) {
                // Averages into a copy, so the next period still sees its neighbour unsmoothed.
                // With weight 0.25 the total is 1.5 inside a stretch, 1.25 at its ends and 1 for a
                // lone period.
                Spectrum s = spectra[j];
                const double w = settings.neighbour_weight;
                if (w > 0.0) {
                    double total = 1.0;
                    for (std::size_t n : {j - 1, j + 1}) {
                        if (n >= spectra.size())
                            continue;  // j - 1 of the first wraps around
                        for (std::size_t i = 0; i < s.re.size(); ++i) {
                            s.re[i] += w * spectra[n].re[i];
                            s.im[i] += w * spectra[n].im[i];
                        }
                        total += w;
                    }
                    for (std::size_t i = 0; i < s.re.size(); ++i) {
                        s.re[i] /= total;
                        s.im[i] /= total;
                    }
                }
                const std::vector<double> y = transform.inverse(s);
                out.samples.insert(out.samples.end(), y.begin(), y.end());
                out.voicing.push_back(CODE_VOICED);
                place_boundary(d.marks[a + j], d.marks[a + j + 1], db_position, P);
                db_position += P;
            }
            continue;
        }
        // An unvoiced stretch: the speech as it is, in frames of P samples,
        // and one more period that continues it.
        while (k < end && !is_voiced(k))
            ++k;
        const long long from = d.marks[a];
        const long long length = static_cast<long long>(d.marks[k]) - from;
        const long long frames = std::max<long long>(1, (length + P / 2) / P);
        // The speech is copied unstretched and may read past the stretch: at P = 160, 400 samples
        // become 3 frames plus one period, 640 samples from the start mark.
        for (long long i = 0; i < (frames + 1) * P; ++i)
            out.samples.push_back(value_at(d.speech, from + i));
        for (long long i = 0; i < frames; ++i)
            out.voicing.push_back(CODE_UNVOICED);
        place_boundary(static_cast<double>(from), static_cast<double>(d.marks[k]), db_position,
                       static_cast<double>(frames * P));
        db_position += static_cast<double>(frames * P);
    }
    if (!boundary_found)
        out.half_seg = db_position;
    return out;
}

}  // namespace quenda::voicebuild
