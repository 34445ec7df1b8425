// The quality figures on databases whose periods are known exactly.
#include <gtest/gtest.h>

#include <cmath>

#include "db_quality.h"
#include "dbtool_fixture.h"
#include "support/process.h"
#include "voice_view.h"

namespace quenda::test {
namespace {

using dbtool::measure_quality;
using dbtool::relative_rms_difference;

// Rounds each product to the nearest sample value. The cast does not clamp, so the caller keeps v
// * k within 16 bits.
std::vector<int16_t> scaled(const std::vector<int16_t>& x, double k) {
    std::vector<int16_t> out;
    for (int16_t v : x) out.push_back(static_cast<int16_t>(std::lround(v * k)));
    return out;
}

// Lays the periods end to end and gives each one a frame of voicing code 2, which these tests
// count as voiced. The half-segment mark falls in the middle of the samples: three 16-sample
// periods give 48 samples and a mark at 24.
writer::DiphoneEntry voiced_diphone(const std::string& l, const std::string& r,
                                    const std::vector<std::vector<int16_t>>& periods) {
    writer::DiphoneEntry d;
    d.left = l;
    d.right = r;
    d.voicing.assign(periods.size(), 2);
    for (const auto& p : periods) d.samples.insert(d.samples.end(), p.begin(), p.end());
    d.half_seg = static_cast<int16_t>(d.samples.size() / 2);
    return d;
}

// Writes the description into dir and opens the result. The check here is an EXPECT, since an
// ASSERT cannot stand in a function that returns a value; callers therefore assert the pointer
// themselves before using it. They also declare dir first, so that the voice is destroyed before
// the directory.
std::unique_ptr<dbtool::Voice> open_spec(const writer::DatabaseDescription& desc, const TempDir& dir) {
    std::string error;
    auto voice = dbtool::open_voice(write_description(desc, dir.file("quality.db")), true, error);
    EXPECT_TRUE(voice && voice->db) << error;
    return voice;
}

TEST(Quality, RelativeRmsDifference) {
    const auto s = harmonic_period(FIXTURE_PERIOD, 1000);
    const std::vector<int16_t> zero(FIXTURE_PERIOD, 0);
    struct Case {
        std::vector<int16_t> a, b;
        double expected;
        bool defined;
    };
    // The expected value is the RMS of the difference over the square root of the two signals'
    // mean power. Against silence that is 1 / sqrt(1/2) = sqrt(2), and against the inverted signal
    // 2 / 1 = 2. Two silent periods have no power to divide by, so the result is 0 and marked
    // undefined.
    const Case cases[] = {
        {s, s, 0, true},
        {s, scaled(s, -1), 2, true},
        {s, scaled(s, 2), 1 / std::sqrt(2.5), true},  // a level jump of 2: |k-1| / sqrt((1+k^2)/2)
        {s, zero, std::sqrt(2.0), true},
        {zero, zero, 0, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected flag, so a call that leaves it unwritten fails
        // the check.
        bool defined = !c.defined;
        EXPECT_NEAR(relative_rms_difference(c.a.data(), c.b.data(), FIXTURE_PERIOD, &defined), c.expected, 2e-3);
        EXPECT_EQ(defined, c.defined);
    }
}

// An even count takes the mean of the two middle values, (2 + 3) / 2 = 2.5. The 95th percentile is
// the value at rank ceil(0.95 n): rank 4 of 4, and rank 19 of 20.
TEST(Quality, DistributionMedianAndNearestRankPercentile) {
    auto d = dbtool::distribution_of({4, 1, 3, 2});
    EXPECT_EQ(d.count, 4u);
    EXPECT_DOUBLE_EQ(d.median, 2.5);
    EXPECT_DOUBLE_EQ(d.p95, 4);
    std::vector<double> twenty;
    // Filled in descending order, so the figures come out right only if the values are sorted
    // first.
    for (int i = 20; i >= 1; --i) twenty.push_back(i);
    d = dbtool::distribution_of(twenty);
    EXPECT_DOUBLE_EQ(d.median, 10.5);
    EXPECT_DOUBLE_EQ(d.p95, 19);
    EXPECT_DOUBLE_EQ(d.max, 20);
    d = dbtool::distribution_of({});
    EXPECT_EQ(d.count, 0u);
}

TEST(Quality, IdenticalPeriodsMeasureZeroEverywhere) {
    TempDir dir;
    const auto s = harmonic_period(FIXTURE_PERIOD, 2000);
    writer::DatabaseDescription desc;
    desc.period = FIXTURE_PERIOD;
    desc.diphones = {voiced_diphone("x", "y", {s, s, s}), voiced_diphone("y", "x", {s, s}),
                     diphone("_", "_", {0}, std::vector<int16_t>(FIXTURE_PERIOD, 0))};
    auto voice = open_spec(desc, dir);
    ASSERT_TRUE(voice);
    const auto q = measure_quality(*voice, {});
    EXPECT_EQ(q.voiced_periods, 5u);
    // Only neighbours inside one diphone are paired: two pairs in x-y and one in y-x.
    EXPECT_EQ(q.within.count, 3u);
    EXPECT_EQ(q.within.max, 0);
    // x-y | y-x and y-x | x-y are compared; _-_ | _-_ is unvoiced.
    EXPECT_EQ(q.joins.count, 2u);
    EXPECT_EQ(q.joins.max, 0);
    EXPECT_EQ(q.joins_unvoiced, 1u);
    EXPECT_EQ(q.wrap_count, 0u);
}

TEST(Quality, LevelJumpShowsWithinAndAtTheJoin) {
    TempDir dir;
    const auto s = harmonic_period(FIXTURE_PERIOD, 2000);
    const auto loud = scaled(s, 2);
    writer::DatabaseDescription desc;
    desc.period = FIXTURE_PERIOD;
    desc.diphones = {voiced_diphone("x", "y", {s, s, loud}), voiced_diphone("y", "z", {s, s}),
                     diphone("y", "w", {0, 2}, s), diphone("_", "_", {0}, std::vector<int16_t>(FIXTURE_PERIOD, 0))};
    // An alias is one more name of allowed joins, with its source's data.
    desc.aliases = {{"y", "z", "y", "v"}};
    auto voice = open_spec(desc, dir);
    ASSERT_TRUE(voice);
    const double jump = 1 / std::sqrt(2.5);
    const auto q = measure_quality(*voice, {});
    // The pairs are two in x-y and one in y-z; the alias y-v adds none, though it does add a join
    // below.
    EXPECT_EQ(q.within.count, 3u);  // y-w has one voiced frame
    EXPECT_NEAR(q.within.median, 0, 1e-9);
    // The three sorted differences are 0, 0 and the jump. The median is the second, and the
    // percentile takes rank ceil(2.85) = 3.
    EXPECT_NEAR(q.within.p95, jump, 2e-3);
    ASSERT_FALSE(q.worst_within.empty());
    // Frames are counted from one in the report, so 2/3 is the step from the second s to the loud
    // period.
    EXPECT_EQ(q.worst_within[0].where, "x-y frames 2/3");
    // x-y | y-z and x-y | y-v compare the loud period with a normal one.
    EXPECT_EQ(q.joins.count, 2u);
    EXPECT_NEAR(q.joins.median, jump, 2e-3);
    EXPECT_EQ(q.worst_joins[0].where, "x-y | y-z");
    EXPECT_EQ(q.joins_unvoiced, 2u);  // x-y | y-w and _-_ | _-_
}

TEST(Quality, WrapStepsFarBeyondTheInteriorAreCountedAndListed) {
    TempDir dir;
    std::vector<int16_t> ramp, faint;
    for (int i = 0; i < FIXTURE_PERIOD; ++i) {
        // The 16 samples run from 0 to 300, so the step from the last back to the first is 300
        // against 20 inside, a ratio of 15.
        ramp.push_back(static_cast<int16_t>(20 * i));  // steps of 20, then 300 back to the start
        faint.push_back(static_cast<int16_t>(i));      // the same shape, too quiet to count
    }
    writer::DatabaseDescription desc;
    desc.period = FIXTURE_PERIOD;
    desc.diphones = {voiced_diphone("r", "s", {harmonic_period(FIXTURE_PERIOD, 3000), ramp}),
                     voiced_diphone("q", "q", {faint}),
                     diphone("_", "_", {0}, std::vector<int16_t>(FIXTURE_PERIOD, 0))};
    auto voice = open_spec(desc, dir);
    ASSERT_TRUE(voice);
    const auto q = measure_quality(*voice, {});
    // The faint period has the same ratio, 15 to 1, but its wrap step of 15 lies under the default
    // floor of 100.
    EXPECT_EQ(q.wrap_count, 1u);
    ASSERT_EQ(q.worst_wraps.size(), 1u);
    EXPECT_EQ(q.worst_wraps[0].diphone, "r-s");
    EXPECT_EQ(q.worst_wraps[0].frame, 2);
    EXPECT_EQ(q.worst_wraps[0].wrap, 300);
    EXPECT_EQ(q.worst_wraps[0].interior, 20);
    EXPECT_DOUBLE_EQ(q.worst_wraps[0].ratio, 15);

    dbtool::QualityOptions lower;
    // With the floor at 10, the faint wrap of 15 counts as well.
    lower.wrap_floor = 10;
    EXPECT_EQ(measure_quality(*voice, lower).wrap_count, 2u);

    // The program prints the figures after the check.
    const auto run = run_process(QUENDA_DB_TOOL, {"check", "--quality", voice->raw.path});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The three periods are two in r-s and one in q-q. Only r-s has neighbouring periods, hence
    // the single pair in the next check.
    EXPECT_NE(run.out.find("quality over 3 voiced periods"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("within diphones, consecutive voiced periods: 1 pairs"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(and at least 100): 1 periods\n  r-s frame 2: wrap 300, interior max 20 (x15.00)"),
              std::string::npos)
        << run.out;
}

}  // namespace
}  // namespace quenda::test
