// The pairs a build lacks, grouped by the phoneme that accounts for them, with
// the alias rules that would fill them: the source's own alternates first,
// then the nearest phoneme of the same class whose pairs are present.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quenda::voicebuild {

struct PhoneClasses {
    // Class of each phoneme (database names): phonemes of one class may stand
    // in for each other. Unlisted phonemes are of no class and get no
    // suggestion from another.
    std::map<std::string, std::string> class_of;
    // Feature values of each phoneme; the nearest phoneme is the one with the
    // fewest differing values (order in the class breaks ties when absent).
    std::map<std::string, std::vector<std::string>> features;
    std::vector<std::string> order;  // phonemes in the order they were declared
    // Alternates of the source (database names): (X, alt) tried first.
    std::vector<std::pair<std::string, std::string>> alternates_left, alternates_right;
};

// Classes from a voicing file: each line ('voiced: aa ae ...') is one class.
// Throws BuildError when the file cannot be read.
PhoneClasses classes_from_voicing_file(const std::string& path);

// Classes from a Festival phone set: vowels by the first feature ('vc' '+'),
// consonants by their consonant type ('ctype') when the set has one; the
// silences are a class of their own.
// renames maps the source's names to the database's (first match applies).
void add_festival_classes(PhoneClasses& classes, const std::vector<std::string>& feature_names,
                          const std::map<std::string, std::vector<std::string>>& features,
                          const std::vector<std::string>& silences,
                          const std::vector<std::pair<std::string, std::string>>& alt_left,
                          const std::vector<std::pair<std::string, std::string>>& alt_right,
                          const std::vector<std::pair<std::string, std::string>>& renames);

struct PairGroup {
    std::string phoneme;
    bool left = true;                   // the group is phoneme-* (else *-phoneme)
    std::vector<std::string> partners;  // the other side of each absent pair
    struct Suggestion {
        std::string rule;  // an alias rule line, e.g. "er-* r-*"
        std::string by;    // phoneme used
        std::size_t fills = 0;
        std::string why;  // "Festival's alternate", "nearest vowel"
    };
    // Best first, at most two: the source's alternates, then phonemes of the
    // class that fill at least half of the group, nearest first, then the
    // rest by how many they fill.
    std::vector<Suggestion> suggestions;
};

// Groups the absent pairs ("left-right") greedily, largest group first;
// present holds every pair the database has (diphones and aliases).
std::vector<PairGroup> group_absent_pairs(const std::vector<std::string>& absent,
                                          const std::set<std::pair<std::string, std::string>>& present,
                                          const PhoneClasses& classes);

// The report as printed: one block per group.
std::string format_pair_report(const std::vector<PairGroup>& groups, std::size_t absent_count);

// The report of a build that lacks pairs of its --phonemes: classes from its
// voicing files and, when one was read, the Festival definition (festival
// with an empty definition: none).
struct BuildOptions;
struct BuildResult;
struct FestivalVoice;
std::string absent_pair_report(const BuildResult& result, const BuildOptions& options,
                               const std::vector<std::string>& voicing_files, const FestivalVoice& festival);

}  // namespace quenda::voicebuild
