// Codebook-coded waveforms (coding 3). The block at the start of the
// waveform data holds the gains, the filter coefficients and the vectors,
// little-endian; each diphone is then a run of period records. The block is
// checked once at load (sizes, the item count of a stage, the period length);
// indexes found in period records are checked as each period is decoded.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <bit>

#include "common/byte_io.h"
#include "common/memory.h"
#include "common/messages.h"
#include "database/codebook.h"
#include "database/database.h"
#include "database/decoded_cache.h"
#include "database/diphone_table.h"

namespace quenda {

namespace {

int block_cut_short(const char* path, const Diagnostics& diagnostics)
{
    return report_error(diagnostics, CODE_CODEBOOK, MSG_CODEBOOK_CUT_SHORT, path);
}

float* float_array(int count)
{
    return static_cast<float*>(allocate(sizeof(float) * static_cast<std::size_t>(count)));
}

// The period records of one diphone, read ahead in blocks through the
// database's positioned reads: each load has its own position.
class RecordCursor {
public:
    RecordCursor(const Database* database, uint64_t position) : database_(database), position_(position) {}

    // One little-endian value; false at the end of the data.
    bool get_16(uint16_t* value) { return get_16_array(value, 1) == 1; }

    // count values; returns how many complete ones there were.
    int get_16_array(uint16_t* values, int count)
    {
        auto* out = reinterpret_cast<unsigned char*>(values);
        const std::size_t wanted = 2 * static_cast<std::size_t>(count);
        std::size_t got = 0;
        while (got < wanted) {
            if (next_ == end_ && !fill())
                break;
            std::size_t take = end_ - next_;
            if (take > wanted - got)
                take = wanted - got;
            std::memcpy(out + got, data_ + next_, take);
            next_ += take;
            got += take;
        }
        const int complete = static_cast<int>(got / 2);
        if constexpr (std::endian::native != std::endian::little)
            swap_16_in_place(values, complete);
        return complete;
    }

private:
    bool fill()
    {
        next_ = 0;
        // A database with a copy is read in place, a block at a time; near
        // the end of the data, or of a file cut short, the reads tell what
        // is left.
        end_ = sizeof buffer_;
        data_ = database_bytes_at(database_, position_, end_);
        if (data_ == nullptr) {
            data_ = buffer_;
            end_ = database_read_at(database_, position_, buffer_, sizeof buffer_);
        }
        position_ += end_;
        return end_ > 0;
    }

    const Database* database_;
    uint64_t position_;
    const unsigned char* data_ = nullptr;
    unsigned char buffer_[4096];
    std::size_t next_ = 0;
    std::size_t end_ = 0;
};

// The low 16 bits of trunc(x): the decoder wraps, it does not clip. A value
// with no integer part (infinite or NaN, from absurd gains) gives 0.
int16_t wrap_to_16(double x)
{
    // Within the 64-bit range the conversion truncates as trunc does, and the
    // low 16 bits of the integer are the remainder below; this is the path
    // every sample of a sound voice takes.
    if (std::fabs(x) < 9.0e18)
        return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(x)));
    if (!std::isfinite(x))
        return 0;
    double t = std::fmod(std::trunc(x), 65536.0);
    if (t < 0)
        t += 65536.0;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned>(t)));
}

// Out of the decoding loop's way: a period the file cuts short.
[[gnu::cold, gnu::noinline]] int period_cut_short(const Diagnostics& diagnostics, const Database* database,
                                                  const char* left, const char* right, int p)
{
    return report_error_about(diagnostics, CODE_PHONE_READ, Subject{left, right, nullptr, database->path},
                              MSG_PERIOD_CUT_SHORT, left, right, p + 1, database->path);
}

// Rebuilds the diphone's periods from its records into wave, from a zero
// state; excitation is this load's scratch of the period's length.
int decode_periods(const Database* database, const Codebook* codebook, const DiphoneInfo* info, const char* left,
                   const char* right, DiphoneWave* wave, float* excitation, const Diagnostics& diagnostics);

}  // namespace

int load_codebook_database(Database* database, const Diagnostics& diagnostics)
{
    database->get_diphone = get_codebook_diphone;
    database->close = codebook_release;
    Codebook* codebook = static_cast<Codebook*>(allocate(sizeof(Codebook)));
    if (codebook == nullptr)
        return report_out_of_memory(diagnostics);
    std::memset(codebook, 0, sizeof(Codebook));
    database->coder = codebook;
    if (int code = read_diphone_index(database, diagnostics); code != 0)
        return code;
    if (int code = read_voicing_table(database, diagnostics); code != 0)
        return code;
    if (int code = read_info_strings(database, diagnostics); code != 0)
        return code;
    if (int code = read_codebook(codebook, database->file, database->wave_offset, database->path, diagnostics);
        code != 0)
        return code;
    if (int code = check_diphone_frames(database, diagnostics); code != 0)
        return code;
    // The synthesizer steps through samples by the header's period; decoded
    // periods of another length would be misread.
    if (codebook->period_length != database->period)
        return report_error(diagnostics, CODE_CODEBOOK, MSG_CODEBOOK_PERIOD, database->path, codebook->period_length,
                            database->period);
    return 0;
}

int read_codebook(Codebook* codebook, FILE* stream, long position, const char* path, const Diagnostics& diagnostics)
{
    long file_size = -1;
    if (std::fseek(stream, 0, SEEK_END) == 0)
        file_size = std::ftell(stream);
    if (file_size < 0 || std::fseek(stream, position, SEEK_SET) != 0)
        return block_cut_short(path, diagnostics);
    int16_t fields[6];
    for (int16_t& field : fields)
        if (!get_16(&field, stream))
            return block_cut_short(path, diagnostics);
    codebook->period_length = fields[0];
    codebook->vector_length = fields[1];
    codebook->vector_count = fields[2];
    codebook->vector_gain_count = fields[3];
    codebook->carry_gain_count = fields[4];
    codebook->filter_count = fields[5];

    int bits = -1;
    for (int i = 0; i <= 15; i++)
        if ((1 << i) == codebook->vector_count)
            bits = i;
    if (bits < 0)
        return report_error(diagnostics, CODE_CODEBOOK, "%s", MSG_POWER_OF_TWO);
    codebook->index_bits = static_cast<int16_t>(bits);

    if (codebook->vector_length <= 0)
        return report_error(diagnostics, CODE_CODEBOOK, MSG_VECTOR_LENGTH, path, codebook->vector_length);
    if (codebook->period_length < 0 || codebook->carry_gain_count < 0 || codebook->vector_gain_count < 0 ||
        codebook->filter_count < 0)
        return report_error(diagnostics, CODE_CODEBOOK, MSG_CODEBOOK_NEGATIVE, path, codebook->period_length,
                            codebook->carry_gain_count, codebook->vector_gain_count, codebook->filter_count);
    int items = codebook->period_length / codebook->vector_length;
    if (items > CODEBOOK_MAX_ITEMS)
        return report_error(diagnostics, CODE_CODEBOOK, MSG_CODEBOOK_ITEMS, path, items, CODEBOOK_MAX_ITEMS);

    // Nothing is allocated for more than the file holds.
    long long needed = 4LL * codebook->carry_gain_count + 4LL * codebook->vector_gain_count +
                       4LL * codebook->filter_count + 2LL * codebook->vector_count * codebook->vector_length;
    long here = std::ftell(stream);
    if (here < 0 || needed > file_size - here)
        return block_cut_short(path, diagnostics);

    int vector_values = codebook->vector_count * codebook->vector_length;
    codebook->filter_a1 = float_array(codebook->filter_count);
    codebook->filter_a2 = float_array(codebook->filter_count);
    codebook->vectors = float_array(vector_values);
    codebook->carry_gains = float_array(codebook->carry_gain_count);
    codebook->vector_gains = float_array(codebook->vector_gain_count);
    codebook->vectors_wide = static_cast<double*>(
        allocate(sizeof(double) * static_cast<std::size_t>(vector_values > 0 ? vector_values : 1)));
    if (codebook->filter_a1 == nullptr || codebook->filter_a2 == nullptr || codebook->vectors == nullptr ||
        codebook->carry_gains == nullptr || codebook->vector_gains == nullptr || codebook->vectors_wide == nullptr)
        return report_out_of_memory(diagnostics);

    bool complete = true;
    for (int i = 0; i < codebook->carry_gain_count; i++) {
        uint32_t bits32 = 0;
        complete = complete && get_32(&bits32, stream);
        std::memcpy(&codebook->carry_gains[i], &bits32, sizeof(float));
    }
    for (int i = 0; i < codebook->vector_gain_count; i++) {
        uint32_t bits32 = 0;
        complete = complete && get_32(&bits32, stream);
        std::memcpy(&codebook->vector_gains[i], &bits32, sizeof(float));
    }
    for (int i = 0; i < codebook->filter_count; i++) {
        int16_t a1 = 0, a2 = 0;
        complete = complete && get_16(&a1, stream) && get_16(&a2, stream);
        codebook->filter_a1[i] = static_cast<float>(static_cast<double>(a1) / 10240.0);
        codebook->filter_a2[i] = static_cast<float>(static_cast<double>(a2) / 10240.0);
    }
    for (int i = 0; i < vector_values; i++) {
        int16_t value = 0;
        complete = complete && get_16(&value, stream);
        codebook->vectors[i] = static_cast<float>(value);
        codebook->vectors_wide[i] = static_cast<double>(codebook->vectors[i]);
    }
    if (!complete)
        return block_cut_short(path, diagnostics);
    return 0;
}

int get_codebook_diphone(const Database* database, const DiphoneInfo* info, const char* left_name,
                         const char* right_name, DiphoneWave* wave, const Diagnostics& diagnostics)
{
    const Codebook* codebook = static_cast<const Codebook*>(database->coder);
    const int length = codebook->period_length;
    // The excitation of this load: the period length equals the database's
    // period, at most 200 samples.
    float excitation[256];
    const char* left = left_name != nullptr ? left_name : info->left;
    const char* right = right_name != nullptr ? right_name : info->right;

    if (length < 0 || length > static_cast<int>(sizeof excitation / sizeof excitation[0]))
        return report_error(diagnostics, CODE_CODEBOOK, MSG_CODEBOOK_PERIOD, database->path, length, database->period);
    map_frames_to_periods(database, info, wave);
    if (wave->period_count * length > MAX_DIPHONE_SAMPLES)
        // (Its names stay in the message only: any other call here costs
        // the decoding a tenth of its speed, by the benchmarks.)
        return report_error(diagnostics, CODE_PHONE_SIZE, MSG_PHONE_SIZE, info->left, info->right, MAX_DIPHONE_SAMPLES);

    // Every diphone decodes from a zero state: a kept copy is its decoding.
    const int sample_count = wave->period_count * length;
    wave->samples = wave->storage;
    if (decoded_cache_get(codebook->cache, info, wave->storage, sample_count))
        return 0;
    if (int code = decode_periods(database, codebook, info, left, right, wave, excitation, diagnostics); code != 0)
        return code;
    decoded_cache_put(codebook->cache, info, wave->storage, sample_count);
    return 0;
}

namespace {

int decode_periods(const Database* database, const Codebook* codebook, const DiphoneInfo* info, const char* left,
                   const char* right, DiphoneWave* wave, float* excitation, const Diagnostics& diagnostics)
{
    const int length = codebook->period_length;
    const int vector_length = codebook->vector_length;
    const int items = length / vector_length;
    for (int i = 0; i < length; i++)
        excitation[i] = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
    long long position = static_cast<long long>(database->wave_offset) + info->wave_pos;
    if (position < 0 || position > LONG_MAX)
        return report_error_about(diagnostics, CODE_PHONE_READ, Subject{left, right, nullptr, database->path},
                                  MSG_PHONE_POSITION, left, right, database->path, position);
    RecordCursor file(database, static_cast<uint64_t>(position));

    const int vector_mask = codebook->vector_count - 1;
    const int index_bits = codebook->index_bits;
    const int gain_count = codebook->vector_gain_count;
    const float* gains = codebook->vector_gains;
    const double* vectors = codebook->vectors_wide;
    uint16_t item_buffer[CODEBOOK_MAX_ITEMS];
    for (int p = 0; p < wave->period_count; p++) {
        uint16_t control = 0;
        if (!file.get_16(&control))
            return period_cut_short(diagnostics, database, left, right, p);
        int stages = control >> 12;
        int g = (control >> 8) & 0x0F;
        int f = control & 0xFF;
        if (g >= codebook->carry_gain_count || f >= codebook->filter_count)
            return report_error(diagnostics, CODE_CODEBOOK, MSG_CARRY_OR_FILTER, database->path, left, right, p + 1, g,
                                f, codebook->carry_gain_count, codebook->filter_count);

        double carry = codebook->carry_gains[g];
        for (int i = 0; i < length; i++)
            excitation[i] = static_cast<float>(static_cast<double>(excitation[i]) * carry);

        for (int s = 0; s < stages; s++) {
            if (file.get_16_array(item_buffer, items) < items)
                return period_cut_short(diagnostics, database, left, right, p);
            for (int k = 0; k < items; k++) {
                const int a = item_buffer[k] & vector_mask;
                const int b = item_buffer[k] >> index_bits;
                if (b >= gain_count)
                    return report_error(diagnostics, CODE_CODEBOOK, MSG_VECTOR_GAIN, database->path, left, right, p + 1,
                                        b, codebook->vector_gain_count);
                const double gain = gains[b];
                const double* __restrict vector = vectors + a * vector_length;
                float* __restrict target = excitation + k * vector_length;
                if (vector_length == 4) {
                    // The usual length, spelled out so that it compiles to
                    // straight vector code.
                    for (int j = 0; j < 4; j++)
                        target[j] = static_cast<float>(gain * vector[j] + static_cast<double>(target[j]));
                } else {
                    for (int j = 0; j < vector_length; j++)
                        target[j] = static_cast<float>(gain * vector[j] + static_cast<double>(target[j]));
                }
            }
        }

        double a1 = codebook->filter_a1[f];
        double a2 = codebook->filter_a2[f];
        int16_t* out = wave->storage + p * length;
        int i = 0;
        if (a1 == 0.0 && a2 == 0.0 && std::isfinite(y1) && std::isfinite(y2)) {
            // A filter without feedback on a finite state: each x is its
            // excitation (only the sign of a zero may differ, which neither
            // a sample nor any later non-zero sum can show), with no chain
            // from one sample to the next. The general loop takes over at
            // the first excitation that is not finite.
            // Usually every value of the period is below 2^31: the loop over
            // them then vectorizes, each value's low 16 bits being its wrap.
            bool small = true;
            for (int j = 0; j < length; j++)
                small &= std::fabs(excitation[j]) < 2147483648.0f;
            if (small) {
                for (; i < length; i++)
                    out[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(excitation[i])));
            }
            while (i < length && std::isfinite(excitation[i])) {
                out[i] = wrap_to_16(excitation[i]);
                i++;
            }
            if (i >= 2) {
                y2 = excitation[i - 2];
                y1 = excitation[i - 1];
            } else if (i == 1) {
                y2 = y1;
                y1 = excitation[0];
            }
        }
        for (; i < length; i++) {
            double x =
                (static_cast<double>(excitation[i]) - static_cast<double>(y1) * a1) - static_cast<double>(y2) * a2;
            out[i] = wrap_to_16(x);
            y2 = y1;
            y1 = static_cast<float>(x);
        }
    }
    return 0;
}

}  // namespace

void codebook_keep_decoded(Database* database, std::size_t budget)
{
    if (database->coding != 3 || database->coder == nullptr)
        return;
    Codebook* codebook = static_cast<Codebook*>(database->coder);
    decoded_cache_free(codebook->cache);
    codebook->cache = decoded_cache_create(budget);
}

void codebook_release(Database* database)
{
    Codebook* codebook = static_cast<Codebook*>(database->coder);
    if (codebook != nullptr) {
        decoded_cache_free(codebook->cache);
        std::free(codebook->filter_a1);
        std::free(codebook->filter_a2);
        std::free(codebook->vectors);
        std::free(codebook->vectors_wide);
        std::free(codebook->carry_gains);
        std::free(codebook->vector_gains);
        std::free(codebook);
        database->coder = nullptr;
    }
    database_release(database);
}

}  // namespace quenda
