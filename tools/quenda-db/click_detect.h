// Clicks in rendered speech: short bursts of energy above a cutoff that stand
// out from the voiced frames around them. Frames near a voicing edge are not
// judged (onsets and releases are broadband by nature).
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "pho_text.h"

namespace quenda::dbtool {

struct Voice;

// In-place radix-2 FFT (the size a power of two).
void fft(std::vector<std::complex<double>>& a);

// Normalised autocorrelation peak over the pitch lags of 60 to 400 Hz, over
// 30 ms around sample `centre`.
double periodicity(const std::vector<int16_t>& x, long centre, int rate);

struct ClickOptions {
    double frame_ms = 10;
    double hop_ms = 5;
    double cutoff_hz = 4000;
    double context_ms = 100;   // the surrounding stretch whose voiced frames give the median
    double threshold_db = 12;  // a frame this far above that median is a click
    double edge_ms = 10;       // frames this close to an unvoiced frame are skipped
    double hiss_ms = 20;       // frames mostly above the cutoff for this long are a fricative, not voice
    double join_ms = 10;       // a click this close to a join is "near a join"
};

// Where each diphone lies in the rendering, from the pho's durations.
struct DiphoneSpan {
    std::string name;  // "l-r"
    double start = 0;  // seconds
    double end = 0;
};

struct Labels {
    std::vector<DiphoneSpan> spans;
    std::vector<double> joins;  // seconds; joins[i] is the end of spans[i]
};

// Diphone i joins diphone i+1 inside phone i: at the phone's centre, or where
// the engine divides the phone between the two diphones when a voice is given
// (in proportion to the right part of the first and the left part of the
// second as the database stores them).
Labels labels_from_pho(const std::vector<PhoPhone>& phones, const std::string& silence, const Voice* voice = nullptr);

struct FrameMeasure {
    double time = 0;  // centre, seconds
    double high = 0;  // energy above the cutoff
    double low = 0;   // energy below it
    double rms = 0;
    double periodicity = 0;
    bool voiced = false;
    bool judged = false;  // voiced and away from voicing edges
    double level_db = 0;  // high against the context median (judged frames)
};

struct Click {
    double time = 0;      // seconds
    double level_db = 0;  // the peak frame against its context median
    int span = -1;        // index into the labels' spans
    bool near_join = false;
    std::string where;  // "inside a-b" or "join a-b | b-c", empty without labels
};

struct ClickReport {
    int rate = 0;
    double duration = 0;
    int frames = 0;
    int voiced_frames = 0;
    double voiced_seconds = 0;  // voiced frames times the hop
    std::vector<FrameMeasure> measures;
    std::vector<Click> clicks;
    int inside = 0;
    int at_joins = 0;
    double per_voiced_second() const { return voiced_seconds > 0 ? clicks.size() / voiced_seconds : 0; }
};

// False with error set when the signal cannot be judged (a rate whose
// Nyquist frequency lies at or below the cutoff).
bool detect_clicks(const std::vector<int16_t>& samples, int rate, const ClickOptions& options, const Labels* labels,
                   ClickReport& report, std::string& error);

}  // namespace quenda::dbtool
