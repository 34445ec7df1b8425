// What a Festival diphone voice's definition (its festvox/*.scm file) says
// about the voice beyond the recordings: the phone set it selects, that phone
// set's silences and features, the diphone that stands in for a missing one,
// and the alternates it falls back on. A converted voice takes its silence
// from here instead of from the command line.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quenda::voicebuild {

struct FestivalVoice {
    std::string definition;             // the .scm file read
    std::string phone_set;              // the phone set it selects ("" when none)
    std::string phone_set_file;         // where that phone set is defined ("" when not found)
    std::vector<std::string> silences;  // the phone set's silences, in its order
    std::vector<std::string> feature_names;
    std::map<std::string, std::vector<std::string>> features;  // phone -> its feature values
    std::string default_diphone;                               // "pau-pau"; "" when the definition has none
    // Festival's alternates: an absent (X, Y) is looked up as (alt(X), Y) on
    // the left, as (X, alt(Y)) on the right.
    std::vector<std::pair<std::string, std::string>> alternates_left, alternates_right;
    std::string silence;  // the silence chosen for the source (see read_festival_voice)
};

// The definition beside a grouped diphone file, as the Debian packages lay
// voices out: VOICE/group/FILE.group and VOICE/festvox/VOICE.scm (the .scm of
// festvox/ that mentions the group file's name, else the one named after the
// folder). Throws BuildError when there is none.
std::string find_festival_definition(const std::string& group_file);

// Reads the definition. The diphone database definition used is the one
// (among those with a default_diphone) that is grouped as the source is and
// names the group file, else the first grouped one. The phone set is looked
// for in the definition's own folder and in each of library_dirs (and their
// subfolders one level down). The silence is the first of the phone set's
// silences whose silence diphone the source has, preferring the one of the
// default diphone; source_names are the source's "left-right" names (empty:
// not checked). Throws BuildError on a malformed file or a missing silence.
FestivalVoice read_festival_voice(const std::string& scm_path, bool grouped, const std::string& group_file,
                                  const std::vector<std::string>& library_dirs,
                                  const std::vector<std::string>& source_names);

// The diphone names ("left-right") of a grouped diphone file's index, in file
// order, without reading the diphones themselves.
std::vector<std::string> read_group_names(const std::string& group_file);

// Reads the definition (path, or "auto": find_festival_definition of the
// group file) for the build's source and takes its silence unless
// silence_given. Throws BuildError.
struct BuildOptions;
FestivalVoice apply_festival_voice(BuildOptions& options, const std::string& path, const std::string& library_dir,
                                   bool silence_given);

// One line for the build's summary: what was taken from the definition.
std::string describe_festival_voice(const FestivalVoice& voice);

}  // namespace quenda::voicebuild
