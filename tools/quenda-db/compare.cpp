/*
 * Compares two renderings frame by frame at equal times and sums up how far their spectra differ.
 * compare_renderings sets one frame grid, window and FFT size for both signals, lets analyse
 * measure each, and takes spectral distances only over frames voiced in both. Before that
 * selection matters it fills in the figures that don't need it: the envelope lag, the speech
 * levels and the peaks in the pauses. The lag is reported but not used to shift the frames. When
 * phones are given, the frame distances are also averaged per phone to rank the worst ones.
 */
#include "compare.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>

#include "click_detect.h"

namespace quenda::dbtool {
namespace {

constexpr double PI = 3.141592653589793;
constexpr int MEL_BANDS = 24;
constexpr int CEPSTRA = 12;  // c1..c12; c0 (the level) is left out

// Interpolates linearly between the two nearest ranks. For {10, 20, 30, 40} and p = 0.95 the rank
// is 2.85, which gives 30 + 10 * 0.85 = 38.5. An empty list gives 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const double rank = p * static_cast<double>(v.size() - 1);
    const std::size_t low = static_cast<std::size_t>(rank);
    const std::size_t high = std::min(low + 1, v.size() - 1);
    return v[low] + (v[high] - v[low]) * (rank - static_cast<double>(low));
}

// Compresses high frequencies so that equal steps sound about equally wide; 1000 Hz comes out at
// about 1000 mel. mel_filters holds the inverse, and the two must change together.
double mel(double hz)
{
    return 2595.0 * std::log10(1.0 + hz / 700.0);
}

// Per frame of one file: the power spectrum up to the top bin, its RMS and
// whether it is voiced (periodic and not far below the loud frames).
struct Frames {
    // The three vectors run in step, one entry per frame, so one index t picks the same moment in
    // both files.
    std::vector<std::vector<double>> power;
    std::vector<double> rms;
    std::vector<bool> voiced;
};

// The caller must choose count so that the last frame, starting at (count - 1) * hop, still fits
// into x, because the samples are read here without a bounds check.
Frames analyse(const std::vector<int16_t>& x, int rate, long frame, long hop, std::size_t count, std::size_t fft_size,
               std::size_t top_bin, const std::vector<double>& window)
{
    Frames f;
    std::vector<std::complex<double>> spectrum(fft_size);
    for (std::size_t t = 0; t < count; ++t) {
        const long s = static_cast<long>(t) * hop;
        // Clears the previous result, as the transform works in place; the part beyond the frame
        // must be zero padding.
        std::fill(spectrum.begin(), spectrum.end(), std::complex<double>(0));
        double energy = 0;
        for (long i = 0; i < frame; ++i) {
            const double v = x[static_cast<std::size_t>(s + i)];
            // The RMS is taken from the samples before windowing, so it shows the true level and
            // not one lowered by the taper.
            energy += v * v;
            spectrum[static_cast<std::size_t>(i)] = v * window[static_cast<std::size_t>(i)];
        }
        fft(spectrum);
        std::vector<double> p(top_bin + 1);
        for (std::size_t k = 0; k <= top_bin; ++k)
            p[k] = std::norm(spectrum[k]);
        f.power.push_back(std::move(p));
        f.rms.push_back(std::sqrt(energy / static_cast<double>(frame)));
        // Only the periodicity can be decided here. The loudness condition needs the levels of all
        // frames and is added after the loop.
        f.voiced.push_back(periodicity(x, s + frame / 2, rate) >= 0.5);
    }
    // The guard matters because levels.size() - 1 would wrap round for an empty list.
    if (count > 0) {
        std::vector<double> levels = f.rms;
        std::sort(levels.begin(), levels.end());
        const double loud = levels[static_cast<std::size_t>(0.95 * static_cast<double>(levels.size() - 1))];
        // The floor is relative to each file's own loud frames, so a quieter rendering keeps its
        // voiced frames, down to an absolute RMS of 20.
        const double floor = std::max(20.0, loud * std::pow(10.0, -30.0 / 20));
        for (std::size_t t = 0; t < count; ++t)
            f.voiced[t] = f.voiced[t] && f.rms[t] >= floor;
    }
    return f;
}

// Triangular filters evenly spaced in mel from 0 to the top bin's frequency.
std::vector<std::vector<double>> mel_filters(std::size_t top_bin, double bin_hz)
{
    const double top = mel(static_cast<double>(top_bin) * bin_hz);
    // Each filter needs a lower edge, a centre and an upper edge and shares them with its
    // neighbours, so 24 bands take 26 edges.
    std::vector<double> edges(MEL_BANDS + 2);
    for (int i = 0; i < MEL_BANDS + 2; ++i) {
        const double m = top * i / (MEL_BANDS + 1);
        // Converts mel back to Hz. With a top of 8000 Hz (about 2840 mel) the edges lie 113.6 mel
        // apart, which puts the first centre near 74 Hz and makes the bands wider towards the top.
        edges[static_cast<std::size_t>(i)] = 700.0 * (std::pow(10.0, m / 2595.0) - 1.0);
    }
    std::vector<std::vector<double>> filters(MEL_BANDS, std::vector<double>(top_bin + 1, 0.0));
    for (int b = 0; b < MEL_BANDS; ++b) {
        const double lo = edges[static_cast<std::size_t>(b)], mid = edges[static_cast<std::size_t>(b) + 1],
                     hi = edges[static_cast<std::size_t>(b) + 2];
        for (std::size_t k = 0; k <= top_bin; ++k) {
            const double f = static_cast<double>(k) * bin_hz;
            double w = 0;
            // The weight rises from 0 at lo to 1 at mid and falls back to 0 at hi. If two edges
            // coincide, neither condition holds between them, so there is no division by zero.
            if (f > lo && f <= mid)
                w = (f - lo) / (mid - lo);
            else if (f > mid && f < hi)
                w = (hi - f) / (hi - mid);
            filters[static_cast<std::size_t>(b)][k] = w;
        }
    }
    return filters;
}

// Cepstra c1..c12 of the log amplitude in mel bands.
std::vector<double> mel_cepstrum(const std::vector<double>& power, const std::vector<std::vector<double>>& filters,
                                 double floor)
{
    // power must have as many bins as each filter has weights, that is top_bin + 1.
    std::vector<double> log_band(MEL_BANDS);
    for (int b = 0; b < MEL_BANDS; ++b) {
        double e = 0;
        for (std::size_t k = 0; k < power.size(); ++k)
            e += filters[static_cast<std::size_t>(b)][k] * power[k];
        // Half the logarithm of a power is the logarithm of the amplitude. The floor keeps an
        // empty band finite.
        log_band[static_cast<std::size_t>(b)] = 0.5 * std::log(e + floor);
    }
    std::vector<double> c(CEPSTRA);
    for (int n = 1; n <= CEPSTRA; ++n) {
        double sum = 0;
        // A cosine transform over the bands. Each of these cosines sums to zero over all bands, so
        // a gain that shifts every log band equally leaves the coefficients unchanged.
        for (int m = 0; m < MEL_BANDS; ++m)
            sum += log_band[static_cast<std::size_t>(m)] * std::cos(PI * n * (m + 0.5) / MEL_BANDS);
        c[static_cast<std::size_t>(n) - 1] = sum / MEL_BANDS;
    }
    return c;
}

// The mean of the bins within reach of each bin.
std::vector<double> smoothed(const std::vector<double>& p, std::size_t reach)
{
    std::vector<double> out(p.size());
    for (std::size_t k = 0; k < p.size(); ++k) {
        // Near the ends the range is cut short and the sum divided by the bins really used, so the
        // edges aren't pulled down. With a reach of 3, bin 0 averages 4 bins and a middle bin 7.
        const std::size_t from = k >= reach ? k - reach : 0, to = std::min(p.size() - 1, k + reach);
        double sum = 0;
        for (std::size_t j = from; j <= to; ++j)
            sum += p[j];
        out[k] = sum / static_cast<double>(to - from + 1);
    }
    return out;
}

// Log energy envelope at `step` samples under a 10 ms raised cosine, 60 dB
// deep below its loudest point.
std::vector<double> log_envelope(const std::vector<int16_t>& x, std::size_t length, int rate, long step)
{
    // Half of the 10 ms window, 80 samples at 16 kHz; at least 1 because it is also a divisor
    // below.
    const long half = std::max(1L, static_cast<long>(rate / 200));
    std::vector<double> window(static_cast<std::size_t>(2 * half + 1));
    for (long i = -half; i <= half; ++i)
        window[static_cast<std::size_t>(i + half)] = 0.5 + 0.5 * std::cos(PI * i / half);
    std::vector<double> e;
    // Runs to the given length and not to the end of x, so that two signals of different length
    // yield envelopes of equal size. Samples outside x count as silence.
    for (long c = 0; c < static_cast<long>(length); c += step) {
        double sum = 0;
        for (long i = -half; i <= half; ++i) {
            const long n = c + i;
            if (n < 0 || n >= static_cast<long>(x.size()))
                continue;
            const double v = x[static_cast<std::size_t>(n)];
            sum += window[static_cast<std::size_t>(i + half)] * v * v;
        }
        e.push_back(sum);
    }
    const double loudest = e.empty() ? 0 : *std::max_element(e.begin(), e.end());
    // Without the relative floor, the depth of near-silent stretches would outweigh the speech in
    // the correlation. The absolute one keeps the logarithm finite when the whole signal is
    // silent.
    const double floor = std::max(loudest * 1e-6, 1e-12);
    for (double& v : e)
        v = 10 * std::log10(std::max(v, floor));
    return e;
}

}  // namespace

double envelope_lag(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int rate, double max_lag)
{
    // About 0.5 ms per step: 8 samples at 16 kHz, where a max_lag of 0.1 s then means 200 steps
    // each way.
    const long step = std::max(1L, static_cast<long>(rate / 2000));
    const std::size_t length = std::max(a.size(), b.size());
    std::vector<double> ea = log_envelope(a, length, rate, step), eb = log_envelope(b, length, rate, step);
    // Removing the mean makes the correlation follow the shape of the envelopes. In decibels a
    // difference in gain is a constant offset, so it largely drops out here.
    auto centre = [](std::vector<double>& e) {
        double mean = 0;
        for (double v : e)
            mean += v;
        mean /= static_cast<double>(std::max<std::size_t>(1, e.size()));
        for (double& v : e)
            v -= mean;
    };
    centre(ea);
    centre(eb);
    const long n = static_cast<long>(ea.size());
    const long reach = std::min(n - 1, static_cast<long>(max_lag * rate / static_cast<double>(step)));
    // Normalised over the overlap, so that a long lag is not favoured or
    // penalised for the part that falls off the ends.
    auto correlation = [&](long lag) {
        double ab = 0, aa = 0, bb = 0;
        // a at t is set against b at t - lag, so a positive lag means that a comes later. The
        // bounds keep both indices within 0 to n - 1.
        for (long t = std::max(0L, lag); t < std::min(n, n + lag); ++t) {
            const double u = ea[static_cast<std::size_t>(t)], v = eb[static_cast<std::size_t>(t - lag)];
            ab += u * v;
            aa += u * u;
            bb += v * v;
        }
        // A flat envelope has no energy left after centring and gives 0 instead of a division by
        // zero.
        return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
    };
    // Must come before the allocation below: with empty input reach is -1, and the size would go
    // negative.
    if (reach < 1)
        return 0;
    std::vector<double> c(static_cast<std::size_t>(2 * reach + 1));
    // Starting at 0 means that two flat envelopes, which correlate to 0 at every lag, report no
    // lag.
    long best = 0;
    for (long lag = -reach; lag <= reach; ++lag) {
        c[static_cast<std::size_t>(lag + reach)] = correlation(lag);
        if (c[static_cast<std::size_t>(lag + reach)] > c[static_cast<std::size_t>(best + reach)])
            best = lag;
    }
    double fraction = 0;
    // Fits a parabola through the peak and its two neighbours to get below one step. A peak at the
    // border of the search has only one neighbour and is taken as it is.
    if (best > -reach && best < reach) {
        const double l = c[static_cast<std::size_t>(best + reach - 1)], m = c[static_cast<std::size_t>(best + reach)],
                     r = c[static_cast<std::size_t>(best + reach + 1)];
        const double d = l - 2 * m + r;
        // Only a curve bending downwards has a peak. For 0.90, 0.98, 0.94 d is -0.12 and the
        // fraction 0.17, so a best lag of 12 steps becomes 12.17, or about 6.1 ms.
        if (d < 0)
            fraction = std::clamp(0.5 * (l - r) / d, -0.5, 0.5);
    }
    return (static_cast<double>(best) + fraction) * static_cast<double>(step) / rate;
}

bool compare_renderings(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference, int rate,
                        const CompareOptions& options, const std::vector<PhoPhone>* phones, CompareReport& report,
                        std::string& error)
{
    report = CompareReport{};
    report.rate = rate;
    // At 16 kHz the default options give frames of 400 samples with a hop of 160.
    const long frame = std::lround(options.frame_ms * rate / 1000.0);
    const long hop = std::max(1L, std::lround(options.hop_ms * rate / 1000.0));
    const std::size_t shorter = std::min(ours.size(), reference.size());
    if (rate <= 0 || frame < 16) {
        error = "the sample rate " + std::to_string(rate) + " Hz is too low to compare";
        return false;
    }
    // Also keeps the unsigned subtraction for count from wrapping.
    if (shorter < static_cast<std::size_t>(frame)) {
        error = "shorter than one frame of " + std::to_string(static_cast<int>(options.frame_ms)) + " ms";
        return false;
    }
    report.duration = static_cast<double>(shorter) / rate;
    // Counts only frames that lie wholly in both files: 16000 samples with a frame of 400 and a
    // hop of 160 give 98.
    const std::size_t count = (shorter - static_cast<std::size_t>(frame)) / static_cast<std::size_t>(hop) + 1;
    report.frames = static_cast<int>(count);
    std::size_t fft_size = 1;
    while (fft_size < static_cast<std::size_t>(frame))
        fft_size <<= 1;
    const double bin_hz = static_cast<double>(rate) / static_cast<double>(fft_size);
    // The last bin not above top_hz or the Nyquist frequency. An FFT of 512 at 16 kHz has bins of
    // 31.25 Hz, so 8000 Hz is bin 256.
    const std::size_t top_bin =
        std::min(fft_size / 2, static_cast<std::size_t>(std::floor(std::min(options.top_hz, rate / 2.0) / bin_hz)));
    std::vector<double> window(static_cast<std::size_t>(frame));
    for (long i = 0; i < frame; ++i)
        window[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2 * PI * (i + 0.5) / frame);

    const Frames a = analyse(ours, rate, frame, hop, count, fft_size, top_bin, window);
    const Frames b = analyse(reference, rate, frame, hop, count, fft_size, top_bin, window);
    std::vector<std::size_t> both;
    for (std::size_t t = 0; t < count; ++t)
        if (a.voiced[t] && b.voiced[t])
            both.push_back(t);
    report.voiced_both = static_cast<int>(both.size());
    report.lag_ms = 1000 * envelope_lag(ours, reference, rate, options.max_lag_ms / 1000);
    for (int f = 0; f < 2; ++f) {
        const Frames& x = f == 0 ? a : b;
        std::vector<double> levels = x.rms;
        std::sort(levels.begin(), levels.end());
        const double loud = levels[static_cast<std::size_t>(0.95 * static_cast<double>(levels.size() - 1))];
        std::vector<double> speech;
        // v > 0 matters for a silent file, where loud is 0 and every frame would otherwise pass
        // and reach the logarithm.
        for (double v : levels)
            if (v >= loud * std::pow(10.0, -30.0 / 20) && v > 0)
                speech.push_back(v);
        report.level_db[f] = speech.empty() ? -HUGE_VAL : 20 * std::log10(percentile(speech, 0.5) / 32768.0);
        // NaN stands until a pause has been measured, which keeps "no pauses" apart from a silent
        // pause at minus infinity.
        report.pause_peak_db[f] = std::nan("");
    }
    if (phones) {
        std::vector<double> peaks[2];
        double start = 0;
        for (std::size_t i = 0; i < phones->size(); ++i) {
            const double end = start + (*phones)[i].duration_ms / 1000.0;
            if ((*phones)[i].name == options.silence) {
                // The margin is dropped only on a side with a neighbouring phone, so that its
                // decay or onset doesn't set the peak. A pause from 0.50 to 0.70 s in the middle
                // is measured from 0.53 to 0.67 s.
                const double from = start + (i > 0 ? options.pause_margin_ms / 1000.0 : 0.0);
                const double to = end - (i + 1 < phones->size() ? options.pause_margin_ms / 1000.0 : 0.0);
                const long first = std::lround(from * rate),
                           last = std::min<long>(std::lround(to * rate), static_cast<long>(shorter));
                // A pause shorter than its margins, or one beyond the shorter file, leaves nothing
                // to measure and isn't counted.
                if (last > first) {
                    for (int f = 0; f < 2; ++f) {
                        const std::vector<int16_t>& x = f == 0 ? ours : reference;
                        int top = 0;
                        for (long n = first; n < last; ++n)
                            top = std::max(top, std::abs(static_cast<int>(x[static_cast<std::size_t>(n)])));
                        // Both files get a peak for the same pauses, so either list gives the
                        // number of pauses.
                        peaks[f].push_back(top);
                    }
                }
            }
            start = end;
        }
        report.pauses = static_cast<int>(peaks[0].size());
        for (int f = 0; f < 2; ++f)
            if (!peaks[f].empty()) {
                const double top = percentile(peaks[f], 0.5);
                report.pause_peak_db[f] = top > 0 ? 20 * std::log10(top / 32768.0) : -HUGE_VAL;
            }
    }
    // No common voiced frame is still a success: the distances stay 0 and the list of worst phones
    // empty. The averages below divide by both.size() and rely on this return.
    if (both.empty())
        return true;

    // Each file's level: the mean bin power over the frames compared.
    auto level = [&](const Frames& f) {
        double sum = 0;
        for (std::size_t t : both)
            for (double p : f.power[t])
                sum += p;
        return sum / static_cast<double>(both.size() * (top_bin + 1));
    };
    // Dividing each spectrum by its own file's level takes out the overall gain, yet keeps level
    // differences from frame to frame within a file.
    const double la = level(a), lb = level(b);
    const double floor = 1e-6;  // -60 dB against the mean bin power
    const auto filters = mel_filters(top_bin, bin_hz);
    std::vector<double> lsd, raw, mcd;
    // Half the band in bins, rounded: 200 Hz over bins of 31.25 Hz gives 3, so 7 bins are
    // averaged. A reach of 0 leaves the spectrum as it is.
    const std::size_t reach = static_cast<std::size_t>(std::max(0.0, std::floor(options.smooth_hz / 2 / bin_hz + 0.5)));
    std::vector<double> phone_lsd, phone_mcd;
    std::vector<int> phone_frames;
    std::vector<double> phone_start;
    if (phones) {
        double start = 0;
        for (const PhoPhone& p : *phones) {
            phone_start.push_back(start);
            start += p.duration_ms / 1000.0;
        }
        // The extra last entry is the end of the final phone, which lets the search below
        // recognise frames past the labels.
        phone_start.push_back(start);
        phone_lsd.assign(phones->size(), 0);
        phone_mcd.assign(phones->size(), 0);
        phone_frames.assign(phones->size(), 0);
    }
    for (std::size_t t : both) {
        std::vector<double> pa = a.power[t], pb = b.power[t];
        for (double& v : pa)
            v /= la;
        for (double& v : pb)
            v /= lb;
        double sum = 0;
        for (std::size_t k = 0; k <= top_bin; ++k) {
            // The floor bounds the effect of empty bins: a power of 1 against 0 counts as 60 dB,
            // and two empty bins as 0.
            const double d = 10 * std::log10((pa[k] + floor) / (pb[k] + floor));
            sum += d * d;
        }
        raw.push_back(std::sqrt(sum / static_cast<double>(top_bin + 1)));
        const std::vector<double> sa = smoothed(pa, reach), sb = smoothed(pb, reach);
        sum = 0;
        for (std::size_t k = 0; k <= top_bin; ++k) {
            const double d = 10 * std::log10((sa[k] + floor) / (sb[k] + floor));
            sum += d * d;
        }
        const double frame_lsd = std::sqrt(sum / static_cast<double>(top_bin + 1));
        // The cepstra are taken from the unsmoothed spectra, as the mel bands do their own
        // averaging.
        const std::vector<double> ca = mel_cepstrum(pa, filters, floor), cb = mel_cepstrum(pb, filters, floor);
        double c2 = 0;
        for (int n = 0; n < CEPSTRA; ++n)
            c2 += (ca[static_cast<std::size_t>(n)] - cb[static_cast<std::size_t>(n)]) *
                  (ca[static_cast<std::size_t>(n)] - cb[static_cast<std::size_t>(n)]);
        // 10 / ln 10 changes natural logarithms to a decibel scale. A difference of 0.5 in a
        // single coefficient gives 4.34 * sqrt(0.5), about 3.1 dB.
        const double frame_mcd = 10.0 / std::log(10.0) * std::sqrt(2 * c2);
        lsd.push_back(frame_lsd);
        mcd.push_back(frame_mcd);
        if (phones && !phones->empty()) {
            const double time = (static_cast<double>(t) * hop + frame / 2.0) / rate;
            // Finds the first phone starting after the frame's centre; the one before it holds the
            // frame. With starts 0, 0.08 and 0.2, a centre at 0.1125 s falls in phone 1. A phone
            // of zero length gets no frames.
            const auto it = std::upper_bound(phone_start.begin(), phone_start.end(), time);
            if (it != phone_start.begin() && it != phone_start.end()) {
                const std::size_t i = static_cast<std::size_t>(it - phone_start.begin()) - 1;
                phone_lsd[i] += frame_lsd;
                phone_mcd[i] += frame_mcd;
                ++phone_frames[i];
            }
        }
    }
    report.lsd_median = percentile(lsd, 0.5);
    report.lsd_p95 = percentile(lsd, 0.95);
    report.raw_lsd_median = percentile(raw, 0.5);
    report.raw_lsd_p95 = percentile(raw, 0.95);
    report.mcd_median = percentile(mcd, 0.5);
    double total = 0;
    for (double v : mcd)
        total += v;
    report.mcd_mean = total / static_cast<double>(mcd.size());
    if (phones) {
        for (std::size_t i = 0; i < phones->size(); ++i) {
            // A phone without any compared frame has no mean and is left out of the ranking, which
            // also avoids dividing by zero.
            if (phone_frames[i] == 0)
                continue;
            report.worst.push_back({(*phones)[i].name, phone_start[i], phone_lsd[i] / phone_frames[i],
                                    phone_mcd[i] / phone_frames[i], phone_frames[i]});
        }
        // The stable sort keeps phones with equal distances in their spoken order. Cutting the
        // list is only right after sorting, when the largest distances stand first.
        std::stable_sort(report.worst.begin(), report.worst.end(),
                         [](const PhoneDistance& x, const PhoneDistance& y) { return x.lsd > y.lsd; });
        if (report.worst.size() > options.worst_phones)
            report.worst.resize(options.worst_phones);
    }
    return true;
}

}  // namespace quenda::dbtool
