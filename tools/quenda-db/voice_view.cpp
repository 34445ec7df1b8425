/*
 * Looks at a voice database twice: first as plain bytes, then through the engine's own reader.
 * open_voice fills a RawDatabase from the header and, for codings 1 and 3, from the index, the
 * voicing table and the information strings, collecting what is wrong in raw.fatal. When that list
 * is empty the reader opens the same file, describe lists the diphones and their names, and
 * load_diphone checks each diphone's ranges before it asks the reader for samples. describe has to
 * run first, as it creates the diphones that load_diphone fills.
 */
#include "voice_view.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>

#include "common/diagnostics.h"
#include "database/database.h"
#include "database/diphone_table.h"
#include "database/diphone_wave.h"

namespace quenda::dbtool {
namespace {

void print_reader_message(void*, int, int, const char* text) { std::fputs(text, stderr); }

// The reader's own messages go to standard error, before the tool's account.
Diagnostics reader_messages() { return Diagnostics{print_reader_message, nullptr}; }

// Little-endian access to the file's bytes. The number readers check nothing, so has() must have
// approved the range first. The vector is held by reference and must outlive the object.
class Bytes {
public:
    explicit Bytes(const std::vector<uint8_t>& b) : b_(b) {}
    bool has(long pos, long n) const {
        return pos >= 0 && n >= 0 && static_cast<std::size_t>(pos) + static_cast<std::size_t>(n) <= b_.size();
    }
    uint32_t u8(long pos) const { return b_[static_cast<std::size_t>(pos)]; }
    // The low byte comes first: the bytes 0x22 0x56 give 0x5622, which is 22050.
    uint32_t u16(long pos) const { return u8(pos) | (u8(pos + 1) << 8); }
    uint32_t u32(long pos) const { return u16(pos) | (u16(pos + 2) << 16); }
    // A NUL-terminated string from pos; false when the file ends first.
    bool cstring(long& pos, std::string& out) const {
        // pos ends just past the NUL, ready for the next field. When the file ends first, pos
        // stands at the end and out holds the part that was read.
        out.clear();
        while (static_cast<std::size_t>(pos) < b_.size()) {
            const uint8_t c = b_[static_cast<std::size_t>(pos++)];
            if (c == 0) return true;
            out.push_back(static_cast<char>(c));
        }
        return false;
    }
    long size() const { return static_cast<long>(b_.size()); }

private:
    const std::vector<uint8_t>& b_;
};

std::string pair_name(const std::string& l, const std::string& r) { return l + "-" + r; }

// Decodes the fixed fields, then judges them. The findings are gathered instead of stopping at the
// first, and true means there were none. header_read is set before the judging, so it also holds
// for a header with bad values.
bool read_header_bytes(RawDatabase& raw) {
    const Bytes in(raw.bytes);
    RawHeader& h = raw.header;
    // The short header takes 23 bytes: 6 of magic, 5 of version, 2 each for the diphone and frame
    // counts, 4 for the waveform size, 2 for the sample rate, 1 each for period and coding.
    if (!in.has(0, 23)) {
        raw.fatal.push_back("the file ends inside the header (" + std::to_string(in.size()) + " bytes)");
        return false;
    }
    h.magic.assign(reinterpret_cast<const char*>(raw.bytes.data()), 6);
    h.version.assign(reinterpret_cast<const char*>(raw.bytes.data()) + 6, 5);
    // The reader keeps the version as a C string: a NUL inside ends it.
    h.version = std::string(h.version.c_str());
    h.diphone_count = static_cast<int16_t>(in.u16(11));
    long pos = 13;
    h.frame_count = in.u16(pos);
    pos += 2;
    // A 16-bit frame count of 0 says that a 32-bit count follows. The header is then 27 bytes long
    // and every later field moves by 4.
    if (h.frame_count == 0) {
        if (!in.has(0, 27)) {
            raw.fatal.push_back("the file ends inside the header (" + std::to_string(in.size()) + " bytes)");
            return false;
        }
        h.long_frame_count = true;
        h.frame_count = static_cast<int32_t>(in.u32(pos));
        pos += 4;
    }
    h.wave_size = static_cast<int32_t>(in.u32(pos));
    h.sample_rate = static_cast<int16_t>(in.u16(pos + 4));
    h.period = static_cast<int>(in.u8(pos + 6));
    h.coding = static_cast<int>(in.u8(pos + 7));
    h.index_offset = pos + 8;
    // In files older than 2.05 the coding byte is ignored and coding 0 is taken.
    h.effective_coding = compare_versions(h.version, "2.05") < 0 ? 0 : h.coding;
    raw.header_read = true;

    if (h.magic != "QUENDA") raw.fatal.push_back("the magic is not QUENDA");
    if (compare_versions(h.version, "3.01h") > 0)
        raw.fatal.push_back("version " + h.version + " is newer than 3.01h");
    if (h.period > 200) raw.fatal.push_back("period " + std::to_string(h.period) + " is above 200");
    if (h.period == 0) raw.fatal.push_back("period 0: no sample can be stored");
    if (h.sample_rate < MIN_SAMPLE_RATE)
        raw.fatal.push_back("sample rate " + std::to_string(h.sample_rate) + " Hz is below " +
                            std::to_string(MIN_SAMPLE_RATE) + " Hz");
    if (h.frame_count < 0) raw.fatal.push_back("the header's frame count is negative (" + std::to_string(h.frame_count) + ")");
    if (h.wave_size < 0) raw.fatal.push_back("the header's waveform size is negative (" + std::to_string(h.wave_size) + ")");
    if (h.effective_coding == 2 || h.effective_coding > 3)
        raw.fatal.push_back("coding " + std::to_string(h.effective_coding) + " has no loader");
    return raw.fatal.empty();
}

// Walks the main entries, which own frames, and then the aliases, which give another name to an
// entry before them. A cut entry ends the walk at once, since the place of the next one is
// unknown. Wrong aliases are noted and the walk goes on.
void read_new_index(RawDatabase& raw) {
    const Bytes in(raw.bytes);
    const RawHeader& h = raw.header;
    if (h.diphone_count <= 0) {
        raw.fatal.push_back("the header's diphone count is " + std::to_string(h.diphone_count));
        return;
    }
    long pos = h.index_offset;
    std::set<std::pair<std::string, std::string>> present;
    int64_t sample_sum = 0;
    for (int n = 0; n < h.diphone_count; ++n) {
        RawEntry e;
        e.offset = pos;
        // Nothing in the file marks the change from main entries to aliases: main entries last
        // until their frame counts add up to the header's count. With 10 frames in the header and
        // entries of 4 and 6 frames, the third entry is an alias. If the sum jumps over the count,
        // the rest is read as main entries.
        const bool main = raw.frame_sum != h.frame_count;
        const std::string where = "index entry " + std::to_string(n) + " (offset " + std::to_string(pos) + ")";
        if (main) {
            // After the names, coding 1 stores 4 bytes: half_seg in 2, then one byte each for
            // frames and periods. Coding 3 adds a 4-byte waveform position.
            const long fixed = h.effective_coding == 1 ? 4 : 8;
            if (!in.cstring(pos, e.left) || !in.cstring(pos, e.right) || !in.has(pos, fixed)) {
                raw.fatal.push_back(where + " runs past the end of the file");
                return;
            }
            e.half_seg = static_cast<int16_t>(in.u16(pos));
            e.frame_count = static_cast<int>(in.u8(pos + 2));
            e.period_count = static_cast<int>(in.u8(pos + 3));
            pos += 4;
            e.first_frame = raw.frame_sum;
            raw.frame_sum += e.frame_count;
            // With coding 1 the waveform position is not stored. The diphones' samples lie one
            // after another, so it is the sum of the samples before: with period 100, entries of
            // 3, 5 and 2 periods start at 0, 300 and 800.
            if (h.effective_coding == 1) {
                e.wave_pos = sample_sum;
                sample_sum += static_cast<int64_t>(e.period_count) * h.period;
            } else {
                e.wave_pos = static_cast<int32_t>(in.u32(pos));
                pos += 4;
            }
            raw.main_count = n + 1;
            present.insert({e.left, e.right});
        } else {
            e.alias = true;
            if (!in.cstring(pos, e.source_left) || !in.cstring(pos, e.source_right) ||
                !in.cstring(pos, e.left) || !in.cstring(pos, e.right)) {
                raw.fatal.push_back(where + " runs past the end of the file");
                return;
            }
            // present holds the names read so far, aliases included, so an alias may point to an
            // earlier alias but not to a later entry.
            if (!present.count({e.source_left, e.source_right}))
                raw.fatal.push_back("alias " + pair_name(e.left, e.right) + ": its source " +
                                    pair_name(e.source_left, e.source_right) + " is not in the table");
            else if (present.count({e.left, e.right}))
                raw.fatal.push_back("alias " + pair_name(e.left, e.right) + " names a diphone already in the table");
            present.insert({e.left, e.right});
        }
        raw.entries.push_back(std::move(e));
    }
    raw.index_read = true;
    if (raw.main_count == 0) {
        raw.fatal.push_back("the index has no main entry (header frame count 0)");
        return;
    }
    // This must be settled before the codes are decoded, as the period count below reads the
    // voicing table from first_frame on.
    for (const RawEntry& e : raw.entries)
        if (!e.alias && e.first_frame + e.frame_count > h.frame_count)
            raw.fatal.push_back(pair_name(e.left, e.right) + " uses frames " + std::to_string(e.first_frame) + " to " +
                                std::to_string(e.first_frame + e.frame_count - 1) + ", beyond the " +
                                std::to_string(h.frame_count) + " frames of the voicing table");
    if (!raw.fatal.empty()) return;
    raw.voicing_offset = pos;
    // Four 2-bit codes share a byte, so the size is rounded up: 10 frames take 3 bytes.
    const long packed = static_cast<long>((h.frame_count + 3) / 4);
    if (!in.has(pos, packed)) {
        raw.fatal.push_back("the voicing table (" + std::to_string(packed) + " bytes at offset " +
                            std::to_string(pos) + ") runs past the end of the file");
        return;
    }
    raw.voicing.resize(static_cast<std::size_t>(h.frame_count));
    for (int64_t i = 0; i < h.frame_count; ++i) {
        // The first frame of a byte sits in its lowest bits: frame 5 is in byte 1, shifted down by
        // 2.
        const uint32_t byte = in.u8(pos + static_cast<long>(i / 4));
        raw.voicing[static_cast<std::size_t>(i)] = static_cast<uint8_t>((byte >> (2 * (i % 4))) & 3);
    }
    raw.wave_offset = pos + packed;
    for (const RawEntry& e : raw.entries) {
        if (e.alias) continue;
        // A diphone can map to more periods than it has frames, because frame_period_map adds a
        // period after an unvoiced run: 255 unvoiced frames make 256.
        int periods = 0;
        frame_period_map(raw.voicing.data() + e.first_frame, e.frame_count, &periods);
        if (periods > 255)
            raw.fatal.push_back(pair_name(e.left, e.right) + ": its frames map to " + std::to_string(periods) +
                                " periods, more than 255");
    }

    // The information strings, as the reader will list them: every
    // NUL-terminated string and then the one the end of the file ends.
    const int64_t info_start = raw.wave_offset + h.wave_size;
    std::string current;
    for (int64_t p = info_start; p < in.size(); ++p) {
        const char c = static_cast<char>(raw.bytes[static_cast<std::size_t>(p)]);
        if (c == 0) {
            raw.info.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    raw.info.push_back(current);
    if (raw.info.size() > static_cast<std::size_t>(MAX_INFO_STRINGS))
        raw.fatal.push_back(std::to_string(raw.info.size() - 1) +
                            " information strings: the reader holds at most 10 with the closing empty one");
}

}  // namespace

// Compares byte by byte, not as numbers, and returns -1, 0 or 1. Where one string is the start of
// the other, the shorter is the older: 3.01 comes before 3.01h.
int compare_versions(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Numbers the stored period of each frame, from 1. Each frame moves on by one period, and an
// unvoiced run takes one extra at its end, before the next voiced frame or at the end of the
// diphone. For voiced, unvoiced, unvoiced, voiced the map is 1, 2, 3, 5 and the count is 5.
std::vector<int> frame_period_map(const uint8_t* codes, int frame_count, int* period_count) {
    std::vector<int> map(static_cast<std::size_t>(frame_count > 0 ? frame_count : 0));
    int p = 1;
    bool previous_voiced = true;
    for (int i = 0; i < frame_count; ++i) {
        const bool v = voiced(codes[i]);
        if (!previous_voiced && v) ++p;
        map[static_cast<std::size_t>(i)] = p;
        previous_voiced = v;
        ++p;
    }
    // p is now one past the last frame's period. After a voiced end it is stepped back; after an
    // unvoiced end it is itself the extra period, so a single unvoiced frame gives 2.
    if (frame_count == 0) *period_count = 0;
    else *period_count = previous_voiced ? p - 1 : p;
    return map;
}

// False means the file could not be read, and error says why. Faults in the contents leave the
// result true and go to raw.fatal, so the caller has to look at both.
bool read_raw_database(const std::string& path, RawDatabase& raw, std::string& error) {
    raw = RawDatabase{};
    raw.path = path;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) raw.bytes.insert(raw.bytes.end(), buffer, buffer + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = path + ": read error";
        return false;
    }
    if (raw.bytes.size() > 0x7FFFFFFF) {
        raw.fatal.push_back("the file is larger than 2 GB");
        return true;
    }
    if (!read_header_bytes(raw)) return true;
    // Coding 0 gets no index here; describe then lists its diphones from the reader's table.
    if (raw.header.effective_coding == 1 || raw.header.effective_coding == 3) read_new_index(raw);
    return true;
}

// j counts from 0 while periods count from 1, hence the - 1: with period 100, a frame in period 5
// starts at sample 400. The pointer leads into samples and holds as long as that vector is
// unchanged.
const int16_t* LoadedDiphone::frame_samples(int j, int period) const {
    if (!loaded || j < 0 || j >= frame_count) return nullptr;
    const std::size_t start = static_cast<std::size_t>(period_of_frame[static_cast<std::size_t>(j)] - 1) *
                              static_cast<std::size_t>(period);
    if (start + static_cast<std::size_t>(period) > samples.size()) return nullptr;
    return samples.data() + start;
}

Voice::~Voice() {
    if (db) db->close(db);
}

int Voice::period() const { return db ? db->period : raw.header.period; }
int Voice::sample_rate() const { return db ? db->sample_rate : raw.header.sample_rate; }
std::string Voice::silence() const { return db && db->silence ? db->silence : ""; }

int Voice::find(const std::string& left, const std::string& right) const {
    auto it = by_name.find({left, right});
    return it == by_name.end() ? -1 : it->second;
}

namespace {

// Loads one diphone's periods through the reader's get_diphone, after making
// sure the reader will not read outside what was loaded.
void load_diphone(Voice& voice, LoadedDiphone& d, bool load_samples) {
    Database* db = voice.db;
    const int64_t frames_in_table = db->frame_count;
    // The codes are copied straight from the reader's table in the next step, which needs this
    // range to hold.
    if (d.first_frame < 0 || d.first_frame + d.frame_count > frames_in_table) {
        d.load_problem = "frames " + std::to_string(d.first_frame) + ".." +
                         std::to_string(d.first_frame + d.frame_count - 1) + " lie outside the voicing table of " +
                         std::to_string(frames_in_table) + " frames";
        return;
    }
    d.codes.assign(db->voicing + d.first_frame, db->voicing + d.first_frame + d.frame_count);
    d.period_of_frame = frame_period_map(d.codes.data(), d.frame_count, &d.period_count);
    if (d.period_count > 255) {
        d.load_problem = "its frames map to " + std::to_string(d.period_count) + " periods, more than 255";
        return;
    }
    const int64_t n = static_cast<int64_t>(d.period_count) * db->period;
    if (n > MAX_DIPHONE_SAMPLES) {
        d.load_problem = std::to_string(d.period_count) + " periods of " + std::to_string(db->period) +
                         " samples exceed " + std::to_string(MAX_DIPHONE_SAMPLES) + " samples";
        return;
    }
    // Codings 0 and 1 keep 16-bit samples, and wave_pos counts samples, so it is doubled: position
    // 300 begins 600 bytes into the waveform.
    if (db->coding <= 1) {
        const int64_t start = static_cast<int64_t>(db->wave_offset) + 2 * d.wave_pos;
        if (d.wave_pos < 0 || start + 2 * n > static_cast<int64_t>(voice.raw.bytes.size())) {
            d.load_problem = "its samples (" + std::to_string(n) + " from byte " + std::to_string(start) +
                             ") run past the end of the file";
            return;
        }
    }
    // Without samples the codes and the period map are still filled and the ranges checked, but
    // loaded is not set, so frame_samples gives null.
    if (!load_samples) return;

    auto ds = std::make_unique<DiphoneWave>();
    std::memset(ds.get(), 0, sizeof(DiphoneWave));
    // info points into these two strings, so they must live until get_diphone returns.
    std::string left = d.left;
    std::string right = d.right;
    DiphoneInfo info{left.data(), right.data(), static_cast<int32_t>(d.wave_pos), static_cast<int16_t>(d.half_seg),
                     static_cast<int32_t>(d.first_frame), static_cast<uint8_t>(d.frame_count), 0};
    if (int code = db->get_diphone(db, &info, nullptr, nullptr, ds.get(), reader_messages()); code != 0) {
        d.load_problem = "the reader's get_diphone refused it (code " + std::to_string(code) + ")";
        return;
    }
    if (ds->period_count != d.period_count) {
        d.load_problem = "get_diphone gave " + std::to_string(ds->period_count) + " periods, the frames map to " +
                         std::to_string(d.period_count);
        return;
    }
    for (int j = 0; j < d.frame_count; ++j) {
        // The reader's array has the first frame at index 1, ours has it at index 0.
        if (ds->period_of_frame[j + 1] != d.period_of_frame[static_cast<std::size_t>(j)]) {
            d.load_problem = "get_diphone maps frame " + std::to_string(j + 1) + " to period " +
                             std::to_string(ds->period_of_frame[j + 1]) + ", expected " +
                             std::to_string(d.period_of_frame[static_cast<std::size_t>(j)]);
            return;
        }
    }
    d.samples.assign(ds->samples, ds->samples + n);
    d.loaded = true;
}

// Lists the diphones (distinct data, file order) and every name pair of an
// opened database.
void describe(Voice& voice) {
    Database* db = voice.db;
    if (voice.raw.index_read) {
        // The names seen so far, so that an alias, which follows its source, finds the source's
        // index. emplace keeps the first entry when a pair comes twice.
        std::map<std::pair<std::string, std::string>, int> by_name;
        for (const RawEntry& e : voice.raw.entries) {
            NamedEntry named;
            named.left = e.left;
            named.right = e.right;
            named.alias = e.alias;
            if (!e.alias) {
                LoadedDiphone d;
                d.left = e.left;
                d.right = e.right;
                d.half_seg = e.half_seg;
                d.frame_count = e.frame_count;
                d.first_frame = e.first_frame;
                d.wave_pos = e.wave_pos;
                d.index_period_count = e.period_count;
                named.diphone = static_cast<int>(voice.diphones.size());
                voice.diphones.push_back(std::move(d));
            } else {
                named.source_left = e.source_left;
                named.source_right = e.source_right;
                auto it = by_name.find({e.source_left, e.source_right});
                named.diphone = it == by_name.end() ? -1 : it->second;
            }
            by_name.emplace(std::make_pair(e.left, e.right), named.diphone);
            voice.names.push_back(std::move(named));
        }
    } else {
        // Older files: the table is all there is. Entries sharing their data
        // are one diphone, listed in the order of their frames.
        using Key = std::tuple<int32_t, int32_t, int, int>;
        // The key begins with the first frame, which gives the order by frames. Within a group the
        // slot order is kept, so the entry in the lowest slot names the diphone and the others
        // become aliases.
        std::map<Key, std::vector<const DiphoneInfo*>> groups;
        const DiphoneTable* table = db->table;
        for (int s = 0; table && s < table->size; ++s) {
            const DiphoneSlot& slot = table->slots[s];
            if (slot.state == SLOT_EMPTY || !slot.info) continue;
            const DiphoneInfo* i = slot.info;
            groups[Key{i->first_frame, i->wave_pos, i->frame_count, i->half_seg}].push_back(i);
        }
        for (const auto& [key, infos] : groups) {
            LoadedDiphone d;
            const DiphoneInfo* first = infos.front();
            d.left = first->left;
            d.right = first->right;
            d.half_seg = first->half_seg;
            d.frame_count = first->frame_count;
            d.first_frame = first->first_frame;
            d.wave_pos = first->wave_pos;
            const int index = static_cast<int>(voice.diphones.size());
            voice.diphones.push_back(std::move(d));
            for (const DiphoneInfo* i : infos) {
                NamedEntry named;
                named.left = i->left;
                named.right = i->right;
                named.diphone = index;
                named.alias = i != first;
                voice.names.push_back(std::move(named));
            }
        }
    }
    for (const NamedEntry& e : voice.names) voice.by_name.emplace(std::make_pair(e.left, e.right), e.diphone);
}

}  // namespace

// Null means the file could not be read. A voice that comes back with error set holds just the raw
// side, without diphones. Trouble with a single diphone leaves error alone and goes to its
// load_problem.
std::unique_ptr<Voice> open_voice(const std::string& path, bool load_samples, std::string& error) {
    auto voice = std::make_unique<Voice>();
    if (!read_raw_database(path, voice->raw, error)) return nullptr;
    if (!voice->raw.fatal.empty()) {
        error = voice->raw.fatal.front();
        return voice;
    }
    // The reader's refusals are values: the tool says what it found instead
    // of the reader's message.
    if (int code = open_database(path.c_str(), nullptr, nullptr, reader_messages(), &voice->db); code != 0) {
        // Cleared so that ~Voice does not call close on a refused database.
        voice->db = nullptr;
        error = voice->reader_error = "the reader refused the database (code " + std::to_string(code) + ")";
        return voice;
    }
    describe(*voice);
    for (LoadedDiphone& d : voice->diphones)
        load_diphone(*voice, d, load_samples);
    return voice;
}

// A phone name may hold a hyphen itself, so each hyphen is tried and the first split that names a
// diphone of the voice wins: "a-b-c" is tried as a and b-c, then as a-b and c. With no match the
// first hyphen divides and the result is still true, so the caller has to look the pair up.
bool split_diphone_name(const Voice& voice, const std::string& text, std::string& left, std::string& right) {
    std::size_t first = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '-') continue;
        if (first == std::string::npos) first = i;
        if (voice.find(text.substr(0, i), text.substr(i + 1)) >= 0) {
            left = text.substr(0, i);
            right = text.substr(i + 1);
            return true;
        }
    }
    if (first == std::string::npos) return false;
    left = text.substr(0, first);
    right = text.substr(first + 1);
    return true;
}

}  // namespace quenda::dbtool
