// The diphone table: exactly one slot per diphone, coalesced chaining. An
// entry whose home slot is taken goes into the highest free slot and is linked
// right after its home slot, so a lookup walks from the home slot down the
// chain and meets the most recently chained entry of that home first.
#include "database/diphone_table.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/memory.h"
#include "common/messages.h"
#include "database/name_map.h"

namespace quenda {

// The collision count of a slot stops one below SLOT_EMPTY, so an occupied
// slot can never read as empty however many entries share its home.
constexpr uint8_t SLOT_STATE_MAX = SLOT_EMPTY - 1;

// Takes over left and right whatever the outcome: if either is null or the record cannot be
// allocated, both are freed. A caller can therefore pass two fresh duplicates without checking
// them first.
DiphoneInfo* new_diphone_info(char* left, char* right)
{
    DiphoneInfo* info =
        left != nullptr && right != nullptr ? static_cast<DiphoneInfo*>(allocate(sizeof(DiphoneInfo))) : nullptr;
    if (info == nullptr) {
        std::free(left);
        std::free(right);
        return nullptr;
    }
    info->left = left;
    info->right = right;
    info->wave_pos = 0;
    info->half_seg = 0;
    info->first_frame = 0;
    info->frame_count = 0;
    info->order = 0;
    // No bit set: both names are blocks of their own, which free_diphone_info must free.
    info->names_inline = 0;
    return info;
}

// The names are copied into the record's own block, each with its terminator, so the sources need
// not be terminated. With lengths 1 and 2, five bytes follow the record: left at 0, right at 2,
// the last terminator at 4.
DiphoneInfo* new_diphone_info_inline(const char* left, std::size_t left_length, const char* right,
                                     std::size_t right_length)
{
    // The loader's one allocation per diphone, where separate names took three.
    auto* info = static_cast<DiphoneInfo*>(allocate(sizeof(DiphoneInfo) + left_length + right_length + 2));
    if (info == nullptr)
        return nullptr;
    char* names = reinterpret_cast<char*>(info + 1);
    std::memcpy(names, left, left_length);
    names[left_length] = '\0';
    std::memcpy(names + left_length + 1, right, right_length);
    names[left_length + 1 + right_length] = '\0';
    info->left = names;
    info->right = names + left_length + 1;
    info->wave_pos = 0;
    info->half_seg = 0;
    info->first_frame = 0;
    info->frame_count = 0;
    info->order = 0;
    // Bit 1 stands for left and bit 2 for right; a set bit means that name lies inside this block
    // and must not be freed by itself.
    info->names_inline = 3;
    return info;
}

// Takes over left and right as new_diphone_info does, even on failure. The order is copied too, so
// a caller that needs a distinct one sets it afterwards.
DiphoneInfo* copy_diphone_info(const DiphoneInfo* source, char* left, char* right)
{
    DiphoneInfo* info = new_diphone_info(left, right);
    if (info == nullptr)
        return nullptr;
    info->wave_pos = source->wave_pos;
    info->half_seg = source->half_seg;
    info->first_frame = source->first_frame;
    info->frame_count = source->frame_count;
    info->order = source->order;
    return info;
}

void free_diphone_info(DiphoneInfo* info)
{
    if (info == nullptr)
        return;
    // The two bits are tested separately because a rename can move one name out of the block and
    // leave the other in it.
    if ((info->names_inline & 1) == 0)
        std::free(info->left);
    if ((info->names_inline & 2) == 0)
        std::free(info->right);
    std::free(info);
}

int diphone_info_matches(const DiphoneInfo* info, const char* left, const char* right)
{
    return std::strcmp(info->left, left) == 0 && std::strcmp(info->right, right) == 0;
}

// Adds the bytes of both names into a 32-bit word, one lane of 8 bits after another, the fifth
// byte returning to the lowest lane. "a" and "b" give 97 + 98 * 256 = 25185. The shift carries on
// from left into right, so "a","bc" and "ab","c" hash alike and only the name comparison tells
// them apart.
int32_t diphone_key_hash(const char* left, const char* right)
{
    // Unsigned arithmetic gives the 32-bit wrap-around without overflow.
    uint32_t sum = 0;
    unsigned shift = 0;
    for (const char* name : {left, right}) {
        for (const char* p = name; *p != '\0'; p++) {
            // Bytes from 128 up count as negative on every platform, whatever the sign of plain
            // char, so that slots do not depend on the host.
            int32_t byte = static_cast<signed char>(*p);
            sum += static_cast<uint32_t>(byte) << shift;
            shift = (shift + 8) % 32;
        }
    }
    return static_cast<int32_t>(sum);
}

// Multiplicative hashing: the fractional part of hash times the constant, scaled to the size. Hash
// 25185 gives about 15565.186, so with 100 slots the home is 18. Taking floor keeps the fraction
// non-negative for negative hashes too: -1 gives about 0.382.
int16_t table_home_slot(int32_t hash, int16_t size)
{
    double x = static_cast<double>(hash) * 0.6180339887;
    double fraction = x - std::floor(x);
    int slot = static_cast<int>(fraction * static_cast<double>(size));
    // A fraction a hair below 1 can round up to the size itself.
    if (slot >= size)
        slot = size - 1;
    // Reached with size 0, where the clamp above gives -1. Slot 0 does not exist then either, so
    // insert and lookup turn away an empty table before calling.
    if (slot < 0)
        slot = 0;
    return static_cast<int16_t>(slot);
}

namespace {

DiphoneSlot* new_slot_array(int size)
{
    DiphoneSlot* slots = static_cast<DiphoneSlot*>(allocate(sizeof(DiphoneSlot) * static_cast<std::size_t>(size)));
    if (slots == nullptr)
        return nullptr;
    for (int i = 0; i < size; i++) {
        slots[i].info = nullptr;
        slots[i].state = SLOT_EMPTY;
        slots[i].chain = -1;
    }
    return slots;
}

}  // namespace

int table_create(int16_t size, DiphoneTable** out, const Diagnostics& diagnostics)
{
    *out = nullptr;
    if (size < 0)
        return report_error(diagnostics, CODE_INDEX, MSG_TABLE_SIZE, size);
    DiphoneTable* table = static_cast<DiphoneTable*>(allocate(sizeof(DiphoneTable)));
    if (table == nullptr)
        return report_out_of_memory(diagnostics);
    table->slots = new_slot_array(size);
    if (table->slots == nullptr) {
        std::free(table);
        return report_out_of_memory(diagnostics);
    }
    table->size = size;
    // Free slots are sought from the top down; an empty table starts at -1, which already means
    // none left.
    table->free_cursor = static_cast<int16_t>(size - 1);
    *out = table;
    return 0;
}

void table_free(DiphoneTable* table)
{
    if (table == nullptr)
        return;
    // Goes by slots and not by chains: chains of different homes can merge, while each entry sits
    // in one slot and so is freed once.
    for (int i = 0; i < table->size; i++)
        if (table->slots[i].state != SLOT_EMPTY)
            free_diphone_info(table->slots[i].info);
    std::free(table->slots);
    std::free(table);
}

// On success the table owns info; on failure it stays the caller's. Names already present are not
// looked for, so a duplicate takes a slot of its own.
int table_insert(DiphoneTable* table, DiphoneInfo* info, const Diagnostics& diagnostics)
{
    if (table->size <= 0)
        return report_error(diagnostics, CODE_INDEX, MSG_TABLE_EMPTY, info->left, info->right);
    int16_t home = table_home_slot(diphone_key_hash(info->left, info->right), table->size);
    DiphoneSlot* slots = table->slots;
    if (slots[home].state == SLOT_EMPTY) {
        slots[home].state = 1;
        slots[home].chain = -1;
        slots[home].info = info;
        return 0;
    }
    // No slot above the cursor is empty, since slots are never vacated, so the search need not
    // start again from the top.
    int j = table->free_cursor;
    while (j >= 0 && slots[j].state != SLOT_EMPTY)
        j--;
    if (j < 0) {
        // Callers size the table exactly; reaching this is a broken caller,
        // never a reason to write outside the slots.
        return report_error(diagnostics, CODE_INDEX, MSG_TABLE_FULL, info->left, info->right, table->size);
    }
    // The new entry takes over the rest of the chain before the home slot is pointed at it; the
    // other way round it would link to itself. With 5 slots and three entries of home 2, the
    // second goes to slot 4 and the third to slot 3, giving the chain 2, 3, 4.
    slots[j].chain = slots[home].chain;
    slots[j].state = 1;
    slots[j].info = info;
    slots[home].chain = static_cast<int16_t>(j);
    if (slots[home].state < SLOT_STATE_MAX)
        slots[home].state++;
    table->free_cursor = static_cast<int16_t>(j - 1);
    return 0;
}

// Returns the slot number or -1. The number holds only until the next rename or clone, which
// rebuild the slots.
int16_t table_lookup(const DiphoneTable* table, const char* left, const char* right)
{
    if (table == nullptr || table->size <= 0)
        return -1;
    int16_t slot = table_home_slot(diphone_key_hash(left, right), table->size);
    // An entry takes its home slot whenever that is free, so an empty home means no entry hashes
    // there.
    if (table->slots[slot].state == SLOT_EMPTY)
        return -1;
    // A chain visits each slot at most once; the step bound only guards
    // against a table damaged by its caller.
    for (int steps = 0; slot != -1 && steps < table->size; steps++) {
        const DiphoneSlot& s = table->slots[slot];
        if (s.state != SLOT_EMPTY && diphone_info_matches(s.info, left, right))
            return slot;
        slot = s.chain;
    }
    return -1;
}

// Compares by names, not by address. The result is a slot number, so 0 is a hit and only -1 means
// absent.
int16_t table_contains(const DiphoneTable* table, const DiphoneInfo* info)
{
    return table_lookup(table, info->left, info->right);
}

// New names hash to new homes, so every entry is inserted again into a fresh slot array. After a
// failure some entries may already bear new names while standing in their old slots: the table is
// then fit only to be released.
int table_apply_renames(DiphoneTable* table, const NameMap* map, const Diagnostics& diagnostics)
{
    if (table == nullptr || map == nullptr || name_map_count(map) == 0)
        return 0;
    DiphoneTable fresh;
    fresh.slots = new_slot_array(table->size);
    if (fresh.slots == nullptr)
        return report_out_of_memory(diagnostics);
    fresh.size = table->size;
    fresh.free_cursor = static_cast<int16_t>(table->size - 1);
    for (int i = 0; i < table->size; i++) {
        DiphoneSlot& s = table->slots[i];
        if (s.state == SLOT_EMPTY)
            continue;
        DiphoneInfo* info = s.info;
        // Each name is mapped once, from its value in the database. The
        // entries stay the old table's until the end, so a failure leaves
        // every one of them to be released with it.
        int code = 0;
        for (int side = 0; side < 2; side++) {
            char** name = side == 0 ? &info->left : &info->right;
            const uint8_t inline_bit = static_cast<uint8_t>(1 << side);
            if (const char* renamed = name_map_find(map, *name)) {
                char* copy = duplicate_string(renamed);
                if (copy == nullptr) {
                    code = report_out_of_memory(diagnostics);
                    break;
                }
                // The old name is freed only once its replacement exists, so a failed copy leaves
                // the entry whole. Clearing the bit then marks the new name as separately owned: 3
                // becomes 2 after left is renamed.
                if ((info->names_inline & inline_bit) == 0)
                    std::free(*name);
                info->names_inline = static_cast<uint8_t>(info->names_inline & ~inline_bit);
                *name = copy;
            }
        }
        // Only after both sides are settled, as the hash covers both names.
        if (code == 0)
            code = table_insert(&fresh, info, diagnostics);
        if (code != 0) {
            std::free(fresh.slots);
            return code;
        }
    }
    std::free(table->slots);
    table->slots = fresh.slots;
    table->free_cursor = fresh.free_cursor;
    return 0;
}

// Counts the copies a clone will add: one for an entry with old_name on one side, three for an
// entry with it on both (new-old, old-new, new-new). It must agree with the pairs made in
// table_clone_pair_named, which sizes its arrays by it.
int32_t table_clone_growth(const DiphoneTable* table, const char* old_name)
{
    int32_t count = 0;
    for (int i = 0; i < table->size; i++) {
        const DiphoneSlot& s = table->slots[i];
        if (s.state == SLOT_EMPTY)
            continue;
        bool left = std::strcmp(s.info->left, old_name) == 0;
        bool right = std::strcmp(s.info->right, old_name) == 0;
        count += left + right + (left && right);
    }
    return count;
}

// Rebuilds the table at its exact new size, with the old entries and their copies. Cloning a to b
// in a table of (a,a), (a,c), (d,e) adds 3 + 1 + 0, so 3 slots become 7.
int table_clone_pair_named(DiphoneTable* table, const char* old_name, const char* new_name, const char* database_path,
                           const Diagnostics& diagnostics)
{
    const int32_t growth = table_clone_growth(table, old_name);
    int32_t size = table->size + growth;
    // Checked in 32 bits, before the size is narrowed to 16 below.
    if (size > TABLE_MAX_SIZE) {
        if (database_path != nullptr)
            return report_error(diagnostics, CODE_INDEX, MSG_CLONE_TOO_MANY_IN, database_path, old_name, new_name, size,
                                TABLE_MAX_SIZE);
        return report_error(diagnostics, CODE_INDEX, MSG_CLONE_TOO_MANY, old_name, new_name, size, TABLE_MAX_SIZE);
    }
    DiphoneTable fresh;
    fresh.slots = new_slot_array(size);
    fresh.size = static_cast<int16_t>(size);
    fresh.free_cursor = static_cast<int16_t>(size - 1);
    // The copies made here, released again if the pass fails; the old
    // entries stay the old table's until the end.
    auto** copies = static_cast<DiphoneInfo**>(allocate(sizeof(DiphoneInfo*) * static_cast<std::size_t>(growth)));
    int32_t copy_count = 0;
    int code = fresh.slots == nullptr || copies == nullptr ? report_out_of_memory(diagnostics) : 0;
    for (int i = 0; code == 0 && i < table->size; i++) {
        DiphoneSlot& s = table->slots[i];
        if (s.state == SLOT_EMPTY)
            continue;
        DiphoneInfo* e = s.info;
        bool left = std::strcmp(e->left, old_name) == 0;
        bool right = std::strcmp(e->right, old_name) == 0;
        code = table_insert(&fresh, e, diagnostics);
        const char* pairs[3][2] = {{new_name, e->right}, {e->left, new_name}, {new_name, new_name}};
        const bool wanted[3] = {left, right, left && right};
        for (int c = 0; c < 3 && code == 0; c++) {
            if (!wanted[c])
                continue;
            // If one duplicate fails, copy_diphone_info frees the other.
            DiphoneInfo* copy = copy_diphone_info(e, duplicate_string(pairs[c][0]), duplicate_string(pairs[c][1]));
            if (copy == nullptr) {
                code = report_out_of_memory(diagnostics);
                break;
            }
            // Copies are numbered on from the old table's size: 3 to 6 in the example above.
            copy->order = table->size + copy_count;
            // Recorded before the insertion, so that a copy the table refuses is still released
            // below.
            copies[copy_count++] = copy;
            code = table_insert(&fresh, copy, diagnostics);
        }
    }
    // The old entries were only pointed to from the fresh slots and never changed, so the table
    // remains usable as it was.
    if (code != 0) {
        for (int32_t i = 0; i < copy_count; i++)
            free_diphone_info(copies[i]);
        std::free(copies);
        std::free(fresh.slots);
        return code;
    }
    // Only the list goes; the copies now belong to the table.
    std::free(copies);
    std::free(table->slots);
    table->slots = fresh.slots;
    table->size = fresh.size;
    table->free_cursor = fresh.free_cursor;
    return 0;
}

int table_clone_pair(DiphoneTable* table, const char* old_name, const char* new_name, const Diagnostics& diagnostics)
{
    return table_clone_pair_named(table, old_name, new_name, nullptr, diagnostics);
}

// The map's names are read as old, new pairs, and a last name without a partner is ignored. Each
// pair works on the result of those before it: with a to b and then b to c, (a,x) gains (b,x) and
// then (c,x). A failure keeps the pairs already applied.
int table_apply_clones_named(DiphoneTable* table, const NameMap* map, const char* database_path,
                             const Diagnostics& diagnostics)
{
    if (table == nullptr || map == nullptr)
        return 0;
    for (int k = 0; k + 1 < map->count; k += 2)
        if (int code = table_clone_pair_named(table, map->names[k], map->names[k + 1], database_path, diagnostics);
            code != 0)
            return code;
    return 0;
}

int table_apply_clones(DiphoneTable* table, const NameMap* map, const Diagnostics& diagnostics)
{
    return table_apply_clones_named(table, map, nullptr, diagnostics);
}

}  // namespace quenda
