/*
 * Opens a diphone database through the database reader and presents it in two layers: the header,
 * index and messages as found, and the diphones with their names, frame maps and samples. The file
 * is read into memory once, and the reader is then served from those bytes, so they must stay in
 * place for as long as the database is open. A file that cannot be read fails the call, while one
 * the reader refuses still yields its header fields and the reasons. For an accepted file the
 * names and distinct diphones are listed first, then each diphone's ranges are checked before the
 * reader is asked for its samples.
 */
#include "voice_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <tuple>

#include "common/diagnostics.h"
#include "database/database.h"
#include "database/diphone_table.h"
#include "database/diphone_wave.h"
#include "database/frame_periods.h"
#include "tool_files.h"

namespace quenda::dbtool {
namespace {

void print_reader_message(void*, const quenda_diagnostic* d)
{
    std::fputs(d->message, stderr);
}

// The reader's own messages go to standard error, before the tool's account.
Diagnostics reader_messages()
{
    return Diagnostics{print_reader_message, nullptr};
}

// Where a diphone's data lie, as the table gives them.
template <typename Entry>
void take_layout(const DiphoneInfo* info, Entry& e)
{
    e.left = info->left;
    e.right = info->right;
    e.half_seg = info->half_seg;
    e.frame_count = info->frame_count;
    e.first_frame = info->first_frame;
    e.wave_pos = info->wave_pos;
}

// Every entry of the table, in its slots' order.
std::vector<const DiphoneInfo*> table_entries(const DiphoneTable* table)
{
    // A null table gives an empty list. Slot order is not index order, so list_entries sorts the
    // result by each entry's order.
    std::vector<const DiphoneInfo*> infos;
    for (int s = 0; table && s < table->size; ++s) {
        const DiphoneSlot& slot = table->slots[s];
        if (slot.state != SLOT_EMPTY && slot.info)
            infos.push_back(slot.info);
    }
    return infos;
}

// The file's bytes as the reader reads them: positioned reads from memory.
int64_t read_bytes(void* user, uint64_t offset, void* buffer, size_t size)
{
    const auto* bytes = static_cast<const std::vector<uint8_t>*>(user);
    // This test must come before the subtraction, which would wrap around for an offset past the
    // end. With 100 bytes, a read of 20 at offset 90 gives the last 10, and one at offset 100
    // gives 0.
    if (offset >= bytes->size())
        return 0;
    const std::size_t n = std::min(size, bytes->size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, bytes->data() + offset, n);
    return static_cast<int64_t>(n);
}

// Both forms are kept because the outcome is known only after the reader returns: the text is
// printed if the file opens, the lines become the reasons if it is refused.
struct Messages {
    std::string text;                // every message as it came
    std::vector<std::string> lines;  // and line by line
};

void keep_message(void* user, const quenda_diagnostic* d)
{
    const char* text = d->message;
    auto* messages = static_cast<Messages*>(user);
    messages->text += text;
    // Each message starts a new line, so one without a final newline is not joined to the next.
    // "a\nb" gives the lines a and b, and "a\n" gives only a.
    std::string line;
    for (const char* c = text; *c; ++c) {
        if (*c == '\n') {
            messages->lines.push_back(line);
            line.clear();
        } else {
            line.push_back(*c);
        }
    }
    if (!line.empty())
        messages->lines.push_back(line);
}

// The header as the reader's own read_header takes it, even from a file the
// reader goes on to refuse.
void read_header_fields(RawDatabase& raw)
{
    // fmemopen may fail for a buffer of size zero, which would be reported below as a lack of
    // memory.
    if (raw.bytes.empty())
        return;
    FILE* stream = fmemopen(raw.bytes.data(), raw.bytes.size(), "rb");
    if (stream == nullptr)
        throw std::bad_alloc();
    // A zeroed Database with just a path, a stream and no descriptor is enough for read_header.
    // The path is a local copy because the field needs a writable pointer.
    Database header{};
    std::string path = raw.path;
    header.path = path.data();
    header.file = stream;
    header.fd = -1;
    read_header(&header, Diagnostics{});
    // The position where the reader stopped tells which form of header it read, so it must be
    // taken before the stream is closed.
    const long end = std::ftell(stream);
    std::fclose(stream);
    RawHeader& h = raw.header;
    // The magic is copied at its full width, zero bytes included. It is set before the
    // completeness test, so it can be shown even for a header that was cut short.
    h.magic.assign(header.magic, sizeof header.magic);
    // A short-form count is never 0: at the short form's end with no frames,
    // the long count was cut short.
    raw.header_read = end == 27 || (end == 23 && header.frame_count != 0);
    if (!raw.header_read)
        return;
    h.version = header.version;
    h.diphone_count = header.diphone_count;
    h.frame_count = header.frame_count;
    h.long_frame_count = end == 27;
    h.wave_size = header.wave_size;
    h.sample_rate = header.sample_rate;
    h.period = header.period;
    h.coding = header.coding;
    // The index follows the header directly, at byte 23 for the short form or 27 for the long one.
    h.index_offset = end;
    // Before version 2.05 the coding field is ignored and 0 is used; from "2.05" on, the field
    // counts.
    h.effective_coding = compare_versions(h.version, "2.05") < 0 ? 0 : h.coding;
}

// The index in file order, from the reader's table: its entries carry their
// place in the index. The reader takes main entries until their frames add
// up to the header's count, then aliases, which copy their source's data.
void list_entries(RawDatabase& raw, const Database* db)
{
    std::vector<const DiphoneInfo*> infos = table_entries(db->table);
    std::sort(infos.begin(), infos.end(),
              [](const DiphoneInfo* a, const DiphoneInfo* b) { return a->order < b->order; });
    const int period = db->period;
    for (const DiphoneInfo* i : infos) {
        RawEntry e;
        take_layout(i, e);
        // With 10 frames in the header and entries of 4, 6 and 4 frames, the first two bring the
        // sum to 10 and the third is an alias. The sum then stays put, so no main entry can follow
        // an alias.
        if (raw.frame_sum != raw.header.frame_count) {
            raw.frame_sum += e.frame_count;
            raw.main_count++;
            // Only the count is wanted here; the returned map is dropped.
            frame_period_map(db->voicing + e.first_frame, e.frame_count, &e.period_count);
            // Coding 1 places each diphone after the periods the index gives
            // the one before; the last one's and a coded voice's counts the
            // reader does not use, and they are taken as their frames map.
            if (db->coding == 1 && raw.main_count > 1) {
                // The last entry is the previous main one, since aliases start only after all main
                // entries. With a period of 160, positions 0 and 480 give the earlier diphone 3
                // periods.
                RawEntry& before = raw.entries.back();
                before.period_count = static_cast<int>((e.wave_pos - before.wave_pos) / period);
            }
        } else {
            e.alias = true;
            // An alias carries no name of its source, so the first main entry with the same four
            // layout values is taken. If none matches, the source names are left unset.
            for (const RawEntry& source : raw.entries) {
                if (!source.alias && source.first_frame == e.first_frame && source.wave_pos == e.wave_pos &&
                    source.frame_count == e.frame_count && source.half_seg == e.half_seg) {
                    e.source_left = source.left;
                    e.source_right = source.right;
                    break;
                }
            }
        }
        raw.entries.push_back(std::move(e));
    }
    raw.index_read = true;
}

// Opens the bytes through the reader. On success *out is the database (or it
// is closed when out is null) and the reader's warnings are printed; on a
// refusal its messages are the reasons.
void open_bytes(RawDatabase& raw, Database** out)
{
    Messages messages;
    Database* db = nullptr;
    const int code = open_database_reader(raw.path.c_str(), raw.bytes.size(), read_bytes, &raw.bytes, nullptr, nullptr,
                                          Diagnostics{keep_message, &messages}, &db);
    if (code != 0) {
        raw.fatal = messages.lines;
        // open_voice recognises a refusal by fatal not being empty, so a refusal without any
        // message still needs a line.
        if (raw.fatal.empty())
            raw.fatal.push_back("the reader refused the database (code " + std::to_string(code) + ")");
        return;
    }
    // The reader's own warnings go to standard error, before the tool's account.
    std::fputs(messages.text.c_str(), stderr);
    // These are copies, so raw remains usable after the database is closed below.
    raw.wave_offset = db->wave_offset;
    raw.voicing.assign(db->voicing, db->voicing + db->frame_count);
    // A null line becomes an empty string, which keeps the later lines at their own positions.
    for (int i = 0; i < db->info_count; ++i)
        raw.info.push_back(db->info[i] ? db->info[i] : "");
    if (db->coding == 1 || db->coding == 3)
        list_entries(raw, db);
    // With out given, the caller takes over the database and must close it.
    if (out)
        *out = db;
    else
        db->close(db);
}

// Returns false only when the file itself cannot be read. A refusal by the reader returns true
// with the reasons in raw.fatal and *out untouched, so callers must look at both.
bool describe_file(const std::string& path, RawDatabase& raw, std::string& error, Database** out)
{
    raw = RawDatabase{};
    raw.path = path;
    try {
        raw.bytes = tools::read_regular_file(path, tools::DATABASE_LIMIT);
    } catch (const tools::FileError& e) {
        error = e.what();
        raw.refused = e.refused();
        return false;
    }
    // The header comes first because list_entries compares its running sum with the header's frame
    // count.
    read_header_fields(raw);
    open_bytes(raw, out);
    return true;
}

}  // namespace

// The order is by bytes, not by numeric value: "2.10" comes before "2.9". When one string begins
// the other, the shorter comes first, so "2.0" is less than "2.05".
int compare_versions(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Plain char may be signed, which would put bytes above 127 before the ASCII ones.
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Frames and periods are numbered from 1 by map_frame_periods, while codes and the returned vector
// are indexed from 0. The value at index 0 is therefore the period of frame 1, itself counted from
// 1.
std::vector<int> frame_period_map(const uint8_t* codes, int frame_count, int* period_count)
{
    // A negative count is taken as zero, since its conversion to size_t would ask for an enormous
    // vector.
    std::vector<int> map(static_cast<std::size_t>(frame_count > 0 ? frame_count : 0));
    *period_count = map_frame_periods(
        frame_count, [&](int frame) { return voiced(codes[frame - 1]); },
        [&](int frame, int p) { map[static_cast<std::size_t>(frame - 1)] = p; });
    return map;
}

bool read_raw_database(const std::string& path, RawDatabase& raw, std::string& error)
{
    return describe_file(path, raw, error, nullptr);
}

// info_ points into this object's own copies of the names, so left_ and right_ must be declared
// before it in the class, and the entry must outlive any use of the pointer it hands out. The
// casts go back to the narrower types of the table, where the values came from.
TableEntry::TableEntry(const LoadedDiphone& d)
    : left_(d.left),
      right_(d.right),
      info_{left_.data(),
            right_.data(),
            static_cast<int32_t>(d.wave_pos),
            static_cast<int16_t>(d.half_seg),
            static_cast<int32_t>(d.first_frame),
            static_cast<uint8_t>(d.frame_count),
            0,
            0}
{
}

// j counts from 0 but the stored periods from 1: a frame in period 3 with a period of 160 starts
// at sample 320. The result is null for a diphone not loaded, a frame out of range or a period not
// wholly within samples; otherwise it points into samples and lasts only while that vector is
// unchanged.
const int16_t* LoadedDiphone::frame_samples(int j, int period) const
{
    if (!loaded || j < 0 || j >= frame_count)
        return nullptr;
    const std::size_t start =
        static_cast<std::size_t>(period_of_frame[static_cast<std::size_t>(j)] - 1) * static_cast<std::size_t>(period);
    if (start + static_cast<std::size_t>(period) > samples.size())
        return nullptr;
    return samples.data() + start;
}

// db is null when the reader refused the file. Closing happens in the destructor's body, while
// raw.bytes, which the reader was given, still exists.
Voice::~Voice()
{
    if (db)
        db->close(db);
}

// A refused file has no database, so the value falls back to the header as read; sample_rate does
// the same.
int Voice::period() const
{
    return db ? db->period : raw.header.period;
}
int Voice::sample_rate() const
{
    return db ? db->sample_rate : raw.header.sample_rate;
}
std::string Voice::silence() const
{
    return db && db->silence ? db->silence : "";
}

// The result is an index into diphones. An alias whose source was not found is stored as -1 too,
// so it looks the same as an unknown name.
int Voice::find(const std::string& left, const std::string& right) const
{
    auto it = by_name.find({left, right});
    return it == by_name.end() ? -1 : it->second;
}

namespace {

// Loads one diphone's periods through the reader's get_diphone, after making
// sure the reader will not read outside what was loaded.
void load_diphone(Voice& voice, LoadedDiphone& d, bool load_samples)
{
    Database* db = voice.db;
    const int64_t frames_in_table = db->frame_count;
    // In a table of 100 frames, 3 frames from 98 would end at 101 and are refused. This must
    // precede the copy of the codes, which reads that range directly.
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
    // The product is formed in 64 bits, so it cannot overflow before it is compared with the
    // limit.
    const int64_t n = static_cast<int64_t>(d.period_count) * db->period;
    if (n > MAX_DIPHONE_SAMPLES) {
        d.load_problem = std::to_string(d.period_count) + " periods of " + std::to_string(db->period) +
                         " samples exceed " + std::to_string(MAX_DIPHONE_SAMPLES) + " samples";
        return;
    }
    // For codings 0 and 1, wave_pos counts 16-bit samples from wave_offset. With an offset of
    // 1000, position 480 and 3 periods of 160, the data run from byte 1960 up to 2920, which must
    // not exceed the file's size. Other codings skip this arithmetic.
    if (db->coding <= 1) {
        const int64_t start = static_cast<int64_t>(db->wave_offset) + 2 * d.wave_pos;
        if (d.wave_pos < 0 || start + 2 * n > static_cast<int64_t>(voice.raw.bytes.size())) {
            d.load_problem = "its samples (" + std::to_string(n) + " from byte " + std::to_string(start) +
                             ") run past the end of the file";
            return;
        }
    }
    // The layout checks above are done even when no samples are wanted, so load_problem is filled
    // in either way.
    if (!load_samples)
        return;

    auto ds = std::make_unique<DiphoneWave>();
    std::memset(ds.get(), 0, sizeof(DiphoneWave));
    TableEntry entry(d);
    if (int code = db->get_diphone(db, entry.get(), nullptr, nullptr, ds.get(), reader_messages()); code != 0) {
        d.load_problem = "the reader's get_diphone refused it (code " + std::to_string(code) + ")";
        return;
    }
    // n was worked out from the map made here, so the reader's count must agree before n samples
    // are copied from its buffer.
    if (ds->period_count != d.period_count) {
        d.load_problem = "get_diphone gave " + std::to_string(ds->period_count) + " periods, the frames map to " +
                         std::to_string(d.period_count);
        return;
    }
    for (int j = 0; j < d.frame_count; ++j) {
        // The reader's array is indexed by frame number from 1, the one here from 0, hence the j +
        // 1 on one side only.
        if (ds->period_of_frame[j + 1] != d.period_of_frame[static_cast<std::size_t>(j)]) {
            d.load_problem = "get_diphone maps frame " + std::to_string(j + 1) + " to period " +
                             std::to_string(ds->period_of_frame[j + 1]) + ", expected " +
                             std::to_string(d.period_of_frame[static_cast<std::size_t>(j)]);
            return;
        }
    }
    // loaded is set last, so it marks a diphone that passed every check and has its samples.
    d.samples.assign(ds->samples, ds->samples + n);
    d.loaded = true;
}

// Lists the diphones (distinct data, file order) and every name pair of an
// opened database.
void describe(Voice& voice)
{
    Database* db = voice.db;
    if (voice.raw.index_read) {
        // Maps the names seen so far to their diphones, so that an alias can find its source,
        // which comes earlier in the list.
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
                // The index is taken before the push, when the size is still the place the new
                // diphone will get.
                named.diphone = static_cast<int>(voice.diphones.size());
                voice.diphones.push_back(std::move(d));
            } else {
                named.source_left = e.source_left;
                named.source_right = e.source_right;
                auto it = by_name.find({e.source_left, e.source_right});
                // An alias without a known source keeps its name in the list but points to no
                // diphone.
                named.diphone = it == by_name.end() ? -1 : it->second;
            }
            // emplace does not replace an existing key, so a name pair that occurs twice keeps its
            // first diphone.
            by_name.emplace(std::make_pair(e.left, e.right), named.diphone);
            voice.names.push_back(std::move(named));
        }
    } else {
        // Older files: the table is all there is. Entries sharing their data
        // are one diphone, listed in the order of their frames.
        using Key = std::tuple<int32_t, int32_t, int, int>;
        // The key starts with first_frame, which gives the frame order. If _-a and _-e have all
        // four values equal, they form one diphone with two names.
        std::map<Key, std::vector<const DiphoneInfo*>> groups;
        for (const DiphoneInfo* i : table_entries(db->table))
            groups[Key{i->first_frame, i->wave_pos, i->frame_count, i->half_seg}].push_back(i);
        for (const auto& [key, infos] : groups) {
            LoadedDiphone d;
            const DiphoneInfo* first = infos.front();
            take_layout(first, d);
            const int index = static_cast<int>(voice.diphones.size());
            voice.diphones.push_back(std::move(d));
            for (const DiphoneInfo* i : infos) {
                NamedEntry named;
                named.left = i->left;
                named.right = i->right;
                named.diphone = index;
                // The first entry in slot order stands as the main name and the others count as
                // its aliases; the table does not tell which came first in the file.
                named.alias = i != first;
                voice.names.push_back(std::move(named));
            }
        }
    }
    for (const NamedEntry& e : voice.names)
        voice.by_name.emplace(std::make_pair(e.left, e.right), e.diphone);
}

}  // namespace

// There are three outcomes: null with error set when the file cannot be read, a Voice without
// diphones and with error set when the reader refuses it, and a Voice with everything listed.
// refused is written only in the first case.
std::unique_ptr<Voice> open_voice(const std::string& path, bool load_samples, std::string& error, bool* refused)
{
    // The Voice is on the heap before the file is opened because the reader is given the address
    // of its raw.bytes, which must not move afterwards.
    auto voice = std::make_unique<Voice>();
    if (!describe_file(path, voice->raw, error, &voice->db)) {
        if (refused != nullptr)
            *refused = voice->raw.refused;
        return nullptr;
    }
    if (!voice->raw.fatal.empty()) {
        error = voice->raw.fatal.front();
        return voice;
    }
    describe(*voice);
    // A diphone that fails keeps its reason in load_problem and does not stop the others from
    // loading.
    for (LoadedDiphone& d : voice->diphones)
        load_diphone(*voice, d, load_samples);
    return voice;
}

// Names may contain hyphens themselves, so each one is tried as the separator and the first split
// that names a known pair wins. "a-b-c" is tried as a with b-c, then as a-b with c. If neither is
// known, the split at the first hyphen is returned with true, so true does not mean the diphone
// exists.
bool split_diphone_name(const Voice& voice, const std::string& text, std::string& left, std::string& right)
{
    std::size_t first = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '-')
            continue;
        if (first == std::string::npos)
            first = i;
        if (voice.find(text.substr(0, i), text.substr(i + 1)) >= 0) {
            left = text.substr(0, i);
            right = text.substr(i + 1);
            return true;
        }
    }
    // Without any hyphen there is nothing to split, and left and right stay as they were.
    if (first == std::string::npos)
        return false;
    left = text.substr(0, first);
    right = text.substr(first + 1);
    return true;
}

}  // namespace quenda::dbtool
