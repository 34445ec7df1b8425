// The open diphone database: header values, diphone table, voicing table,
// information strings, and the two operations its coding's loader sets.
// Once open it is only read: any number of synthesizers on any number of
// threads may load diphones from it at the same time, each waveform read
// being one positioned read with no shared file position.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/diagnostics.h"
#include "database/diphone_table.h"
#include "database/diphone_wave.h"
#include "quenda/quenda_types.h"

namespace quenda {

struct NameMap;
struct FileCopy;

constexpr int MAX_INFO_STRINGS = 10;
constexpr const char* NEWEST_VERSION = "3.01h";

struct Database {
    void* coder;
    char* path;
    // The stream the loaders read while the database opens: the file, or a
    // stream over the caller's read_at. Unused once open.
    FILE* file;
    int16_t diphone_count;
    int32_t wave_offset;
    uint8_t coding;
    int16_t sample_rate;
    uint8_t period;
    int32_t frame_count;
    int32_t wave_size;
    char magic[6];
    char version[6];
    char* silence;
    char* info[MAX_INFO_STRINGS];
    uint8_t info_count;
    uint8_t* voicing;
    DiphoneTable* table;
    // Loads a diphone's periods into wave. left_name and right_name stand
    // for the diphone in messages (null: the table's names). 0, or the code
    // of a failure reported to diagnostics.
    int (*get_diphone)(const Database* database, const DiphoneInfo* info, const char* left_name, const char* right_name,
                       DiphoneWave* wave, const Diagnostics& diagnostics);
    void (*close)(Database* database);
    // The size of the data in bytes, taken when it is opened; every reader
    // checks what it is about to read or allocate against it.
    long file_size;
    // Where waveforms are read after the open: this process's copy of the
    // file, else pread on fd, or read_at.
    int fd;
    quenda_read_at_fn read_at;
    void* read_user;
    // The state of the stream over read_at, owned here and released after it.
    void* reader_stream_state;
    // The copy of a database opened from a path, filled as it is read (null
    // without memory for it: waveforms are then read with pread).
    FileCopy* copy;
};

using DatabaseLoader = int (*)(Database* database, const Diagnostics& diagnostics);
extern const DatabaseLoader DATABASE_LOADERS[4];

// Opens the database at path; either map may be null. On success *out is the
// database and 0 is returned; on failure *out is null, everything is
// released, and the code of the reported failure is returned.
int open_database(const char* path, const NameMap* rename_map, const NameMap* clone_map, const Diagnostics& diagnostics,
                  Database** out);
// The same over size bytes read through read_at; name stands for the file in
// messages. user must stay valid until the database is closed.
int open_database_reader(const char* name, uint64_t size, quenda_read_at_fn read_at, void* user,
                         const NameMap* rename_map, const NameMap* clone_map, const Diagnostics& diagnostics,
                         Database** out);
// With the database's stream set: reads and checks the header.
int read_header(Database* database, const Diagnostics& diagnostics);
void database_release(Database* database);

// Reads size bytes at offset of the data (a positioned read, safe from any
// thread); returns how many were read, fewer only at the end or on an error.
std::size_t database_read_at(const Database* database, uint64_t offset, void* buffer, std::size_t size);

// For a database with a copy: the size bytes at offset in the copy, read in
// place for as long as the database is open. Null when there is no copy, or
// when the file no longer holds them (database_read_at then tells how many
// it still holds).
const unsigned char* database_bytes_at(const Database* database, uint64_t offset, std::size_t size);

// A diphone loaded under its table names, its messages going nowhere but
// diagnostics.
inline int load_diphone_wave(const Database* database, const DiphoneInfo* info, DiphoneWave* wave,
                             const Diagnostics& diagnostics = {})
{
    return database->get_diphone(database, info, nullptr, nullptr, wave, diagnostics);
}

// Index, voicing table and information strings.
int read_diphone_index(Database* database, const Diagnostics& diagnostics);
int read_old_index(Database* database, const Diagnostics& diagnostics);
int read_voicing_table(Database* database, const Diagnostics& diagnostics);
int read_info_strings(Database* database, const Diagnostics& diagnostics);
int database_info_string(const Database* database, char* buffer, int size, int index);

// Sampled waveforms (codings 0 and 1).
int load_old_database(Database* database, const Diagnostics& diagnostics);
int load_sampled_database(Database* database, const Diagnostics& diagnostics);
int get_sampled_diphone(const Database* database, const DiphoneInfo* info, const char* left_name,
                        const char* right_name, DiphoneWave* wave, const Diagnostics& diagnostics);
void map_frames_to_periods(const Database* database, const DiphoneInfo* info, DiphoneWave* wave);

// The number of stored periods the frame-to-period map gives a diphone (it
// may pass 255 here; the loaders refuse such a diphone).
int diphone_period_count(const Database* database, const DiphoneInfo* info);
// Run by every loader once the index and the voicing table are read: each
// diphone's frames lie inside the voicing table and map to at most 255
// periods, so that no later reader leaves what was loaded.
int check_diphone_frames(const Database* database, const Diagnostics& diagnostics);

// The longest accepted sample rate is the type's; the shortest is this.
constexpr int MIN_SAMPLE_RATE = 1000;

}  // namespace quenda
