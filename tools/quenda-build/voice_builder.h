// The whole build of a voice: sources in, a coding-1 database description
// out (written through the project's database writer), with a summary.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "quality.h"
#include "retime.h"
#include "sources.h"
#include "writer/writer.h"

namespace quenda::voicebuild {

enum class VoicingMode { Auto, Voiced, Unvoiced };

struct BuildOptions {
    std::string group_file;   // a grouped LPC diphone file, or
    RecordingSet recordings;  // recordings (used when recordings.index is set)

    int period = 0;                                            // stored period in samples; 0: rate / 100, at most 200
    std::string silence = "pau";                               // the source's silence phoneme
    std::vector<std::pair<std::string, std::string>> renames;  // phoneme renames, first match wins
    // Voicing by phone (plain names, before or after renaming); cluster
    // variants (s_, _t) follow their plain phone. Unlisted: the periodicity
    // test, except the silence, which is unvoiced.
    std::map<std::string, VoicingMode> voicing;
    // min_rms is a fraction of the level of the voice's loud frames.
    VoicingThresholds thresholds{0.5, 0.25, 0.02};
    // Without a level: the voice is scaled so that its largest sample is
    // `peak`. With one (dBFS, RMS against full scale): so that the median
    // RMS of its speech frames sits there, and `peak` is then a ceiling that
    // the periods reaching beyond it are turned down to, gradually.
    double peak = 24000.0;
    bool has_level = false;
    double level_db = -20.0;
    // The silence stretches (silence frames 20 ms and more from the phone
    // boundary) have their bursts turned down to this far above the median
    // RMS of their frames; 0 keeps them.
    double silence_limit_db = 14.0;
    // When set, each silence stretch whose RMS, at the voice's output level,
    // lies above silence_level_db (dBFS) is turned down to it, with a one-frame
    // ramp where the stretch meets the rest of its diphone: pauses carry less
    // room noise, the speech beside them keeps its own.
    bool has_silence_level = false;
    // Gain in dB of the unvoiced frames of every phone but the silence (the
    // periods that follow their stretches too): brings the voiceless
    // consonants back to the recordings' balance with the vowels as the
    // rendered speech is heard (0: unchanged).
    double unvoiced_gain_db = 0.0;
    double silence_level_db = -66.0;
    // When above 0: the silence diphone is zero up to just past its phone
    // boundary and fades in over this many milliseconds after it, so that a
    // pass, which ends on that diphone's left part and starts from its
    // boundary, ends and starts at 0.
    double end_fade_ms = 0.0;
    // Averaging of aligned voiced periods: off, since it flattens the periods
    // of moving transitions and the click check hears more, not fewer, jumps.
    double neighbour_weight = 0.0;
    double steady_limit = 0.0;     // averaging only where the spectrum is steady (see RetimeSettings)
    double alignment_limit = 1.0;  // samples a period may move to match the one before
    bool level_joins = true;       // even out the level of each phone across its diphones
    // How far the voiced periods where diphones meet move towards the phone's
    // typical period (0: not at all). It makes the two sides of a join more
    // alike, but the interpolated filters dull the edges a little, which the
    // click check on rendered speech hears as more high-frequency jumps
    // inside diphones; so it is off unless asked for.
    double join_blend = 0.0;
    int join_periods = 3;          // over how many periods that move fades
    double join_excitation = 1.0;  // the excitation's share of that move
    // The engine renders a voiced period's epoch (its sample 0) at the centre
    // of a two-period window that starts at the period's mark, and a mark
    // falls on average half a period into its frame: voiced content comes
    // out about 1.5 periods late, unvoiced content (whose frames run from
    // the window's start) about half a period. The phone boundary is moved
    // that much later in database time so that it is heard on time; the
    // lead is taken by the voicing of the frames at the boundary.
    double voiced_lead = 1.5;    // periods
    double unvoiced_lead = 0.5;  // periods
    std::string alias_file;
    bool cluster_aliases = true;  // X-Y absent: X-_Y, X_-Y or X_-_Y in its place
    // When given, every pair of these phonemes and the silence must be present.
    std::vector<std::string> phonemes;
    bool report_absent = false;  // absent pairs of `phonemes` go to the summary instead of failing
    std::string notice_file;
    bool progress = false;  // progress lines on standard error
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
    double speech_level_db = 0.0;                              // median RMS of the speech frames, after the gain
    std::size_t ceiling_periods = 0;                           // periods turned down to the ceiling
    std::size_t silence_bursts = 0;                            // silence stretches whose bursts were turned down
    std::size_t silence_lowered = 0;                           // silence stretches turned down to the silence level
    bool end_fade = false;                                     // the silence diphone is 0 up to its boundary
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
