// Fuzz target: any byte sequence as a database, read from memory. It is
// opened with a rename and a clone map (so the table rebuilds run too) and
// every diphone is loaded. A damaged file fails with a code; whatever was
// loaded is released either way.
#include <cstdint>
#include <cstring>
#include <memory>

#include "database/database.h"
#include "database/diphone_table.h"
#include "database/name_map.h"

namespace {

struct Memory {
    const uint8_t* data;
    size_t size;
};

int64_t read_memory(void* user, uint64_t offset, void* buffer, size_t size)
{
    const auto* memory = static_cast<const Memory*>(user);
    if (offset >= memory->size)
        return 0;
    const size_t n = size < memory->size - offset ? size : static_cast<size_t>(memory->size - offset);
    std::memcpy(buffer, memory->data + offset, n);
    return static_cast<int64_t>(n);
}

struct Setup {
    quenda::NameMap* renames = quenda::name_map_create();
    quenda::NameMap* clones = quenda::name_map_create();
    std::unique_ptr<quenda::DiphoneWave> wave = std::make_unique<quenda::DiphoneWave>();
    Setup()
    {
        quenda::name_map_add(renames, "_", "pau", 1);
        quenda::name_map_add(clones, "a", "A", 1);
    }
    ~Setup()
    {
        quenda::name_map_free(renames);
        quenda::name_map_free(clones);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    Memory memory{data, size};
    quenda::Database* database = nullptr;
    if (quenda::open_database_reader("fuzz.db", size, read_memory, &memory, setup.renames, setup.clones,
                                     quenda::Diagnostics{}, &database) != 0)
        return 0;
    const quenda::DiphoneTable* table = database->table;
    for (int i = 0; i < table->size; i++) {
        if (table->slots[i].state == quenda::SLOT_EMPTY)
            continue;
        quenda::load_diphone_wave(database, table->slots[i].info, setup.wave.get());
    }
    database->close(database);
    return 0;
}
