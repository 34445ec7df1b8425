// Codebook coding of a sampled voice. The scheme keeps the decoder simple to
// satisfy: one filter with no poles and a carry gain of zero, so that each
// period is coded on its own and every output sample is just the sum of the
// vector items over it. Each L-sample segment of a period is then coded by a
// greedy residual search, stage after stage, against a gain-shape codebook
// trained on the voice's own segments.
//
// The result must be the same bytes on every run and machine: training uses
// its own generator and a fixed number of passes, every sum runs in one fixed
// order in double precision, and the only library functions whose results
// enter the file (sqrt, rounding) are exact everywhere.
#include "codevoice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "database/codebook.h"
#include "database/database.h"
#include "voice_view.h"

namespace quenda::codevoice {

namespace {

// Codebook vectors are unit shapes scaled to this norm, well inside 16 bits.
constexpr double VECTOR_NORM = 16384.0;
constexpr int MAX_GAIN_MAGNITUDES = 127;
// Shapes kept from the unquantized search for the exact, gain-quantized one.
constexpr int CANDIDATES = 4;

int exact_log2(int n)
{
    for (int i = 0; i <= 14; i++)
        if ((1 << i) == n)
            return i;
    return -1;
}

struct Layout {
    int period = 0;
    int vector_length = 0;
    int items = 0;
    int index_bits = 0;
};

Layout check_options(const Options& options, int period)
{
    Layout layout;
    layout.period = period;
    layout.index_bits = exact_log2(options.vector_count);
    if (layout.index_bits < 0)
        throw std::invalid_argument("vector count " + std::to_string(options.vector_count) +
                                    " is not a power of two from 1 to 16384");
    if (options.stages < 1 || options.stages > 15)
        throw std::invalid_argument("stages " + std::to_string(options.stages) + " is not from 1 to 15");
    if (options.training_iterations < 0 || options.training_vectors < 1)
        throw std::invalid_argument("training needs at least one vector and no negative pass count");
    layout.vector_length = options.vector_length != 0 ? options.vector_length : automatic_vector_length(period);
    if (layout.vector_length < 1 || layout.vector_length > period)
        throw std::invalid_argument("vector length " + std::to_string(layout.vector_length) +
                                    " is not from 1 to the period " + std::to_string(period));
    layout.items = period / layout.vector_length;
    if (layout.items > CODEBOOK_MAX_ITEMS)
        throw std::invalid_argument("vector length " + std::to_string(layout.vector_length) + " gives " +
                                    std::to_string(layout.items) + " items per stage, more than " +
                                    std::to_string(CODEBOOK_MAX_ITEMS));
    return layout;
}

// Gain 0 first (an item that adds nothing), then each magnitude with both
// signs, so that a shape and its negation cost one vector. The magnitudes are
// log-spaced by 2^(1/8), coarser when the item word leaves few gain bits, and
// the largest reaches a full-scale segment.
std::vector<float> make_vector_gains(int index_bits, int vector_length)
{
    const int gain_bits = 16 - index_bits;
    const int magnitudes = std::min(MAX_GAIN_MAGNITUDES, ((1 << gain_bits) - 1) / 2);
    int per_octave = 8;
    while (per_octave > 1 && magnitudes - 1 < 14 * per_octave)
        per_octave /= 2;
    double ratio = 2.0;
    for (int k = per_octave; k > 1; k /= 2)
        ratio = std::sqrt(ratio);
    std::vector<double> m(static_cast<std::size_t>(magnitudes));
    m.back() = 32768.0 * std::sqrt(static_cast<double>(vector_length)) / VECTOR_NORM;
    for (std::size_t j = m.size() - 1; j > 0; j--)
        m[j - 1] = m[j] / ratio;
    std::vector<float> gains{0.0f};
    for (double g : m) {
        gains.push_back(static_cast<float>(g));
        gains.push_back(static_cast<float>(-g));
    }
    return gains;
}

// A fixed-seed generator of its own, so that training picks the same
// segments everywhere.
struct Lcg {
    uint64_t state = 0x853c49e6748fea9bULL;
    uint64_t next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    }
};

double dot(const double* a, const double* b, int n)
{
    double s = 0.0;
    for (int j = 0; j < n; j++)
        s += a[j] * b[j];
    return s;
}

void normalize(double* v, int n)
{
    const double norm = std::sqrt(dot(v, v, n));
    if (norm > 0.0)
        for (int j = 0; j < n; j++)
            v[j] /= norm;
}

// Gain-shape k-means: a segment belongs to the shape it is most parallel or
// antiparallel to, and each shape moves one power-iteration step towards the
// main direction of its segments. Loud segments weigh more, as they do in the
// coding error. A shape left without segments restarts on the segment its
// shape fits worst.
std::vector<double> train_shapes(const std::vector<double>& x, int length, int count, int iterations)
{
    const std::size_t n = x.size() / static_cast<std::size_t>(length);
    const std::size_t L = static_cast<std::size_t>(length);
    std::vector<double> shapes(static_cast<std::size_t>(count) * L, 0.0);
    Lcg lcg;
    for (std::size_t k = 0; k < static_cast<std::size_t>(count); k++) {
        double* c = &shapes[k * L];
        if (n > 0) {
            const std::size_t pick = static_cast<std::size_t>(lcg.next() % n);
            std::copy(&x[pick * L], &x[pick * L] + L, c);
        } else {
            // A silent voice codes nothing; any usable shapes will do.
            c[k % L] = (k / L) % 2 == 0 ? 1.0 : -1.0;
        }
        normalize(c, length);
    }

    std::vector<double> sums(shapes.size());
    std::vector<double> misfit(n);
    for (int pass = 0; pass < iterations && n > 0; pass++) {
        std::fill(sums.begin(), sums.end(), 0.0);
        for (std::size_t i = 0; i < n; i++) {
            const double* xi = &x[i * L];
            std::size_t best = 0;
            double best_d = 0.0;
            double best_d2 = -1.0;
            for (std::size_t k = 0; k < static_cast<std::size_t>(count); k++) {
                const double d = dot(xi, &shapes[k * L], length);
                if (d * d > best_d2) {
                    best_d2 = d * d;
                    best_d = d;
                    best = k;
                }
            }
            double* s = &sums[best * L];
            for (std::size_t j = 0; j < L; j++)
                s[j] += xi[j] * best_d;
            misfit[i] = dot(xi, xi, length) - best_d2;
        }
        for (std::size_t k = 0; k < static_cast<std::size_t>(count); k++) {
            double* s = &sums[k * L];
            if (dot(s, s, length) <= 0.0) {
                std::size_t worst = 0;
                for (std::size_t i = 1; i < n; i++)
                    if (misfit[i] > misfit[worst])
                        worst = i;
                std::copy(&x[worst * L], &x[worst * L] + L, s);
                misfit[worst] = -1.0;
            }
            normalize(s, length);
            std::copy(s, s + L, &shapes[k * L]);
        }
    }
    return shapes;
}

// The segments that train the codebook: every segment with a nonzero sample,
// thinned evenly over the voice down to the limit.
std::vector<double> training_set(const dbtool::Voice& voice, const Layout& layout, int limit)
{
    const int P = layout.period;
    const int L = layout.vector_length;
    std::vector<const int16_t*> segments;
    for (const dbtool::LoadedDiphone& d : voice.diphones)
        for (int p = 0; p < d.period_count; p++)
            for (int k = 0; k < layout.items; k++) {
                const int16_t* s = d.samples.data() + static_cast<std::size_t>(p) * P + k * L;
                if (std::any_of(s, s + L, [](int16_t v) { return v != 0; }))
                    segments.push_back(s);
            }
    const std::size_t total = segments.size();
    const std::size_t take = std::min(total, static_cast<std::size_t>(limit));
    std::vector<double> x;
    x.reserve(take * static_cast<std::size_t>(L));
    for (std::size_t i = 0; i < take; i++) {
        const int16_t* s = segments[static_cast<std::size_t>(static_cast<unsigned long long>(i) * total / take)];
        for (int j = 0; j < L; j++)
            x.push_back(static_cast<double>(s[j]));
    }
    return x;
}

// Codes periods exactly as get_codebook_diphone will rebuild them: the same
// float accumulation in the same order, so that the decoded samples it
// reports are the decoder's.
class PeriodCoder {
public:
    PeriodCoder(const Layout& layout, int stages, const writer::CodebookDescription& codebook)
        : layout_(layout), stages_(stages), count_(codebook.vector_count), gains_(codebook.vector_gains)
    {
        const std::size_t L = static_cast<std::size_t>(layout.vector_length);
        const std::size_t C = static_cast<std::size_t>(count_);
        vectors_.assign(codebook.vectors.begin(), codebook.vectors.end());
        // Sample j of every vector side by side: the correlations with all
        // vectors then build up together, each in its own sample order.
        by_sample_.resize(L * C);
        for (std::size_t k = 0; k < C; k++)
            for (std::size_t j = 0; j < L; j++)
                by_sample_[j * C + k] = vectors_[k * L + j];
        for (std::size_t k = 0; k < C; k++) {
            const double n = dot(&vectors_[k * L], &vectors_[k * L], layout.vector_length);
            norms_.push_back(n);
            inverse_norms_.push_back(n > 0.0 ? 1.0 / n : 0.0);
        }
        correlation_.resize(C);
        for (std::size_t i = 1; i < gains_.size(); i += 2)
            magnitudes_.push_back(static_cast<double>(gains_[i]));
        excitation_.resize(static_cast<std::size_t>(layout.period));
        words_.resize(static_cast<std::size_t>(stages) * static_cast<std::size_t>(layout.items));
    }

    // One period record; decoded receives the period's samples as decoded.
    std::vector<uint16_t> code(const int16_t* source, int16_t* decoded)
    {
        std::fill(excitation_.begin(), excitation_.end(), 0.0f);
        std::fill(words_.begin(), words_.end(), uint16_t{0});
        const int L = layout_.vector_length;
        for (int k = 0; k < layout_.items; k++)
            code_segment(source + k * L, excitation_.data() + k * L, k);

        int used = 0;
        for (int s = 0; s < stages_; s++)
            for (int k = 0; k < layout_.items; k++)
                if (words_[static_cast<std::size_t>(s * layout_.items + k)] != 0)
                    used = s + 1;
        // Stage items of gain 0 add nothing: the trailing ones are dropped,
        // and a silent period has no stage at all.
        std::vector<uint16_t> record{static_cast<uint16_t>(used << 12)};
        record.insert(record.end(), words_.begin(), words_.begin() + used * layout_.items);
        for (int i = 0; i < layout_.period; i++)
            decoded[i] =
                static_cast<int16_t>(std::trunc(static_cast<double>(excitation_[static_cast<std::size_t>(i)])));
        return record;
    }

private:
    // The correlation of the residual with every vector, summed sample by
    // sample in order. The common length gets a loop the compiler unrolls.
    template <int N>
    void correlate(const double* residual, double* out) const
    {
        const double* vec = vectors_.data();
        for (int v = 0; v < count_; v++, vec += N) {
            double c = residual[0] * vec[0];
            for (int j = 1; j < N; j++)
                c += residual[j] * vec[j];
            out[v] = c;
        }
    }

    void correlate_any(const double* residual, double* out) const
    {
        const std::size_t C = static_cast<std::size_t>(count_);
        for (std::size_t v = 0; v < C; v++)
            out[v] = residual[0] * by_sample_[v];
        for (std::size_t j = 1; j < static_cast<std::size_t>(layout_.vector_length); j++) {
            const double r = residual[j];
            const double* row = &by_sample_[j * C];
            for (std::size_t v = 0; v < C; v++)
                out[v] += r * row[v];
        }
    }

    void code_segment(const int16_t* source, float* target, int item)
    {
        const int L = layout_.vector_length;
        const std::size_t UL = static_cast<std::size_t>(L);
        double residual[256];  // a period has at most 255 samples
        float trial[256];
        float chosen[256];
        for (int s = 0; s < stages_; s++) {
            double energy = 0.0;
            for (int j = 0; j < L; j++) {
                residual[j] = static_cast<double>(source[j]) - static_cast<double>(target[j]);
                energy += residual[j] * residual[j];
            }
            if (energy == 0.0)
                return;

            // The shapes that fit best with an exact gain...
            int shape[CANDIDATES];
            double corr[CANDIDATES];
            double score[CANDIDATES];
            double* corr_all = correlation_.data();
            if (L == 4)
                correlate<4>(residual, corr_all);
            else
                correlate_any(residual, corr_all);
            int found = 0;
            double floor = -1.0;
            for (int v = 0; v < count_; v++) {
                const double c = corr_all[v];
                const double sc = c * c * inverse_norms_[static_cast<std::size_t>(v)];
                if (sc <= floor || norms_[static_cast<std::size_t>(v)] <= 0.0)
                    continue;
                int at = found < CANDIDATES ? found++ : CANDIDATES - 1;
                while (at > 0 && score[at - 1] < sc) {
                    shape[at] = shape[at - 1];
                    corr[at] = corr[at - 1];
                    score[at] = score[at - 1];
                    at--;
                }
                shape[at] = v;
                corr[at] = c;
                score[at] = sc;
                if (found == CANDIDATES)
                    floor = score[CANDIDATES - 1];
            }

            // ...then, for each, the two stored gains around its exact gain,
            // judged on the float sums the decoder will form. A sum whose
            // sample leaves 16 bits would wrap, so it is never chosen.
            double best_error = energy;
            uint16_t best_word = 0;
            for (int c = 0; c < found; c++) {
                const int v = shape[c];
                const double exact = corr[c] / norms_[static_cast<std::size_t>(v)];
                const bool negative = exact < 0.0;
                const double size = std::fabs(exact);
                const std::size_t upper = static_cast<std::size_t>(
                    std::upper_bound(magnitudes_.begin(), magnitudes_.end(), size) - magnitudes_.begin());
                for (std::size_t m = upper > 0 ? upper - 1 : 0; m <= upper && m < magnitudes_.size(); m++) {
                    const std::size_t g = 1 + 2 * m + (negative ? 1 : 0);
                    const double gain = static_cast<double>(gains_[g]);
                    const double* vec = &vectors_[static_cast<std::size_t>(v) * UL];
                    double error = 0.0;
                    bool fits = true;
                    for (int j = 0; j < L; j++) {
                        trial[j] = static_cast<float>(gain * vec[j] + static_cast<double>(target[j]));
                        if (!(trial[j] > -32769.0f && trial[j] < 32768.0f))
                            fits = false;
                        const double e = static_cast<double>(source[j]) - static_cast<double>(trial[j]);
                        error += e * e;
                    }
                    if (fits && error < best_error) {
                        best_error = error;
                        best_word = static_cast<uint16_t>(v | (static_cast<int>(g) << layout_.index_bits));
                        std::copy(trial, trial + L, chosen);
                    }
                }
            }
            // No gain helps: later stages would see the same residual.
            if (best_word == 0)
                return;
            std::copy(chosen, chosen + L, target);
            words_[static_cast<std::size_t>(s * layout_.items + item)] = best_word;
        }
    }

    Layout layout_;
    int stages_;
    int count_;
    std::vector<float> gains_;
    std::vector<double> vectors_;
    std::vector<double> by_sample_;  // vectors_ transposed: sample j of vector k at j * count + k
    std::vector<double> norms_;
    std::vector<double> inverse_norms_;
    std::vector<double> correlation_;
    std::vector<double> magnitudes_;  // the positive gains, as the decoder reads them
    std::vector<float> excitation_;
    std::vector<uint16_t> words_;  // stage by stage, item by item
};

}  // namespace

int automatic_vector_length(int period)
{
    const int shortest = std::max(1, (period + CODEBOOK_MAX_ITEMS - 1) / CODEBOOK_MAX_ITEMS);
    // The decoder leaves the last period % L samples without excitation:
    // the length that leaves the fewest, the shortest of those.
    int best = shortest;
    for (int L = shortest; L <= 2 * shortest && L <= period; L++)
        if (period % L < period % best)
            best = L;
    return best;
}

double Report::snr_db() const
{
    if (noise_energy <= 0.0)
        return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(signal_energy / noise_energy);
}

writer::DatabaseDescription encode_voice(const std::string& sampled_path, const Options& options, Report* report)
{
    std::string error;
    bool refused = false;
    std::unique_ptr<dbtool::Voice> voice = dbtool::open_voice(sampled_path, true, error, &refused);
    if (!voice) {  // unreadable: the message names the file
        if (refused)
            throw InputRefused(error);
        throw std::runtime_error(error);
    }
    if (voice->db == nullptr)
        throw std::runtime_error(sampled_path + ": " + error);
    const dbtool::RawDatabase& raw = voice->raw;
    if (raw.header.effective_coding != 1 || !raw.index_read)
        throw std::runtime_error(sampled_path + " is a coding-" + std::to_string(raw.header.effective_coding) +
                                 " database, not a sampled (coding 1) voice");
    for (const dbtool::LoadedDiphone& d : voice->diphones)
        if (!d.loaded)
            throw std::runtime_error(sampled_path + ": diphone " + d.left + "-" + d.right + ": " + d.load_problem);

    const Layout layout = check_options(options, raw.header.period);
    writer::DatabaseDescription desc;
    desc.coding = 3;
    desc.version = raw.header.version;
    desc.sample_rate = static_cast<int16_t>(raw.header.sample_rate);
    desc.period = static_cast<uint8_t>(raw.header.period);
    desc.long_frame_count = raw.header.long_frame_count;

    writer::CodebookDescription& cb = desc.codebook;
    cb.period_length = static_cast<int16_t>(layout.period);
    cb.vector_length = static_cast<int16_t>(layout.vector_length);
    cb.vector_count = static_cast<int16_t>(options.vector_count);
    cb.carry_gains = {0.0f};
    cb.filters = {{0, 0}};
    cb.vector_gains = make_vector_gains(layout.index_bits, layout.vector_length);
    const std::vector<double> shapes =
        train_shapes(training_set(*voice, layout, options.training_vectors), layout.vector_length, options.vector_count,
                     options.training_iterations);
    for (double value : shapes)
        cb.vectors.push_back(static_cast<int16_t>(std::clamp(std::lround(value * VECTOR_NORM), -32767L, 32767L)));

    Report counts;
    counts.vector_length = layout.vector_length;
    PeriodCoder coder(layout, options.stages, cb);
    std::vector<int16_t> decoded(static_cast<std::size_t>(layout.period));
    std::size_t next_diphone = 0;
    for (const dbtool::RawEntry& e : raw.entries) {
        if (e.alias) {
            desc.aliases.push_back({e.source_left, e.source_right, e.left, e.right});
            counts.aliases++;
            continue;
        }
        const dbtool::LoadedDiphone& d = voice->diphones[next_diphone++];
        writer::DiphoneEntry entry;
        entry.left = d.left;
        entry.right = d.right;
        entry.half_seg = static_cast<int16_t>(d.half_seg);
        entry.voicing = d.codes;
        for (int p = 0; p < d.period_count; p++) {
            const int16_t* source = d.samples.data() + static_cast<std::size_t>(p) * layout.period;
            entry.coded_periods.push_back(coder.code(source, decoded.data()));
            for (int i = 0; i < layout.period; i++) {
                const double s = source[i];
                const double err = s - decoded[static_cast<std::size_t>(i)];
                counts.signal_energy += s * s;
                counts.noise_energy += err * err;
            }
            counts.periods++;
        }
        desc.diphones.push_back(std::move(entry));
        counts.diphones++;
    }

    // The reader lists one empty string after the last terminated one; it is
    // not part of what the source holds.
    desc.info = raw.info;
    if (!desc.info.empty() && desc.info.back().empty())
        desc.info.pop_back();
    // The reader holds nine terminated strings at most: a full list stays as it is.
    if (options.add_note && desc.info.size() < static_cast<std::size_t>(MAX_INFO_STRINGS) - 1)
        desc.info.push_back(
            "Codebook-coded by quenda-codevoice from a sampled voice: " + std::to_string(options.vector_count) +
            " vectors of " + std::to_string(layout.vector_length) + " samples, " +
            std::to_string(cb.vector_gains.size()) + " vector gains, up to " + std::to_string(options.stages) +
            " stages per period.");
    if (report != nullptr)
        *report = counts;
    return desc;
}

}  // namespace quenda::codevoice
