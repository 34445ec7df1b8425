// The diphone index of both formats, alias entries and their problems, the
// packed voicing table, the information strings and the checks made at load.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <functional>
#include <string>

#include "common/memory.h"
#include "database/diphone_table.h"
#include "db_fixture.h"
#include "support/captured.h"

namespace quenda::test {
namespace {

// Builds one index entry whose voicing vector holds one code per frame, so {2, 2} describes a
// two-frame diphone. Positions, samples and the stored frame count keep the writer's defaults;
// tests that need other values set them on the returned entry.
writer::DiphoneEntry diphone(const char* left, const char* right, std::vector<uint8_t> voicing, int16_t half_seg = 0)
{
    writer::DiphoneEntry d;
    d.left = left;
    d.right = right;
    d.voicing = std::move(voicing);
    d.half_seg = half_seg;
    return d;
}

// Builds a tiny voice whose version string follows the coding: 0 selects the old format as 2.04,
// any other value 3.01h. A test that wants 16-byte index records must set version 2.01 afterwards.
// The period of 2 makes the expected sample positions in these tests multiples of 2.
writer::DatabaseDescription voice_with(std::vector<writer::DiphoneEntry> diphones, uint8_t coding = 1)
{
    writer::DatabaseDescription desc;
    desc.coding = coding;
    desc.version = coding == 0 ? "2.04" : "3.01h";
    desc.sample_rate = 8000;
    desc.period = 2;
    desc.diphones = std::move(diphones);
    return desc;
}

// A record with its header read, as open_database hands it to a loader.
Database* header_only(const std::string& path)
{
    // Zeroed memory makes every field that is not set below start as null or zero, so the record
    // can be released after only part of a load.
    Database* database = static_cast<Database*>(std::calloc(1, sizeof(Database)));
    database->path = duplicate_string(path.c_str());
    database->close = database_release;
    database->file = std::fopen(path.c_str(), "rb");
    database->fd = fileno(database->file);
    // A failed header is recorded but does not stop the helper: gtest's ASSERT macros return
    // without a value and cannot be used in a function that returns a pointer.
    EXPECT_EQ(read_header(database, to_stderr()), 0);
    return database;
}

// Turns the table's slot number into the entry's data, with a negative slot becoming nullptr. The
// pointer is taken from the open database's table, so use it before the database is closed.
const DiphoneInfo* find(const Database* database, const char* left, const char* right)
{
    int16_t slot = table_lookup(database->table, left, right);
    return slot < 0 ? nullptr : database->table->slots[slot].info;
}

// Gives the tests that expect a failed open a scratch directory of their own, since gtest
// constructs a new fixture object for each test.
class IndexFailureTest : public testing::Test {
protected:
    ScratchDir dir;
};

// The frame counts 2, 1 and 3 add up to 6, the whole voicing table. Reaching that sum is what ends
// the main entries, and the two records after it are read as aliases.
TEST(DiphoneIndex, MainEntriesUntilTheFrameCountThenAliases)
{
    ScratchDir dir;
    writer::DatabaseDescription desc = voice_with({diphone("a", "b", {2, 2}, 3), diphone("b", "a", {0}, 5),
                                            diphone("s", "x", {2, 0, 2}, 7)});
    // Four samples fit b-a exactly: its single frame has voicing 0, which counts as two periods of
    // 2 samples, while a frame with voicing 2 counts as one period.
    desc.diphones[1].samples = {11, 12, 13, 14};
    // In the description an alias lists its source pair first and the new pair second, so c-d
    // takes its data from b-a and a-c from a-b.
    desc.aliases = {{"b", "a", "c", "d"}, {"a", "b", "a", "c"}};
    Database* database = open_db(write_db(dir, desc).c_str(), nullptr, nullptr);
    EXPECT_EQ(database->table->size, 5);
    EXPECT_STREQ(database->silence, "s");  // the left name of the last main entry
    const DiphoneInfo* source = find(database, "b", "a");
    const DiphoneInfo* alias = find(database, "c", "d");
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->wave_pos, source->wave_pos);
    EXPECT_EQ(alias->half_seg, 5);
    // Frames 0 and 1 belong to a-b, so b-a starts at frame 2, and its alias points to the same
    // frame instead of getting one of its own.
    EXPECT_EQ(alias->first_frame, 2);
    EXPECT_EQ(alias->frame_count, 1);
    // Coding 1 positions: the sum of period count x period before each entry.
    EXPECT_EQ(find(database, "a", "b")->wave_pos, 0);
    EXPECT_EQ(source->wave_pos, 2 * 2);
    // The two voiced frames of a-b take 2 periods and the unvoiced frame of b-a takes 2 more, so
    // s-x starts at sample 4 + 4 = 8.
    EXPECT_EQ(find(database, "s", "x")->wave_pos, 2 * 2 + 2 * 2);
    EXPECT_EQ(find(database, "s", "x")->first_frame, 3);
    SynthPtr synth = load_diphone(database, "c", "d");
    // Loading through the new names must yield the samples stored for b-a, which shows that the
    // copied position is really used for reading.
    EXPECT_EQ(std::vector<int16_t>(synth->samples, synth->samples + 4), (std::vector<int16_t>{11, 12, 13, 14}));
    EXPECT_EQ(find(database, "a", "c")->first_frame, 0);
    database->close(database);
}

TEST(DiphoneIndex, ASumPassingTheFrameCountMakesEveryEntryMain)
{
    // Frame counts 2 + 2 never equal 3: both entries are main entries, and
    // the second one's frames leave the voicing table, which the loader refuses.
    ScratchDir dir;
    writer::DatabaseDescription desc = voice_with({diphone("a", "b", {2, 2}), diphone("b", "a", {2, 2})});
    // The running sum goes from 2 to 4 and steps over 3, so the equality that would switch to
    // alias records never holds.
    desc.frame_count = 3;
    desc.diphone_count = 2;
    std::string path = write_db(dir, desc);
    // Reading just the header and then the index lets the table and silence name be inspected
    // here, although a full load of the same file fails below.
    Database* database = header_only(path);
    EXPECT_EQ(read_diphone_index(database, to_stderr()), 0);
    // The silence name comes from the last main entry, so "b" proves that the second record was
    // taken as main and not as an alias.
    EXPECT_STREQ(database->silence, "b");
    EXPECT_NE(find(database, "b", "a"), nullptr);
    database_release(database);
    std::string err;
    EXPECT_EQ(open_and_load_all(path, &err), -64);
    // The second diphone starts at frame 2 and has two frames, so it ends at 3, while a table of 3
    // frames has 2 as its last index.
    EXPECT_EQ(err, "FATAL ERROR: database " + path +
                       ": diphone b-a uses frames 2 to 3, beyond the 3 frames of the voicing table\n");
}

TEST(DiphoneIndex, TheFormatsOwnErrorsComeBeforeTheFrameCheck)
{
    // Frames leaving the voicing table are refused only once everything the
    // loader reads has been read, so too many information strings (coding 1)
    // and a codebook that is not a power of two (coding 3) are reported as such.
    ScratchDir dir;
    writer::DatabaseDescription desc = voice_with({diphone("a", "b", {2, 2}), diphone("b", "a", {2, 2})});
    desc.frame_count = 3;
    desc.diphone_count = 2;
    // Ten strings are one too many here because the list is also closed by a final NUL, which adds
    // an empty eleventh entry.
    desc.info = std::vector<std::string>(10, "x");
    std::string err;
    EXPECT_EQ(open_and_load_all(write_db(dir, desc, "info.db"), &err), -44);
    EXPECT_EQ(err, "Too many information strings");

    // The strings are removed so that their error cannot come up again ahead of the codebook error
    // expected next.
    desc.info.clear();
    desc.coding = 3;
    desc.codebook.period_length = desc.period;
    desc.codebook.vector_length = 1;
    // Three vectors of length 1 agree with the three values in the vector table, yet 3 is not a
    // power of two, and that is the error expected.
    desc.codebook.vector_count = 3;
    desc.codebook.carry_gains = {0.0f};
    desc.codebook.vector_gains = {1.0f};
    desc.codebook.filters = {{0, 0}};
    desc.codebook.vectors = {1, 2, 3};
    EXPECT_EQ(open_and_load_all(write_db(dir, desc, "codebook.db"), &err), -70);
    EXPECT_EQ(err, "PANIC :Need a power of 2");
}

TEST_F(IndexFailureTest, AliasProblemsAreWarnedInFileOrderThenNoRecovery)
{
    // Both one-frame entries are main, since 1 + 1 uses up the voicing table, so the three aliases
    // are checked against a-b and b-a.
    writer::DatabaseDescription desc = voice_with({diphone("a", "b", {2}), diphone("b", "a", {2})});
    desc.aliases = {{"x", "y", "n", "m"},   // no source
                    {"a", "b", "b", "a"},   // new names exist already
                    {"a", "b", "q", "q"}};  // fine
    std::string path = write_db(dir, desc);
    const Outcome outcome = open_outcome(path);
    EXPECT_EQ(outcome.code, -64);
    // Each bad alias adds its own line and reading goes on. The closing line appears once, after
    // the whole index, and the good third alias leaves no message.
    EXPECT_EQ(outcome.text, "Fatal error: Can't duplicate x-y segment\n"
                            "Fatal error: duplicate b-a segment allready exist\n"
                            "Fatal error: No recovery\n");
}

TEST_F(IndexFailureTest, OldFormatAliasProblemsAreFatalAtOnce)
{
    struct Case {
        writer::AliasEntry first;
        const char* message;
    };
    const Case cases[] = {
        {{"x", "y", "n", "m"}, "Think of upgrading your database!\nFatal error: Can't duplicate x-y segment\n"},
        {{"a", "b", "b", "a"}, "Think of upgrading your database!\nFatal error: duplicate b-a segment allready exist\n"},
    };
    for (const Case& c : cases) {
        // Coding 0 brings version 2.04, whose short records can include aliases. The version
        // notice is printed before the index is read, so it leads both expected texts.
        writer::DatabaseDescription desc = voice_with({diphone("a", "b", {2}), diphone("b", "a", {2})}, 0);
        desc.aliases = {c.first, {"z", "z", "p", "p"}};  // the second problem is never reached
        std::string path = write_db(dir, desc);
        const Outcome outcome = open_outcome(path);
        EXPECT_EQ(outcome.code, -64);
        // The text ends with the first problem: neither the z-z alias nor a "No recovery" line
        // follows, unlike in the newer format.
        EXPECT_EQ(outcome.text, c.message);
    }
}

TEST(OldIndex, EightByteAliasRecordsGiveTheNewNamesTheSourceData)
{
    ScratchDir dir;
    writer::DatabaseDescription desc = voice_with({diphone("a", "b", {2, 0}, 9), diphone("_", "_", {2})}, 0);
    desc.aliases = {{"a", "b", "c", ""}};
    // These bytes serve only to check the layout; the database opened below is written from the
    // same description. The alias record starts after the 23-byte header and two 8-byte records,
    // at offset 39, and gives each name two bytes. The comparison string needs its explicit length
    // because it contains NULs.
    std::vector<uint8_t> bytes = writer::serialize_database(desc);
    // Alias record after two main records: new names first.
    EXPECT_EQ(std::string(bytes.begin() + 23 + 16, bytes.begin() + 23 + 24), std::string("c\0\0\0a\0b\0", 8));
    testing::internal::CaptureStderr();
    Database* database = open_db(write_db(dir, desc).c_str(), nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Think of upgrading your database!\n");
    // An empty right name is an ordinary key, so the lookup must find c with "" as its partner.
    const DiphoneInfo* alias = find(database, "c", "");
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->half_seg, 9);
    EXPECT_EQ(alias->frame_count, 2);
    // The frames of a-b have voicing 2 and 0, which count as 1 and 2 periods, so the next entry
    // starts at 3 periods of 2 samples.
    EXPECT_EQ(find(database, "_", "_")->wave_pos, 3 * 2);
    database->close(database);
}

TEST(OldIndex, SixteenByteRecordsCountSixteenTimesAndAreAllMain)
{
    // Version 2.01, header count 800: 50 records and no alias records.
    ScratchDir dir;
    std::vector<writer::DiphoneEntry> diphones;
    for (int i = 0; i < 50; i++) {
        // Fifty distinct names come from a letter and a digit: i = 0 gives A0, 25 gives Z0, 26
        // gives A1 and 49 gives X1, which is the silence name expected at the end.
        std::string name(1, static_cast<char>('A' + i % 26));
        name += static_cast<char>('0' + i / 26);
        diphones.push_back(diphone(name.c_str(), "x", {static_cast<uint8_t>(i % 2 ? 2 : 0)}));
        // Frames run backwards against the file order, so a loader that summed frame counts would
        // give B0 frame 1 instead of the stored 48.
        diphones.back().first_frame = 49 - i;  // positions are read, not summed
        diphones.back().wave_pos = 1000 + i;
    }
    writer::DatabaseDescription desc = voice_with(diphones, 0);
    desc.version = "2.01";
    std::vector<uint8_t> bytes = writer::serialize_database(desc);
    // The header count is stored low byte first and is in 16-byte units: 50 records x 16 = 800.
    EXPECT_EQ(bytes[11] | (bytes[12] << 8), 800);
    testing::internal::CaptureStderr();
    Database* database = open_db(write_db(dir, desc).c_str(), nullptr, nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(database->diphone_count, 50);
    EXPECT_EQ(database->table->size, 50);
    EXPECT_EQ(database->wave_offset, 23 + 50 * 16 + 50);  // one voicing byte per frame
    const DiphoneInfo* info = find(database, "B0", "x");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->first_frame, 48);
    EXPECT_EQ(info->wave_pos, 1001);
    // The voicing bytes stay in entry order whatever the first frames say. Byte 1 belongs to entry
    // 1, which is odd and so has code 2; entry 48, which claims frame 1, has code 0.
    EXPECT_EQ(database->voicing[1], 2);
    EXPECT_STREQ(database->silence, "X1");
    database->close(database);
}

TEST(VoicingTable, SevenFramesPackIntoTwoBytes)
{
    ScratchDir dir;
    writer::DatabaseDescription desc = voice_with({diphone("_", "_", {0, 1, 2, 3, 2, 1, 0})});
    std::vector<uint8_t> bytes = writer::serialize_database(desc);
    const std::size_t table_at = 23 + 8;  // header, then "_\0_\0", half_seg, two counts
    EXPECT_EQ(bytes[table_at], 0xE4);     // frames 0..3: 0, 1, 2, 3 from the lowest bits up
    EXPECT_EQ(bytes[table_at + 1], 0x06); // frames 4..6: 2, 1, 0 in bits 0-5; bits 6-7 unused
    bytes[table_at + 1] |= 0xC0;          // garbage there changes nothing
    // The patched bytes are written directly, because serializing the description again would lose
    // the change made to the unused bits.
    Database* database = open_db(write_bytes(dir, bytes, "v.db").c_str(), nullptr, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(database->voicing, database->voicing + 7),
              (std::vector<uint8_t>{0, 1, 2, 3, 2, 1, 0}));
    EXPECT_EQ(database->voicing[5], 1);  // bits 2-3 of the second byte
    // Seven frames at four to a byte round up to two bytes, so the samples start at 31 + 2 = 33.
    EXPECT_EQ(database->wave_offset, static_cast<int32_t>(table_at + 2));
    database->close(database);
}

// Ten entries are the most that load, and the empty one made by a final NUL counts: nine strings
// with that NUL fit, and so do ten without it. Without it, the end of the file closes the last
// string.
TEST(InfoStrings, TheListEndsWithAnEmptyStringAfterAFinalNul)
{
    struct Case {
        std::vector<std::string> strings;
        bool final_nul;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"a", "b"}, true, {"a", "b", ""}},
        {{"a", "b"}, false, {"a", "b"}},
        {{}, true, {""}},
        {{"one", "two", "3", "4", "5", "6", "7", "8", "nine"},
         true,
         {"one", "two", "3", "4", "5", "6", "7", "8", "nine", ""}},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, false, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        writer::DatabaseDescription desc = small_voice();
        desc.info = c.strings;
        desc.info_final_nul = c.final_nul;
        Database* database = open_db(write_db(dir, desc).c_str(), nullptr, nullptr);
        std::vector<std::string> got(database->info, database->info + database->info_count);
        EXPECT_EQ(got, c.expected);
        database->close(database);
    }
}

// The description's default final NUL turns these ten strings into eleven entries, one more than
// the limit. The same ten load when that NUL is left out.
TEST_F(IndexFailureTest, TenTerminatedInformationStringsAreTooMany)
{
    writer::DatabaseDescription desc = small_voice();
    desc.info = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    std::string path = write_db(dir, desc);
    const Outcome outcome = open_outcome(path);
    EXPECT_EQ(outcome.code, -44);
    EXPECT_EQ(outcome.text, "Too many information strings");
}

TEST(InfoStrings, DatabaseInfoStringSizesAndCopies)
{
    ScratchDir dir;
    writer::DatabaseDescription desc = small_voice();
    // The literal is split because a hex escape takes in every hex digit that follows, so the b
    // and c would otherwise become part of it.
    desc.info = {"abc", "\xff" "bc"};
    Database* database = open_db(write_db(dir, desc).c_str(), nullptr, nullptr);
    ASSERT_EQ(database->info_count, 3);
    char buffer[8];
    // With no buffer and size 0 the result is the space needed, including the NUL: three letters
    // plus one.
    EXPECT_EQ(database_info_string(database, nullptr, 0, 0), 4);
    std::memset(buffer, 'x', sizeof buffer);
    // With a buffer the result is the number of characters copied, without the NUL. A size of 3
    // leaves room for two letters, and the x left in the fourth byte shows that nothing was
    // written past the limit.
    EXPECT_EQ(database_info_string(database, buffer, 3, 0), 2);
    EXPECT_EQ(std::string(buffer, 4), std::string("ab\0x", 4));  // only size bytes are written
    EXPECT_EQ(database_info_string(database, buffer, 8, 0), 3);
    EXPECT_STREQ(buffer, "abc");
    // The return value still counts three characters although the buffer reads as empty, so
    // callers cannot take it for the length of the resulting string.
    EXPECT_EQ(database_info_string(database, buffer, 4, 1), 3);
    EXPECT_STREQ(buffer, "");  // a first byte of 0xFF reads as the end
    // The empty entry after the final NUL exists and needs one byte, which sets it apart from an
    // index out of range, where the answer is 0.
    EXPECT_EQ(database_info_string(database, nullptr, 0, 2), 1);
    EXPECT_EQ(database_info_string(database, nullptr, 0, 3), 0);
    EXPECT_EQ(database_info_string(database, buffer, 8, -1), 0);
    database->close(database);
}

// One way to spoil a good voice, with the code and full text expected from loading it. The name
// also becomes part of the gtest test name, so it must be unique and made of letters and digits.
struct Damage {
    const char* name;
    std::function<void(writer::DatabaseDescription&)> damage;
    int code;
    std::string message;  // %s stands for the path
};

// Names the case in test names and failure messages, instead of its bytes.
void PrintTo(const Damage& c, std::ostream* os)
{
    *os << c.name;
}

class IndexDamageTest : public testing::TestWithParam<Damage> {};

TEST_P(IndexDamageTest, FailsWithAMessageNamingTheDatabase)
{
    ScratchDir dir;
    writer::DatabaseDescription desc = small_voice();
    // The damage is applied to the description before anything is written, so it can alter header
    // counts and single entries as well as cut the finished file.
    GetParam().damage(desc);
    std::string path = write_db(dir, desc);
    std::string text;
    // Loading all diphones as well as opening lets one test body cover every case, wherever in the
    // process the refusal comes.
    EXPECT_EQ(open_and_load_all(path, &text), GetParam().code);
    EXPECT_EQ(text, expand(GetParam().message, path));
}

// Offsets in small_voice's file: header 23 bytes, then six entries of 8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Index, IndexDamageTest,
    testing::Values(
        Damage{"NoFrames", [](auto& s) { s.frame_count = 0; }, -64,
               "FATAL ERROR: database %s: the diphone index has no main entry to take the silence name from\n"},
        Damage{"NoDiphones", [](auto& s) { s.diphone_count = 0; }, -64,
               "FATAL ERROR: database %s: the diphone index has no main entry to take the silence name from\n"},
        Damage{"OldFormatNoFrames",
               [](auto& s) {
                   s.coding = 0;
                   s.version = "2.04";
                   // With a frame count of 0 the sum is complete before the first record, so no
                   // entry is main and none can supply the silence name.
                   s.frame_count = 0;
               },
               -64,
               "Think of upgrading your database!\nFATAL ERROR: database %s: the diphone index has no main entry "
               "to take the silence name from\n"},
        Damage{"CutInsideAName", [](auto& s) { s.truncate_to = 23 + 8 + 1; }, -64,
               "FATAL ERROR: database %s: the diphone index is cut short by the end of the file (entry 2 of 6)\n"},
        Damage{"CutInsideTheCounts", [](auto& s) { s.truncate_to = 23 + 6 * 8 - 1; }, -64,
               "FATAL ERROR: database %s: the diphone index is cut short by the end of the file (entry 6 of 6)\n"},
        Damage{"CutInsideAnAlias",
               [](auto& s) {
                   s.aliases = {{"a", "b", "x", "y"}};
                   // The six main entries take 8 bytes each and the cut falls 5 bytes into the
                   // alias record. The message numbers it 7 of 7, so aliases are included in the
                   // entry count.
                   s.truncate_to = 23 + 6 * 8 + 5;
               },
               -64,
               "FATAL ERROR: database %s: the diphone index is cut short by the end of the file (entry 7 of 7)\n"},
        Damage{"OldRecordCutShort",
               [](auto& s) {
                   s.coding = 0;
                   s.version = "2.01";
                   // Three whole 16-byte records and 4 bytes of the next remain, so the fourth
                   // entry is the one reported.
                   s.truncate_to = 23 + 16 * 3 + 4;
               },
               -64,
               "Think of upgrading your database!\nFATAL ERROR: database %s: the diphone index is cut short by the "
               "end of the file (entry 4 of 6)\n"},
        Damage{"VoicingTableCutShort", [](auto& s) { s.truncate_to = 23 + 6 * 8 + 2; }, -64,
               "FATAL ERROR: database %s: the voicing table of 15 frames is cut short by the end of the file\n"},
        Damage{"SixteenByteVoicingCutShort",
               [](auto& s) {
                   s.coding = 0;
                   s.version = "2.01";
                   // This version stores one voicing byte per frame, so 14 bytes are one short of
                   // the 15 frames. Packed four to a byte, the same table would need only 4.
                   s.truncate_to = 23 + 16 * 6 + 14;
               },
               -64,
               "Think of upgrading your database!\nFATAL ERROR: database %s: the voicing table of 15 frames is "
               "cut short by the end of the file\n"},
        Damage{"HugeFrameCount",
               [](auto& s) {
                   // The entries' frames sum to 15 and never reach this count, so all six are main
                   // and the shortage shows up only at the voicing table.
                   s.frame_count = 0x7fffffff;
               },
               -64,
               "FATAL ERROR: database %s: the voicing table of 2147483647 frames is cut short by the end of the "
               "file\n"},
        Damage{"FirstFrameBeyondTheTable",
               [](auto& s) {
                   s.coding = 0;
                   s.version = "2.01";
                   // Version 2.01 is needed because its records store the first frame instead of
                   // deriving it from a sum. Five frames from 11 end at 15, one past the last
                   // valid index, 14.
                   s.diphones[2].first_frame = 11;
               },
               -64,
               "Think of upgrading your database!\nFATAL ERROR: database %s: diphone b-a uses frames 11 to 15, "
               "beyond the 15 frames of the voicing table\n"},
        Damage{"FrameCountByteBeyondTheTable", [](auto& s) { s.diphones[5].frame_count = 3; }, -64,
               "FATAL ERROR: database %s: diphone _-_ uses frames 13 to 15, beyond the 15 frames of the voicing "
               "table\n"}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenda::test
