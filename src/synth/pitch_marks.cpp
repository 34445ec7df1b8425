// Pitch-mark placement: the diphone's database time mapped piecewise linearly
// onto its output time, walked period by period.
#include <cstdint>

#include "common/diagnostics.h"
#include "common/messages.h"
#include "database/database.h"
#include "phonetic/phone.h"
#include "synth/engine_detail.h"
#include "synth/synthesizer.h"

namespace quenda {

namespace {

// rate / frequency truncated, 0 for a zero frequency. A period beyond the int
// range counts as a zero pitch, which the mark walk reports as its PANIC.
int period_from_frequency(int rate, double frequency)
{
    if (frequency == 0.0)
        return 0;
    double period = static_cast<double>(rate) / frequency;
    if (!detail::fits_int32(period))
        return 0;
    return static_cast<int>(period);
}

// Stretches the points of the left phone after T0 to a left part lengthened
// from c to c + carry samples.
void stretch_left_phone(Phone* phone, int32_t c, int32_t lengthened, int rate)
{
    const int divisor = rate / 1000;
    const int32_t msl0 = divisor != 0 ? c / divisor : 0;
    int64_t t0 = static_cast<int64_t>(detail::trunc_int32(phone->duration)) - msl0;
    if (t0 < 0)
        t0 = 0;
    const double T0 = static_cast<double>(t0);
    for (int32_t i = 0; i < phone->point_count; i++) {
        PitchPoint& point = phone->points[i];
        const double p = point.position;
        if (p > T0)
            point.position =
                static_cast<float>(T0 + ((p - T0) * static_cast<double>(lengthened)) / static_cast<double>(c));
    }
}

}  // namespace

int period_length_at(const DiphoneSynth* diphone, int position, int rate)
{
    const double t = (1000.0 * position) / rate;
    const int divisor = rate / 1000;
    const int32_t msl = divisor != 0 ? diphone->left_samples / divisor : 0;
    const Phone* phone;
    double e;
    if (position < diphone->left_samples) {
        phone = diphone->left_phone;
        if (phone == nullptr || phone->point_count == 0)
            return 0;
        e = (t + phone->duration) - msl;
        if (e >= phone->duration)
            return period_from_frequency(rate, phone->points[phone->point_count - 1].frequency);
    } else {
        phone = diphone->right_phone;
        if (phone == nullptr || phone->point_count == 0)
            return 0;
        e = t - msl;
    }
    if (e < 0)
        e = 0;

    const PitchPoint* points = phone->points;
    int32_t i = 0;
    while (i < phone->point_count && !(e < points[i].position))
        i++;
    double f;
    if (i == phone->point_count) {
        f = points[phone->point_count - 1].frequency;
    } else if (i == 0) {
        // Only a first point beyond 0 ms gets here; its frequency holds before it.
        f = points[0].frequency;
    } else {
        const double p0 = points[i - 1].position, f0 = points[i - 1].frequency;
        const double p1 = points[i].position, f1 = points[i].frequency;
        f = f0 + ((f1 - f0) / (p1 - p0)) * (e - p0);
    }
    return period_from_frequency(rate, f);
}

int place_pitch_marks(Synthesizer* synth)
{
    const Database* db = synth->database;
    DiphoneSynth* d = synth->prev;
    const DiphoneInfo* info = d->info;
    const int P = db->period;
    const int rate = db->sample_rate;
    const int32_t F = info->frame_count;
    const int32_t H = info->half_seg;
    const int32_t L = F * P;

    // 1. The carry lengthens a non-empty left part.
    const int32_t c = d->left_samples;
    if (c > 0) {
        const int32_t lengthened = detail::clamp_int32(static_cast<int64_t>(c) + synth->carry);
        d->left_samples = lengthened;
        if (d->left_phone != nullptr)
            stretch_left_phone(d->left_phone, c, lengthened, rate);
    }

    // 2. Time map from database frame ends to output positions.
    const int32_t LS = d->left_samples;
    const int32_t RS = d->right_samples;
    // With H = 0 no frame end lies in the left part, so ratio is never used.
    const float ratio = H != 0 ? static_cast<float>(static_cast<double>(LS) / H) : 0.0f;
    float slope = 0.0f, intercept = 0.0f;
    if (H != L) {
        const double q = static_cast<double>(RS) / (static_cast<double>(L) - H);
        slope = static_cast<float>(q);
        intercept = static_cast<float>(LS - H * q);
    }

    // 3 and 4. Walk the output time from mark to mark.
    int32_t* mark_frame = synth->mark_frame;
    int32_t* mark_position = synth->mark_position;
    mark_frame[0] = 1;
    mark_position[0] = 0;
    int k = 1;
    int64_t l = detail::is_voiced(detail::voicing_code(db, info, 1)) ? period_length_at(d, 0, rate) : P;
    for (int32_t j = 1; j <= F; j++) {
        const int64_t m = static_cast<int64_t>(j) * P;
        const double end =
            m <= H ? static_cast<double>(ratio) * m : static_cast<double>(slope) * m + static_cast<double>(intercept);
        const int64_t o = detail::trunc_int32(end);
        const bool voiced = detail::is_voiced(detail::voicing_code(db, info, j));
        while (o >= l) {
            // A mark before the one before it can only come from a negative
            // pitch, which never gets out of here. A mark on the previous one
            // is defined (a zero period on a voiced frame, a first mark at 0):
            // the walk goes on from it, and one that stays put meets the
            // mark limit below.
            if (l < mark_position[k - 1])
                return report_error_about(synth->diagnostics, CODE_CONCAT,
                                          Subject{info->left, info->right, nullptr, nullptr}, MSG_CONCAT, info->left,
                                          info->right);
            mark_frame[k] = j;
            mark_position[k] = static_cast<int32_t>(l);
            k++;
            l += voiced ? period_length_at(d, static_cast<int>(l), rate) : P;
            if (k > 1999)
                return report_error_about(synth->diagnostics, CODE_CONCAT,
                                          Subject{info->left, info->right, nullptr, nullptr}, MSG_CONCAT, info->left,
                                          info->right);
        }
    }

    // 5 and 6. Close the table; what the marks left over goes to the next diphone.
    mark_frame[k] = 0;
    d->mark_count = k - 1;
    int64_t carry = static_cast<int64_t>(synth->carry) + c + RS - mark_position[k - 1];
    if (carry > MAX_CARRY)
        carry = MAX_CARRY;
    if (carry < -MAX_CARRY)
        carry = -MAX_CARRY;
    synth->carry = static_cast<int32_t>(carry);
    return 0;
}

}  // namespace quenda
