/*
 * Explains which left-right pairs a build lacks and proposes alias rules to fill them.
 * absent_pair_report merges phoneme classes from the voicing files, lets the Festival definition
 * overwrite them, and collects the pairs the result does have. group_absent_pairs then sorts the
 * absent names into groups by shared phoneme and ranks substitutes by how many of a group's pairs
 * they could supply and how close they are. format_pair_report prints the groups in the order they
 * were found. Classes must be complete before grouping starts, since grouping only reads them.
 */
#include "pair_report.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "build_error.h"
#include "festival_voice.h"
#include "sources.h"
#include "voice_builder.h"

namespace quenda::voicebuild {

namespace {

using Pair = std::pair<std::string, std::string>;

// One pass, not a chain: with a to b and b to c, the name a becomes b. A name without an entry
// comes back as it is.
std::string renamed(const std::string& name, const std::vector<Pair>& renames)
{
    for (const auto& [from, to] : renames) {
        if (from == name)
            return to;
    }
    return name;
}

// Cuts at the first dash, so a-b-c gives a and b-c. Without a dash it returns false and leaves
// both outputs as they were.
bool split_pair(const std::string& name, std::string& left, std::string& right)
{
    const std::size_t dash = name.find('-');
    if (dash == std::string::npos)
        return false;
    left = name.substr(0, dash);
    right = name.substr(dash + 1);
    return true;
}

// How unlike two phonemes are: differing feature values, or, without
// features, their distance in the order they were declared.
std::size_t distance(const PhoneClasses& c, const std::string& a, const std::string& b)
{
    const auto fa = c.features.find(a), fb = c.features.find(b);
    if (fa != c.features.end() && fb != c.features.end()) {
        std::size_t d = 0;
        // Runs to the end of the longer list and reads a missing value as empty, so + l 2 against
        // + s differs in two places.
        for (std::size_t i = 0; i < std::max(fa->second.size(), fb->second.size()); ++i) {
            const std::string va = i < fa->second.size() ? fa->second[i] : "";
            const std::string vb = i < fb->second.size() ? fb->second[i] : "";
            d += va != vb;
        }
        return d;
    }
    const auto ia = std::find(c.order.begin(), c.order.end(), a), ib = std::find(c.order.begin(), c.order.end(), b);
    // A phoneme without a position ranks far away instead of being ruled out; its fill count can
    // still get it suggested.
    if (ia == c.order.end() || ib == c.order.end())
        return 1000;
    return static_cast<std::size_t>(std::abs(ia - ib));
}

}  // namespace

PhoneClasses classes_from_voicing_file(const std::string& path)
{
    PhoneClasses classes;
    const std::vector<uint8_t> bytes = read_whole_file(path);
    const std::string text(bytes.begin(), bytes.end());
    std::size_t pos = 0;
    long number = 0;
    // With <= the text after the last newline is read too, even when empty; pos then becomes size
    // + 1 and ends the loop.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        // Comments go first, so a colon behind a # does not turn a line into a class.
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string label = line.substr(0, colon);
        label.erase(std::remove_if(label.begin(), label.end(), [](unsigned char ch) { return std::isspace(ch); }),
                    label.end());
        const std::string name = label + " (line " + std::to_string(number) + ")";
        std::size_t i = colon + 1;
        while (i < line.size()) {
            while (i < line.size() && (std::isspace(static_cast<unsigned char>(line[i])) || line[i] == ','))
                ++i;
            std::size_t j = i;
            while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j])) && line[j] != ',')
                ++j;
            if (j > i) {
                const std::string phone = line.substr(i, j - i);
                // A phone listed again takes the class of the later line, while distance uses its
                // first position in order.
                classes.class_of[phone] = name;
                classes.order.push_back(phone);
            }
            i = j;
        }
    }
    return classes;
}

// Adds to what the voicing files gave: phonemes of the set get a new class, others keep theirs.
// Results are stored under the renamed names, alternates included.
void add_festival_classes(PhoneClasses& classes, const std::vector<std::string>& feature_names,
                          const std::map<std::string, std::vector<std::string>>& features,
                          const std::vector<std::string>& silences, const std::vector<Pair>& alt_left,
                          const std::vector<Pair>& alt_right, const std::vector<Pair>& renames)
{
    std::size_t vc = feature_names.size(), ctype = feature_names.size();
    for (std::size_t i = 0; i < feature_names.size(); ++i) {
        if (feature_names[i] == "vc")
            vc = i;
        if (feature_names[i] == "ctype")
            ctype = i;
    }
    if (vc == feature_names.size())
        vc = 0;  // the first feature is vowel or consonant in every Festival phone set
    for (const auto& [phone, values] : features) {
        const std::string name = renamed(phone, renames);
        classes.features[name] = values;
        std::string cls;
        // Silences are tested first so that their feature values cannot make them a vowel or a
        // consonant. They are looked up by the source's name, before renaming.
        if (std::find(silences.begin(), silences.end(), phone) != silences.end())
            cls = "silence";
        else if (vc < values.size() && values[vc] == "+")
            cls = "vowel";
        else
            cls = ctype < values.size() ? "consonant of type " + values[ctype] : "consonant";
        classes.class_of[name] = cls;
        // A phoneme already placed by a voicing file keeps that position.
        if (std::find(classes.order.begin(), classes.order.end(), name) == classes.order.end())
            classes.order.push_back(name);
    }
    for (const auto& [a, b] : alt_left)
        classes.alternates_left.emplace_back(renamed(a, renames), renamed(b, renames));
    for (const auto& [a, b] : alt_right)
        classes.alternates_right.emplace_back(renamed(a, renames), renamed(b, renames));
}

// Each round takes out the phoneme side shared by most of the remaining pairs, so an absent pair
// lands in one group. With a-x, a-y and b-x absent, a-* and *-x both cover two; a-* wins, and b-x
// is left for a second group, b-*. Names without a dash are not grouped.
std::vector<PairGroup> group_absent_pairs(const std::vector<std::string>& absent, const std::set<Pair>& present,
                                          const PhoneClasses& classes)
{
    std::vector<Pair> left_over;
    for (const std::string& name : absent) {
        Pair p;
        if (split_pair(name, p.first, p.second))
            left_over.push_back(p);
    }
    std::vector<std::string> phonemes;  // every name that occurs, in a fixed order
    for (const auto& [l, r] : present) {
        for (const std::string& n : {l, r}) {
            if (std::find(phonemes.begin(), phonemes.end(), n) == phonemes.end())
                phonemes.push_back(n);
        }
    }
    std::sort(phonemes.begin(), phonemes.end());

    std::vector<PairGroup> groups;
    while (!left_over.empty()) {
        // The flag is true for the left side, so a phoneme is counted separately as a left and as
        // a right, and a pair counts once under both its sides.
        std::map<std::pair<std::string, bool>, std::size_t> count;
        for (const auto& [l, r] : left_over) {
            ++count[{l, true}];
            ++count[{r, false}];
        }
        std::pair<std::string, bool> best;
        std::size_t most = 0;
        for (const auto& [key, n] : count) {
            // Left groups first on a tie: a rule X-* reads more naturally.
            if (n > most || (n == most && key.second && !best.second)) {
                best = key;
                most = n;
            }
        }
        PairGroup g;
        g.phoneme = best.first;
        g.left = best.second;
        std::vector<Pair> rest;
        for (const Pair& p : left_over) {
            if ((g.left ? p.first : p.second) == g.phoneme)
                g.partners.push_back(g.left ? p.second : p.first);
            else
                rest.push_back(p);
        }
        // The chosen key came from a pair in this list, so the list shrinks every round and the
        // loop ends.
        left_over = std::move(rest);

        // Counts the group's pairs that exist with z in place of the phoneme: for er-* with
        // partners t and d, z = r looks for r-t and r-d.
        auto fills = [&](const std::string& z) {
            std::size_t n = 0;
            for (const std::string& y : g.partners)
                n += present.count(g.left ? Pair{z, y} : Pair{y, z});
            return n;
        };
        auto rule = [&](const std::string& z) {
            return g.left ? g.phoneme + "-* " + z + "-*" : "*-" + g.phoneme + " *-" + z;
        };
        // The first reason given for a phoneme stands, and a phoneme that fills nothing is
        // dropped. The order of the calls below is therefore the order of preference.
        auto add = [&](const std::string& z, const std::string& why) {
            for (const PairGroup::Suggestion& s : g.suggestions) {
                if (s.by == z)
                    return;
            }
            const std::size_t n = fills(z);
            if (n > 0)
                g.suggestions.push_back({rule(z), z, n, why});
        };
        for (const auto& [from, to] : g.left ? classes.alternates_left : classes.alternates_right) {
            if (from == g.phoneme)
                add(to, "the source's own alternate");
        }
        const auto cls = classes.class_of.find(g.phoneme);
        struct Candidate {
            std::string z;
            std::size_t distance, fills;
        };
        // same holds candidates that share the class of the group's phoneme; any holds candidates
        // that have a class at all, even when the group's phoneme has none.
        std::vector<Candidate> same, any;
        for (const std::string& z : phonemes) {
            if (z == g.phoneme)
                continue;
            const std::size_t n = fills(z);
            if (n == 0)
                continue;
            const auto zc = classes.class_of.find(z);
            Candidate c{z, distance(classes, g.phoneme, z), n};
            if (cls != classes.class_of.end() && zc != classes.class_of.end() && zc->second == cls->second)
                same.push_back(c);
            if (zc != classes.class_of.end())
                any.push_back(c);
        }
        // Rounded up: five partners need three, a single partner needs one.
        const std::size_t half = (g.partners.size() + 1) / 2;
        // Distance matters only among candidates that fill half or more; below that the fill count
        // decides. With four partners, 2 fills at distance 2 go before 4 fills at distance 3, and
        // 1 fill at distance 1 comes last. The name settles full ties, which keeps the order the
        // same from run to run.
        auto nearest_first = [&](const Candidate& a, const Candidate& b) {
            const bool a_half = a.fills >= half, b_half = b.fills >= half;
            if (a_half != b_half)
                return a_half;
            if (a_half && a.distance != b.distance)
                return a.distance < b.distance;
            if (a.fills != b.fills)
                return a.fills > b.fills;
            return a.z < b.z;
        };
        std::sort(same.begin(), same.end(), nearest_first);
        std::sort(any.begin(), any.end(), nearest_first);
        const std::string class_name = cls == classes.class_of.end() ? "" : cls->second;
        for (const Candidate& c : same) {
            // Alternates added above already use up these two places.
            if (g.suggestions.size() >= 2)
                break;
            add(c.z, "nearest " + class_name + " with these pairs");
        }
        for (const Candidate& c : any) {
            // Other classes are a last resort: one suggestion, and only when nothing was found
            // before.
            if (g.suggestions.size() >= 1)
                break;
            add(c.z, "nearest phoneme of any class with these pairs");
        }
        // Only the alternates can go beyond two, as they are added without a limit.
        if (g.suggestions.size() > 2)
            g.suggestions.resize(2);
        groups.push_back(std::move(g));
    }
    return groups;
}

// The total is printed as the caller gives it, not summed from the groups.
std::string format_pair_report(const std::vector<PairGroup>& groups, std::size_t absent_count)
{
    std::string out = std::to_string(absent_count) +
                      " plain pairs absent, with no cluster variant or fallback; by phoneme, with rules an alias file "
                      "(--aliases) could hold:\n";
    for (const PairGroup& g : groups) {
        out += "  " + (g.left ? g.phoneme + "-*" : "*-" + g.phoneme) + " (" + std::to_string(g.partners.size()) + "):";
        for (const std::string& p : g.partners)
            out += " " + p;
        out += "\n";
        if (g.suggestions.empty())
            out += "      no phoneme has these pairs; record them or alias them one by one\n";
        // A line reads, for example, er-* r-* fills 2 of 3 (r: the source's own alternate).
        for (const PairGroup::Suggestion& s : g.suggestions) {
            out += "      " + s.rule + "   fills " + std::to_string(s.fills) + " of " +
                   std::to_string(g.partners.size()) + " (" + s.by + ": " + s.why + ")\n";
        }
    }
    return out;
}

std::string absent_pair_report(const BuildResult& result, const BuildOptions& options,
                               const std::vector<std::string>& voicing_files, const FestivalVoice& festival)
{
    PhoneClasses classes;
    for (const std::string& f : voicing_files) {
        // A later file overrides the class of a phone listed before. The orders are simply joined;
        // repeats do not matter because distance looks up the first position.
        const PhoneClasses c = classes_from_voicing_file(f);
        for (const auto& [phone, cls] : c.class_of)
            classes.class_of[phone] = cls;
        classes.order.insert(classes.order.end(), c.order.begin(), c.order.end());
    }
    // Runs after the files so that Festival's classes win for phonemes found in both.
    if (!festival.definition.empty()) {
        add_festival_classes(classes, festival.feature_names, festival.features, festival.silences,
                             festival.alternates_left, festival.alternates_right, options.renames);
    }
    std::set<Pair> present;
    for (const writer::DiphoneEntry& d : result.desc.diphones)
        present.insert({d.left, d.right});
    return format_pair_report(group_absent_pairs(result.summary.missing_pairs, present, classes),
                              result.summary.missing_pairs.size());
}

}  // namespace quenda::voicebuild
