// Phoneme name maps: ordered (old name, new name) pairs stored flat. The
// database applies them to its table when it opens.
#pragma once

#include "common/diagnostics.h"

namespace quenda {

struct NameMap {
    int count;     // names stored: twice the number of pairs
    int capacity;  // name slots; 6 at creation, grown by 6
    char** names;  // old name of pair k at 2k, its new name at 2k + 1
};

// Null when memory runs out.
NameMap* name_map_create();
// 0, CODE_MAPPED_TWICE ("Can't map ..." when allow_repeats is 0 and old_name
// is mapped already) or CODE_MEMORY, each reported.
int name_map_add(NameMap* map, const char* old_name, const char* new_name, int allow_repeats,
                 const Diagnostics& diagnostics = {});
const char* name_map_find(const NameMap* map, const char* name);
int name_map_count(const NameMap* map);
void name_map_free(NameMap* map);

}  // namespace quenda
