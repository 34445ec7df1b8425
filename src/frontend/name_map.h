// Phoneme name maps: ordered (old name, new name) pairs stored flat.
#pragma once

namespace quenda {

struct NameMap {
    int count;     // names stored: twice the number of pairs
    int capacity;  // name slots; 6 at creation, grown by 6
    char** names;  // old name of pair k at 2k, its new name at 2k + 1
};

NameMap* name_map_create();
int name_map_add(NameMap* map, const char* old_name, const char* new_name, int allow_repeats);
// Cuts the text up in place; 1 for whole pairs only, 0 after an unpaired name.
int name_map_parse(NameMap* map, char* text, int allow_repeats);
const char* name_map_find(const NameMap* map, const char* name);
int name_map_count(const NameMap* map);
void name_map_free(NameMap* map);

}  // namespace quenda
