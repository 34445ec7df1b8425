// The database header: every refusal with its code, exit status and message,
// the values that are accepted at the edges, both frame count forms, the
// version rules, and the name maps applied when the database opens.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <functional>
#include <string>

#include "common/messages.h"
#include "database/diphone_table.h"
#include "db_fixture.h"
#include "support/captured.h"
#include "database/name_map.h"

namespace quenda::test {
namespace {

// One refused header: damage alters a fresh small_voice description before it is written, and the
// open must then give this code and message. The name becomes part of the test's name, so it has
// to be unique and made of letters and digits.
struct HeaderError {
    const char* name;
    std::function<void(writer::DatabaseDescription&)> damage;
    int code;
    // The whole message; %s stands for the database's path.
    std::string message;
};

// Names the case in test names and failure messages, instead of its bytes.
void PrintTo(const HeaderError& c, std::ostream* os)
{
    *os << c.name;
}

class HeaderErrorTest : public testing::TestWithParam<HeaderError> {};

// Only the open is run, so the refusal has to come from there and not from a later load. The text
// is compared whole, which also rules out any extra message before or after the expected one.
TEST_P(HeaderErrorTest, FailsWithItsCodeAndMessage)
{
    ScratchDir dir;
    writer::DatabaseDescription desc = small_voice();
    GetParam().damage(desc);
    std::string path = write_db(dir, desc);
    const Outcome outcome = open_outcome(path);
    EXPECT_EQ(outcome.code, GetParam().code);
    EXPECT_EQ(outcome.text, expand(GetParam().message, path));
}

const std::string HOMEPAGE = QUENDA_HOMEPAGE;

// The cases sit next to the accepted edges further down: period 201 against 200, rate 999 against
// 1000, version 3.01i against 3.01h. The last case stores 40000 in a signed 16-bit count, which
// reads back as 40000 - 65536 = -25536, the number its message shows.
INSTANTIATE_TEST_SUITE_P(
    Header, HeaderErrorTest,
    testing::Values(
        HeaderError{"LowerCaseMagic", [](auto& s) { s.magic = "quenda"; }, -41, MSG_MAGIC},
        HeaderError{"WrongSixthByte", [](auto& s) { s.magic = "QUENDa"; }, -41, MSG_MAGIC},
        HeaderError{"ThreeBytes", [](auto& s) { s.truncate_to = 3; }, -41, MSG_MAGIC},
        HeaderError{"EmptyFile", [](auto& s) { s.truncate_to = 0; }, -41, MSG_MAGIC},
        HeaderError{"NewerVersion", [](auto& s) { s.version = "3.01i"; }, -42, MSG_VERSION},
        HeaderError{"NewerVersionWithLongPeriod",
                    [](auto& s) {
                        // Two faults at once fix the order of the checks: the version is refused
                        // with -42 before the period of 201 could give -61.
                        s.version = "3.01i";
                        s.period = 201;
                    },
                    -42, MSG_VERSION},
        HeaderError{"ShortNewerVersion", [](auto& s) { s.version = "3.1"; }, -42, MSG_VERSION},
        HeaderError{"Period201", [](auto& s) { s.period = 201; }, -61, "FATAL ERROR: Period 201 too long\n"},
        HeaderError{"Period255", [](auto& s) { s.period = 255; }, -61, "FATAL ERROR: Period 255 too long\n"},
        HeaderError{"Coding2", [](auto& s) { s.coding = 2; }, -60, MSG_CODING},
        HeaderError{"Coding4", [](auto& s) { s.coding = 4; }, -60, MSG_CODING},
        HeaderError{"Coding5", [](auto& s) { s.coding = 5; }, -60, MSG_CODING},
        HeaderError{"Coding255", [](auto& s) { s.coding = 255; }, -60, MSG_CODING},
        // Decided here: what the format leaves open.
        HeaderError{"CutAfterVersion", [](auto& s) { s.truncate_to = 11; }, -60,
                    "FATAL ERROR: database %s: the header is cut short by the end of the file\n"},
        HeaderError{"CutBeforeCoding", [](auto& s) { s.truncate_to = 22; }, -60,
                    "FATAL ERROR: database %s: the header is cut short by the end of the file\n"},
        HeaderError{"CutInsideLongFrameCount",
                    [](auto& s) {
                        s.long_frame_count = true;
                        // The four bytes of the long count start at offset 15, so a file of 17
                        // bytes ends after two of them.
                        s.truncate_to = 17;
                    },
                    -60, "FATAL ERROR: database %s: the header is cut short by the end of the file\n"},
        HeaderError{"PeriodZero",
                    [](auto& s) {
                        // Periods of 0 samples have no room for the ramps that small_voice made
                        // for a period of 4, so those are emptied as well.
                        s.period = 0;
                        for (auto& d : s.diphones)
                            d.samples.clear();
                    },
                    -61,
                    "FATAL ERROR: database %s: a period of 0 samples\n"},
        HeaderError{"Rate999", [](auto& s) { s.sample_rate = 999; }, -61,
                    "FATAL ERROR: database %s: sample rate 999 Hz, at least 1000 Hz is needed\n"},
        HeaderError{"RateZero", [](auto& s) { s.sample_rate = 0; }, -61,
                    "FATAL ERROR: database %s: sample rate 0 Hz, at least 1000 Hz is needed\n"},
        HeaderError{"RateNegative", [](auto& s) { s.sample_rate = -16000; }, -61,
                    "FATAL ERROR: database %s: sample rate -16000 Hz, at least 1000 Hz is needed\n"},
        HeaderError{"NegativeFrameCount", [](auto& s) { s.frame_count = -5; }, -64,
                    "FATAL ERROR: database %s: the header gives -5 frames\n"},
        HeaderError{"NegativeWaveSize", [](auto& s) { s.wave_size = -1; }, -60,
                    "FATAL ERROR: database %s: the header gives -1 bytes of waveform data\n"},
        HeaderError{"NegativeDiphoneCount", [](auto& s) { s.diphone_count = -3; }, -64,
                    "FATAL ERROR: database %s: the header gives -3 diphones\n"},
        HeaderError{"DiphoneCountBeyond32767", [](auto& s) { s.diphone_count = static_cast<int16_t>(40000); },
                    -64, "FATAL ERROR: database %s: the header gives -25536 diphones\n"}),
    [](const testing::TestParamInfo<HeaderError>& info) { return std::string(info.param.name); });

// The folder exists but the file is never created, so the failure is about the file alone.
TEST(HeaderFailure, AMissingFileIsCode40)
{
    ScratchDir dir;
    std::string path = dir.file("absent.db");
    const Outcome outcome = open_outcome(path);
    EXPECT_EQ(outcome.code, -40);
    EXPECT_EQ(outcome.text, "FATAL ERROR : cannot find file " + path + " !\n");
}

// The table of cases compares against the MSG_MAGIC constant itself; here parts of the text are
// spelled out, so a change to the constant's wording shows.
TEST(HeaderFailure, TheMagicMessageEndsWithTheHomepageLine)
{
    ScratchDir dir;
    writer::DatabaseDescription desc = small_voice();
    desc.magic = "QUENDX";
    std::string path = write_db(dir, desc);
    const Outcome outcome = open_outcome(path);
    EXPECT_EQ(outcome.code, -41);
    const std::string tail = "version of " + path + " incompatible\nwith your machine architecture.\n";
    EXPECT_NE(outcome.text.find(tail), std::string::npos) << outcome.text;
    // The last line is three spaces, the homepage and a newline, hence the 4 added to the
    // homepage's length. A text shorter than that would make substr throw and fail the test.
    EXPECT_EQ(outcome.text.substr(outcome.text.size() - HOMEPAGE.size() - 4), "   " + HOMEPAGE + "\n");
}

// Accepted headers: the loaded record shows what the reader made of them.
struct Accepted {
    // The last three fields are what the opened database must report. They can differ from the
    // description, since an old version overrides its coding.
    const char* name;
    std::function<void(writer::DatabaseDescription&)> change;
    uint8_t coding;
    uint8_t period;
    int16_t sample_rate;
};

// Names the case in test names and failure messages, instead of its bytes.
void PrintTo(const Accepted& c, std::ostream* os)
{
    *os << c.name;
}

class AcceptedHeader : public testing::TestWithParam<Accepted> {};

// The first pass loads every diphone and closes the database again. The second opens the file once
// more to look at the fields, and the assertion between them ensures that this pointer is not
// null.
TEST_P(AcceptedHeader, Loads)
{
    ScratchDir dir;
    writer::DatabaseDescription desc = small_voice();
    GetParam().change(desc);
    std::string err;
    std::string path = write_db(dir, desc);
    ASSERT_EQ(open_and_load_all(path, &err), 0) << err;
    // Whatever the second open prints is captured and dropped, as the first pass has already
    // checked that the file loads.
    testing::internal::CaptureStderr();
    Database* database = open_db(path.c_str(), nullptr, nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(database->coding, GetParam().coding);
    EXPECT_EQ(database->period, GetParam().period);
    EXPECT_EQ(database->sample_rate, GetParam().sample_rate);
    // The 2 + 3 + 5 + 2 + 1 + 2 frames of small_voice; none of the changes touches the voicing, so
    // the total holds for each case.
    EXPECT_EQ(database->frame_count, 15);
    EXPECT_STREQ(database->silence, "_");
    database->close(database);
}

// Version 2.05 is the first here to keep its own coding; 2.04z and 2.0 are read as coding 0
// whatever the description says.
INSTANTIATE_TEST_SUITE_P(
    Header, AcceptedHeader,
    testing::Values(Accepted{"NewestVersion", [](auto&) {}, 1, 4, 8000},
                    Accepted{"Period200", [](auto& s) { s.period = 200; }, 1, 200, 8000},
                    Accepted{"Rate1000", [](auto& s) { s.sample_rate = 1000; }, 1, 4, 1000},
                    Accepted{"Rate32767", [](auto& s) { s.sample_rate = 32767; }, 1, 4, 32767},
                    Accepted{"Version205KeepsItsCoding", [](auto& s) { s.version = "2.05"; }, 1, 4, 8000},
                    Accepted{"Version204zIsCoding0",
                             [](auto& s) {
                                 s.version = "2.04z";
                                 // A coding other than 0 is set on purpose: the expected 0 then
                                 // has to come from the version rule and not from the description.
                                 s.coding = 3;
                             },
                             0, 4, 8000},
                    Accepted{"Version20IsCoding0With16ByteRecords",
                             [](auto& s) {
                                 s.version = "2.0";
                                 s.coding = 3;
                             },
                             0, 4, 8000},
                    Accepted{"Coding0OnANewVersion", [](auto& s) { s.coding = 0; }, 0, 4, 8000},
                    Accepted{"LongFrameCount", [](auto& s) { s.long_frame_count = true; }, 1, 4, 8000}),
    [](const testing::TestParamInfo<Accepted>& info) { return std::string(info.param.name); });

// The short form keeps the frame count in two bytes at offset 13, low byte first. The long form
// puts 0 there as a mark and the count in four bytes at offset 15, so all later fields move by
// four.
TEST(Header, TheLongFrameCountMovesTheIndexFourBytesOn)
{
    writer::DatabaseDescription desc = small_voice();
    std::vector<uint8_t> short_form = writer::serialize_database(desc);
    desc.long_frame_count = true;
    std::vector<uint8_t> long_form = writer::serialize_database(desc);
    // The comparison of the remaining bytes below relies on this: with exactly four bytes more,
    // both ranges have the same length.
    ASSERT_EQ(long_form.size(), short_form.size() + 4);
    EXPECT_EQ(short_form[13] | (short_form[14] << 8), 15);
    EXPECT_EQ(long_form[13] | (long_form[14] << 8), 0);
    EXPECT_EQ(long_form[15] | (long_form[16] << 8) | (long_form[17] << 16) | (long_form[18] << 24), 15);
    // Everything from the waveform size on is the same bytes, four later.
    EXPECT_TRUE(std::equal(short_form.begin() + 15, short_form.end(), long_form.begin() + 19));
    EXPECT_EQ(long_form[27], '_');  // the index begins at 27
    EXPECT_EQ(short_form[23], '_');
}

TEST(Header, AShortFrameCountOf65535IsNotNegative)
{
    // 257 diphones of 255 voiced frames: 65535 frames in the short form.
    ScratchDir dir;
    writer::DatabaseDescription desc;
    desc.sample_rate = 1000;
    desc.period = 1;
    for (int i = 0; i < 257; i++) {
        writer::DiphoneEntry d;
        // The names p0 to p255 and the final _ are all different, so looking up _ can only find
        // the last diphone.
        d.left = i == 256 ? "_" : "p" + std::to_string(i);
        d.right = d.left;
        d.voicing.assign(255, 2);
        desc.diphones.push_back(d);
    }
    std::vector<uint8_t> bytes = writer::serialize_database(desc);
    // Both bytes are 0xff, which a signed 16-bit read would take for -1 and refuse as a negative
    // count.
    EXPECT_EQ(bytes[13], 0xff);
    EXPECT_EQ(bytes[14], 0xff);
    std::string path = write_db(dir, desc);
    Database* database = open_db(path.c_str(), nullptr, nullptr);
    EXPECT_EQ(database->frame_count, 65535);
    EXPECT_EQ(database->diphone_count, 257);
    SynthPtr last = load_diphone(database, "_", "_");
    // The 256 diphones before it hold 255 frames each, so it starts at frame 65280, which is also
    // beyond the signed 16-bit range.
    EXPECT_EQ(last->info->first_frame, 256 * 255);
    // Each voiced frame gives one period.
    EXPECT_EQ(last->period_count, 255);
    database->close(database);
}

// Lets a unique_ptr own a map, so it is freed even when a test returns early. The open is only
// lent the raw pointer.
struct MapDeleter {
    void operator()(NameMap* m) const { name_map_free(m); }
};

// Renaming replaces a name rather than adding one: pau is found in the table and _ no longer is.
// The second half renames only a, which must leave the silence name alone.
TEST(OpenDatabase, TheRenameMapReachesTheSilenceNameAndTheTable)
{
    ScratchDir dir;
    std::string path = write_db(dir, small_voice());
    std::unique_ptr<NameMap, MapDeleter> renames(name_map_create());
    name_map_add(renames.get(), "_", "pau", 1);
    name_map_add(renames.get(), "_", "other", 1);  // the first pair decides
    Database* database = open_db(path.c_str(), renames.get(), nullptr);
    EXPECT_STREQ(database->silence, "pau");
    EXPECT_GE(table_lookup(database->table, "pau", "pau"), 0);
    EXPECT_EQ(table_lookup(database->table, "_", "_"), -1);
    database->close(database);

    std::unique_ptr<NameMap, MapDeleter> unrelated(name_map_create());
    name_map_add(unrelated.get(), "a", "A", 1);
    database = open_db(path.c_str(), unrelated.get(), nullptr);
    EXPECT_STREQ(database->silence, "_");
    EXPECT_GE(table_lookup(database->table, "A", "b"), 0);
    database->close(database);
}

// The clone pair is keyed on x, a name that exists only once the rename has turned a into x, so
// the test fails if clones are made first. Four diphones of small_voice contain a, namely _-a,
// a-b, b-a and a-_, which takes the table from 6 entries to 10.
TEST(OpenDatabase, ClonesApplyToTheRenamedNames)
{
    ScratchDir dir;
    std::string path = write_db(dir, small_voice());
    std::unique_ptr<NameMap, MapDeleter> renames(name_map_create());
    name_map_add(renames.get(), "a", "x", 1);
    std::unique_ptr<NameMap, MapDeleter> clones(name_map_create());
    name_map_add(clones.get(), "x", "y", 1);
    Database* database = open_db(path.c_str(), renames.get(), clones.get());
    // Six diphones, three with x on one side: three clones.
    EXPECT_EQ(database->table->size, 6 + 4);
    SynthPtr clone = load_diphone(database, "y", "b");
    SynthPtr original = load_diphone(database, "x", "b");
    // The clone points at the same stored waveform as its original, and the loaded samples must
    // match over all periods.
    EXPECT_EQ(clone->info->wave_pos, original->info->wave_pos);
    EXPECT_EQ(0, std::memcmp(clone->samples, original->samples, sizeof(int16_t) * database->period * clone->period_count));
    database->close(database);
}

// All 16384 diphones contain a, the last one as _-a, so cloning a would double them to 32768, just
// one more than the limit. One diphone fewer would give 32766 and fit.
TEST(OpenDatabaseFailure, AClonePassBeyond32767DiphonesNamesTheDatabase)
{
    ScratchDir dir;
    writer::DatabaseDescription desc;
    desc.sample_rate = 1000;
    desc.period = 1;
    writer::DiphoneEntry d;
    d.left = "a";
    d.right = "x";
    d.voicing = {2};
    desc.diphones.assign(16384, d);
    desc.diphones.back().left = "_";
    desc.diphones.back().right = "a";
    std::string path = write_db(dir, desc);
    std::unique_ptr<NameMap, MapDeleter> clones(name_map_create());
    name_map_add(clones.get(), "a", "A", 1);
    // No rename map is passed, so the clone pass works on the names as stored.
    const Outcome outcome = open_outcome(path, nullptr, clones.get());
    EXPECT_EQ(outcome.code, -64);
    EXPECT_EQ(outcome.text,
              "FATAL ERROR: database " + path + ": cloning a as A would give 32768 diphones, more than 32767\n");
}

}  // namespace
}  // namespace quenda::test
