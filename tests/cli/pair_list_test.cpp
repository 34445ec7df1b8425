// The -R and -C lists: names split at spaces and newlines only, cut in
// place, pairs in order; an unpaired name warns, a refused repeat returns
// the status the program ends with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "options.h"

namespace quenda::cli {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairs_of(const PairList& list)
{
    Pairs pairs;
    for (std::size_t i = 0; i + 1 < list.names.size(); i += 2)
        pairs.emplace_back(list.names[i], list.names[i + 1]);
    return pairs;
}

class PairListTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // Parses a copy, as the command line hands over writable text; the status.
    int parse(const std::string& text, bool allow_repeats)
    {
        std::vector<char> copy(text.begin(), text.end());
        copy.push_back('\0');
        return pair_list_parse(list, copy.data(), allow_repeats);
    }

    PairList list;
};

struct ParseCase {
    const char* text;
    int result;
    Pairs pairs;
};

TEST_F(PairListTest, ParseSplitsAtSpacesAndNewlinesOnly)
{
    const ParseCase cases[] = {
        {"a A b B", 0, {{"a", "A"}, {"b", "B"}}},
        {"", 0, {}},
        {"   \n \n", 0, {}},
        {"  a   A\n\nb\nB  \n", 0, {{"a", "A"}, {"b", "B"}}},
        {"a\tA b", 0, {{"a\tA", "b"}}},
        {"\ta A\t", 0, {{"\ta", "A\t"}}},
        {"a\rA b\fB", 0, {{"a\rA", "b\fB"}}},
        {"a A a B", 0, {{"a", "A"}, {"a", "B"}}},
        {"p1 P1 p2 P2 p3 P3 p4 P4", 0, {{"p1", "P1"}, {"p2", "P2"}, {"p3", "P3"}, {"p4", "P4"}}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        list = PairList{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse(c.text, true), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(pairs_of(list), c.pairs);
    }
}

TEST_F(PairListTest, ParseCutsTextInPlace)
{
    char text[] = "a A";
    ASSERT_EQ(pair_list_parse(list, text, false), 0);
    EXPECT_STREQ(text, "a");
    EXPECT_STREQ(text + 2, "A");
}

TEST_F(PairListTest, UnpairedLastNameWarnsAndKeepsEarlierPairs)
{
    // The child reports what it saw; the warning must not end it.
    EXPECT_EXIT(
        {
            int result = parse("a A b B c", false);
            bool kept = pairs_of(list) == (Pairs{{"a", "A"}, {"b", "B"}});
            std::exit(result == 0 && kept ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^Wrong renaming list at c\n$");
    EXPECT_EXIT(std::exit(parse(" a\tA\n", false) == 0 && list.count() == 0 ? 0 : 1),
                testing::ExitedWithCode(0), "^Wrong renaming list at a\tA\n$");
}

TEST_F(PairListTest, ParseRefusesRepeatsWhenAsked)
{
    EXPECT_EXIT(std::exit(parse("a A b B a C", false)), testing::ExitedWithCode(255),
                "^Can't map a to C. Already mapped to A\n$");
    // The test sees pairs added before this list.
    ASSERT_EQ(pair_list_add(list, "x", "X", false), 0);
    EXPECT_EXIT(std::exit(parse("y Y x Z", false)), testing::ExitedWithCode(255),
                "^Can't map x to Z. Already mapped to X\n$");
}

TEST_F(PairListTest, LongNames)
{
    const std::string old_name(100000, 'o');
    const std::string new_name(50000, 'n');
    ASSERT_EQ(parse(old_name + " " + new_name, false), 0);
    EXPECT_EQ(pairs_of(list), (Pairs{{old_name, new_name}}));
}

}  // namespace
}  // namespace quenda::cli
