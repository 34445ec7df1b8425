// A database file as the project's reader opens it: its header (shown even
// when the reader goes on to refuse the file), the index in file order, the
// voicing table and the information strings, and every diphone loaded
// through the reader's get_diphone. Nothing here reads the format itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/diphone_table.h"
#include "database/frame_periods.h"

namespace quenda {
struct Database;
}

namespace quenda::dbtool {

struct RawHeader {
    std::string magic;    // the first six bytes
    std::string version;  // five characters
    int diphone_count = 0;
    int64_t frame_count = 0;
    bool long_frame_count = false;
    int64_t wave_size = 0;
    int sample_rate = 0;
    int period = 0;
    int coding = 0;            // as written
    int effective_coding = 0;  // after the version rule (below "2.05": 0)
    long index_offset = 0;     // where the header ends
};

struct RawEntry {
    bool alias = false;
    std::string left, right;
    // Main entries.
    int half_seg = 0;
    int frame_count = 0;
    // The index's own count where the reader uses it (coding 1, every entry
    // but the last); otherwise the count its frames map to.
    int period_count = 0;
    int64_t first_frame = 0;
    int64_t wave_pos = 0;  // coding 1: from the period counts; coding 3: from the file
    // Alias entries: the first main entry whose data the alias shares.
    std::string source_left, source_right;
};

struct RawDatabase {
    std::string path;
    // The file was refused before it was read (not a regular file, too
    // large, or more than the memory can take).
    bool refused = false;
    std::vector<uint8_t> bytes;
    RawHeader header;
    bool header_read = false;  // the header's bytes were all there
    // The newer index (codings 1 and 3) is listed here; older files are
    // described from the table alone.
    bool index_read = false;
    std::vector<RawEntry> entries;  // file order: main entries, then aliases
    int main_count = 0;
    int64_t frame_sum = 0;
    long wave_offset = 0;           // 0 unless the reader opened the file
    std::vector<uint8_t> voicing;   // one code per frame
    std::vector<std::string> info;  // as the reader lists them
    // Why the reader refuses the file: the lines of its messages, in order.
    std::vector<std::string> fatal;
};

// Reads the file whole and opens it through the reader. False when the file
// cannot be read at all, is not a regular file or is larger than a database
// may be (error says why, naming the file).
bool read_raw_database(const std::string& path, RawDatabase& raw, std::string& error);

// Version strings compared as the reader does: byte by byte, unsigned, a
// string before its own extensions.
int compare_versions(const std::string& a, const std::string& b);

// The frame-to-period map as the reader derives it, in plain integers so
// that a count beyond 255 shows: entry i (from 1) is frame i's period.
std::vector<int> frame_period_map(const uint8_t* codes, int frame_count, int* period_count);

inline bool voiced(uint8_t code)
{
    return is_voiced_code(code);
}

struct LoadedDiphone {
    std::string left, right;
    int half_seg = 0;
    int frame_count = 0;
    int64_t first_frame = 0;
    int64_t wave_pos = 0;
    int index_period_count = -1;       // -1 when the index was not read here
    int period_count = 0;              // derived from the voicing codes
    std::vector<uint8_t> codes;        // one per frame
    std::vector<int> period_of_frame;  // entry j-1: frame j's period, from 1
    std::vector<int16_t> samples;      // what get_diphone loaded
    bool loaded = false;
    std::string load_problem;  // why it was not loaded through get_diphone

    bool frame_voiced(int j) const { return voiced(codes[static_cast<std::size_t>(j)]); }
    // The P samples of frame j (from 0), or null when not loaded.
    const int16_t* frame_samples(int j, int period) const;
};

// A loaded diphone as a table entry, for the reader's and the engine's calls
// (the names are copies held here).
class TableEntry {
public:
    explicit TableEntry(const LoadedDiphone& d);
    TableEntry(const TableEntry&) = delete;
    TableEntry& operator=(const TableEntry&) = delete;
    DiphoneInfo* get() { return &info_; }

private:
    std::string left_, right_;
    DiphoneInfo info_;
};

struct NamedEntry {
    std::string left, right;
    int diphone = -1;  // index into Voice::diphones of the data it uses
    bool alias = false;
    std::string source_left, source_right;
};

// A database opened through the reader. Distinct waveform data appear once
// in diphones (main entries in file order); names lists every name pair the
// table holds, aliases included.
struct Voice {
    RawDatabase raw;
    Database* db = nullptr;  // null when the reader refused the file
    std::vector<LoadedDiphone> diphones;
    std::vector<NamedEntry> names;
    // First entry of each name pair in names, for find.
    std::map<std::pair<std::string, std::string>, int> by_name;
    Voice() = default;
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;
    ~Voice();

    int period() const;
    int sample_rate() const;
    std::string silence() const;
    // Index into diphones of the data used for (left, right), or -1.
    int find(const std::string& left, const std::string& right) const;
};

// Opens the file through the reader; load_samples = false leaves the samples
// unread. Returns null with error set when the file cannot be read; a voice
// without db, error its first reason, when the reader refuses it.
// refused, when given, tells whether a null result is a refused input.
std::unique_ptr<Voice> open_voice(const std::string& path, bool load_samples, std::string& error,
                                  bool* refused = nullptr);

// Splits "L-R" into a pair the voice knows, trying every dash; when none is
// known the first dash decides. False when there is no dash.
bool split_diphone_name(const Voice& voice, const std::string& text, std::string& left, std::string& right);

}  // namespace quenda::dbtool
