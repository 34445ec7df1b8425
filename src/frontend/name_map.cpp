// Phoneme name maps: pairs kept flat in insertion order, old name first.
// Lookups walk from the front, so the first pair for a name always wins.
#include "frontend/name_map.h"

#include <cstdlib>
#include <cstring>

#include "common/diagnostics.h"
#include "common/memory.h"
#include "common/messages.h"

namespace quenda {

namespace {

constexpr int NAME_MAP_GROWTH = 6;

// Lists separate names with spaces and newlines only: a tab belongs to a name.
bool is_list_separator(char c)
{
    return c == ' ' || c == '\n';
}

// The next name of a list, cut off in place; null when the list is used up.
// cursor is left just after the name and its terminator.
char* next_list_name(char** cursor)
{
    char* p = *cursor;
    while (*p != '\0' && is_list_separator(*p))
        p++;
    if (*p == '\0') {
        *cursor = p;
        return nullptr;
    }
    char* start = p;
    while (*p != '\0' && !is_list_separator(*p))
        p++;
    if (*p != '\0')
        *p++ = '\0';
    *cursor = p;
    return start;
}

}  // namespace

NameMap* name_map_create()
{
    NameMap* map = static_cast<NameMap*>(xmalloc(sizeof(NameMap)));
    map->count = 0;
    map->capacity = NAME_MAP_GROWTH;
    map->names = static_cast<char**>(xmalloc(sizeof(char*) * NAME_MAP_GROWTH));
    return map;
}

int name_map_add(NameMap* map, const char* old_name, const char* new_name, int allow_repeats)
{
    // Capacity stays a multiple of 6 and names come in twos, so one pair
    // always fits once the array has grown.
    if (map->count >= map->capacity) {
        map->capacity += NAME_MAP_GROWTH;
        map->names = static_cast<char**>(
            xrealloc(map->names, sizeof(char*) * static_cast<std::size_t>(map->capacity)));
    }
    if (!allow_repeats) {
        const char* earlier = name_map_find(map, old_name);
        if (earlier != nullptr)
            report_fatal(CODE_MEMORY, MSG_ALREADY_MAPPED, old_name, new_name, earlier);
    }
    map->names[map->count] = xstrdup(old_name);
    map->names[map->count + 1] = xstrdup(new_name);
    map->count += 2;
    return 1;
}

int name_map_parse(NameMap* map, char* text, int allow_repeats)
{
    char* cursor = text;
    char* old_name = next_list_name(&cursor);
    if (old_name == nullptr)
        return 1;
    char* new_name = next_list_name(&cursor);
    while (new_name != nullptr) {
        name_map_add(map, old_name, new_name, allow_repeats);
        old_name = next_list_name(&cursor);
        if (old_name == nullptr)
            return 1;
        new_name = next_list_name(&cursor);
    }
    report_warning(CODE_RENAME_LIST, MSG_RENAME_LIST, old_name);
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
