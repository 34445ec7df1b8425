// Sampled waveforms (codings 0 and 1): each diphone's periods lie together
// as 16-bit little-endian samples from its wave position on. A diphone is
// loaded with one seek and one block read straight into the DiphoneSynth.
#include <unistd.h>

#include <climits>

#include "common/byte_io.h"
#include "common/diagnostics.h"
#include "common/messages.h"
#include "database/database.h"
#include "database/diphone_table.h"
#include "phonetic/phone.h"
#include "synth/diphone_synth.h"

namespace quenda {

namespace {

bool voiced_at(const Database* database, long long frame)
{
    // The loaders keep every diphone inside the table; the test only keeps a
    // hand-made DiphoneSynth from reading outside it.
    if (frame < 0 || frame >= database->frame_count)
        return false;
    return (database->voicing[frame] & 2) != 0;
}

// Messages name the phones of the DiphoneSynth; one made without phones
// (a tool reading every diphone) is named by its diphone.
const char* phone_name_or(const Phone* phone, const char* fallback)
{
    return phone != nullptr && phone->name != nullptr ? phone->name : fallback;
}

// The unbuffered stream for the waveform reads (see Database::wave_file).
// Without one, the reads go through the buffered stream as before.
void open_wave_stream(Database* database)
{
    const int fd = dup(fileno(database->file));
    if (fd < 0)
        return;
    FILE* stream = fdopen(fd, "rb");
    if (stream == nullptr) {
        close(fd);
        return;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    database->wave_file = stream;
}

}  // namespace

Database* load_old_database(Database* database)
{
    report_warning(CODE_OLD_DATABASE, "%s", MSG_UPGRADE);
    database->get_diphone = get_sampled_diphone;
    database->close = database_release;
    read_old_index(database);
    read_info_strings(database);
    // After every read the format itself checks, so that its errors come first.
    check_diphone_frames(database);
    open_wave_stream(database);
    return database;
}

Database* load_sampled_database(Database* database)
{
    database->get_diphone = get_sampled_diphone;
    database->close = database_release;
    if (database->coding != 1) {
        database_release(database);
        report_fatal(CODE_CODING, "%s", MSG_CODING);
    }
    read_diphone_index(database);
    read_voicing_table(database);
    read_info_strings(database);
    check_diphone_frames(database);
    open_wave_stream(database);
    return database;
}

int diphone_period_count(const Database* database, const DiphoneInfo* info)
{
    int p = 1;
    bool previous_voiced = true;
    for (int i = 1; i <= info->frame_count; i++) {
        bool voiced = voiced_at(database, static_cast<long long>(info->first_frame) + i - 1);
        if (!previous_voiced && voiced)
            p++;
        previous_voiced = voiced;
        p++;
    }
    return previous_voiced ? p - 1 : p;
}

void map_frames_to_periods(const Database* database, DiphoneSynth* diphone)
{
    const DiphoneInfo* info = diphone->info;
    diphone->period_of_frame[0] = 1;
    int p = 1;
    bool previous_voiced = true;  // the code before the first frame counts as voiced
    for (int i = 1; i <= info->frame_count; i++) {
        bool voiced = voiced_at(database, static_cast<long long>(info->first_frame) + i - 1);
        // A voiced stretch after an unvoiced frame starts on the second of two periods.
        if (!previous_voiced && voiced)
            p++;
        diphone->period_of_frame[i] = static_cast<uint8_t>(p);
        previous_voiced = voiced;
        p++;
    }
    // An unvoiced last frame is followed by one more stored period.
    diphone->period_count = static_cast<uint8_t>(previous_voiced ? p - 1 : p);
}

int get_sampled_diphone(Database* database, DiphoneSynth* diphone)
{
    const DiphoneInfo* info = diphone->info;
    map_frames_to_periods(database, diphone);
    int n = database->period * diphone->period_count;
    if (n > MAX_DIPHONE_SAMPLES)
        report_fatal(CODE_PHONE_SIZE, MSG_PHONE_SIZE, info->left, info->right, MAX_DIPHONE_SAMPLES);
    long long position = static_cast<long long>(database->wave_offset) + 2LL * info->wave_pos;
    FILE* file = database->wave_file != nullptr ? database->wave_file : database->file;
    if (position < 0 || position > LONG_MAX || std::fseek(file, static_cast<long>(position), SEEK_SET) != 0 ||
        get_16_array(diphone->samples, n, file) < n)
        report_fatal(CODE_PHONE_READ, MSG_PHONE_READ, phone_name_or(diphone->left_phone, info->left),
                     phone_name_or(diphone->right_phone, info->right));
    return 1;
}

}  // namespace quenda
