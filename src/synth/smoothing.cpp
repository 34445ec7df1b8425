// Join smoothing: the windowed difference between the last period of prev and
// the first period of cur, and how many marks on each side share it.
#include <cmath>
#include <cstdint>

#include "database/database.h"
#include "synth/engine_detail.h"
#include "synth/synthesizer.h"

namespace quenda {

namespace {

// The first sample of the stored period of frame `frame`, or -1 when that
// period is not among those get_diphone loaded.
int stored_period_offset(const DiphoneSynth* d, int frame, int P)
{
    const int n = d->period_of_frame[frame];
    if (n < 1 || n > d->period_count)
        return -1;
    return (n - 1) * P;
}

// detail::trunc_int32 without branches, so that the loop above vectorizes:
// the bounds are taken first (a NaN passes both), then a NaN becomes 0.
inline int32_t saturated_trunc(double value)
{
    double x = value < 2147483647.0 ? value : 2147483647.0;
    x = x > -2147483648.0 ? x : -2147483648.0;
    x = value == value ? x : 0.0;
    return static_cast<int32_t>(x);
}

}  // namespace

void compute_smoothing(Synthesizer* synth)
{
    const Database* db = synth->database;
    DiphoneSynth* prev = synth->prev;
    DiphoneSynth* cur = synth->cur;
    const int P = db->period;
    const int rate = db->sample_rate;
    const int32_t N = prev->mark_count;
    const int32_t* mark_frame = synth->mark_frame;

    // 1. The frame of cur's first mark, once the left part's scaling is undone.
    const int a = period_length_at(cur, 0, rate);
    bool fc_inside = true;
    int fc = 0;
    if (cur->left_samples != 0 && cur->info->half_seg != 0) {
        const double x =
            std::ceil((static_cast<double>(a) / P) / (static_cast<double>(cur->left_samples) / cur->info->half_seg));
        if (x < 0.0 || x > cur->info->frame_count)
            fc_inside = false;
        else
            fc = static_cast<int>(x);
    }
    // (With half_seg 0 the quotient above is a zero over infinity: fc = 0.)

    // 2. The frame of prev's last mark.
    const int fp = N > 0 ? mark_frame[N] : 1;

    // 3. The difference vector, when both sides of the join are voiced.
    bool voiced_join = prev->info->frame_count > 0 && detail::is_voiced(detail::voicing_code(db, prev->info, fp));
    if (voiced_join) {
        // fc = 0 tests the voicing entry just before cur; there is none
        // before the table's first entry.
        voiced_join = fc_inside && !(fc == 0 && cur->info->first_frame == 0) &&
                      detail::is_voiced(detail::voicing_code(db, cur->info, fc));
    }
    int q_offset = -1, r_offset = -1;
    if (voiced_join) {
        q_offset = stored_period_offset(prev, fp, P);
        r_offset = stored_period_offset(cur, fc, P);
        voiced_join = q_offset >= 0 && r_offset >= 0;
    }
    if (voiced_join) {
        cur->smooth_ok = 1;
        const int16_t* __restrict q = prev->samples + q_offset;
        const int16_t* __restrict r = cur->samples + r_offset;
        const double* __restrict w = synth->window_wide;
        int32_t* __restrict v = cur->smooth_vector;
        for (int i = 0; i < P; i++) {
            const double difference = q[i] - r[i];
            v[i] = saturated_trunc(w[i] * difference);
            v[i + P] = saturated_trunc(w[i + P] * difference);
        }
    } else {
        cur->smooth_ok = 0;
    }

    // 4. Zone bounds: frames 1 to c of prev lie in its left part.
    const int c = prev->info->half_seg / P;
    int count = static_cast<int>(0.5 * N + 1);
    if (count > 6)
        count = 6;
    auto code = [&](int frame) { return detail::voicing_code(db, prev->info, frame); };

    // 5. Head zone: the first marks of prev, toward the join before it.
    int i = 1;
    int f;
    for (;;) {
        f = mark_frame[i];
        if (code(f) != 2 || f > c)
            break;
        if (i >= count)
            break;
        i++;
    }
    if (i > 1 && code(f) == 3 && f <= c && count > i)
        i++;
    synth->head_zone = i - 1;
    if (synth->head_zone > synth->tail_zone)
        synth->head_zone = synth->tail_zone;

    // 6. Tail zone: the last marks of prev, toward the join after it.
    int j = 1;
    f = mark_frame[N];
    if (code(f) == 2 && f > c) {
        for (;;) {
            if (j >= count)
                break;
            j++;
            f = mark_frame[N + 1 - j];
            if (code(f) != 2 || f <= c)
                break;
        }
    }
    if (j > 1 && code(f) == 3 && f > c && count > j)
        j++;
    synth->tail_zone = j - 1;
    if (detail::voicing_code(db, cur->info, 1) != 2)
        synth->tail_zone = 0;
}

}  // namespace quenda
