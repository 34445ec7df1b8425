// The database file's header and the dispatch to the loader of its coding.
// The file is little-endian throughout. The header is trusted for nothing:
// each value that a later reader sizes or divides by is checked here.
#include "database/database.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/byte_io.h"
#include "common/memory.h"
#include "common/messages.h"
#include "database/codebook.h"
#include "database/diphone_table.h"
#include "database/file_copy.h"
#include "database/name_map.h"

namespace quenda {

const DatabaseLoader DATABASE_LOADERS[4] = {
    load_old_database,
    load_sampled_database,
    load_sampled_database,  // refuses coding 2
    load_codebook_database,
};

namespace {

// The first four magic bytes read little-endian: what the host must see when
// it reads them as one number in its own order.
constexpr uint32_t MAGIC_WORD = 'Q' | ('U' << 8) | ('E' << 16) | (static_cast<uint32_t>('N') << 24);

// A new record with nothing loaded; null when memory runs out.
Database* new_database(const char* path)
{
    Database* database = static_cast<Database*>(allocate(sizeof(Database)));
    if (database == nullptr)
        return nullptr;
    std::memset(database, 0, sizeof(Database));
    database->fd = -1;
    database->close = database_release;
    database->path = duplicate_string(path);
    if (database->path == nullptr) {
        std::free(database);
        return nullptr;
    }
    return database;
}

// The loader of the database's coding, then the name maps.
int load_database(Database* database, const NameMap* rename_map, const NameMap* clone_map,
                  const Diagnostics& diagnostics)
{
    if (int code = read_header(database, diagnostics); code != 0)
        return code;
    if (database->coding > 3)
        return report_error(diagnostics, CODE_CODING, "%s", MSG_CODING);
    if (int code = DATABASE_LOADERS[database->coding](database, diagnostics); code != 0)
        return code;

    if (rename_map != nullptr) {
        if (const char* renamed = name_map_find(rename_map, database->silence)) {
            char* copy = duplicate_string(renamed);
            if (copy == nullptr)
                return report_out_of_memory(diagnostics);
            std::free(database->silence);
            database->silence = copy;
        }
        if (int code = table_apply_renames(database->table, rename_map, diagnostics); code != 0)
            return code;
    }
    if (clone_map != nullptr)
        return table_apply_clones_named(database->table, clone_map, database->path, diagnostics);
    return 0;
}

int finish_open(Database* database, const NameMap* rename_map, const NameMap* clone_map, const Diagnostics& diagnostics,
                Database** out)
{
    const int code = load_database(database, rename_map, clone_map, diagnostics);
    if (code != 0) {
        database->close(database);
        return code;
    }
    *out = database;
    return 0;
}

// The stream over a caller's read_at that the loaders read while opening.
struct ReaderCookie {
    quenda_read_at_fn read_at;
    void* user;
    uint64_t size;
    uint64_t position;
};

ssize_t cookie_read(void* cookie, char* buffer, size_t size)
{
    auto* c = static_cast<ReaderCookie*>(cookie);
    if (c->position >= c->size)
        return 0;
    if (size > c->size - c->position)
        size = static_cast<size_t>(c->size - c->position);
    const int64_t got = c->read_at(c->user, c->position, buffer, size);
    // More than asked is a reader that lies: a read error, never a count
    // the stream would take past its buffer.
    if (got < 0 || got > static_cast<int64_t>(size))
        return -1;
    c->position += static_cast<uint64_t>(got);
    return static_cast<ssize_t>(got);
}

int cookie_seek(void* cookie, off64_t* offset, int whence)
{
    auto* c = static_cast<ReaderCookie*>(cookie);
    long long base = whence == SEEK_SET   ? 0
                     : whence == SEEK_CUR ? static_cast<long long>(c->position)
                                          : static_cast<long long>(c->size);
    long long target = base + static_cast<long long>(*offset);
    if (target < 0) {
        errno = EINVAL;
        return -1;
    }
    c->position = static_cast<uint64_t>(target);
    *offset = target;
    return 0;
}

// The state belongs to the database, which frees it once the stream is closed.
int cookie_close(void*)
{
    return 0;
}

// Once the file has loaded, its waveforms are read through a copy filled
// from the file as they are first used (see file_copy.h): sampled diphones
// are then read in place, with no system call. Without memory for the copy
// they are read with pread.
void copy_database(Database* database)
{
    if (database->file_size <= 0)
        return;
    database->copy = file_copy_create(database->fd, static_cast<uint64_t>(database->file_size),
                                      static_cast<uint64_t>(database->wave_offset));
}

}  // namespace

int open_database(const char* path, const NameMap* rename_map, const NameMap* clone_map, const Diagnostics& diagnostics,
                  Database** out)
{
    *out = nullptr;
    Database* database = new_database(path);
    if (database == nullptr)
        return report_out_of_memory(diagnostics);
    database->file = std::fopen(path, "rb");
    if (database->file == nullptr) {
        database->close(database);
        return report_error_about(diagnostics, CODE_FILE, Subject{nullptr, nullptr, nullptr, path}, MSG_CANNOT_FIND,
                                  path);
    }
    database->fd = fileno(database->file);
    // Every message of the open is about this file.
    Diagnostics about_file = diagnostics;
    about_file.file = path;
    if (int code = finish_open(database, rename_map, clone_map, about_file, out); code != 0)
        return code;
    copy_database(database);
    return 0;
}

int open_database_reader(const char* name, uint64_t size, quenda_read_at_fn read_at, void* user,
                         const NameMap* rename_map, const NameMap* clone_map, const Diagnostics& diagnostics,
                         Database** out)
{
    *out = nullptr;
    Database* database = new_database(name);
    if (database == nullptr)
        return report_out_of_memory(diagnostics);
    database->read_at = read_at;
    database->read_user = user;
    auto* cookie = static_cast<ReaderCookie*>(allocate(sizeof(ReaderCookie)));
    database->reader_stream_state = cookie;
    if (cookie != nullptr) {
        *cookie = ReaderCookie{read_at, user, size, 0};
        database->file =
            fopencookie(cookie, "rb", cookie_io_functions_t{cookie_read, nullptr, cookie_seek, cookie_close});
    }
    if (database->file == nullptr) {
        database->close(database);
        return report_out_of_memory(diagnostics);
    }
    Diagnostics about_file = diagnostics;
    about_file.file = name;
    return finish_open(database, rename_map, clone_map, about_file, out);
}

int read_header(Database* database, const Diagnostics& diagnostics)
{
    const char* path = database->path;
    FILE* file = database->file;

    // Waveform reading seeks, and every bound below is taken against the
    // file's size, so a stream that cannot seek is no database.
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        return report_error(diagnostics, CODE_FILE, MSG_NOT_SEEKABLE, path);
    database->file_size = size;

    unsigned char magic[6] = {0, 0, 0, 0, 0, 0};
    std::size_t got = std::fread(magic, 1, sizeof magic, file);
    std::memcpy(database->magic, magic, sizeof magic);
    uint32_t host_word;
    std::memcpy(&host_word, magic, sizeof host_word);
    if (got != sizeof magic || std::memcmp(magic, "QUENDA", 6) != 0 || host_word != MAGIC_WORD)
        return report_error(diagnostics, CODE_MAGIC, MSG_MAGIC, path);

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
        return report_error(diagnostics, CODE_VERSION, "%s", MSG_VERSION);
    if (!complete)
        return report_error(diagnostics, CODE_CODING, MSG_HEADER_CUT_SHORT, path);
    if (database->period > 200)
        return report_error(diagnostics, CODE_PERIOD, MSG_PERIOD, database->period);
    if (database->period == 0)
        return report_error(diagnostics, CODE_PERIOD, MSG_PERIOD_ZERO, path);
    if (database->sample_rate < MIN_SAMPLE_RATE)
        return report_error(diagnostics, CODE_PERIOD, MSG_RATE_TOO_LOW, path, database->sample_rate, MIN_SAMPLE_RATE);
    if (database->frame_count < 0)
        return report_error(diagnostics, CODE_INDEX, MSG_FRAME_COUNT, path, database->frame_count);
    if (database->wave_size < 0)
        return report_error(diagnostics, CODE_CODING, MSG_WAVE_SIZE, path, database->wave_size);
    if (std::strcmp(database->version, "2.05") < 0)
        database->coding = 0;
    return 0;
}

const unsigned char* database_bytes_at(const Database* database, uint64_t offset, std::size_t size)
{
    return database->copy != nullptr ? file_copy_bytes(database->copy, offset, size) : nullptr;
}

std::size_t database_read_at(const Database* database, uint64_t offset, void* buffer, std::size_t size)
{
    // The one place waveforms are read from the file or the caller's reader.
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        int64_t got;
        const std::size_t wanted = size - done;
        if (database->read_at != nullptr) {
            got = database->read_at(database->read_user, offset + done, bytes + done, wanted);
            // A reader that gives more than it was asked has written past
            // the buffer, or lies: either way nothing it gave can be trusted.
            if (got > static_cast<int64_t>(wanted))
                return 0;
        } else {
            if (offset + done > static_cast<uint64_t>(LLONG_MAX))
                break;
            got = pread(database->fd, bytes + done, wanted, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
        }
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void database_release(Database* database)
{
    if (database == nullptr)
        return;
    for (int i = 0; i < database->info_count; i++)
        std::free(database->info[i]);
    database->info_count = 0;
    table_free(database->table);
    std::free(database->voicing);
    file_copy_free(database->copy);
    if (database->file != nullptr)
        std::fclose(database->file);
    std::free(database->reader_stream_state);
    std::free(database->path);
    std::free(database->silence);
    std::free(database);
}

}  // namespace quenda
