// Writes database files, little-endian throughout, in file order: header,
// index, voicing table, waveform data, information strings. The reader's
// rules decide the layout: a version below "2.05" or coding 0 gets the
// fixed-record index, 16-byte records below "2.02"; coding 1 positions are
// implied by the period counts, other codings write them.
#include "writer/writer.h"

#include "database/frame_periods.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace quenda::writer {

namespace {

// The cast keeps the low eight bits and drops the rest without an error, so a count of 300 goes
// out as 44. Callers that need a bound check it themselves.
void put8(std::vector<uint8_t>& out, unsigned value)
{
    out.push_back(static_cast<uint8_t>(value));
}

// Low byte first: 0x1234 becomes 34 12. Bits above the sixteenth are dropped, and signed fields
// come in through a cast to uint16_t, so -1 is written as ff ff.
void put16(std::vector<uint8_t>& out, unsigned value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void put_name(std::vector<uint8_t>& out, const std::string& name)
{
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

// A name of an old fixed record: two bytes, NUL-padded.
void put_old_name(std::vector<uint8_t>& out, const std::string& name)
{
    // Refused before a byte is pushed: a longer name would shift the later fields of a record
    // whose size is fixed.
    if (name.size() > 2)
        throw std::invalid_argument("old-format names have at most two bytes: " + name);
    put8(out, name.size() > 0 ? static_cast<uint8_t>(name[0]) : 0);
    put8(out, name.size() > 1 ? static_cast<uint8_t>(name[1]) : 0);
}

// Writes exactly size bytes: longer text is cut, shorter text is filled with zeros. Text that
// fills the field gets no NUL, as with "QUENDA" in the six bytes of the magic.
void put_fixed(std::vector<uint8_t>& out, const std::string& text, std::size_t size)
{
    for (std::size_t i = 0; i < size; i++)
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// The version as the reader holds it: five bytes, ending at the first NUL.
int compare_version(const std::string& version, const char* other)
{
    // The loop fills at most five of the six bytes, so the last one stays 0 and strcmp finds an
    // end even for "3.01h". The comparison goes byte by byte, not by number: "2.1" ranks above
    // "2.05" because '1' is above '0'.
    char held[6] = {0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < 5 && i < version.size(); i++)
        held[i] = version[i];
    return std::strcmp(held, other);
}

// The IEEE bit pattern as an integer, so that put32 can fix the byte order: 1.0f gives 0x3f800000
// and is stored as 00 00 80 3f. Copying with memcpy avoids reading a float through an integer
// pointer.
uint32_t float_bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

// Runs the frame map for its return value alone, hence the empty second callback. The map numbers
// frames from 1, the vector from 0, so frame 1 reads voicing[0].
int derived_period_count(const std::vector<uint8_t>& voicing)
{
    return map_frame_periods(
        static_cast<int>(voicing.size()), [&](int frame) { return is_voiced_code(voicing[frame - 1]); },
        [](int, int) {});
}

std::vector<uint8_t> serialize_database(const DatabaseDescription& desc)
{
    const bool old_format = desc.coding == 0 || compare_version(desc.version, "2.05") < 0;
    bool records16 = false;
    if (old_format) {
        // An explicit choice wins over the version. Under Automatic, "2.01" gets 16-byte records
        // and "2.03" 8-byte ones; coding 0 with version "3.01h" also gets 8-byte ones.
        records16 = desc.old_records == OldRecords::Bytes16 ||
                    (desc.old_records == OldRecords::Automatic && compare_version(desc.version, "2.02") < 0);
    }
    // An old version turns the data layout into plain samples whatever coding was asked for:
    // version "2.04" with coding 3 takes the sample branch below. The header still carries
    // desc.coding as given.
    const int effective_coding = old_format ? 0 : desc.coding;
    if (records16 && !desc.aliases.empty())
        throw std::invalid_argument("16-byte records have no alias records");

    // Waveform data, and each diphone's position in it.
    std::vector<uint8_t> wave;
    // Both branches push one position and one period count per diphone, in the order of
    // desc.diphones, since the index loop looks them up by the same i. Positions are byte offsets
    // for coding 3 and sample offsets otherwise.
    std::vector<int32_t> positions;
    std::vector<int> period_counts;
    if (effective_coding == 3) {
        const CodebookDescription& cb = desc.codebook;
        // The counts go out as vector gains, carry gains, filters, but the tables follow with the
        // carry gains first. With 2 carry gains, 2 vector gains, 1 filter and 4 vector values, the
        // first diphone starts at 12 + 8 + 8 + 4 + 8 = 40.
        put16(wave, static_cast<uint16_t>(cb.period_length));
        put16(wave, static_cast<uint16_t>(cb.vector_length));
        put16(wave, static_cast<uint16_t>(cb.vector_count));
        put16(wave, static_cast<uint16_t>(cb.vector_gain_count.value_or(static_cast<int16_t>(cb.vector_gains.size()))));
        put16(wave, static_cast<uint16_t>(cb.carry_gain_count.value_or(static_cast<int16_t>(cb.carry_gains.size()))));
        put16(wave, static_cast<uint16_t>(cb.filter_count.value_or(static_cast<int16_t>(cb.filters.size()))));
        for (float g : cb.carry_gains)
            put32(wave, float_bits(g));
        for (float g : cb.vector_gains)
            put32(wave, float_bits(g));
        for (const auto& [a1, a2] : cb.filters) {
            put16(wave, static_cast<uint16_t>(a1));
            put16(wave, static_cast<uint16_t>(a2));
        }
        for (int16_t v : cb.vectors)
            put16(wave, static_cast<uint16_t>(v));
        for (const DiphoneEntry& d : desc.diphones) {
            // Taken before the words are appended, so it marks where the diphone begins, counted
            // from the start of the codebook.
            positions.push_back(d.wave_pos.value_or(static_cast<int32_t>(wave.size())));
            period_counts.push_back(d.period_count.value_or(derived_period_count(d.voicing)));
            for (const auto& record : d.coded_periods)
                for (uint16_t word : record)
                    put16(wave, word);
        }
    } else {
        int32_t sample_position = 0;
        for (const DiphoneEntry& d : desc.diphones) {
            int count = d.period_count.value_or(derived_period_count(d.voicing));
            std::size_t block = static_cast<std::size_t>(count) * desc.period;
            // Checked when the count is derived. With an overridden count the block takes that
            // many periods and the samples beyond it are left out.
            if (!d.period_count && d.samples.size() > block)
                throw std::invalid_argument("diphone " + d.left + "-" + d.right + " has more samples than its " +
                                            std::to_string(count) + " periods hold");
            positions.push_back(d.wave_pos.value_or(sample_position));
            period_counts.push_back(count);
            // The block is exactly what the period count spaces: zeros fill
            // what the samples leave.
            for (std::size_t i = 0; i < block; i++)
                put16(wave, static_cast<uint16_t>(i < d.samples.size() ? d.samples[i] : 0));
            // Counts samples, not bytes: after 3 periods of 160 the next diphone is at 480,
            // although wave has grown by 960 bytes.
            sample_position += static_cast<int32_t>(block);
        }
    }

    std::size_t entries = desc.diphones.size() + desc.aliases.size();
    long long total_frames = 0;
    for (const DiphoneEntry& d : desc.diphones)
        total_frames += static_cast<long long>(d.voicing.size());
    // With 16-byte records the header's count field holds the index size in bytes, so 10 diphones
    // give 160 and the signed 16-bit field ends at 2047 entries. Otherwise it holds the number of
    // entries, aliases included.
    long long declared_count = records16 ? 16LL * static_cast<long long>(entries) : static_cast<long long>(entries);
    if (!desc.diphone_count && declared_count > 32767)
        throw std::invalid_argument("more diphones than the header's 16-bit count holds");

    std::vector<uint8_t> out;
    put_fixed(out, desc.magic, 6);
    put_fixed(out, desc.version, 5);
    put16(out, static_cast<uint16_t>(desc.diphone_count.value_or(static_cast<int16_t>(declared_count))));
    int32_t frames = desc.frame_count.value_or(static_cast<int32_t>(total_frames));
    // A 16-bit 0 announces the 32-bit form, so a total of 0 must take the long form too. 70000
    // frames go out as 0 and then 70000 in four bytes.
    if (!desc.long_frame_count && frames > 0 && frames <= 65535) {
        put16(out, static_cast<uint16_t>(frames));
    } else {
        put16(out, 0);
        put32(out, static_cast<uint32_t>(frames));
    }
    put32(out, static_cast<uint32_t>(desc.wave_size.value_or(static_cast<int32_t>(wave.size()))));
    put16(out, static_cast<uint16_t>(desc.sample_rate));
    put8(out, desc.period);
    put8(out, desc.coding);

    // The index.
    int32_t first_frame = 0;
    for (std::size_t i = 0; i < desc.diphones.size(); i++) {
        const DiphoneEntry& d = desc.diphones[i];
        unsigned frame_byte = static_cast<unsigned>(d.frame_count.value_or(static_cast<int>(d.voicing.size())));
        unsigned period_byte = static_cast<unsigned>(period_counts[i]);
        if (records16) {
            put_old_name(out, d.left);
            put_old_name(out, d.right);
            put32(out, static_cast<uint32_t>(positions[i]));
            put16(out, static_cast<uint16_t>(d.half_seg));
            put16(out, static_cast<uint16_t>(d.first_frame.value_or(first_frame)));
            put8(out, frame_byte);
            put_fixed(out, "", 3);
        } else if (old_format) {
            put_old_name(out, d.left);
            put_old_name(out, d.right);
            put16(out, static_cast<uint16_t>(d.half_seg));
            put8(out, frame_byte);
            put8(out, period_byte);
        } else {
            put_name(out, d.left);
            put_name(out, d.right);
            put16(out, static_cast<uint16_t>(d.half_seg));
            put8(out, frame_byte);
            put8(out, period_byte);
            if (desc.coding != 1)
                put32(out, static_cast<uint32_t>(positions[i]));
        }
        // Advances by the real number of voicing codes, not by an overridden frame count, so one
        // damaged entry does not move the first frames of those after it.
        first_frame += static_cast<int32_t>(d.voicing.size());
    }
    // The two formats order the pairs differently: new pair then source in fixed records, source
    // then new pair in the later index.
    for (const AliasEntry& a : desc.aliases) {
        if (old_format) {
            put_old_name(out, a.new_left);
            put_old_name(out, a.new_right);
            put_old_name(out, a.source_left);
            put_old_name(out, a.source_right);
        } else {
            put_name(out, a.source_left);
            put_name(out, a.source_right);
            put_name(out, a.new_left);
            put_name(out, a.new_right);
        }
    }

    // The voicing table: a byte per frame for 16-byte records, else four
    // 2-bit codes to a byte, the first frame of each group lowest.
    std::vector<uint8_t> codes;
    for (const DiphoneEntry& d : desc.diphones)
        codes.insert(codes.end(), d.voicing.begin(), d.voicing.end());
    if (records16) {
        out.insert(out.end(), codes.begin(), codes.end());
    } else {
        // Codes 2, 0, 3, 1 pack into 2 + 0 + 48 + 64 = 114. The codes of successive diphones run
        // on without padding, so one byte can hold frames of two diphones; a short last group
        // leaves its high bits 0.
        for (std::size_t i = 0; i < codes.size(); i += 4) {
            unsigned byte = 0;
            for (std::size_t j = 0; j < 4 && i + j < codes.size(); j++)
                byte |= static_cast<unsigned>(codes[i + j] & 3) << (2 * j);
            put8(out, byte);
        }
    }

    out.insert(out.end(), wave.begin(), wave.end());
    for (std::size_t i = 0; i < desc.info.size(); i++) {
        out.insert(out.end(), desc.info[i].begin(), desc.info[i].end());
        if (desc.info_final_nul || i + 1 < desc.info.size())
            out.push_back(0);
    }
    // Cutting comes last, so the header still gives the counts and sizes of the whole file. A
    // limit at or above the size changes nothing.
    if (desc.truncate_to && *desc.truncate_to < out.size())
        out.resize(*desc.truncate_to);
    return out;
}

bool write_database_file(const DatabaseDescription& desc, const std::string& path)
{
    // Serialized before the file is opened: if the description is refused with an exception, a
    // file already at path keeps its contents.
    std::vector<uint8_t> bytes = serialize_database(desc);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose may change errno, so the value left by fwrite is kept and put back at the end.
    // Buffered bytes can reach the disk as late as fclose, so its failure counts too, unless an
    // earlier error is already being reported.
    int saved = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    errno = saved;
    return ok;
}

}  // namespace quenda::writer
