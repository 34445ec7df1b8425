/*
 * Turns the diphone table into successor lists and takes a seeded random walk over them, writing
 * one pho line per step. Every duration, successor and pitch target count is drawn from the same
 * generator, so adding, dropping or reordering a single draw changes the rest of the text for a
 * given seed. The walk runs until the summed durations reach the requested seconds, with comment
 * and flush lines in between, and then finishes on silence.
 */
#include "pho_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "database/database.h"
#include "database/diphone_table.h"

namespace quenda::bench {

namespace {

// splitmix64: the same numbers on every machine.
struct Random {
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // The result lies in 0 to n - 1; n must be positive, since it is the divisor.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

}  // namespace

PhoText generate_pho(const Database* database, const PhoOptions& options)
{
    // Which phones may follow which: the diphone table, in sorted order so
    // that the text does not depend on the table's layout.
    std::map<std::string, std::vector<std::string>> next;
    const DiphoneTable* table = database->table;
    for (int s = 0; s < table->size; s++) {
        const DiphoneInfo* info = table->slots[s].info;
        if (info != nullptr)
            next[info->left].push_back(info->right);
    }
    for (auto& [left, rights] : next) {
        // The order serves the binary search in has(), and dropping duplicates gives each
        // successor an equal chance of being drawn.
        std::sort(rights.begin(), rights.end());
        rights.erase(std::unique(rights.begin(), rights.end()), rights.end());
    }
    const std::string silence = database->silence;
    auto has = [&](const std::string& a, const std::string& b) {
        auto it = next.find(a);
        return it != next.end() && std::binary_search(it->second.begin(), it->second.end(), b);
    };
    // Phones that can be followed: a walk never gets stuck on one.
    auto can_go_on = [&](const std::string& phone) {
        auto it = next.find(phone);
        return it != next.end() && !it->second.empty();
    };

    Random random{options.seed};
    PhoText out;
    char line[256];
    double t = 0;  // ms since the start, for the pitch contour
    const double middle = 0.5 * (options.low_hz + options.high_hz);
    const double swing = 0.5 * (options.high_hz - options.low_hz);
    auto pitch_at = [&](double ms) {
        // Two slow waves: a phrase-like fall and rise, and a faster accent.
        const double s = ms / 1000.0;
        // The weights add up to 1, so the wave stays within the swing: with 80 and 220 Hz that is
        // 150 plus or minus 70.
        const double f = middle + swing * (0.7 * std::sin(s * 2.0 * 3.141592653589793 / 2.9) +
                                           0.3 * std::sin(s * 2.0 * 3.141592653589793 / 0.61));
        return std::clamp(f, options.low_hz, options.high_hz);
    };
    auto emit = [&](const std::string& name, int ms, bool pitched) {
        int n = std::snprintf(line, sizeof line, "%s %d", name.c_str(), ms);
        out.text.append(line, static_cast<std::size_t>(n));
        if (pitched) {
            const int pairs = random.below(4);  // 0 to 3 targets
            for (int i = 0; i < pairs; i++) {
                // Positions are percentages of the phone: 50 for one target, 0 and 100 for two, 0,
                // 50 and 100 for three. A single target is set apart because pairs - 1 would be
                // zero.
                const int position = pairs == 1 ? 50 : (100 * i) / (pairs - 1);
                n = std::snprintf(line, sizeof line, " (%d,%.1f)", position, pitch_at(t + ms * position / 100.0));
                out.text.append(line, static_cast<std::size_t>(n));
            }
        }
        out.text += '\n';
        // The clock moves only after the targets are written, because they are placed relative to
        // the phone's start.
        t += ms;
        out.milliseconds += ms;
        out.phones++;
    };

    std::string current = silence;
    emit(silence, 100, false);
    int since_flush = 0;
    int since_comment = 0;
    // Both ends count: 40 to 200 ms gives 161 possible durations. max_ms must not be below min_ms.
    const int span = options.max_ms - options.min_ms + 1;
    while (out.milliseconds < options.seconds * 1000.0) {
        if (since_comment >= options.comment_every) {
            std::snprintf(line, sizeof line, "; phrase at %.0f ms\n", t);
            out.text += line;
            // A random head start varies the gaps: with 40, the count restarts at 0 to 20, so the
            // next comment follows after 20 to 40 phones.
            since_comment = random.below(options.comment_every / 2 + 1);
        }
        // A due flush waits until the current phone has a diphone into silence.
        if (since_flush >= options.flush_every && has(current, silence)) {
            emit(silence, 150, false);
            out.text += "#\n";
            current = silence;
            since_flush = random.below(options.flush_every / 3 + 1);
            continue;
        }
        // Not empty as long as silence has a successor, since any other current phone has passed
        // can_go_on.
        const std::vector<std::string>& choices = next[current];
        std::string phone;
        for (int tries = 0; tries < 64; tries++) {
            phone = choices[static_cast<std::size_t>(random.below(static_cast<int>(choices.size())))];
            if (can_go_on(phone))
                break;
        }
        if (!can_go_on(phone))
            phone = silence;
        emit(phone, options.min_ms + random.below(span), phone != silence);
        current = phone;
        since_flush++;
        since_comment++;
    }
    // End on silence so that the last phone is spoken whole.
    while (!has(current, silence)) {
        const std::vector<std::string>& choices = next[current];
        current = choices[static_cast<std::size_t>(random.below(static_cast<int>(choices.size())))];
        emit(current, options.min_ms + random.below(span), current != silence);
    }
    emit(silence, 100, false);
    out.text += "#\n";
    return out;
}

}  // namespace quenda::bench
