// Sampled waveforms (codings 0 and 1): each diphone's periods lie together
// as 16-bit little-endian samples from its wave position on. A diphone is
// read in place in the voice's copy of the file on a little-endian host,
// else with one positioned read into its DiphoneWave's storage.
#include <bit>
#include <climits>
#include <cstring>

#include "common/byte_io.h"
#include "common/messages.h"
#include "database/database.h"
#include "database/diphone_table.h"
#include "database/frame_periods.h"

namespace quenda {

namespace {

bool voiced_at(const Database* database, long long frame)
{
    // The loaders keep every diphone inside the table; the test only keeps a
    // hand-made record from reading outside it.
    if (frame < 0 || frame >= database->frame_count)
        return false;
    return is_voiced_code(database->voicing[frame]);
}

}  // namespace

int load_old_database(Database* database, const Diagnostics& diagnostics)
{
    report_warning(diagnostics, CODE_OLD_DATABASE, "%s", MSG_UPGRADE);
    database->get_diphone = get_sampled_diphone;
    database->close = database_release;
    if (int code = read_old_index(database, diagnostics); code != 0)
        return code;
    if (int code = read_info_strings(database, diagnostics); code != 0)
        return code;
    // After every read the format itself checks, so that its errors come first.
    return check_diphone_frames(database, diagnostics);
}

int load_sampled_database(Database* database, const Diagnostics& diagnostics)
{
    database->get_diphone = get_sampled_diphone;
    database->close = database_release;
    if (database->coding != 1)
        return report_error(diagnostics, CODE_CODING, "%s", MSG_CODING);
    if (int code = read_diphone_index(database, diagnostics); code != 0)
        return code;
    if (int code = read_voicing_table(database, diagnostics); code != 0)
        return code;
    if (int code = read_info_strings(database, diagnostics); code != 0)
        return code;
    return check_diphone_frames(database, diagnostics);
}

int diphone_period_count(const Database* database, const DiphoneInfo* info)
{
    return map_frame_periods(
        info->frame_count,
        [&](int frame) { return voiced_at(database, static_cast<long long>(info->first_frame) + frame - 1); },
        [](int, int) {});
}

void map_frames_to_periods(const Database* database, const DiphoneInfo* info, DiphoneWave* wave)
{
    wave->period_of_frame[0] = 1;
    const int count = map_frame_periods(
        info->frame_count,
        [&](int frame) { return voiced_at(database, static_cast<long long>(info->first_frame) + frame - 1); },
        [&](int frame, int p) { wave->period_of_frame[frame] = static_cast<uint8_t>(p); });
    wave->period_count = static_cast<uint8_t>(count);
}

int get_sampled_diphone(const Database* database, const DiphoneInfo* info, const char* left_name,
                        const char* right_name, DiphoneWave* wave, const Diagnostics& diagnostics)
{
    map_frames_to_periods(database, info, wave);
    int n = database->period * wave->period_count;
    if (n > MAX_DIPHONE_SAMPLES)
        return report_error_about(diagnostics, CODE_PHONE_SIZE, Subject{info->left, info->right, nullptr, nullptr},
                                  MSG_PHONE_SIZE, info->left, info->right, MAX_DIPHONE_SAMPLES);
    const long long position = static_cast<long long>(database->wave_offset) + 2LL * info->wave_pos;
    const std::size_t bytes = 2 * static_cast<std::size_t>(n);
    const bool inside = position >= 0 && position <= database->file_size - static_cast<long long>(bytes);
    if constexpr (std::endian::native == std::endian::little) {
        // The copy puts every sample of the wave data at an even address.
        if (inside)
            if (const unsigned char* in_place = database_bytes_at(database, static_cast<uint64_t>(position), bytes)) {
                wave->samples = reinterpret_cast<const int16_t*>(in_place);
                return 0;
            }
    }
    if (!inside || database_read_at(database, static_cast<uint64_t>(position), wave->storage, bytes) < bytes) {
        const char* left = left_name != nullptr ? left_name : info->left;
        const char* right = right_name != nullptr ? right_name : info->right;
        return report_error_about(diagnostics, CODE_PHONE_READ, Subject{left, right, nullptr, database->path},
                                  MSG_PHONE_READ, left, right);
    }
    if constexpr (std::endian::native != std::endian::little)
        swap_16_in_place(reinterpret_cast<uint16_t*>(wave->storage), n);
    wave->samples = wave->storage;
    return 0;
}

}  // namespace quenda
