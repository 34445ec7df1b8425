// Sampled waveforms: the frame-to-period map, the block read of a diphone,
// and its limits (10000 samples, 255 periods, the end of the file).
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

#include "common/memory.h"
#include "database/diphone_table.h"
#include "db_fixture.h"
#include "support/captured.h"
#include "phonetic/phone.h"

namespace quenda::test {
namespace {

// Tests sampled diphones on two levels. PeriodMap builds a bare Database in memory and checks
// which period each frame maps to, without a file. The other tests write a voice, open it and load
// from it, to pin down which limits are enforced on opening and which on loading, and the exact
// status and message of each failure. The helper one_diphone supplies a voice of any period and
// voicing whose samples form a ramp.
struct MapCase {
    const char* name;
    std::vector<uint8_t> codes;
    std::vector<int> periods;  // for frames 1..n
    int count;
};

// Names the case in test names and failure messages, instead of its bytes.
void PrintTo(const MapCase& c, std::ostream* os)
{
    *os << c.name;
}

class PeriodMap : public testing::TestWithParam<MapCase> {};

TEST_P(PeriodMap, MapsEveryFrameAndCountsThePeriods)
{
    // The diphone's frames start at 3 in the table: earlier codes must not matter.
    std::vector<uint8_t> voicing = {0, 0, 0};
    // The codes go in before data() is taken below, because inserting may move the vector's
    // storage and the Database keeps a bare pointer to it.
    voicing.insert(voicing.end(), GetParam().codes.begin(), GetParam().codes.end());
    Database database{};
    database.voicing = voicing.data();
    database.frame_count = static_cast<int32_t>(voicing.size());
    DiphoneInfo info{};
    info.first_frame = 3;
    info.frame_count = static_cast<uint8_t>(GetParam().codes.size());
    SynthPtr synth = new_synth();
    synth->info = &info;
    map_frames_to_periods(&database, synth->info, synth.get());
    // Entry 0 is 1 even for a diphone without frames; the frames themselves start at entry 1,
    // which is why the copy below skips one.
    EXPECT_EQ(synth->period_of_frame[0], 1);
    std::vector<int> got(synth->period_of_frame + 1, synth->period_of_frame + 1 + GetParam().codes.size());
    EXPECT_EQ(got, GetParam().periods);
    EXPECT_EQ(synth->period_count, GetParam().count);
    // The map, the reader's count and the writer's count are separate computations that have to
    // agree, since the writer sizes the samples by its own.
    EXPECT_EQ(diphone_period_count(&database, &info), GetParam().count);
    EXPECT_EQ(writer::derived_period_count(GetParam().codes), GetParam().count);
}

std::vector<int> one_to(int n)
{
    std::vector<int> v;
    for (int i = 1; i <= n; i++)
        v.push_back(i);
    return v;
}

// A frame takes the period after its predecessor's, and a run of unvoiced frames (bit 1 clear) is
// followed by one period that belongs to no frame. So 2,0,0,2,2 gives 1,2,3, skips 4, then 5,6. A
// trailing run adds its extra period to the count only, so 254 unvoiced frames already reach 255.
INSTANTIATE_TEST_SUITE_P(
    Sampled, PeriodMap,
    testing::Values(MapCase{"WorkedExample", {2, 0, 0, 2, 2}, {1, 2, 3, 5, 6}, 6},
                    MapCase{"UnvoicedLast", {2, 2, 0}, {1, 2, 3}, 4},
                    MapCase{"AllVoiced", {2, 2, 2, 2}, {1, 2, 3, 4}, 4},
                    MapCase{"AllUnvoiced", {0, 0, 0}, {1, 2, 3}, 4},
                    MapCase{"FirstUnvoiced", {0, 2}, {1, 3}, 3},
                    MapCase{"OnlyBitOneCounts", {3, 1, 2}, {1, 2, 4}, 4},
                    MapCase{"NoFrames", {}, {}, 0},
                    MapCase{"All255Voiced", std::vector<uint8_t>(255, 2), one_to(255), 255},
                    MapCase{"Unvoiced254", std::vector<uint8_t>(254, 0), one_to(254), 255}),
    [](const testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

writer::DatabaseDescription one_diphone(uint8_t period, std::vector<uint8_t> voicing)
{
    writer::DatabaseDescription desc;
    desc.sample_rate = 16000;
    desc.period = period;
    writer::DiphoneEntry d;
    d.left = "a";
    d.right = "b";
    d.voicing = std::move(voicing);
    int count = writer::derived_period_count(d.voicing);
    // The ramp gives every position its own value, so a read from a wrong offset shows. The
    // longest one used, 10200 samples, ends at 15597, inside the range of int16_t.
    for (int i = 0; i < count * period; i++)
        d.samples.push_back(static_cast<int16_t>(i * 3 - 15000));
    desc.diphones.push_back(d);
    return desc;
}

TEST(SampledDiphone, FiftyPeriodsOf200SamplesLoad)
{
    ScratchDir dir;
    // 50 periods of 200 samples are exactly the 10000 allowed, and the last index, 9999, must hold
    // 14997.
    writer::DatabaseDescription desc = one_diphone(200, std::vector<uint8_t>(50, 2));
    Database* database = open_db(write_db(dir, desc).c_str(), nullptr, nullptr);
    SynthPtr synth = load_diphone(database, "a", "b");
    EXPECT_EQ(synth->period_count, 50);
    EXPECT_EQ(synth->samples[0], -15000);
    EXPECT_EQ(synth->samples[9999], 9999 * 3 - 15000);
    database->close(database);
}

TEST(SampledDiphoneFailure, FiftyOnePeriodsOf200SamplesFailAtSynthesisTime)
{
    ScratchDir dir;
    std::string path = write_db(dir, one_diphone(200, std::vector<uint8_t>(51, 2)));
    const Outcome outcome = load_outcome(path, "a", "b");  // opening is fine
    EXPECT_EQ(outcome.code, -30);
    EXPECT_EQ(outcome.text, "FATAL ERROR: phone a-b -> 10000\n");
}

TEST(SampledDiphoneFailure, MoreThan255PeriodsAreRefusedAtLoad)
{
    ScratchDir dir;
    struct Case {
        std::vector<uint8_t> codes;
        int periods;
    };
    std::vector<uint8_t> alternating;
    for (int i = 0; i < 200; i++)
        alternating.push_back(i % 2 ? 2 : 0);
    // 255 unvoiced frames need their trailing period, 256 in all. The alternating codes form 100
    // pairs of unvoiced and voiced, each taking 3 periods, 300 in all. Opening alone must fail
    // here; no diphone is asked for.
    for (const Case& c : {Case{std::vector<uint8_t>(255, 0), 256}, Case{alternating, 300}}) {
        std::string path = write_db(dir, one_diphone(1, c.codes));
        const Outcome outcome = open_outcome(path);
        EXPECT_EQ(outcome.code, -30);
        EXPECT_EQ(outcome.text, "FATAL ERROR: database " + path + ": diphone a-b needs " +
                                    std::to_string(c.periods) + " periods, more than 255\n");
    }
}

TEST(SampledDiphoneFailure, AShortReadNamesThePhonesGiven)
{
    ScratchDir dir;
    writer::DatabaseDescription desc = small_voice();
    // Without information strings the samples are the last bytes of the file, so the two bytes cut
    // below are one 16-bit sample.
    desc.info.clear();
    desc.info_final_nul = false;
    // The last diphone, _-_, has 3 periods of 4 samples: cut its last sample.
    desc.truncate_to = writer::serialize_database(desc).size() - 2;
    std::string path = write_db(dir, desc);
    Database* database = open_db(path.c_str(), nullptr, nullptr);
    // A diphone stored before the cut must still load whole.
    SynthPtr whole = load_diphone(database, "b", "_");
    EXPECT_EQ(whole->samples[0], 500);

    SynthPtr synth = new_synth();
    synth->info = database->table->slots[table_lookup(database->table, "_", "_")].info;
    Captured captured;
    const Diagnostics diagnostics{Captured::receive, &captured};
    // The names x and y are not those of the record, which shows that the message uses the
    // caller's names when they are given.
    EXPECT_EQ(database->get_diphone(database, synth->info, "x", "y", synth.get(), diagnostics), -31);
    // Without names: the diphone's own.
    EXPECT_EQ(database->get_diphone(database, synth->info, nullptr, nullptr, synth.get(), diagnostics), -31);
    EXPECT_EQ(captured.text(), "PANIC when reading phone x-y\nPANIC when reading phone _-_\n");
    database->close(database);
}

TEST(SampledDiphoneFailure, APositionBeforeTheFileIsAShortRead)
{
    ScratchDir dir;
    writer::DatabaseDescription desc = small_voice(0);
    // Version 2.01 records store a wave position for each diphone, which is what lets the next
    // line place a-b before the start of the file.
    desc.version = "2.01";
    desc.diphones[1].wave_pos = -1000;
    std::string path = write_db(dir, desc);
    const Outcome outcome = load_outcome(path, "a", "b");
    EXPECT_EQ(outcome.code, -31);
    EXPECT_EQ(outcome.text, "Think of upgrading your database!\nPANIC when reading phone a-b\n");
}

}  // namespace
}  // namespace quenda::test
