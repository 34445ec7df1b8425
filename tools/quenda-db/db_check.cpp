/*
 * Checks an opened voice in passes that append plain-text problems to one CheckResult. check_voice
 * drives them: the raw index is checked first, since it can be judged even when the reader refused
 * the database, and in that case the reader's reasons are copied and the work stops there.
 * Otherwise every diphone is checked for layout and then for bursts in its silence, the names are
 * looked up through the table, and the pairs of an optional phoneme list are tried.
 * read_phoneme_list prepares that list beforehand, and silence_burst can also be called alone for
 * its figures.
 */
#include "db_check.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/stat.h>

#include "database/database.h"
#include "database/diphone_table.h"
#include "tool_files.h"

namespace quenda::dbtool {
namespace {

std::string pair_name(const std::string& l, const std::string& r)
{
    return l + "-" + r;
}

// Runs of separators yield no empty names, so "a, b" with commas set gives "a" and "b". Without
// commas the comma stays part of the name, and the same text gives "a," and "b".
std::vector<std::string> split_names(const std::string& text, bool commas)
{
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
        const bool separator =
            c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || (commas && c == ',');
        if (separator) {
            if (!current.empty())
                out.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // The last name has no separator after it and must be flushed here.
    if (!current.empty())
        out.push_back(current);
    return out;
}

// What the index, as the reader read it, says of the file's layout.
void check_raw(const Voice& voice, CheckResult& result)
{
    const RawDatabase& raw = voice.raw;
    const RawHeader& h = raw.header;
    // Without a fully read index the sums below would be compared with entries that are not there.
    if (!raw.index_read)
        return;
    if (raw.frame_sum != h.frame_count)
        result.problems.push_back("the frame counts of the index add up to " + std::to_string(raw.frame_sum) +
                                  ", the header says " + std::to_string(h.frame_count) +
                                  " (every entry reads as a main entry)");
    // In this coding each sample takes two bytes, so the size follows from the periods: 10 periods
    // of 160 samples make 3200 bytes. Aliases are left out because they reuse their source's
    // waveform. The 64-bit count keeps the product from overflowing an int.
    if (h.effective_coding == 1) {
        int64_t periods = 0;
        for (const RawEntry& e : raw.entries)
            if (!e.alias)
                periods += e.period_count;
        const int64_t bytes = periods * h.period * 2;
        if (bytes != h.wave_size)
            result.problems.push_back("the index's periods take " + std::to_string(bytes) +
                                      " bytes of waveform data, the header says " + std::to_string(h.wave_size));
    }
    const int64_t wave_end = static_cast<int64_t>(raw.wave_offset) + h.wave_size;
    // An offset of 0 skips the test; data that end exactly at the end of the file pass.
    if (raw.wave_offset > 0 && wave_end > static_cast<int64_t>(raw.bytes.size()))
        result.problems.push_back("the waveform data end at byte " + std::to_string(wave_end) +
                                  ", past the end of the file (" + std::to_string(raw.bytes.size()) + " bytes)");
    // The key is the pair of names, not the joined text, because "a-b" with "c" and "a" with "b-c"
    // would both read "a-b-c".
    std::map<std::pair<std::string, std::string>, int> seen;
    for (const RawEntry& e : raw.entries)
        ++seen[{e.left, e.right}];
    for (const auto& [names, count] : seen)
        if (count > 1)
            result.problems.push_back(pair_name(names.first, names.second) + " appears " + std::to_string(count) +
                                      " times in the index");
}

void check_diphone(const Voice& voice, const LoadedDiphone& d, CheckResult& result)
{
    const std::string name = pair_name(d.left, d.right);
    const int period = voice.period();
    if (d.frame_count == 0)
        result.problems.push_back(name + " has no frames");
    // A diphone that failed to load is reported with its reason alone, as its period count and
    // half segment need not mean anything.
    if (!d.load_problem.empty()) {
        result.problems.push_back(name + ": " + d.load_problem);
        return;
    }
    // A negative index count means there is nothing to compare with.
    if (d.index_period_count >= 0 && d.index_period_count != d.period_count)
        result.problems.push_back(name + ": the index gives " + std::to_string(d.index_period_count) +
                                  " periods, its frames map to " + std::to_string(d.period_count));
    const int64_t length = static_cast<int64_t>(d.frame_count) * period;
    // Both ends are allowed: a boundary at 0 or at the full length leaves one side of the diphone
    // empty.
    if (d.half_seg < 0 || d.half_seg > length)
        result.problems.push_back(name + ": half segment " + std::to_string(d.half_seg) + " outside its " +
                                  std::to_string(length) + " samples");
    if (d.loaded)
        ++result.diphones_loaded;
}

}  // namespace

// Finds the range of silence frames, takes the RMS of each, and sets the highest sample against
// the median RMS. Callers must look at measured first: it stays false for a diphone without
// silence, one not loaded, or one too short to leave a frame outside the margin.
SilenceFigure silence_burst(const Voice& voice, const LoadedDiphone& d)
{
    SilenceFigure f;
    const std::string silence = voice.silence();
    const int period = voice.period();
    if (!d.loaded || period <= 0 || (d.left != silence && d.right != silence))
        return f;
    // The frames wholly on the silence side, less those within the margin
    // of the boundary, where the neighbouring phone fades in or out.
    const int margin = static_cast<int>(SILENCE_MARGIN_MS * voice.sample_rate() / 1000.0 / period + 0.5);
    // These start values leave last below first when no frame qualifies, which is the test after
    // the loop.
    int first = d.frame_count, last = -1;
    for (int j = 0; j < d.frame_count; ++j) {
        const long start = static_cast<long>(j) * period, end = start + period;
        // With a period of 160, a margin of 2 frames and half_seg 1600, a silence on the left must
        // end by sample 1280, which keeps frames 0 to 7; one on the right must start at 1920 or
        // later, from frame 12 on.
        const bool silent_left = d.left == silence && end <= d.half_seg - static_cast<long>(margin) * period;
        const bool silent_right = d.right == silence && start >= d.half_seg + static_cast<long>(margin) * period;
        // With silence on both sides no other phone fades in at the boundary, so the margin does
        // not apply.
        const bool whole = d.left == silence && d.right == silence;
        if (whole || silent_left || silent_right) {
            first = std::min(first, j);
            last = std::max(last, j);
        }
    }
    if (last < first)
        return f;
    std::vector<double> levels;
    for (int j = first; j <= last; ++j) {
        const int16_t* x = d.frame_samples(j, period);
        // The peak may already be filled in here, but measured is still false.
        if (!x)
            return f;
        double energy = 0;
        for (int i = 0; i < period; ++i) {
            energy += static_cast<double>(x[i]) * x[i];
            // The samples are promoted to int before abs, so -32768 gives 32768 without overflow.
            // The strict comparison keeps the first of several equal peaks.
            if (std::abs(x[i]) > f.peak) {
                f.peak = std::abs(x[i]);
                f.peak_sample = j * period + i;
            }
        }
        // Frames of digital zero (a silence faded out on purpose) hold no
        // noise to measure a burst against.
        if (energy > 0)
            levels.push_back(std::sqrt(energy / period));
    }
    // All frames were digital zero; a single 0 keeps the median below defined and the excess comes
    // out as 0 dB.
    if (levels.empty())
        levels.push_back(0.0);
    std::sort(levels.begin(), levels.end());
    const std::size_t n = levels.size();
    f.median = n % 2 ? levels[n / 2] : (levels[n / 2 - 1] + levels[n / 2]) / 2;
    f.first_frame = first;
    f.last_frame = last;
    f.measured = true;
    // Both levels are raised to at least 1, which avoids a division by zero and the logarithm of
    // zero. A peak of 500 over a median of 50 gives 20 dB.
    f.excess_db = 20 * std::log10(std::max(1, f.peak) / std::max(1.0, f.median));
    return f;
}

namespace {

void check_silence(const Voice& voice, const LoadedDiphone& d, CheckResult& result)
{
    const SilenceFigure f = silence_burst(voice, d);
    // An excess exactly at the limit still passes.
    if (!f.measured || f.excess_db <= SILENCE_BURST_DB)
        return;
    char text[256];
    // Frames are counted from 0 in the figure and from 1 in the message; the sample number stays
    // counted from 0.
    std::snprintf(text, sizeof text,
                  "%s: a burst in its silence: peak %d at sample %d, %.1f dB above the median level %.1f of "
                  "frames %d-%d",
                  pair_name(d.left, d.right).c_str(), f.peak, f.peak_sample, f.excess_db, f.median, f.first_frame + 1,
                  f.last_frame + 1);
    result.problems.push_back(text);
}

// Looks up each index name in the table and compares what comes back with the diphone the voice
// view assigned to it. It reads voice.db, so it must run after check_voice has ruled out a null
// one.
void check_names(const Voice& voice, CheckResult& result)
{
    const DiphoneTable* table = voice.db->table;
    for (const NamedEntry& e : voice.names) {
        const std::string name = pair_name(e.left, e.right);
        if (e.diphone < 0)
            continue;  // an alias without source: reported with the index
        const int16_t slot = table_lookup(table, e.left.c_str(), e.right.c_str());
        if (slot < 0) {
            result.problems.push_back(name + " is in the index but a lookup does not find it");
            continue;
        }
        const DiphoneInfo* info = table->slots[slot].info;
        const LoadedDiphone& d = voice.diphones[static_cast<std::size_t>(e.diphone)];
        // These four fields together identify the stored data. For an alias, d is the entry of its
        // source, so an alias that resolves elsewhere shows up here.
        if (info->first_frame != d.first_frame || info->wave_pos != d.wave_pos || info->frame_count != d.frame_count ||
            info->half_seg != d.half_seg)
            result.problems.push_back("a lookup of " + name + " gives the data of " + info->left + "-" + info->right +
                                      (e.alias ? " rather than its alias source " : " rather than ") +
                                      (e.alias ? pair_name(e.source_left, e.source_right) : "its own"));
    }
    const std::string silence = voice.silence();
    if (table_lookup(table, silence.c_str(), silence.c_str()) < 0)
        result.problems.push_back("the silence diphone " + pair_name(silence, silence) + " is missing");
}

}  // namespace

std::vector<std::string> read_phoneme_list(const std::string& argument, std::string& error)
{
    struct stat st {};
    // Anything at that name is a file to read; a FIFO or a device is refused
    // there rather than taken as a list.
    if (stat(argument.c_str(), &st) == 0) {
        std::string text;
        try {
            const std::vector<uint8_t> bytes = tools::read_regular_file(argument, tools::TEXT_LIMIT);
            text.assign(bytes.begin(), bytes.end());
        } catch (const tools::FileError& e) {
            error = e.what();
            return {};
        }
        // In a file only white space separates, so a name may contain a comma.
        auto names = split_names(text, false);
        if (names.empty())
            error = argument + ": no phoneme names";
        return names;
    }
    // Nothing exists at that path, so the argument itself is the list. A file that happens to bear
    // the list's text as its name would have been read instead.
    auto names = split_names(argument, true);
    if (names.empty())
        error = "empty phoneme list";
    return names;
}

CheckResult check_voice(const Voice& voice, const std::vector<std::string>* phonemes)
{
    CheckResult result;
    check_raw(voice, result);
    // The remaining checks need the reader's table, which does not exist when it refused the file.
    if (!voice.db) {
        for (const auto& p : voice.raw.fatal)
            result.problems.push_back(p);
        return result;
    }
    for (const LoadedDiphone& d : voice.diphones)
        check_diphone(voice, d, result);
    for (const LoadedDiphone& d : voice.diphones)
        check_silence(voice, d, result);
    check_names(voice, result);
    if (phonemes) {
        // Repeated names are dropped while the order is kept, so a missing pair is listed once.
        std::vector<std::string> list;
        for (const std::string& p : *phonemes)
            if (std::find(list.begin(), list.end(), p) == list.end())
                list.push_back(p);
        const std::string silence = voice.silence();
        if (std::find(list.begin(), list.end(), silence) == list.end())
            list.push_back(silence);
        result.phonemes = list;
        // Both orders and each name with itself are tried: "a" and "b" with silence "_" make 3
        // names and 9 lookups.
        for (const std::string& l : list)
            for (const std::string& r : list)
                if (table_lookup(voice.db->table, l.c_str(), r.c_str()) < 0)
                    result.missing.emplace_back(l, r);
    }
    return result;
}

}  // namespace quenda::dbtool
