// The diphone table: one slot per diphone, coalesced chaining with free slots
// taken from the top down. Chain order is observable: with two entries of the
// same names, a lookup returns the one its walk meets first.
#pragma once

#include <cstdint>

namespace quenda {

struct NameMap;

struct DiphoneInfo {
    char* left;
    char* right;
    int32_t wave_pos;
    int16_t half_seg;
    int32_t first_frame;
    uint8_t frame_count;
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

DiphoneInfo* new_diphone_info(char* left, char* right);
DiphoneInfo* copy_diphone_info(const DiphoneInfo* source, char* left, char* right);
void free_diphone_info(DiphoneInfo* info);
int diphone_info_matches(const DiphoneInfo* info, const char* left, const char* right);
int32_t diphone_key_hash(const char* left, const char* right);

DiphoneTable* table_create(int16_t size);
void table_free(DiphoneTable* table);
int16_t table_home_slot(int32_t hash, int16_t size);
void table_insert(DiphoneTable* table, DiphoneInfo* info);
int16_t table_lookup(const DiphoneTable* table, const char* left, const char* right);
int16_t table_contains(const DiphoneTable* table, const DiphoneInfo* info);
void table_apply_renames(DiphoneTable* table, const NameMap* map);
void table_apply_clones(DiphoneTable* table, const NameMap* map);
void table_clone_pair(DiphoneTable* table, const char* old_name, const char* new_name);

// Sizes are signed 16-bit: a clone pass that would pass this many slots ends
// the program with a message instead of wrapping.
constexpr int32_t TABLE_MAX_SIZE = 32767;
// Entries that cloning old_name would add (three for an entry with both names).
int32_t table_clone_growth(const DiphoneTable* table, const char* old_name);
// As table_clone_pair and table_apply_clones, naming the database in the
// message of a pass that would pass TABLE_MAX_SIZE (database_path may be null).
void table_clone_pair_named(DiphoneTable* table, const char* old_name, const char* new_name,
                            const char* database_path);
void table_apply_clones_named(DiphoneTable* table, const NameMap* map, const char* database_path);

}  // namespace quenda
