// The diphone table: hash, home slot, coalesced chaining from the top down,
// renames and clones that rebuild it, and its bounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/memory.h"
#include "database/diphone_table.h"
#include "db_fixture.h"
#include "support/captured.h"
#include "database/name_map.h"

namespace quenda::test {
namespace {

struct TableDeleter {
    void operator()(DiphoneTable* t) const { table_free(t); }
};
using TablePtr = std::unique_ptr<DiphoneTable, TableDeleter>;

struct MapDeleter {
    void operator()(NameMap* m) const { name_map_free(m); }
};
using MapPtr = std::unique_ptr<NameMap, MapDeleter>;

// Pairs are added in the order given, and repeated source names are passed on as they are. Tests
// of which pair wins or how clones compose depend on that order.
MapPtr make_map(const std::vector<std::pair<const char*, const char*>>& pairs)
{
    MapPtr map(name_map_create());
    for (const auto& [from, to] : pairs)
        name_map_add(map.get(), from, to, 1);
    return map;
}

DiphoneTable* new_table(int16_t size)
{
    DiphoneTable* table = nullptr;
    EXPECT_EQ(table_create(size, &table), 0);
    return table;
}

// An entry whose wave_pos tells it apart from others of the same names.
DiphoneInfo* entry(const char* left, const char* right, int32_t tag = 0)
{
    // The names are duplicated, so the caller's strings may go away afterwards. An entry that is
    // never inserted has to be released with free_diphone_info, as the copy test does.
    DiphoneInfo* info = new_diphone_info(duplicate_string(left), duplicate_string(right));
    info->wave_pos = tag;
    info->half_seg = static_cast<int16_t>(tag + 1);
    info->first_frame = tag + 2;
    // The narrow fields wrap for large tags: 300 gives 303, stored as 47. Only wave_pos identifies
    // an entry in the big tables.
    info->frame_count = static_cast<uint8_t>(tag + 3);
    return info;
}

// Tags count up from 0 in the order of names, so an expected wave_pos is the position in the list.
// Insertion order also decides who gets a home slot and who is moved on a collision.
TablePtr make_table(int16_t size, const std::vector<std::pair<const char*, const char*>>& names)
{
    TablePtr table(new_table(size));
    int32_t tag = 0;
    for (const auto& [left, right] : names)
        table_insert(table.get(), entry(left, right, tag++));
    return table;
}

// Returns null for an absent pair. The pointer belongs to the table, and a rename or clone
// rebuilds the table, so look entries up again after either.
const DiphoneInfo* find(const DiphoneTable* table, const char* left, const char* right)
{
    int16_t slot = table_lookup(table, left, right);
    return slot < 0 ? nullptr : table->slots[slot].info;
}

int occupied(const DiphoneTable* table)
{
    int n = 0;
    for (int i = 0; i < table->size; i++)
        n += table->slots[i].state != SLOT_EMPTY;
    return n;
}

// The hash adds the bytes of both names as one run, each shifted by 0, 8, 16 or 24 bits. For a-b
// that is 97 + 98 * 256 = 25185. Nothing marks where the first name ends, so (ab, c) and (a, bc)
// collide and only comparing the names tells them apart.
TEST(DiphoneKeyHash, MatchesTheWorkedExamples)
{
    struct Case {
        const char* left;
        const char* right;
        int32_t hash;
        int16_t slot_of_1000;
    };
    const Case cases[] = {
        {"a", "b", 25185, 186},
        {"ab", "c", 6513249, 258},
        {"a", "bc", 6513249, 258},
        {"ab", "\xe9", -1482143, 249},  // a byte of 233 counts as -23
        {"", "", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(diphone_key_hash(c.left, c.right), c.hash) << c.left << "-" << c.right;
        EXPECT_EQ(table_home_slot(c.hash, 1000), c.slot_of_1000) << c.left << "-" << c.right;
    }
}

TEST(DiphoneKeyHash, ShiftCyclesEveryFourBytesAndWraps)
{
    // Byte 5 is shifted by 0 again; 0xff bytes count as -1 at every shift.
    EXPECT_EQ(diphone_key_hash("abcd", "e"),
              static_cast<int32_t>('a' + ('b' << 8) + ('c' << 16) + (static_cast<uint32_t>('d') << 24) + 'e'));
    // Four bytes of -1 at shifts 0, 8, 16 and 24 add up to -16843009. Reading them as unsigned
    // would give another sum and so other slots.
    EXPECT_EQ(diphone_key_hash("\xff\xff", "\xff\xff"), -1 - 256 - 65536 - 16777216);
}

TEST(TableHomeSlot, StaysInsideTheTableForEveryHash)
{
    // The sizes include the smallest table and the largest 16-bit one. INT32_MIN is the hard hash,
    // since it has no positive counterpart in 32 bits.
    for (int16_t size : {1, 2, 7, 1000, 32767})
        for (int32_t hash : {INT32_MIN, -1482143, -1, 0, 1, 25185, INT32_MAX}) {
            int16_t slot = table_home_slot(hash, size);
            EXPECT_GE(slot, 0);
            EXPECT_LT(slot, size);
        }
}

TEST(DiphoneTable, EmptyAndSingleSlotTables)
{
    // A table of size 0 has no home slot at all, so the lookup must answer -1 without touching a
    // slot.
    TablePtr empty(new_table(0));
    EXPECT_EQ(table_lookup(empty.get(), "a", "b"), -1);
    TablePtr one = make_table(1, {{"x", "y"}});
    EXPECT_EQ(table_home_slot(diphone_key_hash("p", "q"), 1), 0);
    EXPECT_EQ(table_lookup(one.get(), "x", "y"), 0);
    // With one slot every pair has the same home, so y-x meets the entry x-y there. The order of
    // the names has to count for this to be a miss.
    EXPECT_EQ(table_lookup(one.get(), "y", "x"), -1);
}

TEST(DiphoneTable, CollisionsTakeFreeSlotsFromTheTopAndChainAfterTheirHome)
{
    // Same names, same home: the second entry goes to the top slot, the third
    // to the next one down, each linked right after the home slot.
    TablePtr table = make_table(5, {{"a", "b"}, {"a", "b"}, {"a", "b"}});
    int16_t home = table_home_slot(diphone_key_hash("a", "b"), 5);
    ASSERT_LT(home, 3) << "the example needs the home below the two top slots";
    const DiphoneSlot* s = table->slots;
    EXPECT_EQ(s[home].info->wave_pos, 0);
    EXPECT_EQ(s[4].info->wave_pos, 1);
    EXPECT_EQ(s[3].info->wave_pos, 2);
    // Each newcomer is linked directly behind the home slot, ahead of earlier ones. The walk
    // therefore meets tags 0, 2, 1, not the order of insertion.
    EXPECT_EQ(s[home].chain, 3);
    EXPECT_EQ(s[3].chain, 4);
    EXPECT_EQ(s[4].chain, -1);
    EXPECT_EQ(s[home].state, 3);  // 1 plus two entries placed elsewhere
    EXPECT_EQ(table->free_cursor, 2);
    // The walk meets the home slot first.
    EXPECT_EQ(table_lookup(table.get(), "a", "b"), home);
}

TEST(DiphoneTable, CoalescedChainsStillFindEveryEntry)
{
    // (ab, c) and (a, bc) share a home slot; enough other entries make chains
    // run through slots that are other entries' homes.
    std::vector<std::string> names;
    for (int i = 0; i < 40; i++)
        names.push_back("p" + std::to_string(i));
    // 42 slots for 42 entries: the table ends up full, so a search for an absent name cannot stop
    // at an empty slot and has to end at the chain's -1.
    TablePtr table(new_table(42));
    table_insert(table.get(), entry("ab", "c", 100));
    table_insert(table.get(), entry("a", "bc", 101));
    for (int i = 0; i < 40; i++)
        table_insert(table.get(), entry(names[i].c_str(), "q", i));
    EXPECT_EQ(occupied(table.get()), 42);
    EXPECT_EQ(find(table.get(), "ab", "c")->wave_pos, 100);
    EXPECT_EQ(find(table.get(), "a", "bc")->wave_pos, 101);
    for (int i = 0; i < 40; i++) {
        const DiphoneInfo* info = find(table.get(), names[i].c_str(), "q");
        ASSERT_NE(info, nullptr) << names[i];
        EXPECT_EQ(info->wave_pos, i);
    }
    EXPECT_EQ(table_lookup(table.get(), "absent", "q"), -1);
    EXPECT_EQ(table_lookup(table.get(), "q", "p1"), -1);
}

TEST(DiphoneTable, CollisionCountSaturatesBelowEmpty)
{
    // 300 entries on one home slot: its count stops at 254, and the slot
    // never reads as empty, so every entry stays reachable.
    TablePtr table(new_table(300));
    for (int i = 0; i < 300; i++)
        table_insert(table.get(), entry("s", "s", i));
    int16_t home = table_home_slot(diphone_key_hash("s", "s"), 300);
    // Without the limit the count would reach 1 + 299 = 300. Stopping one below SLOT_EMPTY keeps
    // an occupied slot from being taken for a free one.
    EXPECT_EQ(table->slots[home].state, SLOT_EMPTY - 1);
    EXPECT_EQ(occupied(table.get()), 300);
    EXPECT_EQ(find(table.get(), "s", "s")->wave_pos, 0);
    int chain_length = 0;
    for (int16_t slot = home; slot != -1; slot = table->slots[slot].chain)
        chain_length++;
    EXPECT_EQ(chain_length, 300);
}

TEST(DiphoneTable, CopiesTakeTheNamesAndCopyTheData)
{
    DiphoneInfo* source = entry("a", "b", 7);
    DiphoneInfo* copy = copy_diphone_info(source, duplicate_string("c"), duplicate_string("d"));
    EXPECT_TRUE(diphone_info_matches(copy, "c", "d"));
    // One matching name is not enough; both sides must agree.
    EXPECT_FALSE(diphone_info_matches(copy, "c", "b"));
    EXPECT_EQ(copy->wave_pos, 7);
    EXPECT_EQ(copy->half_seg, 8);
    EXPECT_EQ(copy->first_frame, 9);
    EXPECT_EQ(copy->frame_count, 10);
    // Source and copy are released separately, so they may not share their name strings.
    free_diphone_info(source);
    free_diphone_info(copy);
}

TEST(TableRenames, EachNameIsMappedOnceFromItsDatabaseValue)
{
    TablePtr table = make_table(4, {{"a", "b"}, {"b", "a"}, {"a", "x"}, {"x", "x"}});
    // Applying the pairs one after the other would turn a into b and then into c. Each name has to
    // be looked up once, by the value it had before the call.
    MapPtr chain = make_map({{"a", "b"}, {"b", "c"}});
    table_apply_renames(table.get(), chain.get());
    EXPECT_EQ(find(table.get(), "b", "c")->wave_pos, 0);  // a-b: a to b, b to c, not a to c
    EXPECT_EQ(find(table.get(), "c", "b")->wave_pos, 1);
    EXPECT_EQ(find(table.get(), "b", "x")->wave_pos, 2);
    EXPECT_EQ(find(table.get(), "x", "x")->wave_pos, 3);
    EXPECT_EQ(table_lookup(table.get(), "a", "b"), -1);
    EXPECT_EQ(table->size, 4);

    // A swap is the sharpest case of the same rule: done pair by pair, b would become c and then
    // both would end as b. The two entries must trade names instead.
    MapPtr swap = make_map({{"b", "c"}, {"c", "b"}});
    table_apply_renames(table.get(), swap.get());
    EXPECT_EQ(find(table.get(), "c", "b")->wave_pos, 0);
    EXPECT_EQ(find(table.get(), "b", "c")->wave_pos, 1);
}

TEST(TableRenames, FirstPairWinsAndUnknownNamesChangeNothing)
{
    TablePtr table = make_table(2, {{"a", "b"}, {"b", "a"}});
    // The map holds two targets for a, and A1 comes first, so A2 never appears. The pair for zz
    // matches nothing.
    MapPtr map = make_map({{"a", "A1"}, {"a", "A2"}, {"zz", "y"}});
    table_apply_renames(table.get(), map.get());
    EXPECT_EQ(find(table.get(), "A1", "b")->wave_pos, 0);
    EXPECT_EQ(find(table.get(), "b", "A1")->wave_pos, 1);

    MapPtr unrelated = make_map({{"q", "r"}});
    table_apply_renames(table.get(), unrelated.get());
    EXPECT_EQ(find(table.get(), "A1", "b")->wave_pos, 0);
    // A null map and an empty one both leave the table as it is.
    table_apply_renames(table.get(), nullptr);
    MapPtr empty(name_map_create());
    table_apply_renames(table.get(), empty.get());
    EXPECT_EQ(occupied(table.get()), 2);
}

TEST(TableClones, TheWorkedExampleAddsFive)
{
    TablePtr table = make_table(3, {{"a", "x"}, {"y", "a"}, {"a", "a"}});
    // a-x and y-a gain one clone each, and a-a gains three (A-a, a-A, A-A). That makes 3 + 1 + 1 +
    // 3 = 8 entries, and the table grows to exactly that size.
    table_clone_pair(table.get(), "a", "A");
    EXPECT_EQ(table->size, 8);
    EXPECT_EQ(occupied(table.get()), 8);
    struct Expect {
        const char* left;
        const char* right;
        int32_t tag;
    };
    for (const Expect& e : {Expect{"a", "x", 0}, Expect{"A", "x", 0}, Expect{"y", "a", 1}, Expect{"y", "A", 1},
                            Expect{"a", "a", 2}, Expect{"A", "a", 2}, Expect{"a", "A", 2}, Expect{"A", "A", 2}}) {
        const DiphoneInfo* info = find(table.get(), e.left, e.right);
        ASSERT_NE(info, nullptr) << e.left << "-" << e.right;
        EXPECT_EQ(info->wave_pos, e.tag);
        EXPECT_EQ(info->frame_count, e.tag + 3);
    }
}

TEST(TableClones, PairsComposeInMapOrder)
{
    TablePtr table = make_table(1, {{"a", "b"}});
    MapPtr map = make_map({{"a", "A"}, {"b", "B"}});
    // The first pair makes A-b, and the second then clones both a-b and A-b. A-B exists only
    // because the second pass sees the clones of the first.
    table_apply_clones(table.get(), map.get());
    EXPECT_EQ(table->size, 4);
    for (const auto& [l, r] : {std::pair{"a", "b"}, {"A", "b"}, {"a", "B"}, {"A", "B"}})
        EXPECT_NE(find(table.get(), l, r), nullptr) << l << "-" << r;
}

TEST(TableClones, AnAbsentNameKeepsTheSize)
{
    TablePtr table = make_table(2, {{"a", "b"}, {"b", "a"}});
    // A name found in no entry adds no growth, so both size and contents stay.
    table_clone_pair(table.get(), "q", "Q");
    EXPECT_EQ(table->size, 2);
    EXPECT_EQ(find(table.get(), "a", "b")->wave_pos, 0);
    EXPECT_EQ(find(table.get(), "b", "a")->wave_pos, 1);
    table_apply_clones(table.get(), nullptr);
    EXPECT_EQ(table->size, 2);
}

TEST(TableClones, ACloneOntoExistingNamesLeavesBothAndTheChainDecides)
{
    // a-x cloned as b: b-x now exists twice. The lookup returns the entry the
    // chain walk meets first, which is fixed by the rebuild order.
    TablePtr table = make_table(2, {{"a", "x"}, {"b", "x"}});
    table_clone_pair(table.get(), "a", "b");
    ASSERT_EQ(table->size, 3);
    int16_t home = table_home_slot(diphone_key_hash("b", "x"), 3);
    int16_t first = -1;
    // Repeats the walk by hand, so the test states which duplicate is expected without fixing a
    // slot number that depends on the rebuild.
    for (int16_t slot = home; slot != -1; slot = table->slots[slot].chain)
        if (diphone_info_matches(table->slots[slot].info, "b", "x")) {
            first = slot;
            break;
        }
    ASSERT_GE(first, 0);
    EXPECT_EQ(table_lookup(table.get(), "b", "x"), first);
    int copies = 0;
    for (int i = 0; i < table->size; i++)
        copies += diphone_info_matches(table->slots[i].info, "b", "x");
    EXPECT_EQ(copies, 2);
}

TEST(TableClones, PassingTheSixteenBitSizeFailsAndKeepsTheTable)
{
    // 16383 entries a-x and one y-z: cloning a gives exactly 32767 slots.
    TablePtr fits(new_table(16384));
    for (int i = 0; i < 16383; i++)
        table_insert(fits.get(), entry("a", "x", i));
    table_insert(fits.get(), entry("y", "z", 99999));
    // Cloning adds 16383 entries to the 16384 present, which is 32767, the largest int16_t and so
    // the last size that fits.
    table_clone_pair(fits.get(), "a", "A");
    EXPECT_EQ(fits->size, 32767);
    EXPECT_EQ(occupied(fits.get()), 32767);
    EXPECT_EQ(find(fits.get(), "y", "z")->wave_pos, 99999);
    // One entry more would need 32768.
    Captured captured;
    const Diagnostics diagnostics{Captured::receive, &captured};
    EXPECT_EQ(table_clone_pair(fits.get(), "y", "Y", diagnostics), -64);
    EXPECT_EQ(captured.text(), "FATAL ERROR: cloning y as Y would give 32768 diphones, more than 32767\n");
    // The refusal must come before the table is touched, so the size is unchanged.
    EXPECT_EQ(fits->size, 32767);
    // Entries with both names count three times.
    TablePtr both(new_table(11000));
    for (int i = 0; i < 11000; i++)
        table_insert(both.get(), entry("a", "a", i));
    // The growth alone, 3 * 11000 = 33000, is already beyond 16 bits, so it has to be computed in
    // a wider type.
    EXPECT_EQ(table_clone_growth(both.get(), "a"), 33000);
    // Drops the first message, so the comparison below sees only the second.
    captured.clear();
    EXPECT_EQ(table_clone_pair(both.get(), "a", "A", diagnostics), -64);
    EXPECT_EQ(captured.text(), "FATAL ERROR: cloning a as A would give 44000 diphones, more than 32767\n");
}

}  // namespace
}  // namespace quenda::test
