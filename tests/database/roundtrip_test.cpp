// A database written by the writer opens, and every diphone loads with the
// samples that were written, for each coding the writer knows.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

#include "database/diphone_table.h"
#include "db_fixture.h"

namespace quenda::test {
namespace {

// Describes a voice in memory, writes it to a scratch file, opens that file with the reader and
// compares the result with the description, which stays the reference for header fields, frame
// positions and samples. A Layout selects coding, version and record form for the parameterized
// test. The codebook coding has a test of its own, because its samples are decoded and have to
// match a known result.
struct Layout {
    const char* name;
    uint8_t coding;
    const char* version;
    writer::OldRecords records;
};

// Names the case in test names and failure messages, instead of its bytes.
void PrintTo(const Layout& c, std::ostream* os)
{
    *os << c.name;
}

class SampledRoundTrip : public testing::TestWithParam<Layout> {};

TEST_P(SampledRoundTrip, EveryDiphoneLoadsItsOwnSamples)
{
    ScratchDir dir;
    writer::DatabaseDescription desc = small_voice(GetParam().coding);
    desc.version = GetParam().version;
    desc.old_records = GetParam().records;
    std::string path = write_db(dir, desc);

    // Only open_db runs under the capture, so the exact comparison covers what opening prints and
    // nothing from later loads.
    testing::internal::CaptureStderr();
    Database* database = open_db(path.c_str(), nullptr, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, GetParam().coding == 0 ? "Think of upgrading your database!\n" : "");

    EXPECT_EQ(database->sample_rate, 8000);
    EXPECT_EQ(database->period, 4);
    EXPECT_STREQ(database->silence, "_");
    EXPECT_EQ(database->diphone_count, static_cast<int16_t>(desc.diphones.size()));
    // The expected position is the sum of the frame counts before it, so the loop must follow the
    // order of the description.
    int32_t first_frame = 0;
    for (const writer::DiphoneEntry& d : desc.diphones) {
        SynthPtr synth = load_diphone(database, d.left.c_str(), d.right.c_str());
        const DiphoneInfo* info = synth->info;
        EXPECT_EQ(info->first_frame, first_frame);
        EXPECT_EQ(info->frame_count, d.voicing.size());
        EXPECT_EQ(info->half_seg, d.half_seg);
        first_frame += static_cast<int32_t>(d.voicing.size());
        // The count sets how many samples the next line copies out of the synth buffer, so a wrong
        // one has to stop the test first.
        ASSERT_EQ(synth->period_count, writer::derived_period_count(d.voicing));
        std::vector<int16_t> got(synth->samples, synth->samples + synth->period_count * database->period);
        EXPECT_EQ(got, d.samples) << d.left << "-" << d.right;
    }
    ASSERT_EQ(database->info_count, 3);
    EXPECT_STREQ(database->info[0], "small voice");
    EXPECT_STREQ(database->info[1], "made by the tests");
    EXPECT_STREQ(database->info[2], "");
    database->close(database);
}

// Automatic in all five rows leaves the record form to the writer. The names become test names,
// which cannot hold a dot, hence v205 for 2.05.
INSTANTIATE_TEST_SUITE_P(Layouts, SampledRoundTrip,
                         testing::Values(Layout{"coding1", 1, "3.01h", writer::OldRecords::Automatic},
                                         Layout{"coding1_v205", 1, "2.05", writer::OldRecords::Automatic},
                                         Layout{"records8", 0, "2.04", writer::OldRecords::Automatic},
                                         Layout{"records8_new_version", 0, "3.01h", writer::OldRecords::Automatic},
                                         Layout{"records16", 0, "2.01", writer::OldRecords::Automatic}),
                         [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST(CodebookRoundTrip, TheWorkedExampleDecodesToItsSamples)
{
    ScratchDir dir;
    std::string path = write_db(dir, small_codebook_voice());
    Database* database = open_db(path.c_str(), nullptr, nullptr);
    // Both diphones must decode to the same four samples, one period each.
    for (const char* name : {"a", "_"}) {
        SynthPtr synth = load_diphone(database, name, name);
        ASSERT_EQ(synth->period_count, 1);
        EXPECT_EQ(std::vector<int16_t>(synth->samples, synth->samples + 4), (std::vector<int16_t>{3, 2, 0, 3}));
    }
    database->close(database);
}

}  // namespace
}  // namespace quenda::test
