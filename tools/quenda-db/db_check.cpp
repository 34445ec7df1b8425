#include "db_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/stat.h>

#include "database/database.h"
#include "database/diphone_table.h"

namespace quenda::dbtool {
namespace {

std::string pair_name(const std::string& l, const std::string& r)
{
    return l + "-" + r;
}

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
    if (!current.empty())
        out.push_back(current);
    return out;
}

// What the file's own layout says, with or without the reader.
void check_raw(const Voice& voice, CheckResult& result)
{
    const RawDatabase& raw = voice.raw;
    const RawHeader& h = raw.header;
    if (!raw.index_read)
        return;
    if (raw.frame_sum != h.frame_count)
        result.problems.push_back("the frame counts of the index add up to " + std::to_string(raw.frame_sum) +
                                  ", the header says " + std::to_string(h.frame_count) +
                                  " (every entry reads as a main entry)");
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
    if (raw.wave_offset > 0 && wave_end > static_cast<int64_t>(raw.bytes.size()))
        result.problems.push_back("the waveform data end at byte " + std::to_string(wave_end) +
                                  ", past the end of the file (" + std::to_string(raw.bytes.size()) + " bytes)");
    std::map<std::pair<std::string, std::string>, int> seen;
    for (const RawEntry& e : raw.entries)
        ++seen[{e.left, e.right}];
    for (const auto& [names, count] : seen)
        if (count > 1)
            result.problems.push_back(pair_name(names.first, names.second) + " appears " + std::to_string(count) +
                                      " times in the index");
}

// The reader's view against the file's.
void check_reader_layout(const Voice& voice, CheckResult& result)
{
    const RawDatabase& raw = voice.raw;
    const Database* db = voice.db;
    if (!raw.index_read)
        return;
    if (db->wave_offset != raw.wave_offset)
        result.problems.push_back("the reader puts the waveform data at byte " + std::to_string(db->wave_offset) +
                                  ", the file's layout at " + std::to_string(raw.wave_offset));
    if (db->info_count != raw.info.size())
        result.problems.push_back("the reader holds " + std::to_string(db->info_count) +
                                  " information strings, the file " + std::to_string(raw.info.size()));
}

void check_diphone(const Voice& voice, const LoadedDiphone& d, CheckResult& result)
{
    const std::string name = pair_name(d.left, d.right);
    const int period = voice.period();
    if (d.frame_count == 0)
        result.problems.push_back(name + " has no frames");
    if (!d.load_problem.empty()) {
        result.problems.push_back(name + ": " + d.load_problem);
        return;
    }
    if (d.index_period_count >= 0 && d.index_period_count != d.period_count)
        result.problems.push_back(name + ": the index gives " + std::to_string(d.index_period_count) +
                                  " periods, its frames map to " + std::to_string(d.period_count));
    const int64_t length = static_cast<int64_t>(d.frame_count) * period;
    if (d.half_seg < 0 || d.half_seg > length)
        result.problems.push_back(name + ": half segment " + std::to_string(d.half_seg) + " outside its " +
                                  std::to_string(length) + " samples");
    if (!d.loaded)
        return;
    ++result.diphones_loaded;
    // What get_diphone loaded must be the samples that the file holds there.
    const RawDatabase& raw = voice.raw;
    if (voice.db->coding <= 1 && raw.index_read) {
        const std::size_t start = static_cast<std::size_t>(raw.wave_offset + 2 * d.wave_pos);
        for (std::size_t i = 0; i < d.samples.size(); ++i) {
            const std::size_t p = start + 2 * i;
            const auto v = static_cast<int16_t>(raw.bytes[p] | (raw.bytes[p + 1] << 8));
            if (v != d.samples[i]) {
                result.problems.push_back(name + ": get_diphone's sample " + std::to_string(i) +
                                          " differs from the file");
                break;
            }
        }
    }
}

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
    if (stat(argument.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        FILE* f = std::fopen(argument.c_str(), "rb");
        if (!f) {
            error = argument + ": " + std::strerror(errno);
            return {};
        }
        std::string text;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
        auto names = split_names(text, false);
        if (names.empty())
            error = argument + ": no phoneme names";
        return names;
    }
    auto names = split_names(argument, true);
    if (names.empty())
        error = "empty phoneme list";
    return names;
}

CheckResult check_voice(const Voice& voice, const std::vector<std::string>* phonemes)
{
    CheckResult result;
    check_raw(voice, result);
    if (!voice.db) {
        for (const auto& p : voice.raw.fatal)
            result.problems.push_back(p);
        if (voice.raw.fatal.empty())
            result.problems.push_back(voice.reader_error.empty() ? "the reader refused the database"
                                                                 : voice.reader_error);
        return result;
    }
    check_reader_layout(voice, result);
    for (const LoadedDiphone& d : voice.diphones)
        check_diphone(voice, d, result);
    check_names(voice, result);
    if (phonemes) {
        std::vector<std::string> list;
        for (const std::string& p : *phonemes)
            if (std::find(list.begin(), list.end(), p) == list.end())
                list.push_back(p);
        const std::string silence = voice.silence();
        if (std::find(list.begin(), list.end(), silence) == list.end())
            list.push_back(silence);
        result.phonemes = list;
        for (const std::string& l : list)
            for (const std::string& r : list)
                if (table_lookup(voice.db->table, l.c_str(), r.c_str()) < 0)
                    result.missing.emplace_back(l, r);
    }
    return result;
}

}  // namespace quenda::dbtool
