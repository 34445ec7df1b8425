// From a recorded diphone to the periods a database stores: every voiced
// period re-timed to the database period P with its pitch epoch at sample 0,
// every unvoiced stretch cut into frames of P samples plus one closing period.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp.h"
#include "sources.h"

namespace quenda::voicebuild {

constexpr uint8_t CODE_VOICED = 2;
constexpr uint8_t CODE_UNVOICED = 0;

// Measures of one source period for the periodicity test, taken over about
// 30 ms of speech around it.
struct FrameFeatures {
    double periodicity = 0.0;  // normalised autocorrelation peak at 60 to 400 Hz lags
    double rms = 0.0;
    double zero_crossings = 0.0;  // per sample
};

FrameFeatures analyse_frame(const SourceDiphone& d, std::size_t k);

struct VoicingThresholds {
    double periodicity = 0.5;
    double max_zero_crossings = 0.25;
    double min_rms = 0.0;
};

bool looks_voiced(const FrameFeatures& f, const VoicingThresholds& t);

// Where the main excitation lies relative to the source's pitch marks: the
// residual pulse of the given polarity, typically `offset` samples from the
// mark, looked for within `search` samples of that.
struct EpochModel {
    double offset = 0.0;
    int search = 8;
    int polarity = 1;
};

// Measures the epoch model over the clearly voiced periods of a voice.
// features[i] holds the features of the periods of diphones[i].
EpochModel estimate_epoch_model(const std::vector<const SourceDiphone*>& diphones,
                                const std::vector<std::vector<FrameFeatures>>& features);

// The epoch of source period k, in samples (fractional) of its signals.
double find_epoch(const SourceDiphone& d, std::size_t k, const EpochModel& model);

// A phone's typical voiced period where diphones meet: the normalised
// autocorrelation of its filter and its excitation (unit RMS, epoch at 0).
struct EdgeTarget {
    std::vector<double> autocorrelation;
    Spectrum excitation;
};

// The filter's autocorrelation and the aligned excitation of source period k,
// as an EdgeTarget of one period; false when its filter is not stable.
bool edge_period(const SourceDiphone& d, std::size_t k, int period, const EpochModel& epoch, EdgeTarget& out);

// Whether source period k lies before the phone boundary.
bool in_left_phone(const SourceDiphone& d, std::size_t k);

struct RetimeSettings {
    int period = 160;
    EpochModel epoch;
    // Consecutive voiced periods are aligned to each other within this many
    // samples of their own epochs.
    double alignment_limit = 1.0;
    // Weight of each neighbour when a voiced period is averaged with the
    // aligned periods beside it (0 = none).
    double neighbour_weight = 0.25;
    // At an end where the diphone meets others at a voiced join, the periods
    // move towards the phone's target: by edge_weight at the edge period,
    // less and less over edge_periods periods.
    const EdgeTarget* start_target = nullptr;
    const EdgeTarget* end_target = nullptr;
    double edge_weight = 0.5;             // of the filter
    double edge_excitation_weight = 0.5;  // of the excitation, as a share of edge_weight
    int edge_periods = 3;
};

struct RetimedDiphone {
    std::vector<uint8_t> voicing;  // one code per database frame
    std::vector<double> samples;   // the stored periods, in order
    double half_seg = 0.0;         // database samples before the phone boundary
    std::size_t source_begin = 0;  // the source periods used
    std::size_t source_end = 0;
};

// The database frames and stored periods that retime_diphone gives, without
// computing them.
struct Layout {
    std::size_t frames = 0;
    std::size_t periods = 0;
};
Layout retime_layout(const SourceDiphone& d, const std::vector<bool>& voiced, std::size_t begin, std::size_t end,
                     int period);

// Re-times source periods [begin, end) of d; voiced[k - d.frame_begin] says
// whether period k is voiced.
RetimedDiphone retime_diphone(const SourceDiphone& d, const std::vector<bool>& voiced, std::size_t begin,
                              std::size_t end, const RetimeSettings& settings);

// The periodic excitation of source period k re-timed to `period` samples,
// its mark at sample 0 and its mean removed.
std::vector<double> periodic_excitation(const SourceDiphone& d, std::size_t k, int period);

}  // namespace quenda::voicebuild
