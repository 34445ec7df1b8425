// Name maps: ordered pairs, first match wins, repeat refusal, list parsing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/diagnostics.h"
#include "frontend/name_map.h"

namespace quenda {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The map holds names in one flat array, old name then new name, and count counts names rather
// than pairs. The loop bound i + 1 < count keeps the second index inside the array even for an odd
// count.
Pairs pairs_of(const NameMap* map)
{
    Pairs pairs;
    for (int i = 0; i + 1 < map->count; i += 2)
        pairs.emplace_back(map->names[i], map->names[i + 1]);
    return pairs;
}

// Gives each test a fresh, empty map and frees it afterwards. The threadsafe death test style runs
// the test again in a new process up to the expected exit, so what a child does to its map never
// shows in the parent's.
class NameMapTest : public testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        map = name_map_create();
    }
    void TearDown() override { name_map_free(map); }

    // Parses a copy, as the command line hands over writable text.
    int parse(const std::string& text, int allow_repeats)
    {
        // The copy dies when this helper returns, while the tests go on reading the map, so the
        // map must hold its own copies of the names.
        std::vector<char> copy(text.begin(), text.end());
        copy.push_back('\0');
        return name_map_parse(map, copy.data(), allow_repeats);
    }

    NameMap* map = nullptr;
};

TEST_F(NameMapTest, CreatedEmpty)
{
    EXPECT_EQ(name_map_count(map), 0);
    // Capacity counts names like count does, so 6 is room for three pairs.
    EXPECT_EQ(map->capacity, 6);
    EXPECT_EQ(name_map_find(map, "a"), nullptr);
    EXPECT_EQ(name_map_find(map, ""), nullptr);
}

// Overwriting the caller's buffers after the call must leave the stored pair as it was.
TEST_F(NameMapTest, AddCopiesNames)
{
    char old_name[] = "a";
    char new_name[] = "A";
    EXPECT_EQ(name_map_add(map, old_name, new_name, 0), 1);
    old_name[0] = 'z';
    new_name[0] = 'Z';
    EXPECT_STREQ(name_map_find(map, "a"), "A");
    EXPECT_EQ(name_map_find(map, "z"), nullptr);
    EXPECT_EQ(name_map_count(map), 2);
}

// Twenty pairs are 40 names, and the smallest multiple of 6 that holds them is 42. Each addition
// is checked, so a growth step that loses or reorders earlier names shows up in the comparison at
// the end.
TEST_F(NameMapTest, GrowthKeepsEveryPairInOrder)
{
    Pairs expected;
    for (int i = 0; i < 20; i++) {
        std::string old_name = "p" + std::to_string(i);
        std::string new_name = "P" + std::to_string(i);
        name_map_add(map, old_name.c_str(), new_name.c_str(), 0);
        expected.emplace_back(old_name, new_name);
        EXPECT_EQ(map->capacity % 6, 0);
        EXPECT_LE(map->count, map->capacity);
    }
    EXPECT_EQ(name_map_count(map), 40);
    EXPECT_EQ(map->capacity, 42);
    EXPECT_EQ(pairs_of(map), expected);
    for (const auto& [old_name, new_name] : expected)
        EXPECT_EQ(name_map_find(map, old_name.c_str()), new_name);
}

// With repeats allowed, the second pair for a is stored but hidden: lookup stops at the first.
// Neither case nor a shared prefix makes a match.
TEST_F(NameMapTest, FindIsExactAndFirstPairWins)
{
    name_map_add(map, "a", "A", 1);
    name_map_add(map, "ab", "AB", 1);
    name_map_add(map, "a", "B", 1);
    EXPECT_STREQ(name_map_find(map, "a"), "A");
    EXPECT_STREQ(name_map_find(map, "ab"), "AB");
    EXPECT_EQ(name_map_find(map, "A"), nullptr);
    EXPECT_EQ(name_map_find(map, "b"), nullptr);
    EXPECT_EQ(pairs_of(map), (Pairs{{"a", "A"}, {"ab", "AB"}, {"a", "B"}}));
}

TEST_F(NameMapTest, RepeatRefusedWhenAsked)
{
    name_map_add(map, "a", "A", 0);
    EXPECT_EXIT(name_map_add(map, "a", "B", 0), testing::ExitedWithCode(255),
                "^Can't map a to B. Already mapped to A\n$");
    // A new name equal to an earlier one is no repeat: only old names count.
    name_map_add(map, "b", "A", 0);
    // The refused pair was tried in the child process, so only the two accepted ones are here.
    EXPECT_EQ(pairs_of(map), (Pairs{{"a", "A"}, {"b", "A"}}));
}

// One list text with the parser's return value and the pairs it must leave, in order.
struct ParseCase {
    const char* text;
    int result;
    Pairs pairs;
};

// Tabs, carriage returns and form feeds stay inside names, so "a\tA b" is the single pair of
// "a\tA" and "b". An empty or blank list is a success with no pairs.
TEST_F(NameMapTest, ParseSplitsAtSpacesAndNewlinesOnly)
{
    const ParseCase cases[] = {
        {"a A b B", 1, {{"a", "A"}, {"b", "B"}}},
        {"", 1, {}},
        {"   \n \n", 1, {}},
        {"  a   A\n\nb\nB  \n", 1, {{"a", "A"}, {"b", "B"}}},
        {"a\tA b", 1, {{"a\tA", "b"}}},
        {"\ta A\t", 1, {{"\ta", "A\t"}}},
        {"a\rA b\fB", 1, {{"a\rA", "b\fB"}}},
        {"a A a B", 1, {{"a", "A"}, {"a", "B"}}},
        {"p1 P1 p2 P2 p3 P3 p4 P4", 1, {{"p1", "P1"}, {"p2", "P2"}, {"p3", "P3"}, {"p4", "P4"}}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Replaces the fixture's map so that pairs do not add up from case to case; TearDown frees
        // the last one.
        name_map_free(map);
        map = name_map_create();
        // The error code is a global, so it is cleared to make the check below speak for this case
        // alone.
        last_error_code = 0;
        EXPECT_EQ(parse(c.text, 1), c.result);
        EXPECT_EQ(pairs_of(map), c.pairs);
        EXPECT_EQ(last_error_code, 0);
    }
}

// The space at index 1 becomes the terminator of the first name, which leaves the second name
// readable at index 2. Text handed to the parser must therefore be writable.
TEST_F(NameMapTest, ParseCutsTextInPlace)
{
    char text[] = "a A";
    ASSERT_EQ(name_map_parse(map, text, 0), 1);
    EXPECT_STREQ(text, "a");
    EXPECT_STREQ(text + 2, "A");
}

TEST_F(NameMapTest, UnpairedLastNameWarnsAndKeepsEarlierPairs)
{
    // The child reports what it saw; the warning must not end it.
    EXPECT_EXIT(
        {
            last_error_code = 0;
            int result = parse("a A b B c", 0);
            bool kept = pairs_of(map) == (Pairs{{"a", "A"}, {"b", "B"}});
            std::exit(result == 0 && kept && last_error_code == -6 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^Wrong renaming list at c\n$");
    // The tab does not separate, so the whole of "a\tA" is one name without a partner, and nothing
    // is added.
    EXPECT_EXIT(std::exit(parse(" a\tA\n", 0) == 0 && name_map_count(map) == 0 ? 0 : 1),
                testing::ExitedWithCode(0), "^Wrong renaming list at a\tA\n$");
}

TEST_F(NameMapTest, ParseRefusesRepeatsWhenAsked)
{
    EXPECT_EXIT(parse("a A b B a C", 0), testing::ExitedWithCode(255),
                "^Can't map a to C. Already mapped to A\n$");
    // The test sees pairs added before this list.
    name_map_add(map, "x", "X", 0);
    // The pair y Y is new and passes; x clashes with the pair added before the parse.
    EXPECT_EXIT(parse("y Y x Z", 0), testing::ExitedWithCode(255),
                "^Can't map x to Z. Already mapped to X\n$");
}

// Names far beyond any usual fixed buffer must come through whole.
TEST_F(NameMapTest, LongNames)
{
    const std::string old_name(100000, 'o');
    const std::string new_name(50000, 'n');
    ASSERT_EQ(parse(old_name + " " + new_name, 0), 1);
    EXPECT_EQ(pairs_of(map), (Pairs{{old_name, new_name}}));
}

// Needs no fixture; returning without a crash is the whole check.
TEST(NameMapFree, AcceptsNull)
{
    name_map_free(nullptr);
}

}  // namespace
}  // namespace quenda
