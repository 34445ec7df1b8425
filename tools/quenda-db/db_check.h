// Structural checks of a database: what the reader would refuse or misread,
// the layout of every diphone as get_diphone loads it, and the pairs a list of
// phonemes needs that the table lacks.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "voice_view.h"

namespace quenda::dbtool {

struct CheckResult {
    std::vector<std::string> problems;
    std::vector<std::string> phonemes;  // the list checked, the silence name included
    std::vector<std::pair<std::string, std::string>> missing;
    int diphones_loaded = 0;
    bool ok() const { return problems.empty() && missing.empty(); }
};

// A silence stretch holds noise, not bursts: its peak may stand at most this
// far above the median RMS of its frames. Frames within the margin of the
// phone boundary are left out (the other phone fades in or out there).
constexpr double SILENCE_BURST_DB = 20.0;
constexpr double SILENCE_MARGIN_MS = 20.0;

struct SilenceFigure {
    bool measured = false;                // the diphone has silence frames to judge
    int first_frame = 0, last_frame = 0;  // from 0
    int peak = 0;
    int peak_sample = 0;   // within the diphone's frames
    double median = 0;     // median frame RMS
    double excess_db = 0;  // the peak against that median
};

// The silence stretch of a diphone with the silence on one side or both.
SilenceFigure silence_burst(const Voice& voice, const LoadedDiphone& d);

// phonemes may be null: then no pair is looked for.
CheckResult check_voice(const Voice& voice, const std::vector<std::string>* phonemes);

// A phoneme list is a file of names separated by white space, or the text
// itself with names separated by commas or white space.
std::vector<std::string> read_phoneme_list(const std::string& argument, std::string& error);

}  // namespace quenda::dbtool
