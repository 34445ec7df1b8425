/*
 * Builds a voice database from recorded diphones and writes it to disk once it has been read back
 * correctly. build_voice carries each diphone through one Work record: names, voicing per source
 * period, trimming to the format's limits, re-timing, then levels. Samples stay unrounded in the
 * build's own units until the entries are made, where one voice-wide gain is applied, so a step
 * that needs an output level must allow for that gain itself. Trimming needs the voicing, and the
 * silence steps need the final phone boundary, so the order of the stages matters. Aliases and
 * information strings follow, and format_summary prints the counts and warnings gathered on the
 * way.
 */
#include "voice_builder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <set>
#include <string_view>

#include "build_error.h"
#include "common/diagnostics.h"
#include "database/database.h"
#include "database/diphone_table.h"
#include "database/diphone_wave.h"
#include "database/frame_periods.h"
#include "dsp.h"

namespace quenda::voicebuild {

namespace {

constexpr std::size_t MAX_SAMPLES = 10000;  // per diphone, what the reader loads
constexpr std::size_t MAX_PERIODS = 255;    // period numbers are 8-bit
constexpr std::size_t MAX_ENTRIES = 32767;  // index entries, main and alias
constexpr std::size_t MAX_OWN_INFO = 9;     // the reader keeps 10 with its empty last one
constexpr std::size_t WARNINGS_SHOWN = 5;   // per kind, in the summary

using Pair = std::pair<std::string, std::string>;

std::string basename_of(const std::string& path)
{
    // Only '/' separates directories: 'a/b/voice.grp' gives 'voice.grp', and a path that ends in
    // '/' gives an empty name.
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string renamed(const std::string& name, const std::vector<std::pair<std::string, std::string>>& renames)
{
    // Renames are not chained: with a to b and b to c in the list, 'a' comes out as 'b'.
    for (const auto& [from, to] : renames) {
        if (from == name)
            return to;
    }
    return name;
}

// The plain phone of a cluster variant: "s_" and "_t" give "s" and "t".
std::string plain_of(const std::string& name)
{
    // Strips underscores from both ends and leaves inner ones, so '_t_' gives 't'. A name made of
    // underscores alone comes back unchanged, so that it does not turn into an empty key.
    std::size_t a = 0, b = name.size();
    while (a < b && name[a] == '_')
        ++a;
    while (b > a && name[b - 1] == '_')
        --b;
    return a < b ? name.substr(a, b - a) : name;
}

void warn(Summary& s, const std::string& kind, const std::string& message)
{
    // The first message of a kind creates its list, so an empty map means that nothing was warned
    // about; format_summary relies on that.
    s.warnings[kind].push_back(message);
}

// One diphone on its way through build_voice. voiced is indexed from source.frame_begin and not
// from begin, so trimming moves begin and end without touching it.
struct Work {
    SourceDiphone source;
    std::string left, right;  // database names
    std::vector<bool> voiced;
    std::size_t begin = 0, end = 0;  // the source periods kept
    RetimedDiphone built;
    // Gains at the first and the last stored period when joins are levelled, with a straight line
    // between them; 1 leaves the level alone.
    double gain_start = 1.0, gain_end = 1.0;
    double half_seg = 0.0;  // as written, the lead included
};

double period_rms(const double* p, int period)
{
    // p must point at a whole stored period: callers pass the period's number times P as the
    // offset into the samples.
    double e = 0.0;
    for (int i = 0; i < period; ++i)
        e += p[i] * p[i];
    return std::sqrt(e / period);
}

struct WordLine {
    // Blank and comment lines are counted too, although they are not returned, so messages name
    // the line an editor shows.
    long number = 0;  // from 1
    std::vector<std::string> words;
};

// The lines of a file that hold words once '#' comments are dropped. Words
// are split at white space and at any of extra_separators.
std::vector<WordLine> read_word_lines(const std::string& path, std::string_view extra_separators)
{
    const std::vector<uint8_t> data = read_whole_file(path);
    // The cast matters: isspace is undefined for a negative char, which a byte above 127 can be. A
    // carriage return counts as white space, so files with CRLF line ends read the same.
    auto separates = [&](char c) {
        return std::isspace(static_cast<unsigned char>(c)) || extra_separators.find(c) != std::string_view::npos;
    };
    std::vector<WordLine> lines;
    std::size_t pos = 0;
    long line_number = 0;
    while (pos < data.size()) {
        std::size_t eol = pos;
        while (eol < data.size() && data[eol] != '\n')
            ++eol;
        std::string text(reinterpret_cast<const char*>(data.data() + pos), eol - pos);
        // Steps over the newline. After a last line without one, pos lands past the end and the
        // loop stops.
        pos = eol + 1;
        ++line_number;
        // A '#' cuts the line wherever it stands, even inside a word: 'aa#x' leaves 'aa'. A
        // phoneme name that contains '#' therefore cannot be written in these files.
        const std::size_t hash = text.find('#');
        if (hash != std::string::npos)
            text.erase(hash);
        WordLine line;
        line.number = line_number;
        for (std::size_t i = 0; i < text.size();) {
            while (i < text.size() && separates(text[i]))
                ++i;
            std::size_t j = i;
            while (j < text.size() && !separates(text[j]))
                ++j;
            // j equals i only when separators ran to the end of the line; no empty word is stored
            // then.
            if (j > i)
                line.words.push_back(text.substr(i, j - i));
            i = j;
        }
        if (!line.words.empty())
            lines.push_back(std::move(line));
    }
    return lines;
}

// A line of the alias file, 'new-pair source-pair', split at the dashes. A side may be '*'; names
// are compared with the database's names as they stand, without renaming.
struct AliasRule {
    std::string new_left, new_right, source_left, source_right;
    std::string where;
};

std::vector<AliasRule> read_alias_file(const std::string& path)
{
    std::vector<AliasRule> rules;
    for (const WordLine& line : read_word_lines(path, "")) {
        const std::vector<std::string>& f = line.words;
        const std::string where = at_line(path, line.number);
        if (f.size() != 2)
            fail(where + "expected 'new-pair source-pair', e.g. 'hh-b hh-ax'");
        AliasRule rule;
        // Drops the last two characters of the message prefix, since build_voice adds its own ': '
        // when it quotes the place in a warning.
        rule.where = where.substr(0, where.size() - 2);
        auto split = [&](const std::string& pair, std::string& l, std::string& r) {
            // Exactly one dash with text on both sides is accepted: 'hh-b' splits into 'hh' and
            // 'b', while '-b', 'hh-' and 'a-b-c' are refused. A phoneme whose name holds a dash
            // cannot be named here.
            const std::size_t dash = pair.find('-');
            if (dash == std::string::npos || dash == 0 || dash + 1 >= pair.size() ||
                pair.find('-', dash + 1) != std::string::npos) {
                fail(where + "'" + pair + "' is not a pair left-right");
            }
            l = pair.substr(0, dash);
            r = pair.substr(dash + 1);
        };
        split(f[0], rule.new_left, rule.new_right);
        split(f[1], rule.source_left, rule.source_right);
        // Each comparison counts as 0 or 1, so the sum is the number of open sides. With both
        // open, a rule would match any pair at all.
        const int new_stars = (rule.new_left == "*") + (rule.new_right == "*");
        if (new_stars > 1)
            fail(where + "a rule may leave only one side of the new pair open");
        // A '*' in the source pair stands for the phoneme that the open side of the new pair
        // matched, so without an open side it has no value. The reverse is allowed: 'er-* r-ax'
        // fills any absent er-Y from the one pair r-ax.
        if (new_stars == 0 && (rule.source_left == "*" || rule.source_right == "*")) {
            fail(where + "'*' in the source pair needs a '*' in the new pair");
        }
        rules.push_back(rule);
    }
    return rules;
}

// Drops source periods on the silence side until the diphone fits the format.
void fit_within_limits(Work& w, const std::string& silence, int P, Summary& summary)
{
    const SourceDiphone& d = w.source;
    std::size_t begin = d.frame_begin, end = d.frame_end;
    // Periods of the left phone come before those of the right, so a period taken from the front
    // lowers this count and one taken from the back lowers right_frames.
    std::size_t left_frames = 0;
    for (std::size_t k = begin; k < end; ++k)
        left_frames += in_left_phone(d, k);
    std::size_t right_frames = (end - begin) - left_frames;
    const bool silent_left = w.left == silence, silent_right = w.right == silence;
    for (;;) {
        // The layout is computed afresh after each dropped period, as the number of stored periods
        // depends on the voicing of what is left. With P = 160 the sample limit binds first: 62
        // periods make 9920 samples and 63 make 10080. The limit of 255 periods binds first only
        // for P of 39 or less.
        const Layout layout = retime_layout(d, w.voiced, begin, end, P);
        if (layout.frames <= 255 && layout.periods <= MAX_PERIODS &&
            layout.periods * static_cast<std::size_t>(P) <= MAX_SAMPLES)
            break;
        bool from_left;
        // With silence on just one side, that side is shortened. Otherwise the phone with more
        // periods gives one up, and a tie takes it from the right.
        if (silent_left != silent_right)
            from_left = silent_left;
        else
            from_left = left_frames > right_frames;
        // Each phone keeps at least one period. A side that is down to its last one hands the cut
        // to the other, so a silence that is used up lets the cut go on into the speech. When both
        // are down to one, the test below gives up.
        if (from_left && left_frames <= 1)
            from_left = false;
        if (!from_left && right_frames <= 1)
            from_left = left_frames > 1;
        if ((from_left && left_frames <= 1) || (!from_left && right_frames <= 1)) {
            fail(d.origin + ": " + w.left + "-" + w.right +
                 ": cannot be cut to the format's limits (10000 samples, 255 periods)");
        }
        if (from_left) {
            ++begin;
            --left_frames;
        } else {
            --end;
            --right_frames;
        }
    }
    if (begin != d.frame_begin || end != d.frame_end) {
        // The time cut at the front plus the time cut at the back, measured between the source's
        // pitch marks: 800 samples at 16000 Hz are reported as 50 ms.
        const double ms =
            1000.0 * ((d.marks[begin] - d.marks[d.frame_begin]) + (d.marks[d.frame_end] - d.marks[end])) / d.rate;
        char text[256];
        std::snprintf(text, sizeof text, "%s: %s-%s: %.0f ms cut from the %s to fit 10000 samples and 255 periods",
                      d.origin.c_str(), w.left.c_str(), w.right.c_str(), ms,
                      silent_left || silent_right ? "silence side" : "ends");
        warn(summary, "trimmed", text);
    }
    w.begin = begin;
    w.end = end;
}

// How much later in database time the phone boundary goes (see
// BuildOptions::voiced_lead); it leaves at least one period (or what there
// was) after the boundary.
double boundary_lead(const RetimedDiphone& b, const BuildOptions& o, int P)
{
    const double length = static_cast<double>(b.voicing.size()) * P;
    if (b.voicing.empty())
        return 0.0;
    // The frame that holds the boundary counts as the one after it, and the frame before that as
    // the one before. The clamp picks the last frame when the boundary lies at the very end; at
    // frame 0 one voicing serves for both.
    const long frame = std::clamp(static_cast<long>(b.half_seg / P), 0L, static_cast<long>(b.voicing.size()) - 1);
    const bool after = is_voiced_code(b.voicing[static_cast<std::size_t>(frame)]);
    const bool before = frame > 0 ? is_voiced_code(b.voicing[static_cast<std::size_t>(frame) - 1]) : after;
    // The leads are given in periods, and the two sides are averaged. With P = 160, voiced_lead
    // 0.5 and unvoiced_lead 0, a boundary between two voiced frames moves by 80 samples and one
    // with a single voiced side by 40.
    const double lead =
        0.5 * P * ((before ? o.voiced_lead : o.unvoiced_lead) + (after ? o.voiced_lead : o.unvoiced_lead));
    const double room = std::max(0.0, length - b.half_seg - P);
    return std::clamp(lead, 0.0, room);
}

// The median RMS of the speech frames: those within 30 dB of the loud ones
// (the 95th percentile), so that pauses do not pull it down.
double speech_median(std::vector<double> frames)
{
    // The vector is taken by value because it is sorted here. The 0 for an empty input makes
    // build_voice fall back to a gain of 1.
    if (frames.empty())
        return 0.0;
    std::sort(frames.begin(), frames.end());
    // The index is cut down to a whole number: of 11 frames the one at 9 is taken, so a single
    // extreme frame does not set the floor.
    const double loud = frames[static_cast<std::size_t>(0.95 * static_cast<double>(frames.size() - 1))];
    const double floor = loud * db_to_ratio(-30.0);
    std::vector<double> speech;
    for (double v : frames) {
        if (v >= floor)
            speech.push_back(v);
    }
    // There is always an element here, because the loud frame itself passes its own floor, even
    // when all frames are 0. With an even count the upper of the two middle values is returned.
    return speech[speech.size() / 2];
}

// The silence stretch of a diphone: its silence frames 20 ms and more from
// the phone boundary (the whole of the silence diphone), as the check
// judges them, with the period that continues the last one. Peaks above
// `ratio` times the median RMS of those frames are turned down; true when
// any was.
// A diphone's silence stretch: its unvoiced silence frames 20 ms and more
// from the phone boundary (every frame of the silence diphone), as a range of
// stored samples that takes in the period continuing the stretch when it ends
// the diphone.
struct SilenceStretch {
    // Numbers of database frames; frame_periods turns them into stored periods, which are numbered
    // differently once an unvoiced run has ended.
    std::vector<std::size_t> frames;
    std::size_t from = 0, to = 0;  // samples [from, to)
};

SilenceStretch silence_stretch(const RetimedDiphone& b, bool silent_left, bool silent_right, double half_seg, int P,
                               int rate)
{
    SilenceStretch st;
    // The 20 ms are rounded to the nearest whole number of frames: at 16000 Hz with P = 160 they
    // are 2 frames or 320 samples, at 22050 Hz with P = 200 they are 2 frames or 400 samples,
    // about 18 ms.
    const long margin = static_cast<long>(0.020 * rate / P + 0.5) * P;
    const std::vector<std::size_t> periods = frame_periods(b.voicing);
    for (std::size_t j = 0; j < b.voicing.size(); ++j) {
        // A frame counts only when it lies wholly beyond the margin: on the left its end is
        // tested, on the right its start. This keeps the transition at the phone boundary out of
        // the stretch.
        const double start = static_cast<double>(j) * P, end = start + P;
        const bool in = (silent_left && silent_right) ||
                        (silent_left && end <= half_seg - static_cast<double>(margin)) ||
                        (silent_right && start >= half_seg + static_cast<double>(margin));
        if (in && !is_voiced_code(b.voicing[j]))
            st.frames.push_back(j);
    }
    if (st.frames.empty())
        return st;
    // Frames are mapped to periods before the sample range is formed; multiplying the frame number
    // by P would point too early after an unvoiced run that has ended.
    st.from = periods[st.frames.front()] * static_cast<std::size_t>(P);
    st.to = (periods[st.frames.back()] + 1) * static_cast<std::size_t>(P);
    // Where the silence closes the diphone, one more stored period continues the last frame and
    // must be treated alike. After a left-hand silence the range stops at the last frame, since
    // speech follows.
    if (silent_right || (silent_left && silent_right))
        st.to += static_cast<std::size_t>(P);  // the continuing period
    // Keeps the extra period within what is stored.
    st.to = std::min(st.to, b.samples.size());
    return st;
}

bool clean_silence(RetimedDiphone& b, bool silent_left, bool silent_right, double half_seg, int P, int rate,
                   double ratio)
{
    const SilenceStretch st = silence_stretch(b, silent_left, silent_right, half_seg, P, rate);
    if (st.frames.empty())
        return false;
    const std::vector<std::size_t> periods = frame_periods(b.voicing);
    std::vector<double> levels;
    // One RMS for each silence frame. The continuing period is not among them, though its peaks
    // are checked below.
    for (std::size_t j : st.frames)
        levels.push_back(period_rms(b.samples.data() + periods[j] * static_cast<std::size_t>(P), P));
    std::sort(levels.begin(), levels.end());
    // The median is used so that a burst in a few frames does not raise its own limit. The floor
    // of 1 keeps the limit from falling to 0 in digital silence. A median of 20 with a ratio of 4
    // turns down peaks above 80.
    const double limit = std::max(1.0, levels[levels.size() / 2]) * ratio;
    bool loud = false;
    for (std::size_t i = st.from; i < st.to; ++i)
        loud = loud || std::fabs(b.samples[i]) > limit;
    // A stretch with no peak above the limit is left exactly as it was and does not count as a
    // burst. The last argument is 1 ms in samples, 16 at 16000 Hz, and at least 1.
    if (loud)
        limit_peaks(b.samples, st.from, st.to, limit, std::max(1, rate / 1000));
    return loud;
}

// Turns a silence stretch whose RMS is above `limit` (in the build's own
// units) down to it. The gain ramps over the frame before the stretch, on the
// side where it meets the rest of its diphone, so that the stretch keeps its
// own balance of peaks and noise and no step is heard.
bool lower_silence(RetimedDiphone& b, bool silent_left, bool silent_right, double half_seg, int P, int rate,
                   double limit)
{
    const SilenceStretch st = silence_stretch(b, silent_left, silent_right, half_seg, P, rate);
    // An empty stretch has from and to at 0; leaving here also avoids a division by zero in the
    // RMS.
    if (st.to <= st.from)
        return false;
    double sum = 0.0;
    for (std::size_t i = st.from; i < st.to; ++i)
        sum += b.samples[i] * b.samples[i];
    const double rms = std::sqrt(sum / static_cast<double>(st.to - st.from));
    // Written as a negation so that an RMS that is not a number leaves the samples alone as well.
    if (!(rms > limit))
        return false;
    const double g = limit / rms;
    for (std::size_t i = st.from; i < st.to; ++i)
        b.samples[i] *= g;
    const auto p = static_cast<std::size_t>(P);
    // The ramp runs down towards the stretch and never quite reaches either end value: with g =
    // 0.5 and 160 samples the factor goes from 0.9969 to 0.5031, and the stretch goes on at 0.5.
    // It is shorter when fewer samples come before the stretch. The silence diphone takes neither
    // branch, as it has no speech to meet.
    if (silent_right && !silent_left) {
        const std::size_t ramp = std::min(p, st.from);
        for (std::size_t i = st.from - ramp; i < st.from; ++i)
            b.samples[i] *= 1.0 + (g - 1.0) * static_cast<double>(i - (st.from - ramp) + 1) / static_cast<double>(ramp + 1);
    } else if (silent_left && !silent_right) {
        // The mirror image: the gain starts close to g just after the stretch and climbs back
        // towards 1, over no more samples than the diphone still has.
        const std::size_t ramp = std::min(p, b.samples.size() - st.to);
        for (std::size_t i = st.to; i < st.to + ramp; ++i)
            b.samples[i] *= 1.0 + (g - 1.0) * static_cast<double>(st.to + ramp - i) / static_cast<double>(ramp + 1);
    }
    return true;
}

// The silence diphone's left part and its boundary: zero up to the frame
// after the one holding the boundary, then a raised-cosine fade in over
// fade_samples. The engine ends every pass on that left part, squeezed into
// what is left of the last pause (the closing silences take no time; at a
// fast rate only a few of its frames are read), and starts a pass, like any
// pause inside one, on the right part: so a pass starts and ends at 0 and a
// pause fades its noise in.
void quiet_silence_start(RetimedDiphone& b, double half_seg, int P, std::size_t fade_samples)
{
    const auto p = static_cast<std::size_t>(P);
    const std::size_t size = b.samples.size();
    // The zeroed part ends on a frame edge: with P = 160 and the boundary at 400, frame 2 holds it
    // and samples 0 to 639 become 0.
    const auto frame = static_cast<std::size_t>(std::max(0.0, half_seg) / P);
    const std::size_t zero_to = std::min(size, (frame + 2) * p);
    for (std::size_t i = 0; i < zero_to; ++i)
        b.samples[i] = 0.0;
    // zero_to never exceeds size, so the subtraction cannot wrap around. A short diphone gets a
    // shorter fade, and one that is zeroed throughout gets none.
    const std::size_t fade = std::min(fade_samples, size - zero_to);
    for (std::size_t i = zero_to; i < zero_to + fade; ++i) {
        // t stays strictly between 0 and 1, so no step of the fade is wasted on a factor of
        // exactly 0 or 1. A fade of 3 samples uses t = 0.25, 0.5 and 0.75, which give factors of
        // about 0.15, 0.5 and 0.85.
        const double t = static_cast<double>(i - zero_to + 1) / static_cast<double>(fade + 1);
        b.samples[i] *= 0.5 - 0.5 * std::cos(std::numbers::pi * t);
    }
}

}  // namespace

std::map<std::string, VoicingMode> read_voicing_file(const std::string& path)
{
    std::map<std::string, VoicingMode> out;
    // Commas separate words too, so 'voiced: aa, ae' and 'voiced: aa ae' mean the same. Returned
    // lines have at least one word, so f[0] exists.
    for (const WordLine& line : read_word_lines(path, ",")) {
        const std::vector<std::string>& f = line.words;
        std::string mode = f[0];
        // The colon may be left out, but the space after it may not: 'voiced:aa' is a single word
        // and is refused.
        if (!mode.empty() && mode.back() == ':')
            mode.pop_back();
        VoicingMode m;
        if (mode == "voiced")
            m = VoicingMode::Voiced;
        else if (mode == "unvoiced")
            m = VoicingMode::Unvoiced;
        else if (mode == "auto")
            m = VoicingMode::Auto;
        else
            fail(at_line(path, line.number) + "expected 'voiced:', 'unvoiced:' or 'auto:' before the phones, found '" +
                 f[0] + "'");
        // A phone listed twice takes the mode of its last line.
        for (std::size_t i = 1; i < f.size(); ++i)
            out[f[i]] = m;
    }
    return out;
}

// Splits the notice into sections at lines of three or more dashes. Text gathers in current until
// such a line, or the end of the file, closes the section.
std::vector<std::string> split_notice(const std::string& text, const std::string& path)
{
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        fail(at_offset(path, nul) + "NUL byte in the notice");
    std::vector<std::string> sections;
    std::string current;
    auto close = [&]() {
        // Only line ends are trimmed at the front, so the first line keeps its indentation; at the
        // back all white space goes. A section with nothing left is dropped, so a leading or
        // doubled dash line adds no empty string.
        std::size_t a = 0, b = current.size();
        while (a < b && (current[a] == '\n' || current[a] == '\r'))
            ++a;
        while (b > a && std::isspace(static_cast<unsigned char>(current[b - 1])))
            --b;
        if (b > a)
            sections.push_back(current.substr(a, b - a));
        current.clear();
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        // The test looks at the line without trailing white space, so a dash line with a carriage
        // return still separates. Leading space is kept, which makes an indented dash line
        // ordinary text, as '--' is.
        std::string bare = line;
        while (!bare.empty() && std::isspace(static_cast<unsigned char>(bare.back())))
            bare.pop_back();
        if (bare.size() >= 3 && bare.find_first_not_of('-') == std::string::npos) {
            close();
            continue;
        }
        current += line;
        current += '\n';
    }
    // The last section has no dash line after it to close it.
    close();
    return sections;
}

BuildResult build_voice(const BuildOptions& o)
{
    BuildResult result;
    Summary& summary = result.summary;
    std::vector<SourceDiphone> sources;
    // A diphone index takes precedence when both kinds of source are given.
    if (!o.recordings.index.empty()) {
        sources = read_recordings(o.recordings);
        summary.source = basename_of(o.recordings.index);
    } else if (!o.group_file.empty()) {
        sources = read_group_file(o.group_file);
        summary.source = basename_of(o.group_file);
    } else {
        fail("no source: give a grouped diphone file or a diphone index");
    }

    // The first diphone sets the rate that the others must share: P, the silence margins and the
    // database header all use this one number.
    const int rate = sources.front().rate;
    for (const SourceDiphone& d : sources) {
        if (d.rate != rate) {
            fail(d.origin + ": sample rate " + std::to_string(d.rate) + " Hz differs from the voice's " +
                 std::to_string(rate) + " Hz");
        }
    }
    // The default period is 10 ms, capped at 200 samples: 16000 Hz gives 160, while 22050 Hz would
    // give 220 and gets 200. The check below can therefore fail only for a period asked for in the
    // options.
    const int P = o.period > 0 ? o.period : std::clamp(rate / 100, 1, 200);
    if (P > 200)
        fail("period " + std::to_string(P) + " is above 200 samples, the longest a database holds");
    summary.rate = rate;
    summary.period = P;

    // From here on silence is the database's name, to be compared with w.left and w.right and not
    // with the names in the source.
    const std::string silence = renamed(o.silence, o.renames);
    std::vector<Work> works;
    std::set<Pair> seen;
    for (SourceDiphone& d : sources) {
        Work w;
        w.left = renamed(d.left, o.renames);
        w.right = renamed(d.right, o.renames);
        // Duplicates are judged by database names, so two source diphones that renaming brings
        // together count as one pair. The set also serves the silence check below.
        if (!seen.insert({w.left, w.right}).second) {
            warn(summary, "duplicate diphone",
                 d.origin + ": " + w.left + "-" + w.right + " appears again; the first is kept");
            continue;
        }
        w.source = std::move(d);
        works.push_back(std::move(w));
    }
    sources.clear();
    // Later steps rely on this pair: it is written as the last entry, and silence_work finds it
    // without a further test.
    if (!seen.count({silence, silence})) {
        fail("no silence diphone " + o.silence + "-" + o.silence + " in " + summary.source +
             " (the silence phoneme is chosen with --silence)");
    }

    // Voicing: the phone's declared class, else the periodicity test with a
    // level floor relative to the loud frames of the whole voice.
    std::vector<std::vector<FrameFeatures>> features(works.size());
    // Levels of the periods of the whole voice, pooled for the percentile below; features keeps
    // them by diphone, in the order of works.
    std::vector<double> levels;
    for (std::size_t i = 0; i < works.size(); ++i) {
        const SourceDiphone& d = works[i].source;
        for (std::size_t k = d.frame_begin; k < d.frame_end; ++k) {
            features[i].push_back(analyse_frame(d, k));
            levels.push_back(features[i].back().rms);
        }
    }
    std::sort(levels.begin(), levels.end());
    VoicingThresholds thresholds = o.thresholds;
    // The option is a share of the loud level, not a level itself: 0.05 with a 95th percentile of
    // 2000 gives a floor of 100.
    thresholds.min_rms = o.thresholds.min_rms * (levels.empty() ? 0.0 : levels[levels.size() * 95 / 100]);
    // Exact names are tried before names without cluster underscores, so an entry for 's_'
    // overrides one for 's'. The unvoiced default for the silence applies only when the voicing
    // file does not name it.
    auto mode_of = [&](const std::string& source_name, const std::string& db_name) {
        for (const std::string& n : {source_name, db_name, plain_of(source_name), plain_of(db_name)}) {
            const auto it = o.voicing.find(n);
            if (it != o.voicing.end())
                return it->second;
        }
        return db_name == silence ? VoicingMode::Unvoiced : VoicingMode::Auto;
    };
    for (std::size_t i = 0; i < works.size(); ++i) {
        Work& w = works[i];
        const SourceDiphone& d = w.source;
        const VoicingMode left_mode = mode_of(d.left, w.left), right_mode = mode_of(d.right, w.right);
        std::vector<bool> automatic;
        for (std::size_t k = d.frame_begin; k < d.frame_end; ++k) {
            const VoicingMode m = in_left_phone(d, k) ? left_mode : right_mode;
            const FrameFeatures& f = features[i][k - d.frame_begin];
            // A declared class decides alone; the measured features count only for phones left on
            // automatic.
            w.voiced.push_back(m == VoicingMode::Voiced || (m == VoicingMode::Auto && looks_voiced(f, thresholds)));
            automatic.push_back(m == VoicingMode::Auto);
        }
        // A lone decision among automatic neighbours that agree is noise.
        std::vector<bool> smoothed = w.voiced;
        // Reads w.voiced and writes smoothed, so one correction cannot set off the next: voiced,
        // unvoiced, voiced, unvoiced, voiced becomes voiced, voiced, unvoiced, voiced, voiced. The
        // first and last periods stay as they are, and periods with a declared class are neither
        // changed nor used as neighbours.
        for (std::size_t k = 1; k + 1 < w.voiced.size(); ++k) {
            if (automatic[k] && automatic[k - 1] && automatic[k + 1] && w.voiced[k - 1] == w.voiced[k + 1]) {
                smoothed[k] = w.voiced[k - 1];
            }
        }
        w.voiced = smoothed;
    }

    RetimeSettings settings;
    settings.period = P;
    settings.neighbour_weight = o.neighbour_weight;
    settings.steady_limit = o.steady_limit;
    settings.alignment_limit = o.alignment_limit;
    {
        // The pointers lead into works, which no longer grows, and their order matches that of
        // features, as the estimate requires.
        std::vector<const SourceDiphone*> all;
        for (const Work& w : works)
            all.push_back(&w.source);
        settings.epoch = estimate_epoch_model(all, features);
    }
    // Runs after the voicing, which the layout depends on, and before the edge periods are
    // averaged, as those are the first and last periods that remain.
    for (Work& w : works)
        fit_within_limits(w, silence, P, summary);

    // Every diphone X-Y can meet every Y-Z: the voiced periods where they
    // meet move part of the way towards Y's typical period (the average of
    // all those edge periods), so that both sides of any such join are alike.
    std::map<std::string, EdgeTarget> targets;
    auto voiced_start = [&](const Work& w) { return w.voiced[w.begin - w.source.frame_begin]; };
    auto voiced_end = [&](const Work& w) { return w.voiced[w.end - 1 - w.source.frame_begin]; };
    // With no blending the targets stay empty, and the lookups below then give null at both ends.
    if (o.join_blend > 0.0) {
        struct Sum {
            EdgeTarget total;
            int count = 0;
        };
        std::map<std::string, Sum> sums;
        // Adds one edge period to its phone's sum. Cluster variants share a sum through plain_of,
        // so 's_' and '_s' count towards 's'. The silence and periods with an unstable filter are
        // left out.
        auto add = [&](const std::string& phone, const SourceDiphone& d, std::size_t k) {
            if (phone == silence)
                return;
            EdgeTarget t;
            if (!edge_period(d, k, P, settings.epoch, t))
                return;
            Sum& sum = sums[plain_of(phone)];
            // The first period of a phone sets the size of the sums; a later one whose
            // autocorrelation has another length is skipped without being counted.
            if (sum.count == 0) {
                sum.total = t;
            } else if (sum.total.autocorrelation.size() == t.autocorrelation.size()) {
                for (std::size_t i = 0; i < t.autocorrelation.size(); ++i)
                    sum.total.autocorrelation[i] += t.autocorrelation[i];
                for (std::size_t i = 0; i < t.excitation.re.size(); ++i) {
                    sum.total.excitation.re[i] += t.excitation.re[i];
                    sum.total.excitation.im[i] += t.excitation.im[i];
                }
            } else {
                return;
            }
            ++sum.count;
        };
        for (const Work& w : works) {
            if (voiced_start(w))
                add(w.left, w.source, w.begin);
            if (voiced_end(w))
                add(w.right, w.source, w.end - 1);
        }
        // An entry is created only by a period that is then counted, so count is at least 1 and
        // the divisions are sound.
        for (auto& [phone, sum] : sums) {
            EdgeTarget t = sum.total;
            for (double& v : t.autocorrelation)
                v /= sum.count;
            for (std::size_t i = 0; i < t.excitation.re.size(); ++i) {
                t.excitation.re[i] /= sum.count;
                t.excitation.im[i] /= sum.count;
            }
            targets[phone] = std::move(t);
        }
    }
    // One settings object serves all diphones; its two target pointers are set anew in each round
    // and lead into targets, which does not change during the loop.
    RetimeSettings edges = settings;
    edges.edge_weight = o.join_blend;
    edges.edge_periods = o.join_periods;
    edges.edge_excitation_weight = o.join_excitation;
    for (std::size_t i = 0; i < works.size(); ++i) {
        Work& w = works[i];
        const auto start = targets.find(plain_of(w.left));
        const auto end = targets.find(plain_of(w.right));
        // An end gets no target when it is unvoiced, when it is the silence, or when its phone
        // gave no usable edge period; it is then re-timed without any pull.
        edges.start_target = voiced_start(w) && w.left != silence && start != targets.end() ? &start->second : nullptr;
        edges.end_target = voiced_end(w) && w.right != silence && end != targets.end() ? &end->second : nullptr;
        w.built = retime_diphone(w.source, w.voiced, w.begin, w.end, edges);
        // The count is rewritten in place with a carriage return, every 25 diphones and at the
        // last one, which also ends the line.
        if (o.progress && (i % 25 == 0 || i + 1 == works.size())) {
            std::fprintf(stderr, "\rquenda-build: %zu of %zu diphones", i + 1, works.size());
            if (i + 1 == works.size())
                std::fprintf(stderr, "\n");
        }
    }

    // Level of each phone at the edges of its diphones: every diphone is
    // brought towards the phone's typical level at both ends, so that a join
    // X-Y / Y-Z meets at one level.
    if (o.level_joins) {
        std::map<std::string, std::vector<double>> edge_levels;
        auto first_voiced_rms = [&](const Work& w) { return period_rms(w.built.samples.data(), P); };
        auto last_voiced_rms = [&](const Work& w) {
            // The last frame's period has to be looked up, because stored periods outnumber frames
            // once an unvoiced run has ended. The first frame's period is simply the first one
            // stored.
            const std::vector<std::size_t> periods = frame_periods(w.built.voicing);
            return period_rms(w.built.samples.data() + periods.back() * static_cast<std::size_t>(P), P);
        };
        for (const Work& w : works) {
            if (is_voiced_code(w.built.voicing.front()))
                edge_levels[plain_of(w.left)].push_back(first_voiced_rms(w));
            if (is_voiced_code(w.built.voicing.back()))
                edge_levels[plain_of(w.right)].push_back(last_voiced_rms(w));
        }
        std::map<std::string, double> target;
        // The median keeps a few odd recordings from shifting a phone's level. All targets are
        // ready before any diphone is scaled, so the result does not depend on the order of works.
        for (auto& [phone, values] : edge_levels) {
            std::sort(values.begin(), values.end());
            target[phone] = values[values.size() / 2];
        }
        for (Work& w : works) {
            if (is_voiced_code(w.built.voicing.front())) {
                const double r = first_voiced_rms(w);
                // A silent edge period keeps a gain of 1 instead of dividing by zero. Elsewhere
                // the gain stays between half and double: a target of 3000 against an edge of 1000
                // asks for 3 and gets 2.
                if (r > 0.0)
                    w.gain_start = std::clamp(target[plain_of(w.left)] / r, 0.5, 2.0);
            }
            if (is_voiced_code(w.built.voicing.back())) {
                const double r = last_voiced_rms(w);
                if (r > 0.0)
                    w.gain_end = std::clamp(target[plain_of(w.right)] / r, 0.5, 2.0);
            }
            // An unvoiced end has no level of its own to meet and takes the gain of the other end,
            // which makes the gain constant. With both ends unvoiced both gains are still 1.
            if (!is_voiced_code(w.built.voicing.front()))
                w.gain_start = w.gain_end;
            if (!is_voiced_code(w.built.voicing.back()))
                w.gain_end = w.gain_start;
            // A gain that moves smoothly from one end to the other, period by period.
            const std::size_t periods = w.built.samples.size() / static_cast<std::size_t>(P);
            // From 1 to 1.5 over five periods the gains are 1, 1.125, 1.25, 1.375 and 1.5. A
            // single period takes gain_start, which also avoids dividing by zero.
            for (std::size_t p = 0; p < periods; ++p) {
                const double t = periods > 1 ? static_cast<double>(p) / static_cast<double>(periods - 1) : 0.0;
                const double g = w.gain_start + (w.gain_end - w.gain_start) * t;
                for (int n = 0; n < P; ++n)
                    w.built.samples[p * static_cast<std::size_t>(P) + static_cast<std::size_t>(n)] *= g;
            }
        }
    }

    // The phone boundary as the engine will read it.
    for (Work& w : works) {
        // Rounded to a whole sample, as the entry stores an integer, and kept within the diphone's
        // frames. The silence steps below measure from this value, the lead included, so it must
        // be settled before them.
        w.half_seg = std::clamp(round_half_away(w.built.half_seg + boundary_lead(w.built, o, P)), 0.0,
                                static_cast<double>(w.built.voicing.size() * P));
    }

    // Silence holds noise, not bursts: a peak far above the noise of its
    // stretch (a breath, a click of the recording) is turned down to it.
    if (o.silence_limit_db > 0.0) {
        const double ratio = db_to_ratio(o.silence_limit_db);
        for (Work& w : works) {
            if (w.left != silence && w.right != silence)
                continue;
            if (clean_silence(w.built, w.left == silence, w.right == silence, w.half_seg, P, rate, ratio)) {
                ++summary.silence_bursts;
            }
        }
    }

    // The gain is worked out here but not multiplied in until add_entry; what is compared with an
    // output level in between has to take it into account.
    double gain = 1.0;
    if (o.has_level) {
        std::vector<double> frames;
        for (const Work& w : works) {
            // Frames are measured here, not stored periods, so the extra period that closes an
            // unvoiced run does not weigh in the median.
            const std::vector<std::size_t> periods = frame_periods(w.built.voicing);
            for (std::size_t p : periods)
                frames.push_back(period_rms(w.built.samples.data() + p * static_cast<std::size_t>(P), P));
        }
        const double speech = speech_median(frames);
        // Full scale is 32768: a level of -20 dB aims at 3276.8, so a speech median of 1638.4
        // gives a gain of 2. Without any speech level the gain is 1.
        gain = speech > 0.0 ? 32768.0 * db_to_ratio(o.level_db) / speech : 1.0;
        // Turn down, period by period, what would pass the ceiling.
        for (Work& w : works) {
            const std::size_t periods = w.built.samples.size() / static_cast<std::size_t>(P);
            std::vector<double> wanted(periods, 1.0);
            bool any = false;
            for (std::size_t p = 0; p < periods; ++p) {
                double top = 0.0;
                for (int n = 0; n < P; ++n)
                    top = std::max(
                        top, std::fabs(w.built.samples[p * static_cast<std::size_t>(P) + static_cast<std::size_t>(n)]));
                // The peak is judged as it would come out after the gain: 40000 against a ceiling
                // of 30000 asks for 0.75. One factor for the whole period keeps its waveform in
                // shape.
                if (top * gain > o.peak) {
                    wanted[p] = o.peak / (top * gain);
                    any = true;
                }
            }
            // A diphone with no period above the ceiling is not touched at all.
            if (!any)
                continue;
            // The smoothed gains are what is applied and counted, so ceiling_periods may include
            // neighbours that were not too loud themselves.
            const std::vector<double> g = smooth_gains(wanted, 2);
            for (std::size_t p = 0; p < periods; ++p) {
                if (g[p] < 1.0)
                    ++summary.ceiling_periods;
                for (int n = 0; n < P; ++n)
                    w.built.samples[p * static_cast<std::size_t>(P) + static_cast<std::size_t>(n)] *= g[p];
            }
        }
    } else {
        // With no level asked for, the largest sample of the whole voice is placed at the ceiling:
        // 12000 with a ceiling of 30000 gives a gain of 2.5. One gain for all diphones keeps their
        // balance.
        double largest = 0.0;
        for (const Work& w : works) {
            for (double v : w.built.samples)
                largest = std::max(largest, std::fabs(v));
        }
        gain = largest > 0.0 ? o.peak / largest : 1.0;
    }
    summary.gain = gain;

    // Voiceless consonants: their unvoiced frames, and the period that
    // continues each stretch of them, scaled as one.
    if (o.unvoiced_gain_db != 0.0) {
        const double g = db_to_ratio(o.unvoiced_gain_db);
        for (Work& w : works) {
            if (w.left == silence && w.right == silence)
                continue;
            const std::vector<std::size_t> periods = frame_periods(w.built.voicing);
            const std::size_t frames = w.built.voicing.size();
            for (std::size_t j = 0; j < frames; ++j) {
                if (is_voiced_code(w.built.voicing[j]))
                    continue;
                // The phone that holds the frame's centre owns the frame, and a centre exactly on
                // the boundary belongs to the right one: with P = 160 and the boundary at 400,
                // frame 2 has its centre at 400 and goes right.
                const double centre = (static_cast<double>(j) + 0.5) * P;
                if ((centre < w.half_seg ? w.left : w.right) == silence)
                    continue;
                // The frame that ends an unvoiced run also scales the period stored after it. No
                // frame maps to that period, since the next voiced frame skips it, so nothing is
                // scaled twice.
                const bool run_ends = j + 1 == frames || is_voiced_code(w.built.voicing[j + 1]);
                const std::size_t last = periods[j] + (run_ends ? 1 : 0);
                for (std::size_t q = periods[j]; q <= last; ++q)
                    for (int n = 0; n < P; ++n)
                        w.built.samples[q * static_cast<std::size_t>(P) + static_cast<std::size_t>(n)] *= g;
            }
        }
    }

    // Pauses: the silence stretches turned down to the asked noise level
    // (at the output's level, after the gain), then the ends of the diphones
    // that end in the silence faded to 0.
    if (o.has_silence_level) {
        // Divided by the gain because the samples have not been scaled yet: -60 dB is about 32.8
        // at the output, which with a gain of 2 means a limit of about 16.4 here.
        const double limit = 32768.0 * db_to_ratio(o.silence_level_db) / gain;
        for (Work& w : works) {
            if (w.left != silence && w.right != silence)
                continue;
            if (lower_silence(w.built, w.left == silence, w.right == silence, w.half_seg, P, rate, limit))
                ++summary.silence_lowered;
        }
    }
    // Has to come after the lowering above: zeros written first would pull down the measured RMS
    // of the silence diphone, and the noise that remains could stay above the asked level.
    if (o.end_fade_ms > 0.0) {
        // Rounded to whole samples: 5 ms at 16000 Hz are 80.
        const auto fade = static_cast<std::size_t>(o.end_fade_ms * rate / 1000.0 + 0.5);
        for (Work& w : works) {
            // Only the silence diphone itself is changed here, and since duplicates were dropped
            // there is just one.
            if (w.left == silence && w.right == silence) {
                quiet_silence_start(w.built, w.half_seg, P, fade);
                summary.end_fade = true;
            }
        }
    }
    {
        // Measured again on the finished samples, so the summary shows the level after the
        // ceiling, the unvoiced gain and the silence steps. The tiny floor keeps the logarithm
        // finite when the voice is all zeros.
        std::vector<double> frames;
        for (const Work& w : works) {
            for (std::size_t p : frame_periods(w.built.voicing)) {
                frames.push_back(gain * period_rms(w.built.samples.data() + p * static_cast<std::size_t>(P), P));
            }
        }
        summary.speech_level_db = 20.0 * std::log10(std::max(speech_median(frames), 1e-9) / 32768.0);
    }

    writer::DatabaseDescription& desc = result.desc;
    desc.version = "3.01h";
    desc.coding = 1;
    desc.sample_rate = static_cast<int16_t>(rate);
    desc.period = static_cast<uint8_t>(P);
    // Holds recorded diphones only. Alias sources are looked up here and not in taken, so an alias
    // never points at another alias.
    std::map<Pair, std::size_t> main_entry;
    std::size_t silence_work = 0;
    auto add_entry = [&](const Work& w) {
        writer::DiphoneEntry e;
        e.left = w.left;
        e.right = w.right;
        e.half_seg = static_cast<int16_t>(w.half_seg);
        e.voicing = w.built.voicing;
        e.samples.reserve(w.built.samples.size());
        for (double v : w.built.samples) {
            // The one place where the gain reaches the samples. The clamp comes before the cast,
            // since converting a value outside the range of int16_t is undefined.
            e.samples.push_back(static_cast<int16_t>(std::clamp(round_half_away(v * gain), -32767.0, 32767.0)));
        }
        for (uint8_t c : e.voicing)
            ++(is_voiced_code(c) ? summary.voiced_frames : summary.unvoiced_frames);
        // Taken before the push, so it is the position the new entry is about to get.
        main_entry[{w.left, w.right}] = desc.diphones.size();
        desc.diphones.push_back(std::move(e));
    };
    for (std::size_t i = 0; i < works.size(); ++i) {
        if (works[i].left == silence && works[i].right == silence) {
            silence_work = i;
            continue;
        }
        add_entry(works[i]);
    }
    add_entry(works[silence_work]);  // last: the reader takes the silence name from it
    summary.diphones = desc.diphones.size();

    // Aliases: those the alias file names, then the absent plain pairs from a
    // cluster variant or a fallback rule of the alias file.
    std::set<Pair> taken;
    for (const auto& [pair, index] : main_entry)
        taken.insert(pair);
    auto add_alias = [&](const Pair& new_pair, const Pair& source) {
        // The source pair goes first in the record and the new name second, the reverse of the
        // alias file's order.
        desc.aliases.push_back({source.first, source.second, new_pair.first, new_pair.second});
        taken.insert(new_pair);
    };
    std::vector<AliasRule> rules;
    if (!o.alias_file.empty()) {
        // Rules that name a full pair are settled here in file order, and the first line for a
        // pair wins. Rules with a '*' are set aside until it is known which pairs are still
        // absent.
        for (const AliasRule& r : read_alias_file(o.alias_file)) {
            if (r.new_left == "*" || r.new_right == "*") {
                rules.push_back(r);
                continue;
            }
            const Pair new_pair{r.new_left, r.new_right}, source{r.source_left, r.source_right};
            if (taken.count(new_pair)) {
                warn(summary, "alias skipped", r.where + ": " + r.new_left + "-" + r.new_right + " is present already");
            } else if (!main_entry.count(source)) {
                warn(summary, "alias skipped",
                     r.where + ": its source " + r.source_left + "-" + r.source_right + " is absent");
            } else {
                add_alias(new_pair, source);
                ++summary.file_aliases;
            }
        }
    }
    std::vector<std::string> plain;
    auto add_plain = [&](const std::string& n) {
        // Keeps the names in the order they were first seen, without repeats; the list of missing
        // pairs follows that order.
        if (std::find(plain.begin(), plain.end(), n) == plain.end())
            plain.push_back(n);
    };
    if (!o.phonemes.empty()) {
        for (const std::string& n : o.phonemes)
            add_plain(renamed(n, o.renames));
        add_plain(silence);
    } else {
        for (const writer::DiphoneEntry& e : desc.diphones) {
            for (const std::string& n : {e.left, e.right}) {
                // Without a declared list the phonemes are taken from the diphones, leaving out
                // cluster variants such as 's_'. The silence is let in whatever its name looks
                // like.
                if (n == silence || plain_of(n) == n)
                    add_plain(n);
            }
        }
    }
    // Goes through all ordered pairs, a phoneme with itself included: 40 phonemes make 1600 pairs.
    for (const std::string& x : plain) {
        for (const std::string& y : plain) {
            const Pair pair{x, y};
            if (taken.count(pair))
                continue;
            bool done = false;
            if (o.cluster_aliases) {
                // For 's' and 't' the order is s-_t, s_-t, then s_-_t: variants that mark one side
                // come before the one that marks both.
                for (const Pair& c : {Pair{x, "_" + y}, Pair{x + "_", y}, Pair{x + "_", "_" + y}}) {
                    if (main_entry.count(c)) {
                        add_alias(pair, c);
                        ++summary.cluster_aliases;
                        done = true;
                        break;
                    }
                }
            }
            // Rules are tried in file order, and one whose source pair was not recorded lets the
            // next have its turn. With 'er-* r-*' the absent er-b sets open to 'b' and looks for
            // r-b.
            for (std::size_t r = 0; !done && r < rules.size(); ++r) {
                const AliasRule& rule = rules[r];
                std::string open;
                if (rule.new_left == "*" && rule.new_right == y)
                    open = x;
                else if (rule.new_right == "*" && rule.new_left == x)
                    open = y;
                else
                    continue;
                const Pair source{rule.source_left == "*" ? open : rule.source_left,
                                  rule.source_right == "*" ? open : rule.source_right};
                if (main_entry.count(source)) {
                    add_alias(pair, source);
                    ++summary.fallback_aliases;
                    done = true;
                }
            }
            if (!done)
                summary.missing_pairs.push_back(x + "-" + y);
        }
    }
    if (!summary.missing_pairs.empty()) {
        std::string list;
        for (const std::string& m : summary.missing_pairs)
            list += " " + m;
        // A declared phoneme list is a demand, so gaps end the build unless a report of them was
        // asked for. With a list derived from the diphones they are only warnings.
        if (!o.phonemes.empty() && !o.report_absent) {
            fail(std::to_string(summary.missing_pairs.size()) +
                 " plain pairs absent, with no cluster variant or fallback:" + list);
        }
        for (const std::string& m : summary.missing_pairs)
            warn(summary, "missing pair", m + " absent");
    }
    // The reader's lookup returns a 16-bit signed index, with negative values for a pair that is
    // absent, and aliases count as entries too.
    if (desc.diphones.size() + desc.aliases.size() > MAX_ENTRIES) {
        fail(std::to_string(desc.diphones.size() + desc.aliases.size()) +
             " diphones and aliases, more than the 32767 a database holds");
    }

    // Information strings: the notice's sections, then what this build did.
    if (!o.notice_file.empty()) {
        const std::vector<uint8_t> bytes = read_whole_file(o.notice_file);
        desc.info = split_notice(std::string(bytes.begin(), bytes.end()), o.notice_file);
        // The 1 stands for the build line added below: 8 sections fit and 9 are refused.
        if (desc.info.size() + 1 > MAX_OWN_INFO) {
            fail(o.notice_file + ": " + std::to_string(desc.info.size()) + " sections; a database holds at most " +
                 std::to_string(MAX_OWN_INFO - 1) + " besides the build line");
        }
    }
    char line[512];
    std::snprintf(line, sizeof line,
                  "Built by quenda-build from %s: %zu diphones, %zu aliases, %d Hz, period %d samples (%g Hz).",
                  summary.source.c_str(), desc.diphones.size(), desc.aliases.size(), rate, P,
                  static_cast<double>(rate) / P);
    desc.info.push_back(line);

    // Serialized here only to learn the size, so the description must be complete by now, the
    // build line included.
    summary.size_bytes = writer::serialize_database(desc).size();
    // Taken from the rounded entries, so the figures describe what is stored and not the values
    // before rounding.
    summary.quality = measure_quality(desc);
    return result;
}

namespace {

// Passes the reader's own messages through to the terminal, since the error raised afterwards
// carries only a code.
void print_reader_message(void*, const quenda_diagnostic* d)
{
    std::fputs(d->message, stderr);
}

}  // namespace

// Expects the description as build_voice leaves it, with the silence diphone last. The file is
// written under a temporary name, opened with the synthesizer's own reader and compared entry by
// entry; the commit is reached only when no problem was found.
void write_voice(BuildResult& result, const std::string& path)
{
    // A new file of this run's own beside the output: a link planted there is never followed.
    std::unique_ptr<tools::PartFile> part;
    try {
        part = std::make_unique<tools::PartFile>(path);
        part->write_and_close(writer::serialize_database(result.desc));
    } catch (const tools::FileError& e) {
        fail(e.what());
    }
    const std::string temporary = part->path();
    // Read everything back the way the synthesizer will.
    std::string problem;
    Database* db = nullptr;
    // One buffer on the heap, loaded again for each diphone.
    auto slot = std::make_unique<DiphoneWave>();
    if (int code = open_database(temporary.c_str(), nullptr, nullptr, Diagnostics{print_reader_message, nullptr}, &db);
        code != 0) {
        problem = "the reader refuses it (code " + std::to_string(code) + ")";
    } else {
        // The reader takes the silence name from the last entry, so a difference here means that
        // the order or the name did not survive.
        if (std::string(db->silence) != result.desc.diphones.back().left)
            problem = "silence name differs";
        const int P = result.desc.period;
        for (const writer::DiphoneEntry& e : result.desc.diphones) {
            const int16_t index = table_lookup(db->table, e.left.c_str(), e.right.c_str());
            if (index < 0) {
                problem = e.left + "-" + e.right + " is not found";
                break;
            }
            const DiphoneInfo* info = db->table->slots[index].info;
            if (int code = load_diphone_wave(db, info, slot.get(), Diagnostics{print_reader_message, nullptr});
                code != 0) {
                problem = "the reader refuses it (code " + std::to_string(code) + ")";
                break;
            }
            // The order of the tests matters: the sample count is compared before memcmp, which
            // otherwise could compare more samples than the reader loaded.
            if (info->frame_count != e.voicing.size() || info->half_seg != e.half_seg ||
                static_cast<std::size_t>(slot->period_count) * P != e.samples.size() ||
                std::memcmp(slot->samples, e.samples.data(), e.samples.size() * sizeof(int16_t)) != 0) {
                problem = e.left + "-" + e.right + " reads back differently";
                break;
            }
        }
        // For aliases only the lookup is tested; the samples they lead to belong to the diphones
        // compared above.
        for (const writer::AliasEntry& a : result.desc.aliases) {
            if (table_lookup(db->table, a.new_left.c_str(), a.new_right.c_str()) < 0) {
                problem = "alias " + a.new_left + "-" + a.new_right + " is not found";
                break;
            }
        }
    }
    // The reader is closed before the file is discarded or committed, so it is not still open at
    // that moment. db stays null when opening gave no database.
    if (db)
        db->close(db);
    if (!problem.empty()) {
        part->discard();
        fail(path + ": not written: " + problem);
    }
    try {
        part->commit();
    } catch (const tools::FileError& e) {
        fail(e.what());
    }
}

std::string format_summary(const Summary& s)
{
    std::string out;
    char line[512];
    std::snprintf(line, sizeof line, "source: %s, %d Hz, period %d samples\n", s.source.c_str(), s.rate, s.period);
    out += line;
    // The total is the sum of three counters, which matches the aliases in the database because
    // each call of add_alias in build_voice is followed by exactly one of them.
    std::snprintf(line, sizeof line,
                  "diphones: %zu; aliases: %zu (%zu from the alias file, %zu cluster variants, %zu fallbacks)\n",
                  s.diphones, s.file_aliases + s.cluster_aliases + s.fallback_aliases, s.file_aliases,
                  s.cluster_aliases, s.fallback_aliases);
    out += line;
    std::snprintf(line, sizeof line, "frames: %zu (%zu voiced, %zu unvoiced)\n", s.voiced_frames + s.unvoiced_frames,
                  s.voiced_frames, s.unvoiced_frames);
    out += line;
    std::snprintf(line, sizeof line, "size: %zu bytes\n", s.size_bytes);
    out += line;
    std::snprintf(line, sizeof line, "level: speech frames at %.1f dBFS (median RMS), gain %.4g\n", s.speech_level_db,
                  s.gain);
    out += line;
    // Shown only when something was turned down, unlike the line on silence bursts, which is
    // printed even with a count of 0.
    if (s.ceiling_periods > 0) {
        std::snprintf(line, sizeof line, "ceiling: %zu periods turned down\n", s.ceiling_periods);
        out += line;
    }
    std::snprintf(line, sizeof line, "silence: bursts turned down in %zu stretches\n", s.silence_bursts);
    out += line;
    if (s.silence_lowered > 0) {
        std::snprintf(line, sizeof line, "silence: %zu stretches turned down to the silence level\n", s.silence_lowered);
        out += line;
    }
    if (s.end_fade)
        out += "silence: the silence diphone is 0 up to its boundary, so passes start and end at 0\n";
    out += format_quality(s.quality);
    if (s.warnings.empty()) {
        out += "warnings: none\n";
    } else {
        // Kinds come out in the map's sorted order, while messages within a kind keep the order in
        // which they were raised.
        for (const auto& [kind, messages] : s.warnings) {
            std::snprintf(line, sizeof line, "warnings, %s: %zu\n", kind.c_str(), messages.size());
            out += line;
            // Messages are appended directly and not through the fixed buffer, so a long one is
            // not cut here. Of 12 messages 5 are shown, followed by '... and 7 more'.
            for (std::size_t i = 0; i < messages.size() && i < WARNINGS_SHOWN; ++i)
                out += "  " + messages[i] + "\n";
            if (messages.size() > WARNINGS_SHOWN) {
                std::snprintf(line, sizeof line, "  ... and %zu more\n", messages.size() - WARNINGS_SHOWN);
                out += line;
            }
        }
    }
    return out;
}

}  // namespace quenda::voicebuild
