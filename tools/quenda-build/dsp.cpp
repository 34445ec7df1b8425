/*
 * Provides the numeric groundwork for speech analysis: elementary functions built from series,
 * linear prediction, peak limiting and a Fourier transform of one period. levinson and
 * lpc_to_autocorrelation undo each other up to scale and share one convention: the coefficient at
 * index j weighs the sample j steps back, and index 0 is not used. limit_peaks gets its gains from
 * smooth_gains. A PeriodTransform is built for one length, and the spectra it makes can be turned
 * by advance, compared by best_alignment and brought back by inverse.
 */
#include "dsp.h"

#include <algorithm>
#include <cmath>

namespace quenda::voicebuild {

namespace {

// Taylor polynomials, accurate to a few ulps for |r| <= pi/4.
double cos_series(double r)
{
    // The series is nested from its highest term, r^18/18!, inwards, so each pass multiplies by
    // one more factor and no factorial or power is formed.
    const double r2 = r * r;
    double v = 1.0;
    for (int k = 9; k >= 1; --k) {
        v = 1.0 - v * r2 / static_cast<double>((2 * k - 1) * (2 * k));
    }
    return v;
}

double sin_series(double r)
{
    const double r2 = r * r;
    double v = 1.0;
    for (int k = 9; k >= 1; --k) {
        v = 1.0 - v * r2 / static_cast<double>((2 * k) * (2 * k + 1));
    }
    return r * v;
}

}  // namespace

double det_cos(double x)
{
    // The angle is folded into the first quadrant, and above pi/4 the sine of the complement is
    // used, which keeps both series within their accurate range. For 4 pi/3, r becomes 2 pi/3,
    // then pi/3 with sign -1; sin_series(pi/6) gives 0.5, so the result is -0.5.
    const double two_pi = 2.0 * PI;
    double r = x - std::floor(x / two_pi) * two_pi;  // [0, 2 pi]
    if (r > PI)
        r = two_pi - r;  // cos is even about pi
    double sign = 1.0;
    if (r > PI / 2.0) {
        r = PI - r;
        sign = -1.0;
    }
    const double v = r > PI / 4.0 ? sin_series(PI / 2.0 - r) : cos_series(r);
    return sign * v;
}

double det_sin(double x)
{
    return det_cos(x - PI / 2.0);
}

double round_half_away(double x)
{
    // Negative values are mirrored before the floor, so 2.5 gives 3 and -2.5 gives -3.
    return x >= 0.0 ? std::floor(x + 0.5) : -std::floor(-x + 0.5);
}

int16_t mulaw_expand(uint8_t byte)
{
    // The stored byte is inverted: the top bit is the sign, then come 3 bits of exponent and 4 of
    // mantissa. 0xFF gives 0; 0x00 gives exponent 7 and mantissa 15, so (252 << 7) - 132 = 32124,
    // negated.
    const int u = ~byte & 0xFF;
    const int exponent = (u >> 4) & 7;
    const int mantissa = u & 0x0F;
    int sample = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    if (u & 0x80)
        sample = -sample;
    return static_cast<int16_t>(sample);
}

// Solves for the predictor from autocorrelation values, raising the order by one per pass. False,
// with a all zeros, when there is no order to solve or r[0] is not positive (NaN included).
bool levinson(const std::vector<double>& r, std::vector<double>& a)
{
    const int order = static_cast<int>(r.size()) - 1;
    a.assign(static_cast<std::size_t>(order) + 1, 0.0);
    if (order < 1 || !(r[0] > 0.0))
        return false;
    std::vector<double> previous(a.size());
    double error = r[0];
    for (int i = 1; i <= order; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j)
            acc -= a[j] * r[i - j];
        const double k = acc / error;
        // The update reads coefficients from both ends of the old predictor, so it needs a copy
        // that the loop does not overwrite.
        previous = a;
        a[i] = k;
        for (int j = 1; j < i; ++j)
            a[j] = previous[j] - k * previous[i - j];
        error *= 1.0 - k * k;
        // Once no prediction error is left the next division would fail; the coefficients found so
        // far are kept and the higher ones stay 0.
        if (!(error > 0.0))
            break;
    }
    return true;
}

// Finds the autocorrelation, scaled to r[0] = 1, that levinson would turn into a. For a = {0, 0.4,
// 0.2} the step down gives k[2] = 0.2 and k[1] = (0.4 + 0.2 * 0.4) / 0.96 = 0.5. The step up gives
// r[1] = 0.5, error 0.75 and r[2] = 0.2 * 0.75 + 0.5 * 0.5 = 0.4.
bool lpc_to_autocorrelation(const std::vector<double>& a, std::vector<double>& r)
{
    const int order = static_cast<int>(a.size()) - 1;
    if (order < 1) {
        r.assign(1, 1.0);
        return true;
    }
    // Step down to the reflection coefficients and the lower-order predictors.
    std::vector<std::vector<double>> stages(static_cast<std::size_t>(order) + 1);
    std::vector<double> k(static_cast<std::size_t>(order) + 1, 0.0);
    stages[static_cast<std::size_t>(order)] = a;
    for (int m = order; m >= 1; --m) {
        const std::vector<double>& upper = stages[static_cast<std::size_t>(m)];
        const double km = upper[static_cast<std::size_t>(m)];
        // A reflection coefficient of magnitude 1 or more means an unstable filter, and at exactly
        // 1 the division below would be by zero. NaN fails the test too, and r is left as it was.
        if (!(std::fabs(km) < 1.0))
            return false;
        k[static_cast<std::size_t>(m)] = km;
        std::vector<double> lower(static_cast<std::size_t>(m), 0.0);
        for (int j = 1; j < m; ++j) {
            lower[static_cast<std::size_t>(j)] =
                (upper[static_cast<std::size_t>(j)] + km * upper[static_cast<std::size_t>(m - j)]) / (1.0 - km * km);
        }
        stages[static_cast<std::size_t>(m - 1)] = lower;
    }
    // Step up to the autocorrelation, as the Levinson recursion would meet it.
    r.assign(static_cast<std::size_t>(order) + 1, 0.0);
    r[0] = 1.0;
    double error = 1.0;
    for (int m = 1; m <= order; ++m) {
        const std::vector<double>& previous = stages[static_cast<std::size_t>(m - 1)];
        double acc = k[static_cast<std::size_t>(m)] * error;
        for (int j = 1; j < m; ++j)
            acc += previous[static_cast<std::size_t>(j)] * r[static_cast<std::size_t>(m - j)];
        // This is levinson's k = acc / error solved for r[m], with the predictor of the order
        // below.
        r[static_cast<std::size_t>(m)] = acc;
        error *= 1.0 - k[static_cast<std::size_t>(m)] * k[static_cast<std::size_t>(m)];
    }
    return true;
}

// Runs the excitation e through the recursive filter a, period after period, until the output
// repeats. With a = {0, 0.5} and e = {1, 0} the passes give {1, 0.5}, {1.25, 0.625} and so on
// towards {4/3, 2/3}.
std::vector<double> periodic_response(const std::vector<double>& a, const std::vector<double>& e)
{
    const int period = static_cast<int>(e.size());
    const int order = static_cast<int>(a.size()) - 1;
    std::vector<double> y(e.size(), 0.0);
    double scale = 0.0;
    for (double v : e)
        scale = std::fmax(scale, std::fabs(v));
    if (period == 0 || !(scale > 0.0))
        return y;
    if (order < 1)
        return e;

    std::vector<double> coef = a;
    // The first order entries hold the outputs before the period and the current period follows,
    // so the filter can look back without a special case at its start.
    std::vector<double> buffer(static_cast<std::size_t>(order + period));
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::fill(buffer.begin(), buffer.end(), 0.0);
        std::vector<double> previous(e.size(), 0.0);
        bool settled = false;
        bool diverged = false;
        for (int iteration = 0; iteration < 400; ++iteration) {
            double largest = 0.0;
            for (int n = 0; n < period; ++n) {
                double acc = e[n];
                for (int j = 1; j <= order; ++j)
                    acc += coef[j] * buffer[order + n - j];
                buffer[order + n] = acc;
                largest = std::fmax(largest, std::fabs(acc));
            }
            // Growth far beyond the excitation, infinity or NaN ends the attempt early instead of
            // using up all 400 passes.
            if (!std::isfinite(largest) || largest > 1e9 * scale) {
                diverged = true;
                break;
            }
            double change = 0.0;
            for (int n = 0; n < period; ++n) {
                change = std::fmax(change, std::fabs(buffer[order + n] - previous[n]));
                previous[n] = buffer[order + n];
            }
            // The next period's history is the last `order` outputs.
            for (int j = 0; j < order; ++j)
                buffer[j] = buffer[period + j];
            // The first pass has no earlier period to be compared with, so it cannot count as
            // settled.
            if (iteration > 0 && change <= 1e-10 * largest) {
                settled = true;
                break;
            }
        }
        if (settled)
            return previous;
        (void)diverged;
        // Poles on or beyond the unit circle, or too close to it to settle:
        // move them inwards (bandwidth expansion) and try again.
        double factor = 1.0;
        for (int j = 1; j <= order; ++j) {
            // Coefficient j is scaled by 0.98^j, which multiplies each pole's radius by 0.98: a
            // pole at 1.01 moves to about 0.99. The scaling adds up over the attempts.
            factor *= 0.98;
            coef[j] *= factor;
        }
    }
    // No attempt settled, so the excitation is returned unfiltered.
    return e;
}

double db_to_ratio(double db)
{
    constexpr double LN10 = 2.302585092994045684;
    constexpr double LN2 = 0.693147180559945309;
    // The ratio is e^y, split as 2^k * e^r so that the series only sees a small r. For 20 dB, y is
    // about 2.3026, k = 3 and r about 0.2231; the series gives 1.25, and 8 * 1.25 = 10.
    const double y = db / 20.0 * LN10;
    const double k = std::floor(y / LN2 + 0.5);
    const double r = y - k * LN2;  // |r| <= ln 2 / 2
    double v = 1.0;
    for (int n = 24; n >= 1; --n)
        v = 1.0 + v * r / n;
    return std::ldexp(v, static_cast<int>(k));
}

// Takes the lowest gain within reach, then averages those minima. Each minimum averaged for i has
// i in its own window, so the result does not exceed wanted[i] beyond rounding. With reach 1, {1,
// 1, 0.5, 1, 1} has minima {1, 0.5, 0.5, 0.5, 1} and ends as about {0.75, 0.67, 0.5, 0.67, 0.75}.
std::vector<double> smooth_gains(const std::vector<double>& wanted, std::size_t reach)
{
    const std::size_t n = wanted.size();
    std::vector<double> low(n), out(n);
    for (std::size_t i = 0; i < n; ++i) {
        double g = 1.0;
        // The indexes are unsigned, so the window's start is clamped before subtracting; i - reach
        // would wrap near the beginning.
        for (std::size_t j = i >= reach ? i - reach : 0; j <= std::min(n - 1, i + reach); ++j)
            g = std::min(g, wanted[j]);
        low[i] = g;
    }
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t j = i >= reach ? i - reach : 0; j <= std::min(n - 1, i + reach); ++j) {
            sum += low[j];
            ++count;
        }
        out[i] = std::min(1.0, sum / static_cast<double>(count));
    }
    return out;
}

void limit_peaks(std::vector<double>& x, std::size_t begin, std::size_t end, double limit, int reach)
{
    end = std::min(end, x.size());
    if (begin >= end || !(limit > 0.0))
        return;
    const std::size_t n = end - begin;
    std::vector<double> wanted(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = std::fabs(x[begin + i]);
        // The gain that brings this sample exactly to the limit: 0.5 for a sample of 2 and a limit
        // of 1. Smoothing can lower it further, and samples near a peak are turned down with it.
        wanted[i] = a > limit ? limit / a : 1.0;
    }
    const std::vector<double> gain = smooth_gains(wanted, static_cast<std::size_t>(std::max(0, reach)));
    for (std::size_t i = 0; i < n; ++i)
        x[begin + i] *= gain[i];
}

void dc_block(std::vector<double>& x)
{
    double previous_in = 0.0;
    double previous_out = 0.0;
    for (double& v : x) {
        // A constant input fades away: a steady 1 comes out as 1, 0.995, 0.990 and so on. The
        // input must be saved before v is overwritten, since the next step needs the unfiltered
        // value.
        const double out = v - previous_in + 0.995 * previous_out;
        previous_in = v;
        previous_out = out;
        v = out;
    }
}

}  // namespace quenda::voicebuild

namespace quenda::voicebuild {

PeriodTransform::PeriodTransform(int n) : n_(n), cos_(static_cast<std::size_t>(n)), sin_(static_cast<std::size_t>(n))
{
    // One turn in n steps is all either direction needs, because each angle used is a whole
    // multiple of 2 pi / n and wraps around the table.
    for (int i = 0; i < n; ++i) {
        cos_[static_cast<std::size_t>(i)] = det_cos(2.0 * PI * i / n);
        sin_[static_cast<std::size_t>(i)] = det_sin(2.0 * PI * i / n);
    }
}

Spectrum PeriodTransform::forward(const std::vector<double>& x) const
{
    const int bins = n_ / 2 + 1;
    Spectrum s{std::vector<double>(static_cast<std::size_t>(bins), 0.0),
               std::vector<double>(static_cast<std::size_t>(bins), 0.0)};
    for (int j = 0; j < bins; ++j) {
        double re = 0.0, im = 0.0;
        int phase = 0;
        for (int t = 0; t < n_; ++t) {
            re += x[static_cast<std::size_t>(t)] * cos_[static_cast<std::size_t>(phase)];
            im -= x[static_cast<std::size_t>(t)] * sin_[static_cast<std::size_t>(phase)];
            // phase is j * t modulo n_. As j stays below n_ when n_ is at least 2, one subtraction
            // is enough to wrap it.
            phase += j;
            if (phase >= n_)
                phase -= n_;
        }
        s.re[static_cast<std::size_t>(j)] = re;
        s.im[static_cast<std::size_t>(j)] = im;
    }
    return s;
}

std::vector<double> PeriodTransform::inverse(const Spectrum& s) const
{
    std::vector<double> x(static_cast<std::size_t>(n_), 0.0);
    // Bin 0 and, for an even length, the middle bin have no partner and are left out, so the
    // output has no mean. A length of 8 uses bins 1 to 3, a length of 5 bins 1 and 2.
    const int top = (n_ - 1) / 2;  // bins with a conjugate partner
    for (int t = 0; t < n_; ++t) {
        double acc = 0.0;
        int phase = t;
        for (int j = 1; j <= top; ++j) {
            acc += s.re[static_cast<std::size_t>(j)] * cos_[static_cast<std::size_t>(phase)] -
                   s.im[static_cast<std::size_t>(j)] * sin_[static_cast<std::size_t>(phase)];
            phase += t;
            if (phase >= n_)
                phase -= n_;
        }
        // The forward sums are unscaled, hence the division by n_; the 2 stands for the conjugate
        // partners that are not stored.
        x[static_cast<std::size_t>(t)] = 2.0 * acc / n_;
    }
    return x;
}

void PeriodTransform::advance(Spectrum& s, double shift, int n)
{
    // Bin j turns by j times the angle of bin 1: a phasor stepped bin by bin.
    const double angle = 2.0 * PI * shift / n;
    const double step_c = det_cos(angle), step_s = det_sin(angle);
    double c = step_c, si = step_s;
    for (std::size_t j = 1; j < s.re.size(); ++j) {
        const double re = s.re[j] * c - s.im[j] * si;
        const double im = s.re[j] * si + s.im[j] * c;
        s.re[j] = re;
        s.im[j] = im;
        const double next_c = c * step_c - si * step_s;
        si = c * step_s + si * step_c;
        c = next_c;
    }
}

// Returns the shift, within limit either way, by which b must be advanced to match a best. Both
// spectra must come from this length.
double PeriodTransform::best_alignment(const Spectrum& a, const Spectrum& b, double limit) const
{
    // Cross-correlation of a with b advanced by `shift`, from the spectra.
    const int top = (n_ - 1) / 2;
    auto correlation = [&](double shift) {
        double acc = 0.0;
        const double angle = 2.0 * PI * shift / n_;
        const double step_c = det_cos(angle), step_s = det_sin(angle);
        double c = step_c, si = step_s;
        for (int j = 1; j <= top; ++j) {
            if (j > 1) {
                const double next_c = c * step_c - si * step_s;
                si = c * step_s + si * step_c;
                c = next_c;
            }
            // Re(conj(A) * B * e^{i angle})
            const double br = b.re[static_cast<std::size_t>(j)] * c - b.im[static_cast<std::size_t>(j)] * si;
            const double bi = b.re[static_cast<std::size_t>(j)] * si + b.im[static_cast<std::size_t>(j)] * c;
            acc += a.re[static_cast<std::size_t>(j)] * br + a.im[static_cast<std::size_t>(j)] * bi;
        }
        return acc;
    };
    const int steps = 20;
    // The search starts from no shift and replaces it only for a strictly higher value, so a tie
    // with 0 keeps b where it is.
    double best = 0.0, best_value = correlation(0.0);
    for (int i = -steps; i <= steps; ++i) {
        const double shift = limit * i / steps;
        const double v = correlation(shift);
        if (v > best_value) {
            best_value = v;
            best = shift;
        }
    }
    // Parabola through the best grid point and its neighbours.
    const double h = limit / steps;
    // A peak at either end of the range has no neighbour inside it and is not refined, which keeps
    // the result within the limit.
    if (best - h >= -limit && best + h <= limit) {
        const double l = correlation(best - h), r = correlation(best + h);
        const double denominator = l - 2.0 * best_value + r;
        // A negative curvature means a real maximum. With neighbours 1 and 2 around a peak of 3,
        // the denominator is -3 and the shift moves by h / 6 towards the higher neighbour.
        if (denominator < 0.0)
            best += 0.5 * h * (l - r) / denominator;
    }
    return best;
}

}  // namespace quenda::voicebuild
