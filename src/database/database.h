// The open diphone database: header values, diphone table, voicing table,
// information strings, and the two operations its coding's loader sets.
#pragma once

#include <cstdint>
#include <cstdio>

#include "database/diphone_table.h"

namespace quenda {

struct DiphoneSynth;
struct NameMap;

constexpr int MAX_INFO_STRINGS = 10;
constexpr const char* NEWEST_VERSION = "3.01h";

struct Database {
    void* coder;
    char* path;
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
    int (*get_diphone)(Database* database, DiphoneSynth* diphone);
    void (*close)(Database* database);
    // Added: the size of the file in bytes, taken when it is opened; every
    // reader checks what it is about to read or allocate against it.
    long file_size;
    // Added: for the sampled codings, an unbuffered stream on the same open
    // file, so that each diphone is one seek and one read straight into its
    // samples, with no copy through a stream buffer. Null: use file.
    FILE* wave_file;
};

using DatabaseLoader = Database* (*)(Database* database);
extern const DatabaseLoader DATABASE_LOADERS[4];

// Either map may be null. Every failure ends the program with its message.
Database* open_database(const char* path, const NameMap* rename_map, const NameMap* clone_map);
int read_header(Database* database);
void database_release(Database* database);

// Index, voicing table and information strings.
int read_diphone_index(Database* database);
int read_old_index(Database* database);
int read_voicing_table(Database* database);
int read_info_strings(Database* database);
int database_info_string(const Database* database, char* buffer, int size, int index);

// Sampled waveforms (codings 0 and 1).
Database* load_old_database(Database* database);
Database* load_sampled_database(Database* database);
int get_sampled_diphone(Database* database, DiphoneSynth* diphone);
void map_frames_to_periods(const Database* database, DiphoneSynth* diphone);

// The number of stored periods the frame-to-period map gives a diphone (it
// may pass 255 here; the loaders refuse such a diphone).
int diphone_period_count(const Database* database, const DiphoneInfo* info);
// Run by every loader once the index and the voicing table are read: each
// diphone's frames lie inside the voicing table and map to at most 255
// periods, so that no later reader leaves what was loaded.
void check_diphone_frames(const Database* database);

// The record that open_database is still loading, or null. A caller that
// leaves a fatal report through its own handler (a fuzz target, a test)
// releases it with its close operation.
Database* database_in_loading();

// The longest accepted sample rate is the type's; the shortest is this.
constexpr int MIN_SAMPLE_RATE = 1000;

}  // namespace quenda
