/*
 * Builds test voices whose sample data can be predicted exactly. One computed period is repeated
 * to fill each diphone, and small_voice() gathers such diphones, their aliases and info lines into
 * a description that write_description() stores through the project's writer. Tests may alter the
 * description before writing it, and can call harmonic_period() with the same arguments to get the
 * expected samples.
 */
#include "dbtool_fixture.h"

#include <cmath>
#include <stdexcept>

namespace quenda::test {

std::vector<int16_t> harmonic_period(int period, double scale) {
    std::vector<int16_t> out(static_cast<std::size_t>(period));
    for (int i = 0; i < period; ++i) {
        const double t = 2 * 3.141592653589793 * i / period;
        // The weights add up to 1.75, so a scale of 3000 stays within 5250 and cannot overflow
        // int16_t.
        const double v = std::sin(t) + 0.5 * std::sin(2 * t + 0.3) + 0.25 * std::sin(3 * t + 0.7);
        out[static_cast<std::size_t>(i)] = static_cast<int16_t>(std::lround(scale * v));
    }
    return out;
}

writer::DiphoneEntry diphone(const std::string& left, const std::string& right, const std::vector<uint8_t>& codes,
                             const std::vector<int16_t>& period_samples, int half_seg) {
    writer::DiphoneEntry d;
    d.left = left;
    d.right = right;
    d.voicing = codes;
    const int periods = writer::derived_period_count(codes);
    for (int p = 0; p < periods; ++p) d.samples.insert(d.samples.end(), period_samples.begin(), period_samples.end());
    const int length = static_cast<int>(codes.size()) * static_cast<int>(period_samples.size());
    // A negative half_seg selects the middle: five codes of 16 samples give 80, so 40. The length
    // counts frames, not the stored periods, whose number derives from the codes.
    d.half_seg = static_cast<int16_t>(half_seg >= 0 ? half_seg : length / 2);
    return d;
}

writer::DatabaseDescription small_voice() {
    writer::DatabaseDescription desc;
    desc.sample_rate = 16000;
    desc.period = FIXTURE_PERIOD;
    const auto a = harmonic_period(FIXTURE_PERIOD, 3000);
    const auto quiet = std::vector<int16_t>(FIXTURE_PERIOD, 0);
    desc.diphones = {
        diphone("_", "a", {0, 0, 2, 2}, a),
        diphone("a", "b", {2, 2, 2, 2, 2}, a),
        diphone("b", "a", {2, 0, 0, 2, 2}, a),
        diphone("a", "_", {2, 2, 0}, a),
        diphone("b", "_", {2, 0}, a),
        diphone("_", "b", {0, 2}, a),
        diphone("_", "_", {0, 0}, quiet),
    };
    desc.aliases = {{"a", "b", "a", "a"}, {"b", "a", "b", "b"}};
    desc.info = {"small test voice", "made by the tests"};
    return desc;
}

std::string write_description(const writer::DatabaseDescription& desc, const std::string& path) {
    if (!writer::write_database_file(desc, path)) throw std::runtime_error("cannot write " + path);
    return path;
}

}  // namespace quenda::test
