/*
 * Finds clicks in rendered speech as voiced frames whose energy above a cutoff frequency stands
 * far over that of their voiced neighbours. detect_clicks measures windows one hop apart with fft
 * and periodicity, decides which are voiced, and then compares the voiced ones with a median of
 * the frames around them. The passes run in that order because voicing depends on the loudness of
 * the whole utterance, and the comparison on the final voicing of the neighbours. labels_from_pho
 * lays diphones and joins on the same time axis in seconds, so that a click can be put down to a
 * join or to the inside of a diphone.
 */
#include "click_detect.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "voice_view.h"

namespace quenda::dbtool {
namespace {

constexpr double PI = 3.141592653589793;

}  // namespace

// Transforms in place, without scaling, by radix-2 butterflies. The length must be a power of two:
// both the bit reversal and the doubling block length rely on it.
void fft(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    // Puts the elements in bit-reversed order. j is i with its bits mirrored, counted up by
    // carrying from the top bit downwards: for n = 8 it runs 4, 2, 6, 1 while i runs 1, 2, 3, 4.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Swapping only when i is below j exchanges a pair once; a second swap would undo it.
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * PI / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

namespace {

// Takes its own copy because nth_element reorders the values. An even count averages the two
// middle values, the lower one being the largest of the part left of n / 2: 1, 3, 5, 9 gives 4. An
// empty list gives 0.
double median_of(std::vector<double> v)
{
    if (v.empty())
        return 0;
    const std::size_t n = v.size();
    std::nth_element(v.begin(), v.begin() + static_cast<long>(n / 2), v.end());
    const double upper = v[n / 2];
    if (n % 2)
        return upper;
    const double lower = *std::max_element(v.begin(), v.begin() + static_cast<long>(n / 2));
    return (lower + upper) / 2;
}

}  // namespace

// Returns the best normalized correlation between the signal and itself shifted by one lag, over
// 15 ms either side of centre. At 16000 Hz that is 480 samples and lags 40 to 266, or pitches of
// about 400 down to 60 Hz. The result lies between 0 and 1 apart from rounding; silence and purely
// negative correlations give 0.
double periodicity(const std::vector<int16_t>& x, long centre, int rate)
{
    const long half = static_cast<long>(0.015 * rate);
    const long from = std::max(0L, centre - half);
    const long to = std::min(static_cast<long>(x.size()), centre + half);
    // The lower bound of 1 matters below 400 Hz, where the integer division gives 0 and a zero lag
    // would match any sound perfectly.
    const long min_lag = std::max(1L, static_cast<long>(rate / 400));
    const long max_lag = static_cast<long>(rate / 60);
    double best = 0;
    for (long lag = min_lag; lag <= max_lag && from + lag < to; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (long n = from; n + lag < to; ++n) {
            const double a = x[static_cast<std::size_t>(n)];
            const double b = x[static_cast<std::size_t>(n + lag)];
            xy += a * b;
            // Both energies cover just the samples paired at this lag, so a long lag with fewer
            // pairs is not marked down for it.
            xx += a * a;
            yy += b * b;
        }
        if (xx > 0 && yy > 0)
            best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

// Phone i ends diphone span i, which runs from the join in the phone before to the join in phone
// i. The last phone has no join, so n phones give n spans and n - 1 joins, and join j separates
// spans j and j + 1. The first phone is paired with the silence on its left.
Labels labels_from_pho(const std::vector<PhoPhone>& phones, const std::string& silence, const Voice* voice)
{
    Labels labels;
    const std::size_t n = phones.size();
    double start = 0;
    double previous_join = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double duration = phones[i].duration_ms / 1000.0;
        const std::string left = i == 0 ? silence : phones[i - 1].name;
        DiphoneSpan span{left + "-" + phones[i].name, previous_join, 0};
        if (i + 1 < n) {
            // Without a voice, or when either diphone is not found, the join is put in the middle
            // of the phone.
            double fraction = 0.5;
            if (voice) {
                const int a = voice->find(left, phones[i].name);
                const int b = voice->find(phones[i].name, phones[i + 1].name);
                if (a >= 0 && b >= 0) {
                    const LoadedDiphone& da = voice->diphones[static_cast<std::size_t>(a)];
                    const LoadedDiphone& db = voice->diphones[static_cast<std::size_t>(b)];
                    // The phone is made of what follows half_seg in the first diphone and what
                    // precedes it in the second, so the join divides the duration in that
                    // proportion. With 900 and 600 samples the fraction is 0.6, and a 100 ms phone
                    // starting at 0.2 s has its join at 0.26 s.
                    const double right_part = static_cast<double>(da.frame_count) * voice->period() - da.half_seg;
                    const double left_part = db.half_seg;
                    if (right_part + left_part > 0)
                        fraction = right_part / (right_part + left_part);
                }
            }
            const double join = start + duration * fraction;
            span.end = join;
            labels.joins.push_back(join);
            previous_join = join;
        } else {
            span.end = 1e30;  // to the end of the rendering
        }
        labels.spans.push_back(span);
        start += duration;
    }
    return labels;
}

bool detect_clicks(const std::vector<int16_t>& samples, int rate, const ClickOptions& options, const Labels* labels,
                   ClickReport& report, std::string& error)
{
    report = ClickReport{};
    report.rate = rate;
    // A cutoff at or above half the sample rate would leave no bins to measure. This is the one
    // case that returns false; a recording too short for a single frame succeeds with no measures.
    if (rate <= 0 || options.cutoff_hz >= rate / 2.0) {
        error = "the sample rate " + std::to_string(rate) + " Hz leaves nothing above " +
                std::to_string(static_cast<int>(options.cutoff_hz)) + " Hz";
        return false;
    }
    report.duration = static_cast<double>(samples.size()) / rate;
    const long frame = std::max(8L, std::lround(options.frame_ms * rate / 1000.0));
    const long hop = std::max(1L, std::lround(options.hop_ms * rate / 1000.0));
    // The transform needs a power of two, so the frame is padded with zeros: 160 samples go into
    // 256.
    std::size_t fft_size = 1;
    while (fft_size < static_cast<std::size_t>(frame))
        fft_size <<= 1;
    std::vector<double> window(static_cast<std::size_t>(frame));
    for (long i = 0; i < frame; ++i)
        window[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2 * PI * (i + 0.5) / frame);
    // Bin k stands for k * rate / fft_size Hz. Rounding up keeps bins below the cutoff out of the
    // high band: 4000 Hz at a rate of 16000 with 256 points starts at bin 64.
    const std::size_t first_high =
        static_cast<std::size_t>(std::ceil(options.cutoff_hz * static_cast<double>(fft_size) / rate));

    std::vector<FrameMeasure>& m = report.measures;
    std::vector<std::complex<double>> spectrum(fft_size);
    for (long s = 0; s + frame <= static_cast<long>(samples.size()); s += hop) {
        FrameMeasure f;
        f.time = (s + frame / 2.0) / rate;
        std::fill(spectrum.begin(), spectrum.end(), std::complex<double>(0));
        double power = 0;
        for (long i = 0; i < frame; ++i) {
            const double x = samples[static_cast<std::size_t>(s + i)];
            power += x * x;
            spectrum[static_cast<std::size_t>(i)] = x * window[static_cast<std::size_t>(i)];
        }
        // The level comes from the samples before windowing, so it is the plain RMS.
        f.rms = std::sqrt(power / frame);
        fft(spectrum);
        for (std::size_t k = first_high; k <= fft_size / 2; ++k)
            f.high += std::norm(spectrum[k]);
        // Starts at bin 1 so that a constant offset does not count as low-band energy in the
        // fricative test.
        for (std::size_t k = 1; k < first_high && k <= fft_size / 2; ++k)
            f.low += std::norm(spectrum[k]);
        f.periodicity = periodicity(samples, s + frame / 2, rate);
        m.push_back(f);
    }
    report.frames = static_cast<int>(m.size());
    // Also guards the percentile below, where size() - 1 would wrap on an empty list.
    if (m.empty())
        return true;

    // Voiced: periodic and not far below the loud part of the utterance.
    std::vector<double> levels;
    for (const FrameMeasure& f : m)
        levels.push_back(f.rms);
    std::sort(levels.begin(), levels.end());
    // The 95th percentile stands for the loud part, so a few extreme frames do not set it. The
    // floor lies 30 dB lower but not under 20: a loud level of 6000 gives about 190.
    const double loud = levels[static_cast<std::size_t>(0.95 * static_cast<double>(levels.size() - 1))];
    const double floor = std::max(20.0, loud * std::pow(10.0, -30.0 / 20));
    for (FrameMeasure& f : m)
        f.voiced = f.periodicity >= 0.5 && f.rms >= floor;
    // The narrow noise band of an /s/ can look periodic at short lags; what
    // keeps most of its energy above the cutoff for longer than a click
    // lasts is a fricative, never judged as voice.
    const long hiss = std::max(2L, std::lround(options.hiss_ms * rate / 1000.0 / hop));
    for (std::size_t t = 0; t < m.size();) {
        std::size_t end = t;
        while (end < m.size() && m[end].high > m[end].low)
            ++end;
        if (static_cast<long>(end - t) >= hiss)
            for (std::size_t k = t; k < end; ++k)
                m[k].voiced = false;
        // Steps on by one when no run starts here; otherwise the loop would stay on the same
        // frame.
        t = end == t ? t + 1 : end;
    }
    for (const FrameMeasure& f : m)
        if (f.voiced)
            ++report.voiced_frames;
    report.voiced_seconds = report.voiced_frames * static_cast<double>(hop) / rate;

    const long n = static_cast<long>(m.size());
    const long edge = std::lround(options.edge_ms * rate / 1000.0 / hop);
    const long context = std::lround(options.context_ms / 2 * rate / 1000.0 / hop);
    std::vector<bool> flagged(static_cast<std::size_t>(n), false);
    for (long t = 0; t < n; ++t) {
        FrameMeasure& f = m[static_cast<std::size_t>(t)];
        if (!f.voiced)
            continue;
        bool interior = true;
        // Frames beyond either end count as unvoiced, so onsets, offsets and the ends of the
        // recording are not judged: energy changes there are normal.
        for (long k = t - edge; k <= t + edge && interior; ++k)
            interior = k >= 0 && k < n && m[static_cast<std::size_t>(k)].voiced;
        if (!interior)
            continue;
        std::vector<double> around;
        for (long k = std::max(0L, t - context); k <= std::min(n - 1, t + context); ++k)
            if (k != t && m[static_cast<std::size_t>(k)].voiced)
                around.push_back(m[static_cast<std::size_t>(k)].high);
        // Fewer than four voiced neighbours make too weak a reference, and the frame stays
        // unjudged and unflagged.
        if (around.size() < 4)
            continue;
        const double reference = median_of(around);
        f.judged = true;
        // The values are energies, hence 10 and not 20 times the logarithm: ten times the
        // reference is 10 dB. The tiny minimum keeps the logarithm finite, and a zero reference
        // gives 300 dB for any high energy at all.
        f.level_db = reference > 0 ? 10 * std::log10(std::max(f.high, 1e-300) / reference) : (f.high > 0 ? 300 : 0);
        flagged[static_cast<std::size_t>(t)] = f.level_db >= options.threshold_db;
    }

    // Overlapping frames see one click twice: a run of flagged frames is one.
    for (long t = 0; t < n; ++t) {
        if (!flagged[static_cast<std::size_t>(t)])
            continue;
        long peak = t;
        long end = t;
        while (end + 1 < n && flagged[static_cast<std::size_t>(end + 1)]) {
            ++end;
            if (m[static_cast<std::size_t>(end)].level_db > m[static_cast<std::size_t>(peak)].level_db)
                peak = end;
        }
        // Place it on the sharpest step of the peak frame's middle part.
        const long s0 = peak * hop + frame / 4;
        // The search keeps to the middle half of the frame, since the window weakens what lies
        // near its edges.
        const long s1 = std::min(static_cast<long>(samples.size()) - 1, peak * hop + frame - frame / 4);
        long at = s0;
        double sharpest = -1;
        for (long s = std::max(2L, s0); s <= s1; ++s) {
            // The second difference ignores steady slopes and answers to sudden bends. On equal
            // values the first wins, so a step 0, 0, 100, 100 is placed on the first 100.
            const double d2 =
                std::fabs(static_cast<double>(samples[static_cast<std::size_t>(s)]) -
                          2.0 * samples[static_cast<std::size_t>(s - 1)] + samples[static_cast<std::size_t>(s - 2)]);
            if (d2 > sharpest) {
                sharpest = d2;
                at = s;
            }
        }
        Click c;
        c.time = static_cast<double>(at) / rate;
        c.level_db = m[static_cast<std::size_t>(peak)].level_db;
        if (labels && !labels->spans.empty()) {
            std::size_t span = 0;
            // A time equal to a span's end belongs to the next span, and the last span takes
            // everything after it.
            while (span + 1 < labels->spans.size() && c.time >= labels->spans[span].end)
                ++span;
            c.span = static_cast<int>(span);
            std::size_t nearest = labels->joins.size();
            double distance = 1e30;
            for (std::size_t j = 0; j < labels->joins.size(); ++j) {
                const double d = std::fabs(labels->joins[j] - c.time);
                if (d < distance) {
                    distance = d;
                    nearest = j;
                }
            }
            if (nearest < labels->joins.size() && distance * 1000 <= options.join_ms) {
                c.near_join = true;
                // Reading the span after the join relies on labels having one more span than
                // joins, as labels_from_pho builds them.
                c.where = "join " + labels->spans[nearest].name + " | " + labels->spans[nearest + 1].name;
            } else {
                c.where = "inside " + labels->spans[span].name;
            }
        }
        if (c.near_join)
            ++report.at_joins;
        else
            ++report.inside;
        report.clicks.push_back(c);
        // Continues after the whole run, so its other frames do not report the same click again.
        t = end;
    }
    return true;
}

}  // namespace quenda::dbtool
