// How far one rendering is from another of the same phones: spectral
// distances over the frames voiced in both, the lag of one speech envelope
// behind the other, and, with the pho that was rendered, the phones where the
// spectra part most.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pho_text.h"

namespace quenda::dbtool {

struct CompareOptions {
    double frame_ms = 25;
    double hop_ms = 10;
    double top_hz = 8000;  // spectra compared from 0 up to here (or the Nyquist frequency)
    // The log-spectral distance is taken on power spectra averaged over this
    // band around each bin, so that it follows the envelope (formants) and
    // not where the harmonics fall, which a pitch a few percent off moves;
    // the raw figure is kept beside it.
    double smooth_hz = 200;
    double max_lag_ms = 100;  // the envelope lag is looked for within this
    std::size_t worst_phones = 8;
    std::string silence = "_";    // the pauses of the labels
    double pause_margin_ms = 30;  // of a pause next to speech, this much is left out
};

struct PhoneDistance {
    std::string name;
    double start = 0;  // seconds
    double lsd = 0;    // mean log-spectral distance over its frames, dB
    double mcd = 0;    // mean mel-cepstral distance, dB
    int frames = 0;
};

struct CompareReport {
    int rate = 0;
    double duration = 0;    // of the shorter file, seconds
    int frames = 0;         // frames of the shorter file
    int voiced_both = 0;    // frames voiced in both
    double lsd_median = 0;  // dB
    double lsd_p95 = 0;
    double raw_lsd_median = 0;  // on the unsmoothed spectra
    double raw_lsd_p95 = 0;
    double mcd_median = 0;  // dB
    double mcd_mean = 0;
    double lag_ms = 0;  // > 0: the first file's envelope comes later
    // Each file (ours, reference): the median RMS of its speech frames in dB
    // against full scale (frames within 30 dB of the loud ones), and with
    // labels the median over its pauses of each pause's peak (dBFS; -inf
    // for digital silence, NaN without pauses).
    double level_db[2] = {0, 0};
    double pause_peak_db[2] = {0, 0};
    int pauses = 0;
    std::vector<PhoneDistance> worst;  // with labels, the largest mean distances first
};

// False with error set for signals that cannot be compared (different rates,
// too short). phones may be null.
bool compare_renderings(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference, int rate,
                        const CompareOptions& options, const std::vector<PhoPhone>* phones, CompareReport& report,
                        std::string& error);

// The lag (seconds) of a's energy envelope behind b's (> 0: a comes later),
// by cross-correlating their log envelopes at 0.5 ms steps within max_lag.
double envelope_lag(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int rate, double max_lag);

}  // namespace quenda::dbtool
