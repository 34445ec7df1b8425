// The two resamplers Debian packages, side by side on the rates the programs
// offer: speed (input samples per second, one thread) and quality (the
// round trip's signal-to-noise ratio on a mix of tones below 3.5 kHz, and
// how far a 6 kHz tone, above the 8 kHz output's Nyquist limit, is pushed
// down). Float in and out, so that the figures are the resamplers' own.
#include <samplerate.h>
#include <soxr.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Resample = std::function<std::vector<float>(const std::vector<float>&, double, double)>;

// Converts the whole signal in a single call, as one channel. The output buffer must be large
// enough beforehand; it is cut to the produced length at the end.
std::vector<float> by_soxr(const std::vector<float>& in, double from, double to, unsigned long recipe)
{
    // The expected length plus 1024 samples of slack: 64000 samples from 16000 to 22050 Hz give
    // 88200 + 1024 = 89224.
    std::vector<float> out(static_cast<size_t>(in.size() * to / from) + 1024);
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
    size_t made = 0;
    soxr_oneshot(from, to, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &made, &io, &q, nullptr);
    out.resize(made);
    return out;
}

std::vector<float> by_src(const std::vector<float>& in, double from, double to, int converter)
{
    std::vector<float> out(static_cast<size_t>(in.size() * to / from) + 1024);
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = static_cast<long>(in.size());
    d.data_out = out.data();
    // This is the capacity on the way in; the count really written comes back in
    // output_frames_gen.
    d.output_frames = static_cast<long>(out.size());
    d.src_ratio = to / from;
    src_simple(&d, converter, 1);
    out.resize(static_cast<size_t>(d.output_frames_gen));
    return out;
}

// Sums sines that all start at phase 0. Dividing by their number keeps the peak within 0.8 however
// many tones are mixed.
std::vector<float> tones(double rate, size_t n, std::vector<double> hz)
{
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i) {
        double v = 0;
        for (double f : hz)
            v += std::sin(2 * M_PI * f * static_cast<double>(i) / rate);
        s[i] = static_cast<float>(0.8 * v / static_cast<double>(hz.size()));
    }
    return s;
}

// SNR of b against a, at the best lag within +-400 samples, edges left out.
double snr(const std::vector<float>& a, const std::vector<float>& b)
{
    double best = -1e9;
    // Leaves out the ends, where a resampling filter runs over the edge of the signal and would
    // spoil the figure.
    size_t margin = 2000;
    // A resampler may shift its output by some samples, which would otherwise count as noise, so
    // each shift is tried and the best one kept.
    for (int lag = -400; lag <= 400; ++lag) {
        double sig = 0, err = 0;
        for (size_t i = margin; i + margin < a.size(); ++i) {
            long j = static_cast<long>(i) + lag;
            if (j < 0 || static_cast<size_t>(j) >= b.size())
                continue;
            // Summed only where b has a partner sample, so that signal and error cover the same
            // stretch.
            sig += double(a[i]) * a[i];
            double e = double(a[i]) - b[static_cast<size_t>(j)];
            err += e * e;
        }
        // A lag without any overlap leaves err at 0 and is passed over, which avoids a division by
        // zero.
        if (err > 0 && 10 * std::log10(sig / err) > best)
            best = 10 * std::log10(sig / err);
    }
    return best;
}

// The signal must be longer than twice the margin, or n stays 0 and the result is not a number.
double rms(const std::vector<float>& s, size_t margin)
{
    double e = 0;
    size_t n = 0;
    for (size_t i = margin; i + margin < s.size(); ++i, ++n)
        e += double(s[i]) * s[i];
    return std::sqrt(e / static_cast<double>(n));
}

}  // namespace

int main()
{
    struct Entry {
        const char* name;
        Resample resample;
    };
    std::vector<Entry> entries = {
        {"soxr HQ", [](auto& in, double f, double t) { return by_soxr(in, f, t, SOXR_HQ); }},
        {"soxr VHQ", [](auto& in, double f, double t) { return by_soxr(in, f, t, SOXR_VHQ); }},
        {"soxr QQ", [](auto& in, double f, double t) { return by_soxr(in, f, t, SOXR_QQ); }},
        {"libsamplerate sinc best", [](auto& in, double f, double t) { return by_src(in, f, t, SRC_SINC_BEST_QUALITY); }},
        {"libsamplerate sinc medium", [](auto& in, double f, double t) { return by_src(in, f, t, SRC_SINC_MEDIUM_QUALITY); }},
        {"libsamplerate sinc fastest", [](auto& in, double f, double t) { return by_src(in, f, t, SRC_SINC_FASTEST); }},
    };
    const double rates[] = {8000, 22050, 24000, 44100, 48000};
    // Four seconds, with the highest tone below 4000 Hz so that even the 8000 Hz round trip can
    // keep every tone.
    const std::vector<float> speech_band = tones(16000, 16000 * 4, {220, 470, 1130, 2210, 3370});
    const std::vector<float> high = tones(16000, 16000 * 4, {6000});
    const std::vector<float> long_input = tones(16000, 16000 * 60, {220, 1130, 3370});
    std::printf("%-28s %8s %14s %14s %18s\n", "resampler", "rate", "round-trip dB", "alias dB", "Msamples/s in");
    for (const Entry& e : entries) {
        for (double r : rates) {
            // Going to r and back to 16000 Hz makes the result comparable with the input sample by
            // sample.
            double round = snr(speech_band, e.resample(e.resample(speech_band, 16000, r), r, 16000));
            std::string alias = "";
            // Only at 8000 Hz does the 6000 Hz tone lie above half the output rate; the other
            // rates may keep it, so their column stays blank.
            if (r == 8000) {
                char b[32];
                // Output level against input level: a tone reduced to a thousandth reads -60.0,
                // and lower is better.
                std::snprintf(b, sizeof b, "%.1f", 20 * std::log10(rms(e.resample(high, 16000, r), 500) / rms(high, 500)));
                alias = b;
            }
            auto start = std::chrono::steady_clock::now();
            // The time includes allocating the output buffer but not freeing it, since out lives
            // until the end of the loop body.
            auto out = e.resample(long_input, 16000, r);
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Counts input samples, so rates compare on equal work: 960000 samples in 0.01 s print
            // as 96.0.
            std::printf("%-28s %8.0f %14.1f %14s %18.1f\n", e.name, r, round, alias.c_str(),
                        static_cast<double>(long_input.size()) / seconds / 1e6);
        }
    }
    return 0;
}
