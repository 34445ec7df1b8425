// Overlap-add and output: per pitch mark, the finished samples go out and one
// two-period window of the mark's stored period is added; synth_run drives a
// whole pass.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/diagnostics.h"
#include "common/hot_loops.h"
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
    synth->samples_written =
        total > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(total);
}

// Hands count samples of out_samples to the sink; a refusal fails the pass.
int write_checked(Synthesizer* synth, int count)
{
    if (count <= 0)
        return 0;
    if (synth->sink != nullptr && synth->sink(synth->sink_user, synth->out_samples, static_cast<size_t>(count)) != 0)
        return report_error(synth->diagnostics, CODE_OUTPUT, "%s", MSG_SINK_REFUSED);
    count_written(synth, count);
    synth->total_samples += static_cast<uint64_t>(count);
    return 0;
}

// The accumulated samples as 16-bit ones: a sample beyond the range is
// clipped to it, which changes it; the result tells whether any changed. A
// sample that is not a number (infinities of both signs met) comes out as a
// bound and counts as changed; the caller then sets it to 0. Each step is a
// minimum or a maximum that keeps its second operand for a NaN, as the
// processor's own do, so the vector loop and the scalar one agree.
bool convert_samples(const float* __restrict acc, int16_t* __restrict out, int n)
{
    int i = 0;
    bool changed = false;
#if defined(__SSE2__)
    const __m128 high = _mm_set1_ps(32765.0f);
    const __m128 low = _mm_set1_ps(-32765.0f);
    __m128 moved = _mm_setzero_ps();
    for (; i + 8 <= n; i += 8) {
        const __m128 x0 = _mm_loadu_ps(acc + i);
        const __m128 x1 = _mm_loadu_ps(acc + i + 4);
        const __m128 y0 = _mm_max_ps(_mm_min_ps(x0, high), low);
        const __m128 y1 = _mm_max_ps(_mm_min_ps(x1, high), low);
        moved = _mm_or_ps(moved, _mm_or_ps(_mm_cmpneq_ps(y0, x0), _mm_cmpneq_ps(y1, x1)));
        // In range, so the saturating pack only narrows.
        const __m128i packed = _mm_packs_epi32(_mm_cvttps_epi32(y0), _mm_cvttps_epi32(y1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
    changed = _mm_movemask_ps(moved) != 0;
#endif
    for (; i < n; i++) {
        const float x = acc[i];
        float y = x < 32765.0f ? x : 32765.0f;
        y = y > -32765.0f ? y : -32765.0f;
        changed = changed || y != x;
        out[i] = static_cast<int16_t>(static_cast<int32_t>(y));
    }
    return changed;
}

}  // namespace

int write_output(Synthesizer* synth, int n, int gap)
{
    const int two_p = 2 * synth->database->period;
    if (n > 0) {
        const float* acc = synth->accumulator;
        int16_t* out = synth->out_samples;
        if (convert_samples(acc, out, n)) {
            synth->saturated = 1;
            for (int i = 0; i < n; i++)
                if (std::isnan(acc[i]))
                    out[i] = 0;
        }
        if (int code = write_checked(synth, n); code != 0)
            return code;
    }
    if (gap > 0) {
        std::memset(synth->out_samples, 0, sizeof(int16_t) * static_cast<size_t>(gap < two_p ? gap : two_p));
        while (gap > two_p) {
            if (int code = write_checked(synth, two_p); code != 0)
                return code;
            gap -= two_p;
        }
        return write_checked(synth, gap);
    }
    return 0;
}

QUENDA_HOT_LOOPS int add_period(Synthesizer* synth, int k)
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
    if (int code = write_output(synth, n, gap); code != 0)
        return code;
    if (synth->saturated) {
        report_warning_about(synth->diagnostics, CODE_SATURATION,
                             Subject{prev->info->left, prev->info->right, nullptr, nullptr}, MSG_SATURATION,
                             prev->info->left, prev->info->right);
        synth->saturated = 0;
    }

    // 6. Shift the accumulator to this mark.
    float* __restrict acc = synth->accumulator;
    std::memmove(acc, acc + n, sizeof(float) * static_cast<size_t>(keep));
    for (int i = keep; i < two_p; i++)
        acc[i] = 0.0f;

    // 7. Add this mark's window. Each sum is the one defined for its
    // element, in its order: w widened to double is the same value, and the
    // two halves of the window, which share a stored sample, are worked in
    // one pass. No loop carries anything from one element to the next, so
    // vectorizing them changes no bit.
    const double* __restrict w = synth->window_wide;
    const int frame = synth->mark_frame[k];
    const int off = (prev->period_of_frame[frame] - 1) * P;
    const int16_t* __restrict s = prev->samples + off;
    float* __restrict acc2 = acc + P;
    const double* __restrict w2 = w + P;
    const int code = detail::voicing_code(db, prev->info, frame);
    if (detail::is_voiced(code)) {
        if (k <= synth->head_zone && prev->smooth_ok && synth->smoothing) {
            const double g = static_cast<double>(synth->head_zone - k + 1) / (2.0 * synth->head_zone);
            const int32_t* __restrict v = prev->smooth_vector;
            const int32_t* __restrict v2 = v + P;
            for (int i = 0; i < P; i++) {
                const double x = s[i];
                acc[i] = static_cast<float>(acc[i] + b * (w[i] * x + g * v[i]));
                acc2[i] = static_cast<float>(acc2[i] + b * (w2[i] * x + g * v2[i]));
            }
        } else if (k > N - synth->tail_zone && cur->smooth_ok && synth->smoothing) {
            const double h = static_cast<double>(synth->tail_zone - (N - k)) / (2.0 * synth->tail_zone);
            const int32_t* __restrict u = cur->smooth_vector;
            const int32_t* __restrict u2 = u + P;
            for (int i = 0; i < P; i++) {
                const double x = s[i];
                acc[i] = static_cast<float>(acc[i] + b * (w[i] * x - h * u[i]));
                acc2[i] = static_cast<float>(acc2[i] + b * (w2[i] * x - h * u2[i]));
            }
        } else {
            for (int i = 0; i < P; i++) {
                const double x = s[i];
                acc[i] = static_cast<float>(acc[i] + (b * w[i]) * x);
                acc2[i] = static_cast<float>(acc2[i] + (b * w2[i]) * x);
            }
        }
    } else {
        if (k <= synth->head_zone || k > N - synth->tail_zone)
            report_warning(synth->diagnostics, CODE_SMOOTH, "%s", MSG_SMOOTH_PANIC);
        if (synth->parity == 1 && synth->mark_frame[k - 1] == synth->mark_frame[k]) {
            // A repeated unvoiced frame: every other copy runs backwards.
            const int16_t* __restrict end = s + two_p - 1;
            for (int i = 0; i < two_p; i++)
                acc[i] = static_cast<float>(acc[i] + (w[i] * end[-i]) * b);
        } else {
            for (int i = 0; i < two_p; i++)
                acc[i] = static_cast<float>(acc[i] + (w[i] * s[i]) * b);
        }
    }
    synth->parity = 1 - synth->parity;
    return 0;
}

namespace {

// The diphone now going out, for the event callback: where it starts, where
// its left phone gives way to its right one, and how many samples its marks
// write.
void announce_diphone(Synthesizer* synth)
{
    const DiphoneSynth* d = synth->prev;
    const int64_t count = d->mark_count > 0 ? synth->mark_position[d->mark_count] : 0;
    int64_t boundary = d->left_samples;
    if (boundary > count)
        boundary = count;
    if (boundary < 0)
        boundary = 0;
    quenda_event event{};
    event.struct_size = sizeof event;
    event.type = QUENDA_EVENT_DIPHONE;
    event.left = d->info->left;
    event.right = d->info->right;
    event.first_sample = synth->total_samples;
    event.boundary_sample = synth->total_samples + static_cast<uint64_t>(boundary);
    event.sample_count = static_cast<uint64_t>(count);
    event.mark_count = static_cast<uint32_t>(d->mark_count > 0 ? d->mark_count : 0);
    synth->event(synth->event_user, &event);
}

bool flush_pending(const Synthesizer* synth)
{
    return (synth->flush_requested.load(std::memory_order_relaxed) & FLUSH_REQUESTED) != 0;
}

}  // namespace

int synth_run(Synthesizer* synth)
{
    int status = next_diphone(synth);
    if (status < 0)
        return status;
    if (status == PHONE_OK) {
        if (int code = load_diphone(synth, synth->cur); code != 0)
            return code;
        for (;;) {
            status = next_diphone(synth);
            if (status < 0)
                return status;
            if (status != PHONE_OK || flush_pending(synth))
                break;
            if (int code = place_pitch_marks(synth); code != 0)
                return code;
            if (int code = load_diphone(synth, synth->cur); code != 0)
                return code;
            compute_smoothing(synth);
            if (synth->event != nullptr)
                announce_diphone(synth);
            synth->parity = 0;
            synth->current_mark = 1;
            while (synth->current_mark <= synth->prev->mark_count) {
                if (flush_pending(synth))
                    break;
                if (int code = add_period(synth, synth->current_mark); code != 0)
                    return code;
                synth->current_mark++;
            }
        }
    }
    if (!flush_pending(synth))
        return status;
    // A flush request: read on to the input's next flush or end without output.
    while (status == PHONE_OK)
        status = next_diphone(synth);
    if (status < 0)
        return status;
    report_warning(synth->diagnostics, CODE_FLUSH, "%s", MSG_INPUT_FLUSH);
    synth->flush_requested.fetch_and(~FLUSH_REQUESTED, std::memory_order_relaxed);
    return status;
}

}  // namespace quenda
