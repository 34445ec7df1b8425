// The diphone table: one slot per diphone, coalesced chaining with free slots
// taken from the top down. Chain order is observable: with two entries of the
// same names, a lookup returns the one its walk meets first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/diagnostics.h"

namespace quenda {

struct NameMap;

struct DiphoneInfo {
    char* left;
    char* right;
    int32_t wave_pos;
    int16_t half_seg;
    int32_t first_frame;
    uint8_t frame_count;
    // Where the entry came in: its place in the index, then after the
    // index's entries in the order clones added them.
    int32_t order;
    // Bit 0: left lies in the record's own block, bit 1: right does; such a
    // name is released with the record, never alone.
    uint8_t names_inline;
};

constexpr uint8_t SLOT_EMPTY = 255;

struct DiphoneSlot {
    DiphoneInfo* info;
    uint8_t state;
    int16_t chain;
};

struct DiphoneTable {
    DiphoneSlot* slots;
    int16_t size;
    int16_t free_cursor;
};

// Both take the names (freeing them when they fail) and give null when
// memory runs out, or when a name is null.
DiphoneInfo* new_diphone_info(char* left, char* right);
// An entry and copies of its two names (of the given lengths) in one block;
// null when memory runs out.
DiphoneInfo* new_diphone_info_inline(const char* left, std::size_t left_length, const char* right,
                                     std::size_t right_length);
DiphoneInfo* copy_diphone_info(const DiphoneInfo* source, char* left, char* right);
void free_diphone_info(DiphoneInfo* info);
int diphone_info_matches(const DiphoneInfo* info, const char* left, const char* right);
int32_t diphone_key_hash(const char* left, const char* right);

// The functions returning an int give 0, or the code of a failure reported
// to diagnostics; a failed rebuild leaves the table as it was.
int table_create(int16_t size, DiphoneTable** table, const Diagnostics& diagnostics = {});
void table_free(DiphoneTable* table);
int16_t table_home_slot(int32_t hash, int16_t size);
// The table takes the entry only when 0 is returned.
int table_insert(DiphoneTable* table, DiphoneInfo* info, const Diagnostics& diagnostics = {});
int16_t table_lookup(const DiphoneTable* table, const char* left, const char* right);
int16_t table_contains(const DiphoneTable* table, const DiphoneInfo* info);
int table_apply_renames(DiphoneTable* table, const NameMap* map, const Diagnostics& diagnostics = {});
int table_apply_clones(DiphoneTable* table, const NameMap* map, const Diagnostics& diagnostics = {});
int table_clone_pair(DiphoneTable* table, const char* old_name, const char* new_name,
                     const Diagnostics& diagnostics = {});

// Sizes are signed 16-bit: a clone pass that would pass this many slots fails
// with a message instead of wrapping.
constexpr int32_t TABLE_MAX_SIZE = 32767;
// Entries that cloning old_name would add (three for an entry with both names).
int32_t table_clone_growth(const DiphoneTable* table, const char* old_name);
// As table_clone_pair and table_apply_clones, naming the database in the
// message of a pass that would pass TABLE_MAX_SIZE (database_path may be null).
int table_clone_pair_named(DiphoneTable* table, const char* old_name, const char* new_name, const char* database_path,
                           const Diagnostics& diagnostics = {});
int table_apply_clones_named(DiphoneTable* table, const NameMap* map, const char* database_path,
                             const Diagnostics& diagnostics = {});

}  // namespace quenda
