// Codebook-coded waveforms: the worked example, carried excitation and filter
// memory, the 16-bit wrap, the vector counts, and every damaged-block check.
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "database/codebook.h"
#include "database/diphone_table.h"
#include "db_fixture.h"

namespace quenda::test {
namespace {

std::vector<int16_t> samples_of(const DiphoneSynth* synth, int count)
{
    // The synth must hold at least count samples; callers pass the number of periods times the
    // period length.
    return std::vector<int16_t>(synth->samples, synth->samples + count);
}

// The worked example's codebook, one diphone a-a with the given records.
writer::DatabaseDescription example(std::vector<uint8_t> voicing, std::vector<std::vector<uint16_t>> records)
{
    writer::DatabaseDescription desc = small_codebook_voice();
    // Carry gain 1 lets a control word with 1 in bits 8 to 11 keep half of the previous
    // excitation.
    desc.codebook.carry_gains = {0.0f, 0.5f};
    desc.diphones[0].voicing = std::move(voicing);
    desc.diphones[0].coded_periods = std::move(records);
    return desc;
}

// Control word 0x1000 means one stage, carry gain 0 and filter 0. Item 1 is vector 1 with gain 0,
// giving 3, 4; item 4 is vector 0 with gain 1, giving 2, 4. Each output is the excitation minus
// half the previous output: 3, 4 - 1.5 = 2.5, 2 - 1.25 = 0.75, 4 - 0.375 = 3.625. The samples drop
// the fraction, which leaves 3, 2, 0, 3.
TEST(CodebookDiphone, TheWorkedExample)
{
    ScratchDir dir;
    Database* database = open_db(write_db(dir, example({2}, {{0x1000, 1, 4}})).c_str(), nullptr, nullptr);
    const Codebook* codebook = static_cast<const Codebook*>(database->coder);
    // The low 2 bits of an item select one of four vectors; the bits above them are the gain
    // index.
    EXPECT_EQ(codebook->index_bits, 2);
    EXPECT_FLOAT_EQ(codebook->filter_a1[0], 0.5f);
    EXPECT_FLOAT_EQ(codebook->filter_a2[0], 0.0f);
    SynthPtr synth = load_diphone(database, "a", "a");
    EXPECT_EQ(samples_of(synth.get(), 4), (std::vector<int16_t>{3, 2, 0, 3}));
    database->close(database);
}

TEST(CodebookDiphone, ExcitationAndFilterMemoryCarryFromPeriodToPeriod)
{
    // Period 2 has no stage: it is period 1's excitation times 0.5, filtered
    // on from period 1's memory. Period 3 uses carry gain 0: its excitation is
    // its own stage's, but the filter memory still carries.
    ScratchDir dir;
    // 0x0100 has stage count 0, so that record is the control word alone. The excitation 3, 4, 2,
    // 4 halves to 1.5, 2, 1, 2, and the first output is 1.5 - 0.5 x 3.625 = -0.3125, which
    // truncates to 0, not -1.
    writer::DatabaseDescription desc = example({2, 2, 2}, {{0x1000, 1, 4}, {0x0100}, {0x1000, 1, 4}});
    Database* database = open_db(write_db(dir, desc).c_str(), nullptr, nullptr);
    SynthPtr synth = load_diphone(database, "a", "a");
    ASSERT_EQ(synth->period_count, 3);
    // x: 3, 2.5, 0.75, 3.625 | -0.3125, 2.15625, -0.078125, 2.0390625 |
    //    1.98046875, 3.009765625, 0.4951171875, 3.75244140625
    EXPECT_EQ(samples_of(synth.get(), 12), (std::vector<int16_t>{3, 2, 0, 3, 0, 2, 0, 2, 1, 3, 0, 3}));

    // Decoding another diphone in between changes nothing: each starts from zero.
    SynthPtr other = load_diphone(database, "_", "_");
    // A filter memory of 3.75244140625 left over from a-a would take about 1.88 off the first
    // value, so the 3 shows a fresh start.
    EXPECT_EQ(samples_of(other.get(), 4), (std::vector<int16_t>{3, 2, 0, 3}));
    SynthPtr again = load_diphone(database, "a", "a");
    EXPECT_EQ(samples_of(again.get(), 12), samples_of(synth.get(), 12));
    database->close(database);
}

TEST(CodebookDiphone, OneVectorMakesEveryItemAGainIndexAndValuesWrap)
{
    // vector_count 1: index_bits 0, every item selects vector 0 and a gain.
    // No filtering (coefficients 0): 32768 wraps to -32768, -32769 to 32767,
    // and 16384 x 32769 = 0x20004000 keeps its low 16 bits.
    ScratchDir dir;
    writer::DatabaseDescription desc = small_codebook_voice();
    desc.codebook.vector_count = 1;
    desc.codebook.vectors = {16384, -1};
    desc.codebook.vector_gains = {2.0f, 32769.0f};
    desc.codebook.filters = {{0, 0}};
    // Item 0 scales 16384, -1 by 2 to 32768, -2; item 1 scales them by 32769 to 0x20004000,
    // -32769.
    desc.diphones[0].coded_periods = {{0x1000, 0, 1}};
    Database* database = open_db(write_db(dir, desc).c_str(), nullptr, nullptr);
    EXPECT_EQ(static_cast<const Codebook*>(database->coder)->index_bits, 0);
    SynthPtr synth = load_diphone(database, "a", "a");
    EXPECT_EQ(samples_of(synth.get(), 4), (std::vector<int16_t>{-32768, -2, 16384, 32767}));
    database->close(database);
}

TEST(CodebookDiphone, NonFiniteValuesGiveZero)
{
    // Infinite and NaN gains (a damaged block) have no low 16 bits: they give
    // 0 instead of an undefined conversion (found by the fuzz target). The
    // NaN carries on within the diphone (0 x inf is NaN); the next diphone
    // starts from zero again.
    ScratchDir dir;
    writer::DatabaseDescription desc = small_codebook_voice();
    desc.codebook.vector_count = 1;
    desc.codebook.vectors = {1, 1};
    desc.codebook.vector_gains = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                                  1.0f};
    desc.codebook.filters = {{0, 0}};
    desc.diphones[0].voicing = {2, 2};
    // Items 0 and 1 fill period 1 with infinity and NaN. Item 2 has gain 1, so period 2 would be
    // all 1 if it started from zero, as _-_ does below.
    desc.diphones[0].coded_periods = {{0x1000, 0, 1}, {0x1000, 2, 2}};
    desc.diphones[1].coded_periods = {{0x1000, 2, 2}};
    Database* database = open_db(write_db(dir, desc).c_str(), nullptr, nullptr);
    SynthPtr synth = load_diphone(database, "a", "a");
    EXPECT_EQ(samples_of(synth.get(), 8), std::vector<int16_t>(8, 0));
    SynthPtr next = load_diphone(database, "_", "_");
    EXPECT_EQ(samples_of(next.get(), 4), std::vector<int16_t>(4, 1));
    database->close(database);
}

TEST(CodebookDiphone, APeriodLengthNotAMultipleOfTheVectorLengthLeavesTheTailToTheCarry)
{
    // Period 5 with vectors of 2: two items per stage; entry 4 only carries.
    ScratchDir dir;
    writer::DatabaseDescription desc = small_codebook_voice();
    // Both lengths change together, because a codebook whose period length differs from the
    // database's period is rejected.
    desc.period = 5;
    desc.codebook.period_length = 5;
    desc.codebook.filters = {{0, 0}};
    desc.codebook.carry_gains = {2.0f};
    desc.diphones[0].voicing = {2, 2};
    // Item 1 fills entries 0 and 1 with 3, 4 and item 0 fills entries 2 and 3 with 1, 2. Entry 4
    // stays 0. The second record has no stage and just doubles all five entries.
    desc.diphones[0].coded_periods = {{0x1000, 1, 0}, {0x0000}};
    desc.diphones[1].coded_periods = {{0x0000}};
    Database* database = open_db(write_db(dir, desc).c_str(), nullptr, nullptr);
    SynthPtr synth = load_diphone(database, "a", "a");
    EXPECT_EQ(samples_of(synth.get(), 10), (std::vector<int16_t>{3, 4, 1, 2, 0, 6, 8, 2, 4, 0}));
    database->close(database);
}

// The decoder as the format defines it, sample by sample, with the wrap
// taken by fmod: the reference for the decoder's shortcuts (filters without
// feedback, values below 2^31, the usual vector length).
std::vector<int16_t> reference_decode(const writer::DatabaseDescription& desc, int diphone)
{
    const writer::CodebookDescription& cb = desc.codebook;
    const int length = cb.period_length;
    // Integer division drops a tail shorter than one vector; no stage writes to those entries.
    const int items = length / cb.vector_length;
    int bits = 0;
    // The smallest width that numbers every vector: a count of 1 gives 0 bits, 4 gives 2, 16384
    // gives 14.
    while ((1 << bits) < cb.vector_count)
        bits++;
    // The excitation and the last two outputs live outside the record loop, so they pass from
    // period to period and start at zero for each diphone.
    std::vector<float> excitation(static_cast<std::size_t>(length), 0.0f);
    float y1 = 0.0f, y2 = 0.0f;
    std::vector<int16_t> out;
    for (const std::vector<uint16_t>& record : desc.diphones[static_cast<std::size_t>(diphone)].coded_periods) {
        // The control word holds the stage count in bits 12 to 15, the carry gain in bits 8 to 11
        // and the filter in bits 0 to 7: 0x1201 is one stage, carry gain 2, filter 1.
        const int stages = record[0] >> 12;
        const double carry = cb.carry_gains[(record[0] >> 8) & 0x0F];
        const auto& filter = cb.filters[record[0] & 0xFF];
        // The carry applies once, before any stage adds its vectors; scaling later would scale the
        // new contributions too. Each step computes in double and rounds to float when stored, and
        // the exact comparison of samples depends on that rounding.
        for (float& e : excitation)
            e = static_cast<float>(static_cast<double>(e) * carry);
        for (int s = 0; s < stages; s++) {
            for (int k = 0; k < items; k++) {
                // Stages lie one after another behind the control word: with 2 items per stage,
                // item 0 of stage 1 is word 1 + 1 x 2 + 0 = 3.
                const uint16_t item = record[static_cast<std::size_t>(1 + s * items + k)];
                const double gain = cb.vector_gains[item >> bits];
                // The mask acts as a remainder because the vector count is a power of two.
                const int a = item & (cb.vector_count - 1);
                for (int j = 0; j < cb.vector_length; j++) {
                    float& t = excitation[static_cast<std::size_t>(k * cb.vector_length + j)];
                    const float v = static_cast<float>(cb.vectors[static_cast<std::size_t>(a * cb.vector_length + j)]);
                    // Stages add to the same entries, so a period's excitation is the carried part
                    // plus the sum over its stages.
                    t = static_cast<float>(gain * static_cast<double>(v) + static_cast<double>(t));
                }
            }
        }
        // Coefficients are integers in units of 1/10240, so 5120 is 0.5. The quotient is rounded
        // to float before the double arithmetic uses it.
        const double a1 = static_cast<float>(filter.first / 10240.0);
        const double a2 = static_cast<float>(filter.second / 10240.0);
        for (int i = 0; i < length; i++) {
            const double x = (static_cast<double>(excitation[static_cast<std::size_t>(i)]) - y1 * a1) - y2 * a2;
            int16_t sample = 0;
            // Infinity and NaN have no remainder to take, so the sample stays 0; the value itself
            // still goes into y1 and on to later samples.
            if (std::isfinite(x)) {
                // fmod keeps the sign of its argument, so a negative result is moved up by 65536
                // before the unsigned conversion: -32769 becomes 32767, and -2 becomes 65534,
                // which the int16_t cast turns back into -2.
                double t = std::fmod(std::trunc(x), 65536.0);
                if (t < 0)
                    t += 65536.0;
                sample = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned>(t)));
            }
            out.push_back(sample);
            // y2 must take the old y1 before y1 is overwritten. The feedback is the unwrapped
            // output rounded to float, not the 16-bit sample.
            y2 = y1;
            y1 = static_cast<float>(x);
        }
    }
    return out;
}

// Random records over a codebook whose gains reach the float limits (sums
// that overflow to infinities, infinities of both signs that meet as NaN)
// and values beyond 2^31, with periods switching between a filter without
// feedback and one with it, so that each path hands its state to the other.
TEST(CodebookDiphone, EveryShortcutDecodesAsTheFormatDefines)
{
    // A vector length of 4 gives 2 items per stage, a length of 2 gives 4.
    for (const int vector_length : {4, 2}) {
        writer::DatabaseDescription desc = small_codebook_voice();
        writer::CodebookDescription& cb = desc.codebook;
        cb.period_length = 8;
        desc.period = 8;
        cb.vector_length = static_cast<int16_t>(vector_length);
        cb.vector_count = 4;
        cb.vectors.clear();
        // The remainder lies between 0 and 60000, so the values stay within -30000 to 30000 and
        // fit int16_t.
        for (int i = 0; i < 4 * vector_length; i++)
            cb.vectors.push_back(static_cast<int16_t>((i * 7919) % 60001 - 30000));
        // 3e38 is close to the float maximum, so a vector value of 2 already overflows to
        // infinity; 1e6 x 30000 = 3e10 passes 2^31 while staying finite.
        cb.vector_gains = {1.0f, 0.5f, 3e38f, -3e38f, 1e6f, -2.5f, 0.0f, 7e4f};
        cb.carry_gains = {0.0f, 0.5f, 1.0f};
        // Filter 1 has the coefficients 0.5 and -0.2: each output is the excitation - 0.5 y1 + 0.2
        // y2.
        cb.filters = {{0, 0}, {5120, -2048}};
        const int items = 8 / vector_length;
        // The fixed seed repeats the same sequence for each vector length. Unsigned overflow wraps
        // by definition, and the shift takes the high bits because the low bits of such a
        // generator repeat after short periods.
        uint64_t state = 99;
        auto next = [&](int n) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<int>((state >> 33) % static_cast<uint64_t>(n));
        };
        for (int d = 0; d < 2; d++) {
            writer::DiphoneEntry& entry = desc.diphones[static_cast<std::size_t>(d)];
            // 60 periods of 8 samples make the 480 compared below.
            entry.voicing.assign(60, 2);
            entry.half_seg = 8;
            entry.coded_periods.clear();
            for (int p = 0; p < 60; p++) {
                // A record with 0 stages exercises the carry and the filter by themselves.
                const int stages = next(4);
                // Mostly gains of sound sizes; now and then one at the limits.
                std::vector<uint16_t> record = {
                    static_cast<uint16_t>((stages << 12) | (next(3) << 8) | (next(4) == 0 ? 1 : 0))};
                for (int i = 0; i < stages * items; i++) {
                    // About one item in ten draws from all eight gains; the others leave out 2 and
                    // 3, the two of size 3e38. With more of those, non-finite state would turn
                    // more samples into 0 and the comparison would show less.
                    const int gain = next(10) == 0 ? next(8) : std::vector<int>{0, 1, 4, 5, 6, 7}[next(6)];
                    record.push_back(static_cast<uint16_t>((gain << 2) | next(4)));
                }
                entry.coded_periods.push_back(record);
            }
        }
        ScratchDir dir;
        Database* database = open_db(write_db(dir, desc).c_str(), nullptr, nullptr);
        for (const char* name : {"a", "_"}) {
            SynthPtr synth = load_diphone(database, name, name);
            ASSERT_EQ(synth->period_count, 60);
            // Diphone 0 of the description is a-a and diphone 1 is _-_. The reference decodes the
            // same description that was written to the file.
            EXPECT_EQ(samples_of(synth.get(), 480), reference_decode(desc, name[0] == 'a' ? 0 : 1))
                << "vector length " << vector_length << ", diphone " << name;
        }
        database->close(database);
    }
}

TEST(CodebookBlock, VectorCountsArePowersOfTwoUpTo16384)
{
    ScratchDir dir;
    // 16384 takes 14 of an item's 16 bits and leaves 2 for the gain; the next power, 32768, no
    // longer fits int16_t.
    for (int16_t count : {1, 2, 16384}) {
        writer::DatabaseDescription desc = small_codebook_voice();
        desc.codebook.vector_count = count;
        desc.codebook.vectors.assign(static_cast<std::size_t>(count) * 2, 1);
        // Items 0 and 1 are valid for each of these counts. With a count of 1, item 4 of the
        // worked example would ask for gain 4.
        for (auto& d : desc.diphones)
            d.coded_periods = {{0x1000, 0, 1}};
        std::string err;
        EXPECT_EQ(open_and_load_all(write_db(dir, desc), &err), 0) << count << ": " << err;
    }
}

struct BlockDamage {
    const char* name;
    std::function<void(writer::DatabaseDescription&)> damage;
    // In the table below, -70 goes with faults in the codebook or in a record's indices, -30 with
    // too many samples, and -31 with waveform data that cannot be read.
    int code;
    std::string message;  // %s stands for the path
};

// Names the case in test names and failure messages, instead of its bytes.
void PrintTo(const BlockDamage& c, std::ostream* os)
{
    *os << c.name;
}

class CodebookDamageTest : public testing::TestWithParam<BlockDamage> {};

TEST_P(CodebookDamageTest, FailsWithItsCodeAndMessage)
{
    ScratchDir dir;
    writer::DatabaseDescription desc = small_codebook_voice();
    GetParam().damage(desc);
    std::string path = write_db(dir, desc);
    const Outcome outcome = load_outcome(path, "a", "a");
    EXPECT_EQ(outcome.code, GetParam().code);
    EXPECT_EQ(outcome.text, expand(GetParam().message, path));
}

// a-a as the last diphone of the file, with the given records and nothing after.
void last_records(writer::DatabaseDescription& s, std::vector<uint8_t> voicing, std::vector<std::vector<uint16_t>> records)
{
    // a-a moves to index 1 so that its records are the last ones written; otherwise the other
    // diphone's words would follow and be read in place of the missing ones.
    std::swap(s.diphones[0], s.diphones[1]);
    s.diphones[1].voicing = std::move(voicing);
    s.diphones[1].coded_periods = std::move(records);
    // Not even a terminator may remain after the records, or the read would not run into the end
    // of the file where the case expects it.
    s.info.clear();
    s.info_final_nul = false;
}

void vectors(writer::DatabaseDescription& s, int16_t count)
{
    s.codebook.vector_count = count;
    // A negative count, such as 32768 cast to int16_t, gives no vectors; cast to size_t directly
    // it would become a huge size.
    s.codebook.vectors.assign(static_cast<std::size_t>(count < 0 ? 0 : count) * 2, 0);
}

// The record cases step just past the small codebook's sizes. 0x1100 picks carry gain 1 and 0x1001
// filter 1 where only index 0 exists, and item 8 is gain 8 >> 2 = 2 where the gains are 0 and 1.
// 0x2000 announces 2 stages of 2 items, four words, but three follow.
INSTANTIATE_TEST_SUITE_P(
    Codebook, CodebookDamageTest,
    testing::Values(
        BlockDamage{"Count32768", [](auto& s) { vectors(s, static_cast<int16_t>(32768)); }, -70,
                    "PANIC :Need a power of 2"},
        BlockDamage{"Count0", [](auto& s) { vectors(s, 0); }, -70, "PANIC :Need a power of 2"},
        BlockDamage{"Count3", [](auto& s) { vectors(s, 3); }, -70, "PANIC :Need a power of 2"},
        BlockDamage{"VectorLength0",
                    [](auto& s) {
                        // The items per stage are the period length divided by this length, so 0
                        // has to be refused before the division.
                        s.codebook.vector_length = 0;
                        s.codebook.vectors.clear();
                    },
                    -70, "FATAL ERROR: database %s: codebook vector length 0\n"},
        BlockDamage{"NegativeGainCount", [](auto& s) { s.codebook.vector_gain_count = -1; }, -70,
                    "FATAL ERROR: database %s: negative codebook size (period length 4, 1 carry gains, -1 vector "
                    "gains, 1 filters)\n"},
        BlockDamage{"MoreThan50Items",
                    [](auto& s) {
                        // 200 / 3 gives 66 whole items. The list of 12 values is four vectors of
                        // the new length 3.
                        s.period = 200;
                        s.codebook.period_length = 200;
                        s.codebook.vector_length = 3;
                        s.codebook.vectors.assign(12, 0);
                    },
                    -70, "FATAL ERROR: database %s: 66 codebook items per stage, more than 50\n"},
        BlockDamage{"PeriodLengthDiffers", [](auto& s) { s.period = 5; }, -70,
                    "FATAL ERROR: database %s: codebook period length 4 differs from the period 5\n"},
        BlockDamage{"BlockCutShort",
                    [](auto& s) {
                        // With the records and the info gone, the codebook block ends the file and
                        // the cut of 3 bytes falls inside it. The size is taken after these edits,
                        // so it is that of the shortened file.
                        s.info.clear();
                        s.info_final_nul = false;
                        s.diphones[0].coded_periods.clear();
                        s.diphones[1].coded_periods.clear();
                        s.truncate_to = writer::serialize_database(s).size() - 3;
                    },
                    -70, "FATAL ERROR: database %s: the codebook block is cut short by the end of the file\n"},
        BlockDamage{"CountsBeyondTheFile", [](auto& s) { s.codebook.filter_count = 30000; }, -70,
                    "FATAL ERROR: database %s: the codebook block is cut short by the end of the file\n"},
        BlockDamage{"CarryGainBeyond", [](auto& s) { s.diphones[0].coded_periods = {{0x1100, 1, 4}}; }, -70,
                    "FATAL ERROR: database %s: phone a-a period 1 uses carry gain 1 and filter 0 of 1 and 1\n"},
        BlockDamage{"FilterBeyond", [](auto& s) { s.diphones[0].coded_periods = {{0x1001, 1, 4}}; }, -70,
                    "FATAL ERROR: database %s: phone a-a period 1 uses carry gain 0 and filter 1 of 1 and 1\n"},
        BlockDamage{"VectorGainBeyond", [](auto& s) { s.diphones[0].coded_periods = {{0x1000, 1, 8}}; }, -70,
                    "FATAL ERROR: database %s: phone a-a period 1 uses vector gain 2 of 2\n"},
        BlockDamage{"MoreThan10000Samples",
                    [](auto& s) {
                        // 200 / 4 = 50 items is just within the item limit, so it is the sample
                        // count that fails: 51 x 200 = 10200.
                        s.period = 200;
                        s.codebook.period_length = 200;
                        s.codebook.vector_length = 4;
                        s.codebook.vectors.assign(16, 0);
                        s.diphones[0].voicing.assign(51, 2);
                    },
                    -30, "FATAL ERROR: phone a-a -> 10000\n"},
        BlockDamage{"PeriodRecordCutShort", [](auto& s) { last_records(s, {2}, {{0x2000, 1, 4, 1}}); }, -31,
                    "PANIC when reading phone a-a: period 1 cut short by the end of %s\n"},
        BlockDamage{"ControlWordMissing", [](auto& s) { last_records(s, {2, 2}, {{0x1000, 1, 4}}); }, -31,
                    "PANIC when reading phone a-a: period 2 cut short by the end of %s\n"},
        // The waveform data start at 48: header 23, two entries of 12, one voicing byte.
        BlockDamage{"PositionBeforeTheFile", [](auto& s) { s.diphones[0].wave_pos = -100000; }, -31,
                    "PANIC when reading phone a-a: database %s has no position -99952\n"}),
    [](const testing::TestParamInfo<BlockDamage>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenda::test
