// Signal processing of the voice build. Only IEEE basic operations and sqrt
// are used (no library cos or exp), so that a build gives the same bytes on
// every machine that follows IEEE double arithmetic.
#pragma once

#include <cstdint>
#include <vector>

namespace quenda::voicebuild {

constexpr double PI = 3.141592653589793;

// cos and sin by argument reduction and a Taylor polynomial.
double det_cos(double x);
double det_sin(double x);

// Rounds half away from zero.
double round_half_away(double x);

// G.711 mu-law expansion of one byte to a 16-bit value.
int16_t mulaw_expand(uint8_t byte);

// Rising half of a raised cosine over length n: 0 at -n, 1 at 0.
inline double half_hann(int offset, int n)
{
    return 0.5 * (1.0 + det_cos(PI * static_cast<double>(offset) / static_cast<double>(n)));
}

// Predictor coefficients a[1..order] (a[0] unused) of the all-pole filter
// s[n] = e[n] + sum a[j] s[n-j], from autocorrelations r[0..order].
// Returns false when r[0] is not positive (a silent frame: all zeros).
bool levinson(const std::vector<double>& r, std::vector<double>& a);

// The normalised autocorrelation r[0..order] (r[0] = 1) of the all-pole
// filter a, by the step-down recursion; false for a filter that is not stable.
bool lpc_to_autocorrelation(const std::vector<double>& a, std::vector<double>& r);

// The periodic steady state of the all-pole filter driven by the periodic
// excitation e (one period): the period y with y[n] = e[n] + sum a[j] y[n-j]
// taken modulo the period. A filter that does not settle has its bandwidths
// widened until it does.
std::vector<double> periodic_response(const std::vector<double>& a, const std::vector<double>& e);

// 10^(db / 20), by range reduction and a Taylor polynomial of exp.
double db_to_ratio(double db);

// Gains for a run of wanted gains (at most 1): the least wanted within
// reach on either side, then its mean over the same reach, so that the gain
// changes smoothly and never passes what any neighbour within reach wanted.
std::vector<double> smooth_gains(const std::vector<double>& wanted, std::size_t reach);

// Turns the samples [begin, end) of x down wherever |x| would exceed limit,
// with a gain that falls no faster than over `reach` samples on either side
// of each peak and leaves the rest alone.
void limit_peaks(std::vector<double>& x, std::size_t begin, std::size_t end, double limit, int reach);

// One-pole DC blocker y[n] = x[n] - x[n-1] + 0.995 y[n-1], in place.
void dc_block(std::vector<double>& x);

}  // namespace quenda::voicebuild

namespace quenda::voicebuild {

// The spectrum of one real period of length n: bins 0 to n / 2.
struct Spectrum {
    std::vector<double> re;
    std::vector<double> im;
};

// Discrete Fourier transform of one period, for circular (periodic)
// operations: fractional shifts and alignment of periods.
class PeriodTransform {
public:
    explicit PeriodTransform(int n);
    int size() const { return n_; }
    Spectrum forward(const std::vector<double>& x) const;
    // The real period of the spectrum; the DC and, for even n, the Nyquist
    // bin are left out, so the period has no mean.
    std::vector<double> inverse(const Spectrum& s) const;
    // x(t + shift) for the periodic band-limited x: moves the instant `shift` to 0.
    static void advance(Spectrum& s, double shift, int n);
    // The shift within [-limit, limit] that best aligns b (advanced by it) with a.
    double best_alignment(const Spectrum& a, const Spectrum& b, double limit) const;

private:
    int n_;
    std::vector<double> cos_;
    std::vector<double> sin_;
};

}  // namespace quenda::voicebuild
