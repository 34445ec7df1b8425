// Readers of the two kinds of source: grouped LPC diphone files and
// recordings with a diphone index, WAV files and pitch-mark files.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "build_error.h"
#include "dsp.h"
#include "sources.h"

namespace quenda::voicebuild {

namespace {

// Longest diphone a source may declare: far beyond any real one, small
// enough that nothing below can overflow or exhaust memory.
constexpr double MAX_DIPHONE_SECONDS = 10.0;
// Latest time a recording may be cut at (about 27 hours), so that sample
// positions stay well inside an int.
constexpr double MAX_RECORDING_SECONDS = 100000.0;
// Together with the 10 s limit this keeps a grouped diphone's frame times at or below 327670
// samples, so they fit an int after rounding.
constexpr int MAX_RATE = 32767;
// Bounds the search for the end line, so a large file without one is rejected after its first
// 65536 bytes. A header longer than that is rejected too.
constexpr std::size_t MAX_HEADER_BYTES = 1 << 16;

// Runs of spaces and tabs separate fields, and a carriage return counts as a separator too, so
// lines from CRLF files need no trimming. A blank line gives an empty list, so callers have to
// check the size before they look at field 0.
std::vector<std::string> split_fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        if (i >= line.size())
            break;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r')
            ++j;
        fields.push_back(line.substr(i, j - i));
        i = j;
    }
    return fields;
}

bool parse_double(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole field must be a number: "1.5x" stops strtod early, and overflow shows as ERANGE.
    // The isfinite test rejects "inf" and "nan", which strtod accepts.
    return end != text.c_str() && *end == '\0' && errno != ERANGE && std::isfinite(value);
}

bool parse_long(const std::string& text, long long& value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' && errno != ERANGE;
}

// Splits a diphone name "left-right" at its first dash; names are printable.
bool split_name(const std::string& name, std::string& left, std::string& right)
{
    for (unsigned char c : name) {
        if (c < 0x21 || c == 0x7F)
            return false;
    }
    // Exactly one dash with text on both sides passes: "a-b" does, "a-", "-b" and "a-b-c" do not.
    // In the last case left and right are already set, so use them only after true. Bytes above
    // 0x7F count as printable.
    const std::size_t dash = name.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 >= name.size())
        return false;
    left = name.substr(0, dash);
    right = name.substr(dash + 1);
    return right.find('-') == std::string::npos;
}

// Lines of an ASCII header, from `start` up to and including the line
// `end_marker`; returns the offset just past that line.
struct HeaderLine {
    std::string text;
    std::size_t offset;
};

// The returned offset is relative to data, while the offsets stored in lines include base, because
// data may start inside a larger file and messages must give positions in the whole file. The end
// marker itself is not stored.
std::size_t read_header_lines(const uint8_t* data, std::size_t size, const std::string& file, std::size_t base,
                              const char* end_marker, std::vector<HeaderLine>& lines)
{
    std::size_t pos = 0;
    const std::size_t limit = std::min(size, MAX_HEADER_BYTES);
    while (pos < limit) {
        std::size_t eol = pos;
        while (eol < limit && data[eol] != '\n')
            ++eol;
        // A last line without a newline does not count, even if it reads like the end marker.
        if (eol >= limit)
            break;
        std::string text(reinterpret_cast<const char*>(data + pos), eol - pos);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text == end_marker)
            return eol + 1;
        lines.push_back({text, base + pos});
        pos = eol + 1;
    }
    fail(at_offset(file, base) + "header has no " + end_marker + " line");
}

uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint32_t le32(const uint8_t* p)
{
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[0]);
}

float read_float(const uint8_t* p, bool big_endian)
{
    uint32_t bits = big_endian ? be32(p) : le32(p);
    float value;
    // Copies the bit pattern, so p needs no alignment and the result does not depend on the host's
    // byte order.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// An empty string means the rate is usable. The text is kept apart from the throwing so that
// check_rate and the rule in read_wav apply the same limits and wording.
std::string rate_problem(long long rate)
{
    if (rate <= 0)
        return "sample rate " + std::to_string(rate) + " Hz is not positive";
    if (rate > MAX_RATE)
        return "sample rate " + std::to_string(rate) + " Hz is above 32767 Hz, the highest rate a database can hold";
    return "";
}

void check_rate(long long rate, const std::string& where)
{
    if (const std::string problem = rate_problem(rate); !problem.empty())
        throw InputRefused(where + problem);
}

// Filters the residual into speech with one predictor per mark, each applying
// from the midpoint before its mark to the midpoint after it; the filter is
// warmed up on the first period so the diphone does not start with a transient.
void resynthesize(SourceDiphone& d)
{
    const std::size_t n = d.residual.size();
    d.speech.assign(n, 0.0);
    const std::size_t marks = d.marks.size();
    // One extra entry closes the last segment at n. With marks 0, 100 and 210, the second
    // predictor starts at sample 50 and the third at 155.
    std::vector<std::size_t> segment_start(marks + 1);
    segment_start[0] = 0;
    for (std::size_t k = 1; k < marks; ++k) {
        segment_start[k] = static_cast<std::size_t>(d.marks[k - 1] + d.marks[k]) / 2;
    }
    segment_start[marks] = n;

    // Runs the recursive filter over [from, to), reading its feedback from out, so the samples
    // just before from must already be there. k only moves forward, which works because i rises;
    // samples before 0 count as zero.
    auto run = [&](std::size_t from, std::size_t to, std::vector<double>& out) {
        std::size_t k = 0;
        for (std::size_t i = from; i < to; ++i) {
            while (k + 1 < marks && i >= segment_start[k + 1])
                ++k;
            const std::vector<double>& a = d.lpc[k];
            double acc = d.residual[i];
            for (std::size_t j = 1; j < a.size() && j <= i; ++j)
                acc += a[j] * out[i - j];
            out[i] = acc;
        }
    };
    // Warm-up: the first period once, then its end state carried to the start.
    const std::size_t warm = std::min<std::size_t>(n, marks > 1 ? static_cast<std::size_t>(d.marks[1]) : n);
    const std::size_t order = d.lpc.empty() ? 0 : d.lpc[0].size() - 1;
    // The history needs a full order of warmed-up samples; a shorter first period, or a predictor
    // of order 0, is filtered from rest instead.
    if (warm > order && order > 0) {
        std::vector<double> scratch(n, 0.0);
        run(0, warm, scratch);
        // Seed: pretend the samples before 0 were the end of the warm-up run.
        std::vector<double> history(order);
        // With order 16 and a first period of 100 samples the history is scratch[84] to
        // scratch[99], and sample 0 then sees scratch[99] as its predecessor.
        for (std::size_t j = 0; j < order; ++j)
            history[j] = scratch[warm - order + j];
        const std::vector<double>& a = d.lpc[0];
        for (std::size_t i = 0; i < order && i < n; ++i) {
            double acc = d.residual[i];
            for (std::size_t j = 1; j < a.size(); ++j) {
                acc += a[j] * (i >= j ? d.speech[i - j] : history[order + i - j]);
            }
            d.speech[i] = acc;
        }
        // The first order samples were seeded above, so the plain run can look back from here
        // without reaching before 0.
        run(order, n, d.speech);
    } else {
        run(0, n, d.speech);
    }
    dc_block(d.speech);
}

}  // namespace

std::vector<uint8_t> read_whole_file(const std::string& path, const tools::SizeLimit& limit)
{
    try {
        return tools::read_regular_file(path, limit);
    } catch (const tools::FileError& e) {
        if (e.refused())
            throw InputRefused(e.what());
        fail(e.what());
    }
}

// Reads one track from data, which may run on past it; base is where data starts in the file and
// serves messages alone. NumFrames must be present, while a missing NumChannels means 0, which
// suits a track that carries just times, such as pitch marks.
Track parse_est_track(const uint8_t* data, std::size_t size, const std::string& file, std::size_t base,
                      std::size_t* consumed)
{
    std::vector<HeaderLine> header;
    const std::size_t body = read_header_lines(data, size, file, base, "EST_Header_End", header);
    if (header.empty() || header[0].text.rfind("EST_File", 0) != 0) {
        fail(at_offset(file, base) + "not an EST track (no EST_File line)");
    }
    if (split_fields(header[0].text).size() < 2 || split_fields(header[0].text)[1] != "Track") {
        fail(at_offset(file, base) + "EST file is not a Track");
    }
    long long frames = -1, channels = 0;
    // Without DataType or ByteOrder lines the track is read as ASCII and binary data as
    // little-endian.
    bool binary = false, big_endian = false, breaks_stated = false, breaks = false;
    for (std::size_t i = 1; i < header.size(); ++i) {
        const std::vector<std::string> f = split_fields(header[i].text);
        if (f.empty())
            continue;
        const std::string value = f.size() > 1 ? f[1] : "";
        const std::string where = at_offset(file, header[i].offset);
        if (f[0] == "NumFrames") {
            if (!parse_long(value, frames) || frames < 0 || frames > 10000000)
                fail(where + "bad NumFrames '" + value + "'");
        } else if (f[0] == "NumChannels") {
            if (!parse_long(value, channels) || channels < 0 || channels > 1024)
                fail(where + "bad NumChannels '" + value + "'");
        } else if (f[0] == "DataType") {
            if (value == "binary")
                binary = true;
            else if (value == "ascii")
                binary = false;
            else
                fail(where + "unknown DataType '" + value + "'");
        } else if (f[0] == "ByteOrder") {
            if (value == "01")
                big_endian = false;
            else if (value == "10")
                big_endian = true;
            else
                fail(where + "unknown ByteOrder '" + value + "'");
        } else if (f[0] == "BreaksPresent") {
            breaks_stated = true;
            breaks = value == "true";
        }
    }
    if (frames < 0)
        fail(at_offset(file, base) + "track header lacks NumFrames");

    Track track;
    track.channels = static_cast<int>(channels);
    if (binary) {
        // Each frame holds 4-byte floats: the time, a break flag if BreaksPresent is true, then
        // the channels. Three channels with breaks make 20 bytes.
        const std::size_t per_frame = static_cast<std::size_t>(1 + (breaks ? 1 : 0) + channels) * 4;
        const std::size_t need = per_frame * static_cast<std::size_t>(frames);
        // The header limits keep need near 41 GB at most, which does not overflow a 64-bit size.
        // The test comes before the reserve calls, so a frame count that the data cannot hold
        // fails before memory is set aside for it.
        if (need > size - body) {
            fail(at_offset(file, base + body) + "track data of " + std::to_string(frames) +
                 " frames runs past the end of the file");
        }
        track.times.reserve(static_cast<std::size_t>(frames));
        track.values.reserve(static_cast<std::size_t>(frames * channels));
        for (long long k = 0; k < frames; ++k) {
            const uint8_t* p = data + body + per_frame * static_cast<std::size_t>(k);
            const float t = read_float(p, big_endian);
            if (!std::isfinite(t))
                fail(at_offset(file, base + body + per_frame * k) + "frame time is not a number");
            track.times.push_back(t);
            p += 4 * (breaks ? 2 : 1);
            for (long long c = 0; c < channels; ++c)
                track.values.push_back(read_float(p + 4 * c, big_endian));
        }
        if (consumed)
            *consumed = body + need;
    } else {
        // One line per frame: time, an optional break flag, the channels.
        std::size_t pos = body;
        long line_number = 1;
        for (std::size_t i = 0; i < body; ++i)
            line_number += data[i] == '\n';
        // Counts frames read, not lines, so blank lines between frames are skipped but still raise
        // the line number.
        while (static_cast<long long>(track.times.size()) < frames) {
            if (pos >= size) {
                fail(file + ":" + std::to_string(line_number) + ": track ends after " +
                     std::to_string(track.times.size()) + " of " + std::to_string(frames) + " frames");
            }
            std::size_t eol = pos;
            while (eol < size && data[eol] != '\n')
                ++eol;
            const std::string text(reinterpret_cast<const char*>(data + pos), eol - pos);
            pos = eol + 1;
            const std::vector<std::string> f = split_fields(text);
            const std::string where = at_line(file, line_number++);
            if (f.empty())
                continue;
            // The field count reveals a break flag that the header did not announce: with 2
            // channels, 4 fields mean time, flag and values, 3 fields time and values. If the
            // header says true, the flag is required.
            const bool with_break =
                breaks_stated ? breaks || f.size() == std::size_t(channels + 2) : f.size() == std::size_t(channels + 2);
            if (f.size() != std::size_t(channels + (with_break ? 2 : 1))) {
                fail(where + "expected " + std::to_string(channels + 1) + " or " + std::to_string(channels + 2) +
                     " numbers on a frame line, found " + std::to_string(f.size()));
            }
            double v;
            if (!parse_double(f[0], v))
                fail(where + "bad frame time '" + f[0] + "'");
            track.times.push_back(v);
            for (long long c = 0; c < channels; ++c) {
                const std::string& item = f[static_cast<std::size_t>(c) + (with_break ? 2 : 1)];
                if (!parse_double(item, v))
                    fail(where + "bad channel value '" + item + "'");
                track.values.push_back(static_cast<float>(v));
            }
        }
        if (consumed)
            *consumed = std::min(pos, size);
    }
    return track;
}

// Accepts an EST track, told by its first 8 bytes, or plain text with a time in the first field of
// each line. Further fields are ignored, and lines whose first field starts with # or ; are
// comments. Times come back in seconds, not negative and strictly increasing, or the read fails;
// an empty file gives an empty list.
std::vector<double> read_pitch_marks(const std::string& path)
{
    const std::vector<uint8_t> data = read_whole_file(path, tools::SOURCE_LIMIT);
    std::vector<double> times;
    std::vector<std::string> where_of;  // for the increase check's message
    const bool est = data.size() >= 8 && std::memcmp(data.data(), "EST_File", 8) == 0;
    if (est) {
        const Track t = parse_est_track(data.data(), data.size(), path, 0, nullptr);
        times = t.times;
        for (std::size_t k = 0; k < times.size(); ++k)
            where_of.push_back(path + ": mark " + std::to_string(k + 1) + ": ");
    } else {
        std::size_t pos = 0;
        long line_number = 0;
        while (pos < data.size()) {
            std::size_t eol = pos;
            while (eol < data.size() && data[eol] != '\n')
                ++eol;
            const std::string text(reinterpret_cast<const char*>(data.data() + pos), eol - pos);
            pos = eol + 1;
            ++line_number;
            const std::vector<std::string> f = split_fields(text);
            if (f.empty() || f[0][0] == '#' || f[0][0] == ';')
                continue;
            double v;
            if (!parse_double(f[0], v))
                fail(at_line(path, line_number) + "bad pitch-mark time '" + f[0] + "'");
            times.push_back(v);
            where_of.push_back(at_line(path, line_number));
        }
    }
    for (std::size_t k = 0; k < times.size(); ++k) {
        if (times[k] < 0.0)
            fail(where_of[k] + "negative pitch-mark time");
        // Equal times fail too, since a period between two marks must have some length.
        if (k > 0 && !(times[k] > times[k - 1])) {
            char text[160];
            std::snprintf(text, sizeof text, "pitch marks do not increase (%.6f s after %.6f s)", times[k],
                          times[k - 1]);
            fail(where_of[k] + text);
        }
    }
    return times;
}

WavData read_wav(const std::string& path)
{
    // A rate no database can hold is refused like an input too large.
    bool rate_refused = false;
    const tools::WavRules rules{false, false, [&rate_refused](uint32_t rate) {
                                    std::string problem = rate_problem(rate);
                                    rate_refused = !problem.empty();
                                    return problem;
                                }};
    try {
        return tools::parse_wav(read_whole_file(path, tools::WAV_LIMIT), rules);
    } catch (const tools::WavError& e) {
        const std::string message = at_offset(path, e.offset()) + e.what();
        // parse_wav reports a bad rate and a damaged file with the same exception; the flag set by
        // the rule tells them apart, so that an unsupported rate ends as InputRefused and the rest
        // goes to fail.
        if (rate_refused)
            throw InputRefused(message);
        fail(message);
    }
}

// The file holds a header, one index line per diphone, then a data area with an EST track and a
// .snd residual for each. The index offsets count from the end of the index, so they can be
// checked only once the entries are read. A diphone that breaks a rule fails the whole read rather
// than being skipped.
std::vector<SourceDiphone> read_group_file(const std::string& path)
{
    const std::vector<uint8_t> data = read_whole_file(path, tools::SOURCE_LIMIT);
    std::vector<HeaderLine> header;
    std::size_t pos = read_header_lines(data.data(), data.size(), path, 0, "EST_Header_End", header);
    if (header.empty() || header[0].text.rfind("EST_File index", 0) != 0) {
        fail(at_offset(path, 0) + "not a grouped diphone file (no 'EST_File index' line)");
    }
    long long entries = -1;
    for (const HeaderLine& h : header) {
        const std::vector<std::string> f = split_fields(h.text);
        if (f.size() < 2)
            continue;
        const std::string where = at_offset(path, h.offset);
        if (f[0] == "NumEntries") {
            if (!parse_long(f[1], entries) || entries < 1 || entries > 32767)
                fail(where + "bad NumEntries '" + f[1] + "'");
        } else if (f[0] == "DataFormat" && f[1] != "grouped") {
            fail(where + "DataFormat '" + f[1] + "' is not grouped");
        } else if (f[0] == "track_file_format" && f[1] != "est_binary") {
            fail(where + "track_file_format '" + f[1] + "' is not est_binary");
        } else if (f[0] == "sig_file_format" && f[1] != "snd") {
            fail(where + "sig_file_format '" + f[1] + "' is not snd");
        }
    }
    if (entries < 0)
        fail(at_offset(path, 0) + "header lacks NumEntries");

    struct IndexLine {
        std::string left, right;
        long long track, wave, mid;
        long line;
    };
    std::vector<IndexLine> index;
    long line_number = static_cast<long>(header.size()) + 2;
    for (long long e = 0; e < entries; ++e, ++line_number) {
        const std::string where = at_line(path, line_number);
        std::size_t eol = pos;
        while (eol < data.size() && data[eol] != '\n')
            ++eol;
        // Index lines are followed by data, so one that runs to the end of the file without a
        // newline means a cut-off file.
        if (eol >= data.size())
            fail(where + "file ends inside the index (" + std::to_string(e) + " of " + std::to_string(entries) +
                 " entries)");
        const std::string text(reinterpret_cast<const char*>(data.data() + pos), eol - pos);
        pos = eol + 1;
        const std::vector<std::string> f = split_fields(text);
        IndexLine entry{};
        entry.line = line_number;
        if (f.size() != 4)
            fail(where + "expected 'name track_start wave_start middle_frame'");
        if (!split_name(f[0], entry.left, entry.right))
            fail(where + "diphone name '" + f[0] + "' is not left-right");
        if (!parse_long(f[1], entry.track) || entry.track < 0)
            fail(where + "bad track offset '" + f[1] + "'");
        if (!parse_long(f[2], entry.wave) || entry.wave < 0)
            fail(where + "bad wave offset '" + f[2] + "'");
        // The range is checked later, when the track has told how many frames there are.
        if (!parse_long(f[3], entry.mid))
            fail(where + "bad middle frame '" + f[3] + "'");
        index.push_back(entry);
    }
    const std::size_t base = pos;

    std::vector<SourceDiphone> out;
    out.reserve(index.size());
    for (const IndexLine& entry : index) {
        const std::string where = at_line(path, entry.line);
        const std::string name = entry.left + "-" + entry.right;
        // base is at most the file size, so the subtraction cannot wrap; the same holds for the
        // wave offset, which also needs room for the 24 header bytes read below.
        if (static_cast<unsigned long long>(entry.track) >= data.size() - base)
            fail(where + name + ": track offset beyond the end of the file");
        if (static_cast<unsigned long long>(entry.wave) + 24 > data.size() - base)
            fail(where + name + ": wave offset beyond the end of the file");
        const std::size_t track_at = base + static_cast<std::size_t>(entry.track);
        // The index gives no length, so the parser gets the rest of the file and the track's own
        // header decides where it ends.
        const Track track = parse_est_track(data.data() + track_at, data.size() - track_at, path, track_at, nullptr);
        // Channel 0 is the gain, which is not read further; the predictors start at channel 1.
        if (track.channels < 2)
            fail(at_offset(path, track_at) + name + ": track needs a gain and at least one predictor channel");
        if (track.times.empty())
            fail(at_offset(path, track_at) + name + ": track has no frames");

        const std::size_t wave_at = base + static_cast<std::size_t>(entry.wave);
        const uint8_t* h = data.data() + wave_at;
        if (std::memcmp(h, ".snd", 4) != 0)
            fail(at_offset(path, wave_at) + name + ": residual is not a .snd file");
        const uint32_t header_size = be32(h + 4), data_size = be32(h + 8), encoding = be32(h + 12);
        const uint32_t rate = be32(h + 16), channels = be32(h + 20);
        // Has to pass before the data size is tested, as size - wave_at - header_size would
        // otherwise wrap around.
        if (header_size < 24 || header_size > data.size() - wave_at)
            fail(at_offset(path, wave_at + 4) + name + ": bad .snd header size");
        if (encoding != 1 && encoding != 3)
            fail(at_offset(path, wave_at + 12) + name + ": .snd encoding " + std::to_string(encoding) +
                 " (only 1, mu-law, and 3, 16-bit, are read)");
        check_rate(rate, at_offset(path, wave_at + 16) + name + ": ");
        if (channels != 1)
            fail(at_offset(path, wave_at + 20) + name + ": " + std::to_string(channels) +
                 " channels, only mono is read");
        if (data_size > data.size() - wave_at - header_size)
            fail(at_offset(path, wave_at + 8) + name + ": residual runs past the end of the file");

        SourceDiphone d;
        d.left = entry.left;
        d.right = entry.right;
        d.origin = path + ":" + std::to_string(entry.line);
        d.rate = static_cast<int>(rate);
        const uint8_t* samples = h + header_size;
        // Mu-law stores one byte per sample, 16-bit two; an odd last byte is dropped.
        const std::size_t count = encoding == 1 ? data_size : data_size / 2;
        std::vector<double> residual(count);
        for (std::size_t i = 0; i < count; ++i) {
            // 16-bit samples are big-endian, and the cast restores the sign: bytes 0xFF 0xFE give
            // -2.
            residual[i] = encoding == 1 ? mulaw_expand(samples[i])
                                        : static_cast<int16_t>((samples[2 * i] << 8) | samples[2 * i + 1]);
        }

        const std::size_t frames = track.times.size();
        if (entry.mid < 0 || static_cast<std::size_t>(entry.mid) >= frames) {
            fail(where + name + ": middle frame " + std::to_string(entry.mid) + " outside the diphone's " +
                 std::to_string(frames) + " frames");
        }
        // An extra mark at 0 stands before the frames, so the first real period has a left
        // neighbour for its window. Frame k of the track is therefore mark k + 1.
        d.marks.push_back(0);
        for (std::size_t k = 0; k < frames; ++k) {
            const double t = track.times[k];
            if (!(t > 0.0) || t > MAX_DIPHONE_SECONDS) {
                fail(at_offset(path, track_at) + name + ": frame " + std::to_string(k) + " time " + std::to_string(t) +
                     " s out of range");
            }
            const int mark = static_cast<int>(round_half_away(t * rate));
            // The test is on rounded samples, so two times less than a sample apart can fail, as
            // does a first time that rounds to 0.
            if (mark <= d.marks.back()) {
                fail(at_offset(path, track_at) + name + ": pitch marks do not increase at frame " + std::to_string(k));
            }
            d.marks.push_back(mark);
        }
        const int last_period = frames >= 2 ? d.marks[frames] - d.marks[frames - 1] : d.marks[1];
        // The last frame has no following mark, so the period before it is repeated: marks 0, 100,
        // 210 and 330 get a closing mark at 450. The frames in use are 1 to frames, which leaves a
        // mark on both sides.
        d.marks.push_back(d.marks.back() + last_period);
        d.frame_begin = 1;
        d.frame_end = frames + 1;
        d.boundary = d.marks[1 + static_cast<std::size_t>(entry.mid)];

        const int order = track.channels - 1;
        std::vector<std::vector<double>> frame_lpc(frames,
                                                   std::vector<double>(static_cast<std::size_t>(order) + 1, 0.0));
        for (std::size_t k = 0; k < frames; ++k) {
            for (int j = 1; j <= order; ++j) {
                const float v = track.values[k * track.channels + j];
                if (!std::isfinite(v))
                    fail(at_offset(path, track_at) + name + ": predictor of frame " + std::to_string(k) +
                         " is not a number");
                frame_lpc[k][j] = v;
            }
        }
        // The extra marks at both ends borrow the nearest frame's predictor, which keeps lpc and
        // marks the same length, as resynthesize requires.
        d.lpc.push_back(frame_lpc.front());
        for (std::size_t k = 0; k < frames; ++k)
            d.lpc.push_back(frame_lpc[k]);
        d.lpc.push_back(frame_lpc.back());

        // Room after the last mark for a closing unvoiced period and windows.
        const std::size_t length = static_cast<std::size_t>(d.marks.back()) + 1024;
        // Pads with zeros but does not cut a residual that is already longer.
        residual.resize(std::max(length, residual.size()), 0.0);
        d.residual = std::move(residual);
        resynthesize(d);
        out.push_back(std::move(d));
    }
    return out;
}

namespace {

// One recording analysed once for all the diphones cut from it.
struct Recording {
    int rate = 0;
    std::vector<double> speech;
    std::vector<double> residual;
    std::vector<int> marks;
    std::vector<std::vector<double>> lpc;
};

// Computes marks, predictors and residual for the whole recording once. The marks must be complete
// first, because they set the windows, and the predictors must exist before the inverse filter
// runs. An order_option of 0 or less picks the order from the rate: 2 + 16000 / 1000 = 18.
Recording analyse_recording(const std::string& wav_path, const std::string& pm_path, int order_option)
{
    Recording rec;
    const WavData wav = read_wav(wav_path);
    rec.rate = wav.rate;
    const std::vector<double> times = read_pitch_marks(pm_path);
    const long long length = static_cast<long long>(wav.samples.size());
    rec.speech.assign(wav.samples.begin(), wav.samples.end());
    dc_block(rec.speech);

    // Marks in samples; stretches with no mark (unvoiced parts of files
    // marked only where voiced) get evenly spaced marks, 10 ms apart.
    const int step = std::max(1, rec.rate / 100);
    // At 16000 Hz step is 160 and gap 400, so periods down to 40 Hz are kept as given and longer
    // distances are filled.
    const int gap = std::max(2, rec.rate / 40);
    std::vector<int> given;
    for (std::size_t k = 0; k < times.size(); ++k) {
        const double s = round_half_away(times[k] * rec.rate);
        if (s >= static_cast<double>(length))
            break;
        const int mark = static_cast<int>(s);
        if (!given.empty() && mark <= given.back()) {
            fail(pm_path + ": mark " + std::to_string(k + 1) + ": pitch marks closer than one sample");
        }
        given.push_back(mark);
    }
    auto fill = [&](int from, int to) {  // marks strictly between from and to
        // Divides the distance into n nearly equal parts: from 0 to 1000 with step 160, n is 6 and
        // the new marks are 166, 333, 500, 666 and 833. The product is taken in long long so that
        // it cannot overflow an int.
        const int n = (to - from + step / 2) / step;
        for (int i = 1; i < n; ++i) {
            rec.marks.push_back(from + static_cast<int>((static_cast<long long>(to - from) * i) / n));
        }
    };
    int previous = 0;
    rec.marks.push_back(0);
    // Mark 0 is already in the list, and a second one would give a period of length 0.
    if (!given.empty() && given[0] == 0)
        given.erase(given.begin());
    for (int mark : given) {
        if (mark - previous > gap)
            fill(previous, mark);
        rec.marks.push_back(mark);
        previous = mark;
    }
    // Continues until a mark lies at or past the end of the recording, so an end time inside it
    // has a mark to stop at.
    while (previous < length) {
        previous += step;
        rec.marks.push_back(previous);
    }

    const int order = order_option > 0 ? order_option : 2 + rec.rate / 1000;
    const std::size_t count = rec.marks.size();
    auto sample = [&](long long i) { return i >= 0 && i < length ? rec.speech[static_cast<std::size_t>(i)] : 0.0; };
    rec.lpc.resize(count);
    std::vector<double> windowed;
    for (std::size_t k = 0; k < count; ++k) {
        const int m = rec.marks[k];
        const int right = k + 1 < count ? rec.marks[k + 1] - m : (k > 0 ? m - rec.marks[k - 1] : step);
        const int left = k > 0 ? m - rec.marks[k - 1] : right;
        windowed.assign(static_cast<std::size_t>(left + right), 0.0);
        // The slopes are zero at the neighbouring marks, so the window spans two periods and those
        // end samples can stay out.
        for (int n = -left + 1; n < right; ++n) {
            const double w = n < 0 ? half_hann(n, left) : half_hann(n, right);
            windowed[static_cast<std::size_t>(n + left)] = w * sample(static_cast<long long>(m) + n);
        }
        std::vector<double> r(static_cast<std::size_t>(order) + 1, 0.0);
        for (int lag = 0; lag <= order; ++lag) {
            double acc = 0.0;
            for (std::size_t i = static_cast<std::size_t>(lag); i < windowed.size(); ++i)
                acc += windowed[i] * windowed[i - lag];
            r[static_cast<std::size_t>(lag)] = acc;
        }
        r[0] *= 1.0 + 1e-6;  // a -60 dB floor keeps the predictor well conditioned
        levinson(r, rec.lpc[k]);
    }

    // Inverse filter, each mark's predictor from the midpoint before it to the
    // midpoint after it, exactly as the periods are filtered again later.
    rec.residual.assign(rec.speech.size(), 0.0);
    std::size_t k = 0;
    for (long long i = 0; i < length; ++i) {
        while (k + 1 < count && i >= (static_cast<long long>(rec.marks[k]) + rec.marks[k + 1]) / 2)
            ++k;
        const std::vector<double>& a = rec.lpc[k];
        double acc = rec.speech[static_cast<std::size_t>(i)];
        // Subtracts the prediction, taken from the speech with samples before the start as zero.
        // resynthesize adds the same kind of sum for grouped files, so the sign of a[j] must mean
        // the same in both.
        for (std::size_t j = 1; j < a.size(); ++j)
            acc -= a[j] * sample(i - static_cast<long long>(j));
        rec.residual[static_cast<std::size_t>(i)] = acc;
    }
    return rec;
}

std::string join_path(const std::string& dir, const std::string& file, const std::string& ext)
{
    std::string p = dir.empty() ? file : (dir.back() == '/' ? dir + file : dir + "/" + file);
    return p + ext;
}

}  // namespace

// Reads lines of the form 'name file start mid end', after an optional EST header, and cuts a copy
// of the signals for each diphone out of the analysed recording. The recordings must share one
// sample rate, and an index without a diphone line is an error.
std::vector<SourceDiphone> read_recordings(const RecordingSet& set)
{
    const std::vector<uint8_t> data = read_whole_file(set.index);
    std::vector<std::string> lines;
    {
        std::size_t pos = 0;
        while (pos < data.size()) {
            std::size_t eol = pos;
            while (eol < data.size() && data[eol] != '\n')
                ++eol;
            lines.emplace_back(reinterpret_cast<const char*>(data.data() + pos), eol - pos);
            pos = eol + 1;
        }
    }
    std::size_t first = 0;
    if (!lines.empty() && lines[0].rfind("EST_File", 0) == 0) {
        while (first < lines.size() && split_fields(lines[first]) != std::vector<std::string>{"EST_Header_End"})
            ++first;
        if (first >= lines.size())
            fail(at_line(set.index, 1) + "header has no EST_Header_End line");
        ++first;
    }

    // The few recordings used last stay analysed: indexes list a file's
    // diphones together, and a voice's recordings need not all fit in memory.
    constexpr std::size_t KEPT = 4;
    std::vector<std::pair<std::string, std::unique_ptr<Recording>>> recordings;
    std::vector<SourceDiphone> out;
    int rate = 0;
    std::string rate_file;
    for (std::size_t li = first; li < lines.size(); ++li) {
        const std::string where = at_line(set.index, static_cast<long>(li) + 1);
        const std::vector<std::string> f = split_fields(lines[li]);
        if (f.empty() || f[0][0] == '&' || f[0][0] == '#' || f[0][0] == ';')
            continue;
        std::string left, right;
        const bool named = split_name(f[0], left, right);
        if (f.size() != 5) {
            // A name with a dash but the wrong number of fields is taken for a damaged entry; a
            // line with no dash in its first field is skipped as something else.
            if (named || f[0].find('-') != std::string::npos)
                fail(where + "expected 'name file start mid end'");
            continue;  // a line of another form
        }
        if (!named)
            fail(where + "diphone name '" + f[0] + "' is not left-right");
        double start, mid, end;
        if (!parse_double(f[2], start) || start < 0 || start > MAX_RECORDING_SECONDS)
            fail(where + "bad start time '" + f[2] + "'");
        if (!parse_double(f[3], mid))
            fail(where + "bad mid time '" + f[3] + "'");
        if (!parse_double(f[4], end))
            fail(where + "bad end time '" + f[4] + "'");
        if (!(end > start))
            fail(where + f[0] + ": end " + f[4] + " is not after start " + f[2]);
        if (end - start > MAX_DIPHONE_SECONDS)
            fail(where + f[0] + ": longer than 10 s");
        if (mid < start || mid > end)
            fail(where + f[0] + ": mid " + f[3] + " outside its diphone (" + f[2] + " to " + f[4] + ")");

        auto cached =
            std::find_if(recordings.begin(), recordings.end(), [&](const auto& p) { return p.first == f[1]; });
        // Entries leave in the order they were added, and a hit does not move one back. The
        // iterator is taken again after the insertion, because erase and emplace_back can
        // invalidate it.
        if (cached == recordings.end()) {
            if (recordings.size() >= KEPT)
                recordings.erase(recordings.begin());
            recordings.emplace_back(f[1], nullptr);
            cached = recordings.end() - 1;
        }
        std::unique_ptr<Recording>& rec = cached->second;
        if (!rec) {
            rec = std::make_unique<Recording>(analyse_recording(
                join_path(set.wav_dir, f[1], set.wav_ext), join_path(set.pm_dir, f[1], set.pm_ext), set.lpc_order));
            // The first recording sets the rate for the rest. The comparison runs only when a
            // recording is analysed, as a cached one has already passed.
            if (rate == 0) {
                rate = rec->rate;
                rate_file = f[1];
            } else if (rec->rate != rate) {
                fail(join_path(set.wav_dir, f[1], set.wav_ext) + ": sample rate " + std::to_string(rec->rate) +
                     " Hz differs from the " + std::to_string(rate) + " Hz of " + rate_file);
            }
        }
        const Recording& r = *rec;
        const long long length = static_cast<long long>(r.speech.size());
        const long long s = static_cast<long long>(round_half_away(start * r.rate));
        const long long e = static_cast<long long>(round_half_away(end * r.rate));
        if (e > length)
            fail(where + f[0] + ": end " + f[4] + " s is past the end of " + f[1] + " (" +
                 std::to_string(static_cast<double>(length) / r.rate) + " s)");

        // Takes the marks from the first at or after start up to the first at or after end. With
        // marks 0, 160, 320 and 480 and a diphone from sample 100 to 400, begin is 1 and finish 3,
        // so the periods 160 to 320 and 320 to 480 are used.
        const std::size_t begin =
            static_cast<std::size_t>(std::lower_bound(r.marks.begin(), r.marks.end(), s) - r.marks.begin());
        const std::size_t finish =
            static_cast<std::size_t>(std::lower_bound(r.marks.begin(), r.marks.end(), e) - r.marks.begin());
        if (finish <= begin || finish >= r.marks.size())
            fail(where + f[0] + ": no pitch period between start and end");

        SourceDiphone d;
        d.left = left;
        d.right = right;
        d.origin = where.substr(0, where.size() - 2);
        d.rate = r.rate;
        // One more mark on each side, if there is one, gives the outer periods their neighbours
        // for windows.
        const std::size_t mark_lo = begin > 0 ? begin - 1 : begin;
        const std::size_t mark_hi = std::min(finish + 1, r.marks.size() - 1);
        // Moves the origin to 1024 samples before the first mark. In the example above that gives
        // offset -1024, a length of 480 + 2048 = 2528 and local marks 1024, 1184, 1344 and 1504;
        // samples outside the recording are filled with zeros.
        const long long offset = static_cast<long long>(r.marks[mark_lo]) - 1024;
        const long long local_length = static_cast<long long>(r.marks[mark_hi]) + 1024 - offset;
        d.speech.resize(static_cast<std::size_t>(local_length));
        d.residual.resize(static_cast<std::size_t>(local_length));
        for (long long i = 0; i < local_length; ++i) {
            const long long g = i + offset;
            const bool inside = g >= 0 && g < length;
            d.speech[static_cast<std::size_t>(i)] = inside ? r.speech[static_cast<std::size_t>(g)] : 0.0;
            d.residual[static_cast<std::size_t>(i)] = inside ? r.residual[static_cast<std::size_t>(g)] : 0.0;
        }
        for (std::size_t k = mark_lo; k <= mark_hi; ++k) {
            // Marks are made local by the same offset as the signals, and each keeps its
            // predictor, so marks[k] and lpc[k] stay a pair.
            d.marks.push_back(static_cast<int>(r.marks[k] - offset));
            d.lpc.push_back(r.lpc[k]);
        }
        d.frame_begin = begin - mark_lo;
        d.frame_end = finish - mark_lo;
        const double mid_sample = mid * r.rate - static_cast<double>(offset);
        // mid is checked against the times, but the first mark can lie after start, so a mid
        // before it is moved to the first mark used.
        d.boundary = std::clamp(mid_sample, static_cast<double>(d.marks[d.frame_begin]),
                                static_cast<double>(d.marks[d.frame_end]));
        out.push_back(std::move(d));
    }
    if (out.empty())
        fail(set.index + ": no diphone lines");
    return out;
}

}  // namespace quenda::voicebuild
