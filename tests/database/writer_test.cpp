// The writer against hand-computed bytes, so that writer and reader cannot
// share a misreading of the layout; its refusals; and the text description
// that quenda-dbwrite reads.
#include <gtest/gtest.h>

#include <stdexcept>

#include <unistd.h>

#include "db_fixture.h"

namespace quenda::test {
namespace {

// Holds the writer to literal byte strings, then to the errors and values its description parser
// must give. The byte tests build a description field by field and compare the whole serialized
// file, so a shifted or missing field shows at once. Later tests chain the two steps, parsing text
// and serializing the result, and compare that with stored seed files and with the output of the
// command line tool. This conversion gives all of them a common type, turning chars above 127 into
// the same unsigned byte values.
std::vector<uint8_t> bytes_of(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(Writer, CodingOneBytes)
{
    writer::DatabaseDescription desc;
    desc.sample_rate = 8000;
    desc.period = 2;
    writer::DiphoneEntry d;
    d.left = "_";
    d.right = "_";
    // The two bytes differ, so a swapped byte order would show: 0x0102 must appear as 02 01.
    d.half_seg = 0x0102;
    d.voicing = {2, 0};  // three periods
    d.samples = {1, 2, 3, 4, 5, 6};
    desc.diphones = {d};
    desc.info = {"i"};
    // The explicit length is needed because the text contains NUL bytes, at which a plain literal
    // would end. It adds up as 23 header bytes, 8 of index, 1 of voicing, 12 of samples and 2 of
    // information. The voicing byte packs two bits a frame with the first frame lowest: 2 + (0 <<
    // 2) = 2.
    const std::string expected("QUENDA3.01h"
                               "\x01\x00"          // diphones
                               "\x02\x00"          // frames, short form
                               "\x0c\x00\x00\x00"  // waveform bytes
                               "\x40\x1f"          // 8000 Hz
                               "\x02\x01"          // period, coding
                               "_\0_\0\x02\x01\x02\x03"  // names, half segment, frames, periods
                               "\x02"                    // voicing: 2, 0
                               "\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\x06\x00"
                               "i\0",
                               23 + 8 + 1 + 12 + 2);
    EXPECT_EQ(writer::serialize_database(desc), bytes_of(expected));
}

TEST(Writer, CodingThreeBytes)
{
    writer::DatabaseDescription desc;
    desc.coding = 3;
    desc.sample_rate = 8000;
    desc.period = 2;
    desc.codebook.period_length = 2;
    desc.codebook.vector_length = 2;
    desc.codebook.vector_count = 1;
    // The gain, filter and vector lists fix the counts in the codebook header; no count is set
    // apart from vector_count.
    desc.codebook.carry_gains = {0.5f};
    desc.codebook.vector_gains = {1.0f, 2.0f};
    desc.codebook.filters = {{5120, -1}};
    desc.codebook.vectors = {7, -2};
    writer::DiphoneEntry d;
    d.left = "a";
    d.right = "b";
    d.voicing = {2};
    d.coded_periods = {{0x1000, 0}};
    desc.diphones = {d};
    // The codebook block is 12 bytes of counts, 4 of carry gain, 8 of vector gains, 4 of filter
    // and 4 of vector, 32 in all. The index record has 12 bytes instead of 8, as it ends in a wave
    // position. The names start a new literal for a reason: a hex escape takes every hex digit
    // that follows, so "\x03a" would become one character.
    const std::string expected("QUENDA3.01h\x01\x00\x01\x00"
                               "\x24\x00\x00\x00"  // 32 bytes of codebook block, 4 of the record
                               "\x40\x1f\x02\x03"
                               "a\0b\0\x00\x00\x01\x01"
                               "\x20\x00\x00\x00"  // wave position: right after the block
                               "\x02"
                               "\x02\x00\x02\x00\x01\x00"  // period length, vector length, vector count
                               "\x02\x00\x01\x00\x01\x00"  // vector gains, carry gains, filters
                               "\x00\x00\x00\x3f"          // carry gain 0.5
                               "\x00\x00\x80\x3f\x00\x00\x00\x40"  // vector gains 1, 2
                               "\x00\x14\xff\xff"                  // 5120, -1
                               "\x07\x00\xfe\xff"                  // the vector
                               "\x00\x10\x00\x00",                 // the period record
                               23 + 12 + 1 + 36);
    EXPECT_EQ(writer::serialize_database(desc), bytes_of(expected));
}

TEST(Writer, OldRecordBytes)
{
    writer::DatabaseDescription desc;
    desc.version = "2.04";
    desc.coding = 0;
    desc.sample_rate = 8000;
    desc.period = 1;
    writer::DiphoneEntry d;
    d.left = "ab";
    d.right = "c";
    d.half_seg = -2;
    // Frames 2 and 3 both have bit 1 set and count as voiced; the last is unvoiced and adds a
    // period, hence four.
    d.voicing = {2, 3, 0};  // four periods
    d.samples = {9, 8, 7, 6};
    desc.diphones = {d};
    // An alias lists its source first and its new name second, while the file stores them the
    // other way round.
    desc.aliases = {{"ab", "c", "x", ""}};
    std::vector<uint8_t> eight = writer::serialize_database(desc);
    // The diphone count is 2 because the alias takes a record of its own. Names fill two bytes
    // each, so "ab" has no terminator. The voicing byte is 2 + (3 << 2) + (0 << 4) = 0x0e.
    const std::string eight_expected("QUENDA2.04\0\x02\x00\x03\x00\x08\x00\x00\x00\x40\x1f\x01\x00"
                                     "abc\0\xfe\xff\x03\x04"  // 8-byte main record
                                     "x\0\0\0abc\0"           // alias: new names, then the source
                                     "\x0e"                   // 2, 3, 0 packed
                                     "\x09\x00\x08\x00\x07\x00\x06\x00",
                                     23 + 16 + 1 + 8);
    EXPECT_EQ(eight, bytes_of(eight_expected));

    desc.version = "2.01";
    // Version 2.01 cannot hold aliases, and the writer would throw if this one stayed.
    desc.aliases.clear();
    desc.diphones[0].wave_pos = 0x01020304;
    desc.diphones[0].first_frame = 5;
    // Here the first header field is the index size in bytes, 16 for the one record, not a count
    // of records. The record holds the names, wave position, half segment, first frame and frame
    // count, then three zero bytes; the number of periods is not stored. Voicing takes a whole
    // byte a frame.
    const std::string sixteen_expected("QUENDA2.01\0\x10\x00\x03\x00\x08\x00\x00\x00\x40\x1f\x01\x00"
                                       "abc\0\x04\x03\x02\x01\xfe\xff\x05\x00\x03\0\0\0"
                                       "\x02\x03\x00"  // a byte per frame
                                       "\x09\x00\x08\x00\x07\x00\x06\x00",
                                       23 + 16 + 3 + 8);
    EXPECT_EQ(writer::serialize_database(desc), bytes_of(sixteen_expected));
}

TEST(Writer, DamageOverridesAndTruncation)
{
    writer::DatabaseDescription desc = small_voice();
    desc.magic = "QU";
    desc.version = "9";
    // These overrides replace the figures the writer would derive, so a file can contradict its
    // own contents.
    desc.diphone_count = 300;
    desc.frame_count = 70000;  // too large for the short form
    desc.wave_size = -7;
    desc.info = {"x"};
    desc.info_final_nul = false;
    std::vector<uint8_t> bytes = writer::serialize_database(desc);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 11), std::string("QU\0\0\0\0" "9\0\0\0\0", 11));
    EXPECT_EQ(bytes[11] | (bytes[12] << 8), 300);
    // A count beyond 16 bits leaves 0 in the short field and follows as four bytes. That moves the
    // waveform size from offset 15 to 19, where -7 starts with 0xf9.
    EXPECT_EQ(bytes[13] | (bytes[14] << 8), 0);
    EXPECT_EQ(bytes[15] | (bytes[16] << 8) | (bytes[17] << 16), 70000);
    EXPECT_EQ(bytes[19], 0xf9);
    EXPECT_EQ(bytes.back(), 'x');
    desc.truncate_to = 20;
    EXPECT_EQ(writer::serialize_database(desc).size(), 20u);
}

TEST(Writer, RefusesWhatTheFormatCannotHold)
{
    writer::DatabaseDescription samples = small_voice();
    // One sample more than the periods of the diphone hold.
    samples.diphones[0].samples.push_back(1);
    writer::DatabaseDescription names = small_voice(0);
    // Coding 0 has two bytes for a name, so three letters do not fit.
    names.diphones[0].left = "abc";
    writer::DatabaseDescription aliases = small_voice(0);
    aliases.version = "2.01";
    aliases.aliases = {{"a", "b", "c", "d"}};
    writer::DatabaseDescription count = small_voice();
    // One more than 32767, the largest value of a signed 16-bit count.
    count.diphones.resize(32768, count.diphones[0]);
    for (const writer::DatabaseDescription* desc : {&samples, &names, &aliases, &count})
        EXPECT_THROW(writer::serialize_database(*desc), std::invalid_argument);
    // An overridden period count takes the samples it holds.
    samples.diphones[0].period_count = 1;
    EXPECT_NO_THROW(writer::serialize_database(samples));
}

TEST(Description, EveryStatementReachesTheSpec)
{
    // A raw string, so that the backslashes in the info line reach the parser, which has to
    // resolve them itself. The figures contradict each other on purpose, such as carry-gain-count
    // 9 beside two gains or frames 9 beside five voicing codes: parsing records what is written
    // and leaves the lists alone.
    const char* text = R"(# a comment line
magic QUENDX
version 2.05   # trailing comment
coding 3
rate 0x3e80
period 4
records 8
long-frame-count
diphone-count -2
frame-count 70000
wave-size 12
truncate 500
info "two words\n\x41\"\\"
info ""
info-unterminated
codebook 4 2 4
carry-gains 0 0.5
vector-gains 1 -2.5
filters 5120 0 -1 7
vectors 1 2 3 4
carry-gain-count 9
vector-gain-count 8
filter-count 7
diphone "a b" _ half-seg -3 voicing 2*3,0,1 frames 9 periods 8 wave-pos 7 first-frame 6
samples 1 -2
samples 3
coded 0x1000 1 4
coded 0
alias a _ b _
)";
    writer::DatabaseDescription desc = writer::parse_description(text);
    EXPECT_EQ(desc.magic, "QUENDX");
    EXPECT_EQ(desc.version, "2.05");
    EXPECT_EQ(desc.coding, 3);
    EXPECT_EQ(desc.sample_rate, 16000);
    EXPECT_EQ(desc.period, 4);
    EXPECT_EQ(desc.old_records, writer::OldRecords::Bytes8);
    EXPECT_TRUE(desc.long_frame_count);
    EXPECT_EQ(desc.diphone_count, -2);
    EXPECT_EQ(desc.frame_count, 70000);
    EXPECT_EQ(desc.wave_size, 12);
    EXPECT_EQ(desc.truncate_to, 500u);
    EXPECT_EQ(desc.info, (std::vector<std::string>{"two words\nA\"\\", ""}));
    EXPECT_FALSE(desc.info_final_nul);
    EXPECT_EQ(desc.codebook.period_length, 4);
    EXPECT_EQ(desc.codebook.vector_count, 4);
    EXPECT_EQ(desc.codebook.carry_gains, (std::vector<float>{0.0f, 0.5f}));
    EXPECT_EQ(desc.codebook.vector_gains, (std::vector<float>{1.0f, -2.5f}));
    EXPECT_EQ(desc.codebook.filters, (std::vector<std::pair<int16_t, int16_t>>{{5120, 0}, {-1, 7}}));
    EXPECT_EQ(desc.codebook.vectors, (std::vector<int16_t>{1, 2, 3, 4}));
    EXPECT_EQ(desc.codebook.carry_gain_count, 9);
    EXPECT_EQ(desc.codebook.vector_gain_count, 8);
    EXPECT_EQ(desc.codebook.filter_count, 7);
    ASSERT_EQ(desc.diphones.size(), 1u);
    const writer::DiphoneEntry& d = desc.diphones[0];
    EXPECT_EQ(d.left, "a b");
    EXPECT_EQ(d.right, "_");
    EXPECT_EQ(d.half_seg, -3);
    // 2*3 repeats code 2 three times, so 2*3,0,1 becomes five codes.
    EXPECT_EQ(d.voicing, (std::vector<uint8_t>{2, 2, 2, 0, 1}));
    EXPECT_EQ(d.frame_count, 9);
    EXPECT_EQ(d.period_count, 8);
    EXPECT_EQ(d.wave_pos, 7);
    EXPECT_EQ(d.first_frame, 6);
    // Two samples lines add to the same diphone, whereas each coded line below makes a separate
    // period.
    EXPECT_EQ(d.samples, (std::vector<int16_t>{1, -2, 3}));
    EXPECT_EQ(d.coded_periods, (std::vector<std::vector<uint16_t>>{{0x1000, 1, 4}, {0}}));
    ASSERT_EQ(desc.aliases.size(), 1u);
    EXPECT_EQ(desc.aliases[0].new_left, "b");
}

TEST(Description, ErrorsNameTheLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"rate 8000\nbogus 1\n", "line 2: unknown statement bogus"},
        {"samples 1 2\n", "line 1: samples comes before any diphone line"},
        {"period 300\n", "line 1: 300 is outside 0 to 255"},
        {"rate 12x\n", "line 1: not a whole number: 12x"},
        {"info \"open\n", "line 1: unterminated quoted word"},
        {"info \"\\q\"\n", "line 1: unknown escape \\q"},
        {"diphone a\n", "line 1: diphone takes two names and then key value pairs"},
        {"diphone a b colour red\n", "line 1: unknown diphone option colour"},
        {"version\n", "line 1: version takes 1 value(s)"},
        {"records 12\n", "line 1: records is auto, 16 or 8"},
    };
    for (const Case& c : cases) {
        // Only std::invalid_argument with the exact text passes; a return without an exception is
        // reported together with the input that was accepted.
        try {
            writer::parse_description(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

class SeedCorpus : public testing::TestWithParam<const char*> {};

// The fuzzer's seeds are the writer's output for the descriptions kept here,
// and each loads completely.
TEST_P(SeedCorpus, MatchesItsDescriptionAndLoads)
{
    std::string name = GetParam();
    std::string text = read_file(std::string(QUENDA_SOURCE_DIR) + "/tests/database/seeds/" + name + ".txt");
    std::string seed = std::string(QUENDA_SOURCE_DIR) + "/fuzz/corpus/database_fuzz/" + name + ".db";
    // Built in memory from the text description, so a change in the writer's output fails here
    // until the stored seeds are written again.
    std::vector<uint8_t> bytes = writer::serialize_database(writer::parse_description(text));
    EXPECT_EQ(bytes, bytes_of(read_file(seed))) << "regenerate " << seed << " with quenda-dbwrite";
    std::string err;
    EXPECT_EQ(open_and_load_all(seed, &err), 0) << err;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, SeedCorpus, testing::Values("coding0_16", "coding0_8", "coding1", "coding3"));

TEST(QuendaDbwrite, WritesTheDescribedFileAndReportsBadLines)
{
    std::string tool = std::string(QUENDA_BUILD_DIR) + "/tools/quenda-dbwrite/quenda-dbwrite";
    // The tool is a separate build target, so its absence skips the test instead of failing it.
    if (access(tool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "quenda-dbwrite is not built";
    ScratchDir dir;
    std::string seed = std::string(QUENDA_SOURCE_DIR) + "/tests/database/seeds/coding1.txt";
    ProcessResult written = run_process(tool, {seed, dir.file("out.db")});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(bytes_of(read_file(dir.file("out.db"))),
              writer::serialize_database(writer::parse_description(read_file(seed))));

    // A dash reads the description from standard input. One diphone line without samples is enough
    // for a file that opens and loads, as the rest has defaults.
    ProcessResult piped = run_process(tool, {"-", dir.file("piped.db")}, "diphone _ _ voicing 2\n");
    EXPECT_EQ(piped.status, 0) << piped.err;
    std::string err;
    EXPECT_EQ(open_and_load_all(dir.file("piped.db"), &err), 0) << err;

    // Status 1 stands for a bad description; a call without arguments, below, gives 2.
    ProcessResult bad = run_process(tool, {"-", dir.file("bad.db")}, "rate 8000\nperiod x\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "quenda-dbwrite: -: line 2: not a whole number: x\n");

    ProcessResult help = run_process(tool, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("diphone LEFT RIGHT"), std::string::npos);
    EXPECT_EQ(run_process(tool, {}).status, 2);
}

}  // namespace
}  // namespace quenda::test
