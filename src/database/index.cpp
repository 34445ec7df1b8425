// The diphone index, the voicing table and the information strings.
// Little-endian numbers; names end at a NUL byte. Nothing read here is
// trusted: a record cut short by the end of the file, a table larger than
// the file, or a diphone whose frames leave the voicing table fails the open
// with a message naming the database.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/byte_io.h"
#include "common/memory.h"
#include "common/messages.h"
#include "database/database.h"
#include "database/diphone_table.h"

namespace quenda {

namespace {

// entry counts from 1: callers pass read + 1, so a file that ends inside its first record is
// reported as entry 1.
int index_cut_short(const Database* database, int entry, const Diagnostics& diagnostics)
{
    return report_error(diagnostics, CODE_INDEX, MSG_INDEX_CUT_SHORT, database->path, entry, database->diphone_count);
}

// Refuses a negative count before table_create sees it as a size. Zero passes here.
int check_diphone_count(const Database* database, const Diagnostics& diagnostics)
{
    if (database->diphone_count < 0)
        return report_error(diagnostics, CODE_INDEX, MSG_DIPHONE_COUNT, database->path, database->diphone_count);
    return 0;
}

// The silence is the left phone of the last main entry.
int take_silence_name(Database* database, const DiphoneInfo* last, const Diagnostics& diagnostics)
{
    // last is null when the main loop did not run at all, as with a diphone count or a frame count
    // of 0.
    if (last == nullptr)
        return report_error(diagnostics, CODE_INDEX, MSG_NO_SILENCE_ENTRY, database->path);
    // The database gets its own copy, because an inline name of the entry is released with the
    // entry's record.
    database->silence = duplicate_string(last->left);
    if (database->silence == nullptr)
        return report_out_of_memory(diagnostics);
    return 0;
}

// A position that cannot be told, or that lies past the end, counts as nothing left, so a caller
// that needs even one byte reports a cut file instead of allocating for it.
long bytes_left(const Database* database)
{
    long position = std::ftell(database->file);
    if (position < 0 || position > database->file_size)
        return 0;
    return database->file_size - position;
}

// The stream must stand just behind the voicing codes: its position there becomes the start of the
// waveforms. The offset is kept in 32 bits, so a larger position is refused rather than narrowed.
int set_wave_offset(Database* database, const Diagnostics& diagnostics)
{
    long position = std::ftell(database->file);
    if (position < 0 || position > INT32_MAX)
        return report_error(diagnostics, CODE_INDEX, MSG_WAVES_BEYOND_2GIB, database->path);
    database->wave_offset = static_cast<int32_t>(position);
    return 0;
}

// An old two-byte name field, copied up to its first NUL; null when memory
// runs out.
char* old_name(const unsigned char* field)
{
    // The field has no terminator when both of its bytes are used, hence three bytes here.
    char* name = static_cast<char*>(allocate(3));
    if (name == nullptr)
        return nullptr;
    name[0] = static_cast<char>(field[0]);
    // A NUL in the first byte ends the name, so whatever follows it is dropped: the bytes 0, 'a'
    // give an empty name, not one with a stray letter behind its end.
    name[1] = field[0] == 0 ? '\0' : static_cast<char>(field[1]);
    name[2] = '\0';
    return name;
}

// A name of the index, read up to its NUL (the end of the file ends it too,
// as it does a name read with read_cstring), without taking the stream's
// lock per byte; short names stay in the record itself.
class NameReader {
public:
    NameReader() = default;
    // The destructor frees heap_, so a copied reader would free the same buffer twice.
    NameReader(const NameReader&) = delete;
    NameReader& operator=(const NameReader&) = delete;
    ~NameReader() { std::free(heap_); }

    // False when memory runs out.
    bool read(FILE* file)
    {
        // Each read overwrites the name before it, so text() and length() must be used before the
        // next call. A heap buffer once grown is kept and reused for later names.
        length_ = 0;
        char* text = data();
        std::size_t capacity = heap_ != nullptr ? heap_capacity_ : sizeof small_;
        for (;;) {
            int c = getc_unlocked(file);
            if (c == EOF || c == 0) {
                text[length_] = '\0';
                return true;
            }
            // One byte stays reserved for the NUL. With the 64-byte small buffer, 63 characters
            // fit; the 64th finds length_ at 63 and moves the name to 128 bytes on the heap.
            if (length_ + 1 == capacity) {
                const std::size_t grown_capacity = capacity * 2;
                char* grown = static_cast<char*>(allocate(grown_capacity));
                if (grown == nullptr)
                    return false;
                // The copy comes before the free, since text may point into the old heap buffer.
                // When the name was still in small_, heap_ is null and the free does nothing.
                std::memcpy(grown, text, length_);
                std::free(heap_);
                heap_ = grown;
                heap_capacity_ = grown_capacity;
                text = heap_;
                capacity = grown_capacity;
            }
            text[length_++] = static_cast<char>(c);
        }
    }
    const char* text() const { return heap_ != nullptr ? heap_ : small_; }
    std::size_t length() const { return length_; }

private:
    char* data() { return heap_ != nullptr ? heap_ : small_; }
    char small_[64];
    char* heap_ = nullptr;
    std::size_t heap_capacity_ = 0;
    std::size_t length_ = 0;
};

// The cast restores the sign: the bytes 0xFF 0xFF make 65535 and come back as -1.
int16_t le16(const unsigned char* p)
{
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened to unsigned before its shift, because a top byte of 128 or more shifted by
// 24 would not fit a signed int.
int32_t le32(const unsigned char* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace

// Builds the table in two passes over one stream: main entries, which carry their own frames,
// until their frame counts add up to the database's frame count, then aliases, which name an entry
// already in the table. Once the table is made, a failure leaves it in database->table with the
// entries inserted so far.
int read_diphone_index(Database* database, const Diagnostics& diagnostics)
{
    if (int code = check_diphone_count(database, diagnostics); code != 0)
        return code;
    FILE* file = database->file;
    if (int code = table_create(database->diphone_count, &database->table, diagnostics); code != 0)
        return code;
    DiphoneTable* table = database->table;

    int read = 0;
    int32_t frame_sum = 0;
    int32_t sample_sum = 0;
    // Follows main entries only, since the silence name is taken from the last of them and not
    // from an alias.
    const DiphoneInfo* last = nullptr;
    NameReader left;
    NameReader right;
    while (frame_sum != database->frame_count && read < database->diphone_count) {
        if (!left.read(file) || !right.read(file))
            return report_out_of_memory(diagnostics);
        int16_t half_seg = 0;
        int32_t wave_pos = 0;
        // Each field is read only if the one before it arrived. A name ended by the end of the
        // file passes NameReader as a normal name, and it is the number after it that fails and
        // shows the cut.
        bool complete = get_16(&half_seg, file);
        int frames = complete ? getc_unlocked(file) : EOF;
        int periods = frames != EOF ? getc_unlocked(file) : EOF;
        complete = periods != EOF;
        // With coding 1 the record holds no wave position; it is worked out below from the period
        // counts.
        if (complete && database->coding != 1)
            complete = get_32(&wave_pos, file);
        if (!complete)
            return index_cut_short(database, read + 1, diagnostics);
        DiphoneInfo* info = new_diphone_info_inline(left.text(), left.length(), right.text(), right.length());
        if (info == nullptr)
            return report_out_of_memory(diagnostics);
        info->order = read;
        info->half_seg = half_seg;
        info->frame_count = static_cast<uint8_t>(frames);
        // The entry starts where the previous one's frames ended, so it must be stored before the
        // sum moves on: counts of 4 and 6 give first frames 0 and 4, and a sum of 10.
        info->first_frame = frame_sum;
        frame_sum += frames;
        if (database->coding == 1) {
            // Coding 1 stores periods of one fixed length back to back, so an entry starts at the
            // sum of all earlier ones. With a period of 100, an entry of 5 periods at 0 puts the
            // next at 500.
            info->wave_pos = sample_sum;
            sample_sum += periods * database->period;
        } else {
            info->wave_pos = wave_pos;
        }
        if (int code = table_insert(table, info, diagnostics); code != 0) {
            free_diphone_info(info);
            return code;
        }
        last = info;
        read++;
    }
    if (int code = take_silence_name(database, last, diagnostics); code != 0)
        return code;

    // A bad alias does not stop the pass: each one gets its warning, and the open fails after the
    // loop.
    bool warned = false;
    for (; read < database->diphone_count; read++) {
        char* source_left = read_cstring(file);
        char* source_right = read_cstring(file);
        char* new_left = read_cstring(file);
        char* new_right = read_cstring(file);
        const bool no_memory =
            source_left == nullptr || source_right == nullptr || new_left == nullptr || new_right == nullptr;
        // The end-of-file indicator is set when a name ran into the end without its NUL. A file
        // that ends right after the last NUL does not set it and passes.
        if (no_memory || std::feof(file)) {
            std::free(source_left);
            std::free(source_right);
            std::free(new_left);
            std::free(new_right);
            return no_memory ? report_out_of_memory(diagnostics) : index_cut_short(database, read + 1, diagnostics);
        }
        // Aliases go into the table as they are read, so the source may itself be an earlier
        // alias.
        int16_t source = table_lookup(table, source_left, source_right);
        int code = 0;
        if (source < 0) {
            report_warning(diagnostics, CODE_INDEX, MSG_CANT_DUPLICATE, source_left, source_right);
            warned = true;
            // No entry took over the new names on this path, so they are freed here. In the other
            // branch copy_diphone_info takes them, even when it fails.
            std::free(new_left);
            std::free(new_right);
        } else {
            DiphoneInfo* info = copy_diphone_info(table->slots[source].info, new_left, new_right);
            if (info == nullptr) {
                code = report_out_of_memory(diagnostics);
            } else {
                // Replaces the source's place in the index with the alias's own.
                info->order = read;
                // This has to come before the insert, after which the search would find the new
                // entry itself. A duplicate is still inserted, which leaves the table to own it.
                if (table_contains(table, info) >= 0) {
                    report_warning(diagnostics, CODE_INDEX, MSG_DUPLICATE_EXISTS, new_left, new_right);
                    warned = true;
                }
                code = table_insert(table, info, diagnostics);
                if (code != 0)
                    free_diphone_info(info);
            }
        }
        std::free(source_left);
        std::free(source_right);
        if (code != 0)
            return code;
    }
    if (warned)
        return report_error(diagnostics, CODE_INDEX, "%s", MSG_NO_RECOVERY);
    return 0;
}

// Reads fixed-size records in one of two layouts. Both start with two 2-byte names; the 8-byte one
// has its positions summed up as in read_diphone_index and may end in aliases, while the 16-byte
// one stores its positions. It also reads the voicing codes and sets the wave offset.
int read_old_index(Database* database, const Diagnostics& diagnostics)
{
    FILE* file = database->file;
    // A comparison of text, not of numbers: "2.01" sorts before "2.02".
    bool records16 = std::strcmp(database->version, "2.02") < 0;
    // Here the field holds sixteen times the number of records, so 800 means 50. It must be
    // reduced before the check and the table size use it.
    if (records16)
        database->diphone_count = static_cast<int16_t>(database->diphone_count >> 4);
    if (int code = check_diphone_count(database, diagnostics); code != 0)
        return code;
    if (int code = table_create(database->diphone_count, &database->table, diagnostics); code != 0)
        return code;
    DiphoneTable* table = database->table;
    const std::size_t record_size = records16 ? 16 : 8;
    unsigned char record[16];

    int read = 0;
    int32_t frame_sum = 0;
    int32_t sample_sum = 0;
    const DiphoneInfo* last = nullptr;
    while (frame_sum != database->frame_count && read < database->diphone_count) {
        if (std::fread(record, 1, record_size, file) != record_size)
            return index_cut_short(database, read + 1, diagnostics);
        // Neither name is checked here: new_diphone_info gives null for a null name and frees the
        // other.
        DiphoneInfo* info = new_diphone_info(old_name(record), old_name(record + 2));
        if (info == nullptr)
            return report_out_of_memory(diagnostics);
        info->order = read;
        if (records16) {
            // The frame sum is not advanced: every 16-byte record is a main record.
            info->wave_pos = le32(record + 4);
            info->half_seg = le16(record + 8);
            // Going through uint16_t undoes the sign of le16: the bytes 0x40 0x9C read as -25536
            // and become frame 40000.
            info->first_frame = static_cast<uint16_t>(le16(record + 10));
            info->frame_count = record[12];
        } else {
            info->half_seg = le16(record + 4);
            info->frame_count = record[6];
            info->first_frame = frame_sum;
            frame_sum += record[6];
            info->wave_pos = sample_sum;
            sample_sum += record[7] * database->period;
        }
        if (int code = table_insert(table, info, diagnostics); code != 0) {
            free_diphone_info(info);
            return code;
        }
        last = info;
        read++;
    }
    if (int code = take_silence_name(database, last, diagnostics); code != 0)
        return code;

    // Alias records: new names first, then the source; the first problem is fatal.
    for (; read < database->diphone_count; read++) {
        // Only the 8-byte layout gets here with records left, because the loop above reads 16-byte
        // records up to the full count.
        if (std::fread(record, 1, 8, file) != 8)
            return index_cut_short(database, read + 1, diagnostics);
        // The names of an old record, each up to its first NUL.
        char source_left[3] = {static_cast<char>(record[4]), record[4] == 0 ? '\0' : static_cast<char>(record[5]), 0};
        char source_right[3] = {static_cast<char>(record[6]), record[6] == 0 ? '\0' : static_cast<char>(record[7]), 0};
        int16_t source = table_lookup(table, source_left, source_right);
        if (source < 0)
            return report_error(diagnostics, CODE_INDEX, MSG_CANT_DUPLICATE, source_left, source_right);
        DiphoneInfo* info = copy_diphone_info(table->slots[source].info, old_name(record), old_name(record + 2));
        if (info == nullptr)
            return report_out_of_memory(diagnostics);
        info->order = read;
        if (table_contains(table, info) >= 0) {
            // Reported before the entry is freed, as the message reads its names.
            const int code = report_error(diagnostics, CODE_INDEX, MSG_DUPLICATE_EXISTS, info->left, info->right);
            free_diphone_info(info);
            return code;
        }
        if (int code = table_insert(table, info, diagnostics); code != 0) {
            free_diphone_info(info);
            return code;
        }
    }

    if (!records16)
        return read_voicing_table(database, diagnostics);
    // 16-byte records: one whole byte per frame, taken as it is.
    if (database->frame_count > bytes_left(database))
        return report_error(diagnostics, CODE_INDEX, MSG_VOICING_CUT_SHORT, database->path, database->frame_count);
    database->voicing = static_cast<uint8_t*>(allocate(static_cast<std::size_t>(database->frame_count)));
    if (database->voicing == nullptr)
        return report_out_of_memory(diagnostics);
    if (std::fread(database->voicing, 1, static_cast<std::size_t>(database->frame_count), file) !=
        static_cast<std::size_t>(database->frame_count))
        return report_error(diagnostics, CODE_INDEX, MSG_VOICING_UNREADABLE, database->path);
    return set_wave_offset(database, diagnostics);
}

// Unpacks the codes to one byte per frame. The stream must stand at the first packed byte;
// afterwards it stands at the waveforms, whose offset is then recorded.
int read_voicing_table(Database* database, const Diagnostics& diagnostics)
{
    FILE* file = database->file;
    // Four 2-bit codes to a byte, the first frame of each group lowest.
    long long packed = (static_cast<long long>(database->frame_count) + 3) / 4;
    // Tested before the allocation, so a frame count too large for the file gives a message and
    // not a huge request. Five frames need (5 + 3) / 4 = 2 bytes.
    if (packed > bytes_left(database))
        return report_error(diagnostics, CODE_INDEX, MSG_VOICING_CUT_SHORT, database->path, database->frame_count);
    database->voicing = static_cast<uint8_t*>(allocate(static_cast<std::size_t>(database->frame_count)));
    if (database->voicing == nullptr)
        return report_out_of_memory(diagnostics);
    int byte = 0;
    for (int32_t i = 0; i < database->frame_count; i++) {
        if (i % 4 == 0) {
            byte = std::fgetc(file);
            if (byte == EOF)
                return report_error(diagnostics, CODE_INDEX, MSG_VOICING_UNREADABLE, database->path);
        }
        // A byte of 0x1B gives the codes 3, 2, 1, 0 to its four frames in turn. Spare high bits of
        // the last byte are dropped.
        database->voicing[i] = static_cast<uint8_t>(byte & 3);
        byte >>= 2;
    }
    return set_wave_offset(database, diagnostics);
}

// Run this once the voicing codes are loaded: counting periods depends on them. The range test
// comes first, so that no count is made for frames outside the table.
int check_diphone_frames(const Database* database, const Diagnostics& diagnostics)
{
    const DiphoneTable* table = database->table;
    for (int i = 0; i < table->size; i++) {
        const DiphoneSlot& slot = table->slots[i];
        if (slot.state == SLOT_EMPTY)
            continue;
        const DiphoneInfo* info = slot.info;
        // Summed in 64 bits, since a first frame near the 32-bit limit plus the frame count could
        // overflow. end is one past the last frame, hence end - 1 in the message.
        long long end = static_cast<long long>(info->first_frame) + info->frame_count;
        if (info->first_frame < 0 || end > database->frame_count)
            return report_error(diagnostics, CODE_INDEX, MSG_FRAMES_OUTSIDE, database->path, info->left, info->right,
                                info->first_frame, end - 1, database->frame_count);
        // Each frame plays one more period than the one before it, two
        // after an unvoiced frame, and an unvoiced last frame adds one: no
        // more than F + F / 2 + 1 in all. Only a diphone whose frames could
        // pass 255 is counted.
        const int frames = info->frame_count;
        // 169 frames give at most 169 + 84 + 1 = 254 periods and are skipped; 170 could give 256
        // and are counted. The limit is what the 8-bit period_count of DiphoneWave can hold.
        if (frames + frames / 2 + 1 <= 255)
            continue;
        int periods = diphone_period_count(database, info);
        if (periods > 255)
            return report_error(diagnostics, CODE_PHONE_SIZE, MSG_TOO_MANY_PERIODS, database->path, info->left,
                                info->right, periods);
    }
    return 0;
}

// Needs wave_offset to be set, because the strings start right behind the waveforms.
int read_info_strings(Database* database, const Diagnostics& diagnostics)
{
    FILE* file = database->file;
    database->info_count = 0;
    long long position = static_cast<long long>(database->wave_offset) + database->wave_size;
    // The LONG_MAX test matters where long has 32 bits. A successful seek also clears the
    // end-of-file indicator, which the loop below relies on.
    if (position > LONG_MAX || std::fseek(file, static_cast<long>(position), SEEK_SET) != 0)
        return report_error(diagnostics, CODE_CODING, MSG_INFO_UNREACHABLE, database->path);
    // The end-of-file indicator is set only by the read that meets the end,
    // so the list ends with one empty string after a final NUL.
    while (!std::feof(file)) {
        // The empty string after a final NUL takes a place too, so a file ending that way can hold
        // one string fewer than the limit.
        if (database->info_count == MAX_INFO_STRINGS)
            return report_error(diagnostics, CODE_INFO, "%s", MSG_TOO_MANY_INFO);
        char* text = read_cstring(file);
        if (text == nullptr)
            return report_out_of_memory(diagnostics);
        // The count rises only with a stored string, so after a failure it still covers exactly
        // the valid pointers.
        database->info[database->info_count++] = text;
    }
    return 0;
}

// Copies one string, cut to fit and padded with NULs. It returns the length copied, 0 for an index
// out of range, or, for a null buffer, the size needed with the NUL.
int database_info_string(const Database* database, char* buffer, int size, int index)
{
    if (index < 0 || index >= database->info_count)
        return 0;
    const char* text = database->info[index];
    int length = static_cast<int>(std::strlen(text));
    if (buffer == nullptr)
        return length + 1;
    if (size < 1)
        return 0;
    int i = 0;
    for (; i < size && i < length; i++)
        buffer[i] = text[i];
    for (; i < size; i++)
        buffer[i] = '\0';
    // Matters when the text fills the buffer: "abcdef" with size 4 becomes "abc", and 3 is
    // returned.
    buffer[size - 1] = '\0';
    int taken = static_cast<int>(std::strlen(buffer));
    // A string that starts with byte 0xFF is handed over as empty, yet the length measured before
    // is still returned, and the bytes after the first stay in the buffer. The cast is needed
    // where char is signed, as 0xFF would compare as -1.
    if (static_cast<unsigned char>(buffer[0]) == 0xFF)
        buffer[0] = '\0';
    return taken;
}

}  // namespace quenda
