// The whole build of a voice: sources in, a coding-1 database description
// out (written through the project's database writer), with a summary.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "writer/writer.h"
#include "quality.h"
#include "retime.h"
#include "sources.h"

namespace quenda::voicebuild {

enum class VoicingMode { Auto, Voiced, Unvoiced };

struct BuildOptions {
    std::string group_file;   // a grouped LPC diphone file, or
    RecordingSet recordings;  // recordings (used when recordings.index is set)

    int period = 0;              // stored period in samples; 0: rate / 100, at most 200
    std::string silence = "pau";  // the source's silence phoneme
    std::vector<std::pair<std::string, std::string>> renames;  // phoneme renames, first match wins
    // Voicing by phone (plain names, before or after renaming); cluster
    // variants (s_, _t) follow their plain phone. Unlisted: the periodicity
    // test, except the silence, which is unvoiced.
    std::map<std::string, VoicingMode> voicing;
    // min_rms is a fraction of the level of the voice's loud frames.
    VoicingThresholds thresholds{0.5, 0.25, 0.02};
    double peak = 24000.0;          // largest absolute sample of the voice
    double neighbour_weight = 0.25;  // averaging of aligned voiced periods
    double alignment_limit = 1.0;    // samples a period may move to match the one before
    bool level_joins = true;        // even out the level of each phone across its diphones
    // How far the voiced periods where diphones meet move towards the phone's
    // typical period (0: not at all). It makes the two sides of a join more
    // alike, but the interpolated filters dull the edges a little, which the
    // click check on rendered speech hears as more high-frequency jumps
    // inside diphones; so it is off unless asked for.
    double join_blend = 0.0;
    int join_periods = 3;           // over how many periods that move fades
    double join_excitation = 1.0;   // the excitation's share of that move
    std::string alias_file;
    bool cluster_aliases = true;    // X-Y absent: X-_Y, X_-Y or X_-_Y in its place
    // When given, every pair of these phonemes and the silence must be present.
    std::vector<std::string> phonemes;
    std::string notice_file;
    bool progress = false;          // progress lines on standard error
};

struct Summary {
    std::string source;
    int rate = 0;
    int period = 0;
    std::size_t diphones = 0;
    std::size_t file_aliases = 0;
    std::size_t cluster_aliases = 0;
    std::size_t fallback_aliases = 0;
    std::size_t voiced_frames = 0;
    std::size_t unvoiced_frames = 0;
    std::size_t size_bytes = 0;
    double gain = 1.0;
    std::map<std::string, std::vector<std::string>> warnings;  // by kind
    std::vector<std::string> missing_pairs;
    QualityFigures quality;
};

struct BuildResult {
    writer::DatabaseDescription desc;
    Summary summary;
};

// Reads the sources and builds the database; throws BuildError.
BuildResult build_voice(const BuildOptions& options);

// Writes the database, then reads every diphone back through the project's
// reader; a file the reader would refuse is removed and reported.
void write_voice(BuildResult& result, const std::string& path);

std::string format_summary(const Summary& summary);

// Readers of the option files, for the command line and the tests.
std::map<std::string, VoicingMode> read_voicing_file(const std::string& path);
// Notice text split into information strings at lines of three or more dashes.
std::vector<std::string> split_notice(const std::string& text, const std::string& path);

}  // namespace quenda::voicebuild
