// Overlap-add and output: per pitch mark, the finished samples go out and one
// two-period window of the mark's stored period is added; synth_run drives a
// whole pass.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "audio/audio_format.h"
#include "common/diagnostics.h"
#include "common/flush_request.h"
#include "common/messages.h"
#include "database/database.h"
#include "phonetic/phone_source.h"
#include "synth/engine_detail.h"
#include "synth/synthesizer.h"

namespace quenda {

namespace {

void count_written(Synthesizer* synth, int written)
{
    // Saturates rather than wrapping on an endless stream.
    int64_t total = static_cast<int64_t>(synth->samples_written) + written;
    synth->samples_written = total > std::numeric_limits<int32_t>::max()
                                 ? std::numeric_limits<int32_t>::max()
                                 : static_cast<int32_t>(total);
}

// Writes count samples of out_samples; a stream that takes fewer has failed.
void write_checked(Synthesizer* synth, int count)
{
    int written = write_samples(synth->out_samples, count, output_stream);
    count_written(synth, written);
    if (written != count)
        report_fatal(CODE_OUTPUT, MSG_OUTPUT_FILE, output_name != nullptr ? output_name : "-");
}

}  // namespace

void write_output(Synthesizer* synth, int n, int gap)
{
    const int two_p = 2 * synth->database->period;
    if (n > 0) {
        for (int i = 0; i < n; i++) {
            const float x = synth->accumulator[i];
            int16_t sample;
            if (x > 32765.0f) {
                sample = 32765;
                synth->saturated = 1;
            } else if (x < -32765.0f) {
                sample = -32765;
                synth->saturated = 1;
            } else if (std::isnan(x)) {
                // Infinities of both signs met: the sample is lost, like a clipped one.
                sample = 0;
                synth->saturated = 1;
            } else {
                sample = static_cast<int16_t>(x);
            }
            synth->out_samples[i] = sample;
        }
        write_checked(synth, n);
    }
    if (gap > 0) {
        std::memset(synth->out_samples, 0, sizeof(int16_t) * static_cast<size_t>(gap < two_p ? gap : two_p));
        while (gap > two_p) {
            write_checked(synth, two_p);
            gap -= two_p;
        }
        write_checked(synth, gap);
    }
}

void add_period(Synthesizer* synth, int k)
{
    const Database* db = synth->database;
    const DiphoneSynth* prev = synth->prev;
    const DiphoneSynth* cur = synth->cur;
    const int P = db->period;
    const int two_p = 2 * P;
    const int N = prev->mark_count;

    // 1 to 3. How far this mark lies from the previous one.
    const int64_t d = static_cast<int64_t>(synth->mark_position[k]) - synth->mark_position[k - 1];
    double b = static_cast<double>(d) / P;
    if (!(b < 1.0))
        b = 1.0;
    // Marks always advance; a step back would write nothing.
    const int n = d <= two_p ? (d < 0 ? 0 : static_cast<int>(d)) : two_p;
    const int gap = detail::clamp_int32(d - two_p);
    const int keep = two_p - n;

    // 4 and 5. Samples that no later window reaches.
    write_output(synth, n, gap);
    if (synth->saturated) {
        report_warning(CODE_SATURATION, MSG_SATURATION, prev->info->left, prev->info->right);
        synth->saturated = 0;
    }

    // 6. Shift the accumulator to this mark.
    float* acc = synth->accumulator;
    std::memmove(acc, acc + n, sizeof(float) * static_cast<size_t>(keep));
    std::memset(acc + keep, 0, sizeof(float) * static_cast<size_t>(two_p - keep));

    // 7. Add this mark's window. Each loop is element by element in the order
    // the sums are defined, so vectorizing it changes no bit.
    const float* w = synth->window;
    const int frame = synth->mark_frame[k];
    const int off = (prev->period_of_frame[frame] - 1) * P;
    const int16_t* s = prev->samples + off;
    const int code = detail::voicing_code(db, prev->info, frame);
    if (detail::is_voiced(code)) {
        if (k <= synth->head_zone && prev->smooth_ok && synth->smoothing) {
            const double g = static_cast<double>(synth->head_zone - k + 1) / (2.0 * synth->head_zone);
            const int32_t* v = prev->smooth_vector;
            for (int i = 0; i < P; i++)
                acc[i] = static_cast<float>(acc[i] + b * (static_cast<double>(w[i]) * s[i] + g * v[i]));
            for (int i = 0; i < P; i++)
                acc[P + i] = static_cast<float>(
                    acc[P + i] + b * (static_cast<double>(w[P + i]) * s[i] + g * v[P + i]));
        } else if (k > N - synth->tail_zone && cur->smooth_ok && synth->smoothing) {
            const double h = static_cast<double>(synth->tail_zone - (N - k)) / (2.0 * synth->tail_zone);
            const int32_t* u = cur->smooth_vector;
            for (int i = 0; i < P; i++)
                acc[i] = static_cast<float>(acc[i] + b * (static_cast<double>(w[i]) * s[i] - h * u[i]));
            for (int i = 0; i < P; i++)
                acc[P + i] = static_cast<float>(
                    acc[P + i] + b * (static_cast<double>(w[P + i]) * s[i] - h * u[P + i]));
        } else {
            for (int i = 0; i < P; i++)
                acc[i] = static_cast<float>(acc[i] + (b * w[i]) * s[i]);
            for (int i = 0; i < P; i++)
                acc[P + i] = static_cast<float>(acc[P + i] + (b * w[P + i]) * s[i]);
        }
    } else {
        if (k <= synth->head_zone || k > N - synth->tail_zone)
            report_warning(CODE_SMOOTH, "%s", MSG_SMOOTH_PANIC);
        if (synth->parity == 1 && synth->mark_frame[k - 1] == synth->mark_frame[k]) {
            // A repeated unvoiced frame: every other copy runs backwards.
            const int16_t* end = s + two_p - 1;
            for (int i = 0; i < two_p; i++)
                acc[i] = static_cast<float>(acc[i] + (static_cast<double>(w[i]) * end[-i]) * b);
        } else {
            for (int i = 0; i < two_p; i++)
                acc[i] = static_cast<float>(acc[i] + (static_cast<double>(w[i]) * s[i]) * b);
        }
    }
    synth->parity = 1 - synth->parity;
}

int synth_run(Synthesizer* synth)
{
    Database* db = synth->database;
    int status = next_diphone(synth);
    if (status == PHONE_OK) {
        db->get_diphone(db, synth->cur);
        for (;;) {
            status = next_diphone(synth);
            if (status != PHONE_OK || flush_requested)
                break;
            place_pitch_marks(synth);
            db->get_diphone(db, synth->cur);
            compute_smoothing(synth);
            synth->parity = 0;
            synth->current_mark = 1;
            while (synth->current_mark <= synth->prev->mark_count) {
                if (flush_requested)
                    break;
                add_period(synth, synth->current_mark);
                synth->current_mark++;
            }
        }
    }
    if (!flush_requested)
        return status;
    // A flush signal: read on to the input's next flush or end without output.
    while (status == PHONE_OK)
        status = next_diphone(synth);
    report_warning(CODE_FLUSH, "%s", MSG_INPUT_FLUSH);
    flush_requested = 0;
    return status;
}

}  // namespace quenda
