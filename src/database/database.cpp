// The database file's header and the dispatch to the loader of its coding.
// The file is little-endian throughout. The header is trusted for nothing:
// each value that a later reader sizes or divides by is checked here.
#include "database/database.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/byte_io.h"
#include "common/diagnostics.h"
#include "common/memory.h"
#include "common/messages.h"
#include "database/codebook.h"
#include "database/diphone_table.h"
#include "frontend/name_map.h"

namespace quenda {

const DatabaseLoader DATABASE_LOADERS[4] = {
    load_old_database,
    load_sampled_database,
    load_sampled_database,  // refuses coding 2
    load_codebook_database,
};

namespace {

Database* loading = nullptr;

// The first four magic bytes read little-endian: what the host must see when
// it reads them as one number in its own order.
constexpr uint32_t MAGIC_WORD = 'Q' | ('U' << 8) | ('E' << 16) | (static_cast<uint32_t>('N') << 24);

}  // namespace

Database* database_in_loading()
{
    return loading;
}

Database* open_database(const char* path, const NameMap* rename_map, const NameMap* clone_map)
{
    Database* database = static_cast<Database*>(xmalloc(sizeof(Database)));
    std::memset(database, 0, sizeof(Database));
    database->path = xstrdup(path);
    database->close = database_release;
    loading = database;

    read_header(database);
    if (database->coding > 3) {
        database->close(database);
        report_fatal(CODE_CODING, "%s", MSG_CODING);
    }
    if (DATABASE_LOADERS[database->coding](database) == nullptr) {
        loading = nullptr;
        return nullptr;
    }

    if (rename_map != nullptr) {
        if (const char* renamed = name_map_find(rename_map, database->silence)) {
            char* copy = xstrdup(renamed);
            std::free(database->silence);
            database->silence = copy;
        }
        table_apply_renames(database->table, rename_map);
    }
    if (clone_map != nullptr)
        table_apply_clones_named(database->table, clone_map, database->path);
    loading = nullptr;
    return database;
}

int read_header(Database* database)
{
    const char* path = database->path;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        report_fatal(CODE_FILE, MSG_CANNOT_FIND, path);
    database->file = file;

    // Waveform reading seeks, and every bound below is taken against the
    // file's size, so a stream that cannot seek is no database.
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        report_fatal(CODE_FILE, "FATAL ERROR: database %s cannot be read as a seekable file\n", path);
    database->file_size = size;

    unsigned char magic[6] = {0, 0, 0, 0, 0, 0};
    std::size_t got = std::fread(magic, 1, sizeof magic, file);
    std::memcpy(database->magic, magic, sizeof magic);
    uint32_t host_word;
    std::memcpy(&host_word, magic, sizeof host_word);
    if (got != sizeof magic || std::memcmp(magic, "QUENDA", 6) != 0 || host_word != MAGIC_WORD)
        report_fatal(CODE_MAGIC, MSG_MAGIC, path);

    std::memset(database->version, 0, sizeof database->version);
    bool complete = std::fread(database->version, 1, 5, file) == 5;

    uint16_t short_frames = 0;
    int c;
    complete = complete && get_16(&database->diphone_count, file);
    complete = complete && get_16(&short_frames, file);
    if (complete) {
        if (short_frames != 0)
            database->frame_count = short_frames;
        else
            complete = get_32(&database->frame_count, file);
    }
    complete = complete && get_32(&database->wave_size, file);
    complete = complete && get_16(&database->sample_rate, file);
    complete = complete && (c = std::fgetc(file)) != EOF;
    if (complete)
        database->period = static_cast<uint8_t>(c);
    complete = complete && (c = std::fgetc(file)) != EOF;
    if (complete)
        database->coding = static_cast<uint8_t>(c);

    // Version first: a newer file is refused as such whatever else is wrong.
    if (std::strcmp(database->version, NEWEST_VERSION) > 0)
        report_fatal(CODE_VERSION, "%s", MSG_VERSION);
    if (!complete)
        report_fatal(CODE_CODING, "FATAL ERROR: database %s: the header is cut short by the end of the file\n",
                     path);
    if (database->period > 200)
        report_fatal(CODE_PERIOD, MSG_PERIOD, database->period);
    if (database->period == 0)
        report_fatal(CODE_PERIOD, "FATAL ERROR: database %s: a period of 0 samples\n", path);
    if (database->sample_rate < MIN_SAMPLE_RATE)
        report_fatal(CODE_PERIOD, "FATAL ERROR: database %s: sample rate %i Hz, at least %i Hz is needed\n", path,
                     database->sample_rate, MIN_SAMPLE_RATE);
    if (database->frame_count < 0)
        report_fatal(CODE_INDEX, "FATAL ERROR: database %s: the header gives %i frames\n", path,
                     database->frame_count);
    if (database->wave_size < 0)
        report_fatal(CODE_CODING, "FATAL ERROR: database %s: the header gives %i bytes of waveform data\n", path,
                     database->wave_size);
    if (std::strcmp(database->version, "2.05") < 0)
        database->coding = 0;
    return 1;
}

void database_release(Database* database)
{
    if (database == nullptr)
        return;
    if (loading == database)
        loading = nullptr;
    for (int i = 0; i < database->info_count; i++)
        std::free(database->info[i]);
    database->info_count = 0;
    table_free(database->table);
    std::free(database->voicing);
    if (database->wave_file != nullptr)
        std::fclose(database->wave_file);
    if (database->file != nullptr)
        std::fclose(database->file);
    std::free(database->path);
    std::free(database->silence);
    std::free(database);
}

}  // namespace quenda
