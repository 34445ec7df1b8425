// Phoneme name maps: pairs kept flat in insertion order, old name first.
// Lookups walk from the front, so the first pair for a name always wins.
#include "database/name_map.h"

#include <cstdlib>
#include <cstring>

#include "common/memory.h"
#include "common/messages.h"

namespace quenda {

namespace {

constexpr int NAME_MAP_GROWTH = 6;

}  // namespace

NameMap* name_map_create()
{
    NameMap* map = static_cast<NameMap*>(allocate(sizeof(NameMap)));
    if (map == nullptr)
        return nullptr;
    map->count = 0;
    map->capacity = NAME_MAP_GROWTH;
    map->names = static_cast<char**>(allocate(sizeof(char*) * NAME_MAP_GROWTH));
    if (map->names == nullptr) {
        std::free(map);
        return nullptr;
    }
    return map;
}

int name_map_add(NameMap* map, const char* old_name, const char* new_name, int allow_repeats,
                 const Diagnostics& diagnostics)
{
    // Capacity stays a multiple of 6 and names come in twos, so one pair
    // always fits once the array has grown.
    if (map->count >= map->capacity) {
        auto* grown = static_cast<char**>(
            reallocate(map->names, sizeof(char*) * static_cast<std::size_t>(map->capacity + NAME_MAP_GROWTH)));
        if (grown == nullptr)
            return report_out_of_memory(diagnostics);
        map->capacity += NAME_MAP_GROWTH;
        map->names = grown;
    }
    if (!allow_repeats) {
        const char* earlier = name_map_find(map, old_name);
        if (earlier != nullptr)
            return report_error(diagnostics, CODE_MAPPED_TWICE, MSG_ALREADY_MAPPED, old_name, new_name, earlier);
    }
    char* old_copy = duplicate_string(old_name);
    char* new_copy = duplicate_string(new_name);
    if (old_copy == nullptr || new_copy == nullptr) {
        std::free(old_copy);
        std::free(new_copy);
        return report_out_of_memory(diagnostics);
    }
    map->names[map->count] = old_copy;
    map->names[map->count + 1] = new_copy;
    map->count += 2;
    return 0;
}

const char* name_map_find(const NameMap* map, const char* name)
{
    for (int i = 0; i < map->count; i += 2)
        if (std::strcmp(map->names[i], name) == 0)
            return map->names[i + 1];
    return nullptr;
}

int name_map_count(const NameMap* map)
{
    return map->count;
}

void name_map_free(NameMap* map)
{
    if (map == nullptr)
        return;
    for (int i = 0; i < map->count; i++)
        std::free(map->names[i]);
    std::free(map->names);
    std::free(map);
}

}  // namespace quenda
