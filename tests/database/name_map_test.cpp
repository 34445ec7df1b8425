// Name maps: ordered pairs, first match wins, repeat refusal with its code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "database/name_map.h"
#include "support/captured.h"

namespace quenda {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Names lie old, new, old, new in one array, and count is the number of strings, not pairs.
// Stepping by two with i + 1 below count turns a count of 4 into the pairs (0,1) and (2,3).
Pairs pairs_of(const NameMap* map)
{
    Pairs pairs;
    for (int i = 0; i + 1 < map->count; i += 2)
        pairs.emplace_back(map->names[i], map->names[i + 1]);
    return pairs;
}

class NameMapTest : public testing::Test {
protected:
    void SetUp() override { map = name_map_create(); }
    void TearDown() override { name_map_free(map); }

    NameMap* map = nullptr;
};

TEST_F(NameMapTest, CreatedEmpty)
{
    EXPECT_EQ(name_map_count(map), 0);
    EXPECT_EQ(map->capacity, 6);
    EXPECT_EQ(name_map_find(map, "a"), nullptr);
    EXPECT_EQ(name_map_find(map, ""), nullptr);
}

TEST_F(NameMapTest, AddCopiesNames)
{
    char old_name[] = "a";
    char new_name[] = "A";
    EXPECT_EQ(name_map_add(map, old_name, new_name, 0), 0);
    // Overwriting both buffers shows whether the map kept its own strings: with borrowed pointers,
    // "a" would be lost and "z" found.
    old_name[0] = 'z';
    new_name[0] = 'Z';
    EXPECT_STREQ(name_map_find(map, "a"), "A");
    EXPECT_EQ(name_map_find(map, "z"), nullptr);
    EXPECT_EQ(name_map_count(map), 2);
}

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
    // Twenty pairs are 40 strings, and the next multiple of 6 is 42.
    EXPECT_EQ(map->capacity, 42);
    EXPECT_EQ(pairs_of(map), expected);
    for (const auto& [old_name, new_name] : expected)
        EXPECT_EQ(name_map_find(map, old_name.c_str()), new_name);
}

TEST_F(NameMapTest, FindIsExactAndFirstPairWins)
{
    // The last argument 1 lets the second "a" in; RepeatRefusedWhenAsked passes 0 and gets an
    // error for the same repeat.
    name_map_add(map, "a", "A", 1);
    name_map_add(map, "ab", "AB", 1);
    name_map_add(map, "a", "B", 1);
    EXPECT_STREQ(name_map_find(map, "a"), "A");
    EXPECT_STREQ(name_map_find(map, "ab"), "AB");
    EXPECT_EQ(name_map_find(map, "A"), nullptr);
    EXPECT_EQ(name_map_find(map, "b"), nullptr);
    // The later pair for "a" is hidden from lookup but still stored in its place.
    EXPECT_EQ(pairs_of(map), (Pairs{{"a", "A"}, {"ab", "AB"}, {"a", "B"}}));
}

TEST_F(NameMapTest, RepeatRefusedWhenAsked)
{
    name_map_add(map, "a", "A", 0);
    test::Captured captured;
    // The refusal has to show twice: as the returned code and as one message that names the pair
    // already held.
    EXPECT_EQ(name_map_add(map, "a", "B", 0, Diagnostics{test::Captured::receive, &captured}), CODE_MAPPED_TWICE);
    EXPECT_EQ(captured.messages,
              (std::vector<test::CapturedMessage>{{CODE_MAPPED_TWICE, 1, "Can't map a to B. Already mapped to A\n"}}));
    // A new name equal to an earlier one is no repeat: only old names count.
    name_map_add(map, "b", "A", 0);
    // The refused a to B has left no trace in the list.
    EXPECT_EQ(pairs_of(map), (Pairs{{"a", "A"}, {"b", "A"}}));
}

TEST(NameMapFree, AcceptsNull)
{
    name_map_free(nullptr);
}

}  // namespace
}  // namespace quenda
