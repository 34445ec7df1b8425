// Writes diphone database files from an in-memory description. Tests build
// their fixtures with it and the voice builder writes real voices through it.
// Every field the reader derives is computed here unless an override asks for
// a deliberately wrong value, so that damaged files can be made on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenda::writer {

struct DiphoneEntry {
    std::string left;
    std::string right;
    int16_t half_seg = 0;
    // One voicing code per frame (bit 1 set = voiced); frame_count is its size.
    std::vector<uint8_t> voicing;
    // Codings 0 and 1: the stored periods, period_count x period samples, where
    // period_count follows from the voicing codes as the reader derives it.
    std::vector<int16_t> samples;
    // Coding 3: the period records, each as its 16-bit words (control word,
    // then the stage items).
    std::vector<std::vector<uint16_t>> coded_periods;

    // Deliberate damage: values written in place of the derived ones.
    std::optional<int> frame_count;   // the index's frame count byte
    std::optional<int> period_count;  // the index's period count byte
    std::optional<int32_t> wave_pos;  // coding 3 and 16-byte records
    std::optional<int> first_frame;   // 16-byte records
};

// The diphone (new_left, new_right) uses the data of (source_left, source_right).
struct AliasEntry {
    std::string source_left;
    std::string source_right;
    std::string new_left;
    std::string new_right;
};

struct CodebookDescription {
    int16_t period_length = 0;
    int16_t vector_length = 1;
    int16_t vector_count = 1;
    std::vector<float> carry_gains;
    std::vector<float> vector_gains;
    std::vector<std::pair<int16_t, int16_t>> filters;  // (a1, a2) as integers, /10240 when read
    std::vector<int16_t> vectors;                      // vector_count x vector_length values
    // Deliberate damage: counts written in place of the sizes above.
    std::optional<int16_t> carry_gain_count;
    std::optional<int16_t> vector_gain_count;
    std::optional<int16_t> filter_count;
};

enum class OldRecords { Automatic, Bytes16, Bytes8 };

struct DatabaseDescription {
    std::string magic = "QUENDA";   // the first six bytes are written
    std::string version = "3.01h";  // the first five bytes are written
    uint8_t coding = 1;
    int16_t sample_rate = 16000;
    uint8_t period = 160;
    // Coding 0 or a version below "2.05": which fixed-record index to write.
    // Automatic: 16-byte records below "2.02", 8-byte records otherwise.
    OldRecords old_records = OldRecords::Automatic;

    std::vector<DiphoneEntry> diphones;  // main entries in file order; the last one names the silence
    std::vector<AliasEntry> aliases;
    std::vector<std::string> info;  // information strings, each written with its NUL
    bool info_final_nul = true;     // false: the last string lacks its NUL
    CodebookDescription codebook;   // coding 3 only

    bool long_frame_count = false;  // write the frame count in its long form even when it fits
    // Deliberate damage: header values written in place of the derived ones.
    std::optional<int16_t> diphone_count;
    std::optional<int32_t> frame_count;
    std::optional<int32_t> wave_size;
    std::optional<std::size_t> truncate_to;  // cut the file to this many bytes
};

// The frame-to-period map's count, as the reader derives it from the codes.
int derived_period_count(const std::vector<uint8_t>& voicing);

// The bytes of the database file.
std::vector<uint8_t> serialize_database(const DatabaseDescription& desc);

// Writes the file; returns false (with errno set) when it cannot be written.
bool write_database_file(const DatabaseDescription& desc, const std::string& path);

// The description read by quenda-dbwrite (its --help and
// docs/database-format.md give the lines). Throws std::invalid_argument with
// the line number on a line it cannot read.
DatabaseDescription parse_description(const std::string& text);

}  // namespace quenda::writer
