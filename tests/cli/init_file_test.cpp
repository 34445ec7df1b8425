// The initialization file and the setters it shares with the command line,
// run in this process against the global settings and maps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "options.h"

namespace quenda::cli {
namespace {

using namespace std::string_literals;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Feeds initialization-file texts and single option values to the real readers and setters, and
// checks what they leave in the global settings. The fixture's read() writes a text to a scratch
// file and passes it to read_init_file; current_state() then copies the settings into a State,
// which is compared whole with an expected one. The settings are one global shared by the tests
// here, so the fixture resets them before and after its tests, and the plain Settings tests that
// change them in this process put them back at their end. Refusals run in death tests, where the
// child exits with the returned status.
Pairs pairs_of(const PairList& list)
{
    Pairs pairs;
    for (std::size_t i = 0; i + 1 < list.names.size(); i += 2)
        pairs.emplace_back(list.names[i], list.names[i + 1]);
    return pairs;
}

// Everything a file can change, for whole-state comparisons.
struct State {
    // These initial values are written out rather than taken from Settings{}, so a case that
    // changes nothing also checks the program's defaults. A default changed there has to be
    // changed here too.
    float freq_ratio = 1.0f;
    float time_ratio = 1.0f;
    float volume_ratio = 1.0f;
    int smoothing = 1;
    int ignore_errors = 0;
    // Stands for a string that was not set, which keeps it apart from one set to the empty string.
    std::string comment = "(null)";
    std::string flush = "(null)";
    int voice_freq = 0;
    Pairs renames;
    Pairs clones;

    // Compares each member, floats exactly, so a line that also changes a setting it should leave
    // alone fails its case. A new member is compared at once but must also be filled in
    // current_state().
    bool operator==(const State&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and prints both states when a
// comparison fails; without it the failure would show raw bytes.
std::ostream& operator<<(std::ostream& os, const State& s)
{
    os << "{freq " << s.freq_ratio << ", time " << s.time_ratio << ", volume " << s.volume_ratio
       << ", smoothing " << s.smoothing << ", ignore " << s.ignore_errors << ", comment '" << s.comment
       << "', flush '" << s.flush << "', voice " << s.voice_freq << ", renames";
    for (const auto& [a, b] : s.renames)
        os << " (" << a << "," << b << ")";
    os << ", clones";
    for (const auto& [a, b] : s.clones)
        os << " (" << a << "," << b << ")";
    return os << "}";
}

State current_state()
{
    State s;
    s.freq_ratio = settings.freq_ratio;
    s.time_ratio = settings.time_ratio;
    s.volume_ratio = settings.volume_ratio;
    s.smoothing = settings.smoothing;
    s.ignore_errors = settings.ignore_errors;
    s.comment = settings.comment ? *settings.comment : "(null)";
    s.flush = settings.flush ? *settings.flush : "(null)";
    s.voice_freq = settings.voice_freq;
    // The pairs are copied as strings, so the State stays valid after the settings are reset.
    s.renames = pairs_of(settings.renames);
    s.clones = pairs_of(settings.clones);
    return s;
}

class InitFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // In this style the child starts the test program again and runs SetUp and the test body
        // up to the death test, instead of going on from a fork.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        reset();
    }
    void TearDown() override
    {
        reset();
    }

    static void reset()
    {
        // A fresh object also empties the two name lists. The file only adds to them, so without
        // this a RENAME of one table case would show up in the next.
        settings = Settings{};
    }

    // A death-test child reruns the test body, so the file's path must be
    // the same in both processes (and the child leaves no folder behind).
    static std::string scratch_path()
    {
        // GoogleTest returns null here when no test is running, so the path can only be asked for
        // from within a test.
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::filesystem::path folder = std::filesystem::path(QUENDA_BUILD_DIR) / "test-scratch";
        std::filesystem::create_directories(folder);
        // Suite and test name make the file name, so different tests do not share a file; repeated
        // reads within one test overwrite the same one.
        return (folder / (std::string(info->test_suite_name()) + "." + info->name() + ".ini")).string();
    }

    // The status the program would end with (0: go on).
    int read(const std::string& content)
    {
        std::string path = scratch_path();
        // Binary mode keeps \r\n and NUL bytes as given. The unnamed stream is destroyed at the
        // end of this statement, which flushes and closes the file before it is read.
        std::ofstream(path, std::ios::binary) << content;
        return read_init_file(path.c_str());
    }
};

struct FileCase {
    const char* name;
    std::string content;
    std::function<void(State&)> change;  // applied to the initial state
};

TEST_F(InitFileTest, LinesApplyTheirKeywords)
{
    // The lengths place the keyword around the cut at 254. After 252 characters only "TI" fits in
    // the first piece and "ME 3" starts the second, so neither matches; after 254 the whole "TIME
    // 3" lies in the second.
    const std::string x252(252, 'x');
    const std::string x254(254, 'x');
    const FileCase cases[] = {
        {"every keyword",
         "RENAME a A\nCLONE b B\nFLUSH ##\nCOMMENT %%\nTIME 2\nFREQ 1.5\nVOLUME 0.5\nVOICE 22050\nIGNORE\n",
         [](State& s) {
             s.renames = {{"a", "A"}};
             s.clones = {{"b", "B"}};
             s.flush = "##";
             s.comment = "%%";
             s.time_ratio = 2;
             s.freq_ratio = 1.5;
             s.volume_ratio = 0.5;
             s.voice_freq = 22050;
             s.ignore_errors = 1;
         }},
        {"empty file", "", [](State&) {}},
        {"blank lines", "\n \n\t\n\r\n", [](State&) {}},
        // The first keyword of the table that the line holds decides.
        {"TIME before VOLUME", "VOLUME 2 TIME 3\n", [](State& s) { s.time_ratio = 3; }},
        {"RENAME before FREQ", "FREQ 2 RENAME a b\n",
         [](State& s) {
             // The order of the keyword table counts, not the position in the line: FREQ comes
             // first here, yet its 2 is not applied at all.
             s.renames = {{"a", "b"}};
         }},
        {"RENAME before CLONE", "CLONE a b RENAME c d\n",
         [](State& s) {
             s.renames = {{"c", "d"}};
         }},
        {"FLUSH before COMMENT", "COMMENT x FLUSH y\n", [](State& s) { s.flush = "y"; }},
        {"COMMENT before TIME", "TIME 2 COMMENT c\n", [](State& s) { s.comment = "c"; }},
        {"FREQ before VOICE", "VOICE 8000 FREQ 3\n", [](State& s) { s.freq_ratio = 3; }},
        {"VOICE before IGNORE", "IGNORE VOICE 16000\n", [](State& s) { s.voice_freq = 16000; }},
        {"CLONE words may be keywords", "CLONE TIME 2\n",
         [](State& s) {
             s.clones = {{"TIME", "2"}};
         }},
        // Found anywhere, read from the keyword on.
        {"inside a longer word", "RENAMEX a b\n",
         [](State& s) {
             // Words are taken from right after the keyword's letters: "X a b" gives the pair X
             // and a, and b is an extra word.
             s.renames = {{"X", "a"}};
         }},
        {"in a remark", "a remark: TIME 2 is slow\n", [](State& s) { s.time_ratio = 2; }},
        {"glued value", "TIME2\n", [](State& s) { s.time_ratio = 2; }},
        {"CLONED", "CLONED x y\n",
         [](State& s) {
             s.clones = {{"D", "x"}};
         }},
        {"IGNORE inside", "xxIGNORExx\n", [](State& s) { s.ignore_errors = 1; }},
        {"case-sensitive", "rename a A\nTime 2\nignore\nVolume 0\n", [](State&) {}},
        {"extra words ignored", "RENAME a A extra\nTIME 2 3\n",
         [](State& s) {
             s.renames = {{"a", "A"}};
             s.time_ratio = 2;
         }},
        {"any white space",
         "\tTIME\t2\r\nCLONE\x0b"
         "a\fb\n",
         [](State& s) {
             s.time_ratio = 2;
             s.clones = {{"a", "b"}};
         }},
        {"a tab separates file words", "RENAME a\tA\n",
         [](State& s) {
             s.renames = {{"a", "A"}};
         }},
        {"later lines win", "TIME 2\nTIME 3\nCOMMENT a\nCOMMENT b\n",
         [](State& s) {
             s.time_ratio = 3;
             s.comment = "b";
         }},
        {"repeated RENAME kept", "RENAME a A\nRENAME a B\n",
         [](State& s) {
             s.renames = {{"a", "A"}, {"a", "B"}};
         }},
        // A keyword without its words leaves the line unused.
        {"too few words", "RENAME a\nCLONE\nTIME\nFLUSH   \nCOMMENT\nVOICE\nFREQ\t\nVOLUME\nRENAME a\nA\n",
         [](State&) {}},
        {"RENAME short does not fall through", "RENAME TIME\n", [](State&) {}},
        {"no final newline", "FREQ 4\nTIME 3",
         [](State& s) {
             s.freq_ratio = 4;
             s.time_ratio = 3;
         }},
        {"NUL ends the searched text", "TIME\0 5\n\0TIME 6\nVOLUME 2\0TIME 3\nFREQ 4\n"s,
         [](State& s) {
             // The first two lines hold nothing usable before their NUL. The third gives VOLUME 2
             // but hides its TIME 3, and FREQ 4 shows that reading goes on at the next line.
             s.volume_ratio = 2;
             s.freq_ratio = 4;
         }},
        {"NUL at end of file", "IGNORE\0"s, [](State& s) { s.ignore_errors = 1; }},
        // Lines are read 254 characters at a time.
        {"keyword in second piece", x254 + "TIME 3\n", [](State& s) { s.time_ratio = 3; }},
        {"keyword split by the cut", x252 + "TIME 3\n", [](State&) {}},
        {"piece ends on the keyword", std::string(250, 'x') + "TIME 3\n", [](State&) {}},
        {"line of exactly 254", std::string(248, 'x') + "TIME 3\nFREQ 2\n",
         [](State& s) {
             // 248 + 6 = 254 characters, so the value is the last character that fits in the
             // piece.
             s.time_ratio = 3;
             s.freq_ratio = 2;
         }},
        {"value cut by the piece", "COMMENT " + std::string(1000, 'c') + "\n",
         [](State& s) { s.comment = std::string(246, 'c'); }},
        {"long names", "RENAME " + std::string(120, 'a') + " " + std::string(120, 'b') + "\n",
         [](State& s) {
             s.renames = {{std::string(120, 'a'), std::string(120, 'b')}};
         }},
        {"new name cut by the piece", "RENAME a " + std::string(300, 'b') + "\n",
         [](State& s) {
             // "RENAME a " takes 9 of the 254 characters, which leaves 245 for the new name. The
             // other 55 form a piece without a keyword and are dropped. In the same way COMMENT
             // above keeps 254 - 8 = 246.
             s.renames = {{"a", std::string(245, 'b')}};
         }},
        {"bytes above 127", "COMMENT \xc3\xa9\xff\n", [](State& s) { s.comment = "\xc3\xa9\xff"; }},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        EXPECT_EQ(read(c.content), 0);
        State expected;
        c.change(expected);
        EXPECT_EQ(current_state(), expected);
    }
}

TEST_F(InitFileTest, FileAndCommandLineAreAppliedInOrder)
{
    ASSERT_EQ(settings_set_time("2"), 0);
    ASSERT_EQ(read("TIME 3\n"), 0);
    EXPECT_EQ(settings.time_ratio, 3.0f);
    // Neither source outranks the other: each call overwrites the ratio, so the order of the calls
    // decides.
    ASSERT_EQ(settings_set_time("2"), 0);
    EXPECT_EQ(settings.time_ratio, 2.0f);
    // The file adds to what the command line put in the maps.
    char list[] = "a A";
    // The parser cuts the text in place, so it needs a writable array and not a string literal.
    ASSERT_EQ(pair_list_parse(settings.renames, list, false), 0);
    ASSERT_EQ(read("RENAME a B\nRENAME c C\n"), 0);
    EXPECT_EQ(pairs_of(settings.renames), (Pairs{{"a", "A"}, {"a", "B"}, {"c", "C"}}));
    // Of repeated names the first pair added wins the lookup, so the command line's A still hides
    // the file's B.
    EXPECT_STREQ(settings.renames.find("a"), "A");
}

TEST_F(InitFileTest, RefusedLinesEndTheProgram)
{
    // The readers return the status; the program ends with it.
    EXPECT_EXIT(std::exit(read("CLONE a A\nCLONE a B\n")), testing::ExitedWithCode(255),
                "^Can't map a to B. Already mapped to A\n$");
    // 999 is a well-formed number just below 1000, which the table further down accepts; 0x10 is
    // refused for its format and gets the other message.
    EXPECT_EXIT(std::exit(read("VOICE 999\n")), testing::ExitedWithCode(1),
                "^The Voice ratio is a sampling frequency : 999\n$");
    EXPECT_EXIT(std::exit(read("VOICE 0x10\n")), testing::ExitedWithCode(1),
                "^Error in the format of the Voice ratio : 0x10\n$");
    // Ratio rejections print on standard output: only the status shows here.
    EXPECT_EXIT(std::exit(read("VOLUME 0\n")), testing::ExitedWithCode(1), "^$");
    // IGNORE takes effect first and still does not let the refused ratio pass.
    EXPECT_EXIT(std::exit(read("IGNORE\nFREQ -1\n")), testing::ExitedWithCode(1), "^$");
}

TEST_F(InitFileTest, MissingFile)
{
    const std::string path = scratch_path() + ".absent";
    EXPECT_EXIT(std::exit(read_init_file(path.c_str())), testing::ExitedWithCode(216),
                "^Error with " + path + " renaming file !\n$");
}

// The number read is kept modulo 65536, as an unsigned value since 48000 stays positive: 66536 -
// 65536 = 1000, -64536 + 65536 = 1000, and 4295011296 - 4294967296 = 44000. Leading blanks, a plus
// sign and trailing text are accepted.
TEST(Settings, VoiceFrequencyIsReducedTo16Bits)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {{"1000", 1000},    {"48000", 48000},   {"66536", 1000}, {"-64536", 1000},
                 {" 16000", 16000}, {"22050Hz", 22050}, {"+8000", 8000}, {"4295011296", 44000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(settings_set_voice_freq(c.text), 0);
        EXPECT_EQ(settings.voice_freq, c.value);
    }
    settings.voice_freq = 0;
}

TEST(Settings, RatiosReadAsDecimalNumbersNarrowedToFloat)
{
    const struct {
        const char* text;
        double value;  // as atof reads it, before narrowing
    } cases[] = {{"0.5", 0.5}, {"2", 2},         {" 1.5x", 1.5},   {"1e1", 10},
                 {"0.1", 0.1}, {"1e-40", 1e-40}, {"0x1p-3", 0.125}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(settings_set_volume(c.text), 0);
        EXPECT_EQ(settings_set_freq(c.text), 0);
        EXPECT_EQ(settings_set_time(c.text), 0);
        // 0.1 has no exact binary form, so the expected value must go through the same narrowing
        // before an exact comparison. 1e-40 becomes a subnormal float, not zero, and so is still
        // accepted as a ratio.
        const float narrowed = static_cast<float>(c.value);
        EXPECT_EQ(settings.volume_ratio, narrowed);
        EXPECT_EQ(settings.freq_ratio, narrowed);
        EXPECT_EQ(settings.time_ratio, narrowed);
    }
    settings = Settings{};
}

TEST(Settings, RatiosBeyondFloatRangeRoundAsIeee)
{
    const float max = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    // The tie lies at 2^128 - 2^103, and the second and third texts stand on either side of its
    // last printed digit. Ties go to the even significand; that of the largest float is odd, so
    // the tie goes up to infinity.
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"3.4028235e38", max},           // above the largest float, rounds down to it
        {"3.4028235677973362e38", max},  // just under half a unit above it
        {"3.4028235677973366e38", inf},  // half a unit above: the tie goes to infinity
        {"1e39", inf},
        {"1e400", inf},
        {"inf", inf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(settings_set_volume(c.text), 0);
        EXPECT_EQ(settings.volume_ratio, c.value);
    }
    settings = Settings{};
}

TEST(Settings, NegativeOverflowIsRejected)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // -1e39 narrows to minus infinity and is refused like other negative ratios. The setters run
    // in the child, so this process keeps its settings and needs no reset.
    EXPECT_EXIT(std::exit(settings_set_time("-1e39")), testing::ExitedWithCode(1), "^$");
    EXPECT_EXIT(std::exit(settings_set_freq("-inf")), testing::ExitedWithCode(1), "^$");
}

TEST(Settings, StringsAreCopiesReplacedInPlace)
{
    char text[] = "abc";
    settings_set_comment(text);
    settings_set_flush(text);
    // Had a setter kept the pointer, the settings would now read "zbc".
    text[0] = 'z';
    EXPECT_EQ(settings.comment, "abc");
    EXPECT_EQ(settings.flush, "abc");
    settings_set_comment("");
    settings_set_flush("##");
    // An empty string counts as set: an optional without a value would not compare equal to "".
    EXPECT_EQ(settings.comment, "");
    EXPECT_EQ(settings.flush, "##");
    settings = Settings{};
}

}  // namespace
}  // namespace quenda::cli
