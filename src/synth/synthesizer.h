// The synthesis engine: from phones to samples, diphone by diphone and pitch
// mark by pitch mark.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/diagnostics.h"
#include "quenda/quenda_types.h"
#include "synth/diphone_synth.h"

namespace quenda {

struct Database;
struct PhoneSource;

// The carry between diphones is kept within plus or minus this many samples,
// so that a left part lengthened by it, and the positions of its marks, stay
// far inside 32 bits however many short or negative phones pile it up.
constexpr int32_t MAX_CARRY = 1000000000;

constexpr int LOOKUP_MEMO_SIZE = 4096;  // a power of two, about twice the diphones of a voice

struct Synthesizer {
    const Database* database;  // borrowed
    PhoneSource* source;       // borrowed
    DiphoneSynth* prev;        // the diphone being output
    DiphoneSynth* cur;         // the one after it
    int32_t carry;
    int32_t samples_written;
    int32_t mark_frame[MAX_MARKS];
    int32_t mark_position[MAX_MARKS];
    int32_t head_zone;
    int32_t tail_zone;
    int32_t saturated;
    float accumulator[MAX_WINDOW];
    int16_t out_samples[MAX_WINDOW];
    float window[MAX_WINDOW];
    // Added: the window widened to double once, as every mark reads it, so
    // that the overlap-add loops need not convert it sample by sample. Set
    // together with window.
    double window_wide[MAX_WINDOW];
    float volume;
    int32_t parity;
    int32_t current_mark;
    int32_t smoothing;
    int32_t ignore_errors;
    uint16_t output_rate;
    float rate_ratio;
    // Added: slots that earlier lookups of next_diphone found, by a hash of
    // the two names (-1: none). The table does not change while a
    // synthesizer uses it, so a slot whose entry has the names asked for is
    // the one the table's own walk returns.
    int16_t lookup_memo[LOOKUP_MEMO_SIZE];
    // Where warnings and failures go.
    Diagnostics diagnostics;
    // Receives the samples (null: they are dropped). A refusal fails the
    // pass.
    quenda_sink_fn sink;
    void* sink_user;
    // Told of each diphone before its samples go out (may be null).
    quenda_event_fn event;
    void* event_user;
    // Every sample given to the sink, unsaturated.
    uint64_t total_samples;
    // Set from a signal handler or another thread: with FLUSH_REQUESTED the
    // pass reads on to the input's next flush line without output. The
    // library's calls keep SYNTHESIZING set while they run, so that a request
    // made with nothing to cancel can be dropped.
    std::atomic<int> flush_requested;
};
constexpr int FLUSH_REQUESTED = 1;
constexpr int SYNTHESIZING = 2;
static_assert(std::atomic<int>::is_always_lock_free, "the flush request must be async-signal-safe");

// Null when memory runs out.
Synthesizer* synth_create(const Database* database);
void synth_free(Synthesizer* synth);
// The functions returning an int give 0 (or a PhoneStatus), or the code of a
// failure already reported to the synthesizer's diagnostics.
int synth_reset(Synthesizer* synth);
int synth_run(Synthesizer* synth);

void synth_set_volume(Synthesizer* synth, float volume);
void synth_set_smoothing(Synthesizer* synth, int smoothing);
void synth_set_ignore_errors(Synthesizer* synth, int ignore_errors);
void synth_set_source(Synthesizer* synth, PhoneSource* source);
void synth_set_voice_freq(Synthesizer* synth, uint16_t frequency);
uint16_t synth_output_rate(const Synthesizer* synth);
float synth_volume(const Synthesizer* synth);
int synth_smoothing(const Synthesizer* synth);
int synth_ignore_errors(const Synthesizer* synth);

void fill_window(float* window, int n, float amplitude);

// The steps of a pass, in the order they run.
int next_diphone(Synthesizer* synth);
int place_pitch_marks(Synthesizer* synth);
int period_length_at(const DiphoneSynth* diphone, int position, int rate);
void compute_smoothing(Synthesizer* synth);
int add_period(Synthesizer* synth, int k);
int write_output(Synthesizer* synth, int n, int gap);
// Loads the diphone's periods, named by its phones in messages.
int load_diphone(Synthesizer* synth, DiphoneSynth* diphone);

}  // namespace quenda
