// Fuzz target: any byte sequence as a database file. It is opened with a
// rename and a clone map (so the table rebuilds run too) and every diphone
// is loaded. A fatal report is the expected end of a damaged file: the
// handler throws it back here, and whatever was loaded is released.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "common/diagnostics.h"
#include "database/database.h"
#include "database/diphone_table.h"
#include "frontend/name_map.h"
#include "synth/diphone_synth.h"

namespace {

struct FatalReport {
    int code;
};

[[noreturn]] void throw_fatal(int code)
{
    throw FatalReport{code};
}

std::string input_path()
{
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/database_fuzz_XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        std::perror("database_fuzz: mkstemp");
        std::abort();
    }
    close(fd);
    return pattern;
}

struct Setup {
    std::string path = input_path();
    quenda::NameMap* renames = quenda::name_map_create();
    quenda::NameMap* clones = quenda::name_map_create();
    quenda::DiphoneSynth* synth = static_cast<quenda::DiphoneSynth*>(std::calloc(1, sizeof(quenda::DiphoneSynth)));
    Setup()
    {
        quenda::name_map_add(renames, "_", "pau", 1);
        quenda::name_map_add(clones, "a", "A", 1);
        quenda::set_fatal_handler(throw_fatal);
    }
    ~Setup() { unlink(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    FILE* file = std::fopen(setup.path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    quenda::Database* database = nullptr;
    try {
        database = quenda::open_database(setup.path.c_str(), setup.renames, setup.clones);
        const quenda::DiphoneTable* table = database->table;
        for (int i = 0; i < table->size; i++) {
            if (table->slots[i].state == quenda::SLOT_EMPTY)
                continue;
            setup.synth->info = table->slots[i].info;
            database->get_diphone(database, setup.synth);
        }
    } catch (const FatalReport&) {
        if (database == nullptr)
            database = quenda::database_in_loading();
    }
    if (database != nullptr)
        database->close(database);
    return 0;
}
