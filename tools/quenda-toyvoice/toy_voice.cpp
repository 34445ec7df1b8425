/*
 * Builds a complete voice database description in memory from computed sound alone. One waveform
 * period is made for each voiced phoneme up front and reused wherever that phoneme occurs, while
 * noise is generated afresh for each diphone from a seed hashed from its two names. Equal options
 * therefore give equal samples. Each diphone joins the left phoneme's frames to the right one's,
 * and map_frame_periods() decides which stored period each frame uses.
 */
#include "toy_voice.h"

#include <algorithm>
#include <cmath>

#include "database/frame_periods.h"

namespace quenda::toyvoice {

namespace {

// FNV-1a hash: it depends only on the bytes of the name, so pitch colour and noise seeds stay the
// same from run to run.
uint32_t name_hash(const std::string& name)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// A deterministic noise stream per diphone.
struct Noise {
    uint32_t state;
    int16_t next(double level)
    {
        // The top 24 bits of the state become a fraction from 0 up to 1, shifted to -0.5 up to 0.5
        // and doubled, so samples lie within plus or minus level.
        state = state * 1664525u + 1013904223u;
        double u = static_cast<double>(state >> 8) / static_cast<double>(1u << 24) - 0.5;
        return static_cast<int16_t>(std::lround(u * 2.0 * level));
    }
};

struct Sound {
    const Phoneme* phoneme;
    bool voiced() const { return phoneme->kind == Kind::Voiced; }
};

}  // namespace

std::vector<Phoneme> default_phonemes()
{
    std::vector<Phoneme> list;
    for (const char* v :
         {"aa", "ae", "ah", "ao", "aw", "ax", "ay", "eh", "er", "ey", "ih", "iy", "ow", "oy", "uh", "uw"})
        list.push_back({v, Kind::Voiced, 4});
    for (const char* c : {"b", "d", "g", "dh", "jh", "l", "m", "n", "ng", "r", "v", "w", "y", "z", "zh"})
        list.push_back({c, Kind::Voiced, 3});
    for (const char* c : {"ch", "f", "hh", "k", "p", "s", "sh", "t", "th"})
        list.push_back({c, Kind::Unvoiced, 3});
    return list;
}

std::vector<int16_t> voiced_period(const std::string& name, int period, int sample_rate, double level)
{
    // Two resonances chosen from the name give each phoneme its own colour.
    const uint32_t h = name_hash(name);
    const double f0 = static_cast<double>(sample_rate) / period;
    const double f1 = 300.0 + static_cast<double>(h % 600u);
    const double f2 = 1000.0 + static_cast<double>((h >> 10) % 1500u);
    const double pi = 3.141592653589793;
    std::vector<double> wave(static_cast<std::size_t>(period), 0.0);
    // Only harmonics below half the sample rate are added, 40 at the most. At 16000 Hz and a
    // period of 160, f0 is 100 Hz and the sum runs up to 4000 Hz. Each harmonic completes whole
    // cycles within the period, so repeated periods join without a jump.
    for (int k = 1; k * f0 < sample_rate / 2.0 && k <= 40; k++) {
        const double f = k * f0;
        const double a =
            std::exp(-std::pow((f - f1) / 200.0, 2)) + 0.6 * std::exp(-std::pow((f - f2) / 300.0, 2)) + 0.25 / k;
        for (int n = 0; n < period; n++)
            wave[static_cast<std::size_t>(n)] += a * std::sin(2.0 * pi * k * n / period);
    }
    double peak = 0.0;
    for (double x : wave)
        peak = std::max(peak, std::fabs(x));
    // Scaling by the peak puts the loudest sample at level. The peak is zero if no harmonic fits,
    // as with a period of 2, and the output is then silent.
    std::vector<int16_t> out(static_cast<std::size_t>(period));
    for (int n = 0; n < period; n++)
        out[static_cast<std::size_t>(n)] =
            static_cast<int16_t>(std::lround(peak > 0 ? wave[static_cast<std::size_t>(n)] / peak * level : 0.0));
    return out;
}

writer::DatabaseDescription make_voice(const Options& options)
{
    std::vector<Phoneme> phonemes = options.phonemes.empty() ? default_phonemes() : options.phonemes;
    Phoneme silence{options.silence, Kind::Silence, 2};
    // Holds pointers into phonemes and to silence, so neither may be changed or moved while add
    // runs. Silence goes last, which the final loops rely on.
    std::vector<const Phoneme*> all;
    for (const Phoneme& p : phonemes)
        all.push_back(&p);
    all.push_back(&silence);

    writer::DatabaseDescription layout;
    layout.coding = 1;
    layout.sample_rate = options.sample_rate;
    layout.period = options.period;
    layout.info =
        options.info.empty()
            ? std::vector<std::string>{"Quenda toy voice: harmonic voiced phonemes, noise for the unvoiced ones",
                                       "Made by quenda-toyvoice; free of any recording"}
            : options.info;
    const int P = options.period;

    // Shares its indices with all; entries that aren't voiced stay empty and are never read.
    std::vector<std::vector<int16_t>> periods(all.size());
    for (std::size_t i = 0; i < all.size(); i++)
        if (all[i]->kind == Kind::Voiced)
            periods[i] = voiced_period(all[i]->name, P, options.sample_rate, options.level);

    auto add = [&](std::size_t li, std::size_t ri) {
        writer::DiphoneEntry entry;
        entry.left = all[li]->name;
        entry.right = all[ri]->name;
        // The length of the left half in samples: 4 frames of 160 give 640.
        entry.half_seg = static_cast<int16_t>(all[li]->frames * P);
        std::vector<std::size_t> frame_sound;
        for (int f = 0; f < all[li]->frames; f++)
            frame_sound.push_back(li);
        for (int f = 0; f < all[ri]->frames; f++)
            frame_sound.push_back(ri);
        // Each noise sample advances this state, so the order in which periods are pushed affects
        // the result.
        Noise noise{name_hash(entry.left + "-" + entry.right)};
        auto push_period = [&](std::size_t sound) {
            const Phoneme& p = *all[sound];
            for (int n = 0; n < P; n++) {
                int16_t s = 0;
                if (p.kind == Kind::Voiced)
                    s = periods[sound][static_cast<std::size_t>(n)];
                else if (p.kind == Kind::Unvoiced)
                    s = noise.next(options.level * 0.3);
                entry.samples.push_back(s);
            }
        };
        for (std::size_t sound : frame_sound)
            entry.voicing.push_back(all[sound]->kind == Kind::Voiced ? options.voiced_code : 0);
        // The periods in the order the reader maps frames to them; a period
        // that no frame plays (before a voiced stretch, after an unvoiced
        // end) holds the sound of the frame before it.
        std::size_t pushed = 0;
        const int stored = map_frame_periods(
            static_cast<int>(frame_sound.size()),
            [&](int frame) { return all[frame_sound[static_cast<std::size_t>(frame - 1)]]->kind == Kind::Voiced; },
            [&](int frame, int p) {
                // Frames and periods count from 1 here. If two periods are stored and frame 3
                // lands on period 4, period 3 repeats frame 2 and period 4 takes frame 3. Frame 1
                // must land on period 1, as it has no frame before it.
                for (; pushed + 1 < static_cast<std::size_t>(p); ++pushed)
                    push_period(frame_sound[static_cast<std::size_t>(frame - 2)]);
                push_period(frame_sound[static_cast<std::size_t>(frame - 1)]);
                ++pushed;
            });
        for (; pushed < static_cast<std::size_t>(stored); ++pushed)
            push_period(frame_sound.back());
        layout.diphones.push_back(std::move(entry));
    };
    // The silence pair is skipped in the loops so that it isn't added twice. The default 40
    // phonemes plus silence give 41 * 41 = 1681 diphones.
    const std::size_t s = all.size() - 1;
    for (std::size_t li = 0; li < all.size(); li++)
        for (std::size_t ri = 0; ri < all.size(); ri++)
            if (!(li == s && ri == s))
                add(li, ri);
    add(s, s);  // the silence diphone last: its left name is the silence name
    return layout;
}

}  // namespace quenda::toyvoice
