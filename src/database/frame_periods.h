// The voicing test and the frame-to-period rule, in one place for the
// loaders, the engine, the writer and the tools.
//
// A diphone's stored periods lie in frame order, one per frame, except that
// a voiced stretch after an unvoiced frame starts on the second of two
// periods, and an unvoiced last frame is followed by one more period.
#pragma once

namespace quenda {

// A frame's voicing code says voiced with its bit 1.
constexpr bool is_voiced_code(int code)
{
    return (code & 2) != 0;
}

// Calls period(frame, p) for the frames 1 to frame_count with the stored
// period (counted from 1) that each plays, and returns the number of stored
// periods (it may pass 255; the loaders refuse such a diphone). voiced(frame)
// tells whether a frame is voiced.
template <typename Voiced, typename Period>
int map_frame_periods(int frame_count, Voiced voiced, Period period)
{
    int p = 1;
    bool previous_voiced = true;  // the code before the first frame counts as voiced
    for (int frame = 1; frame <= frame_count; frame++) {
        const bool v = voiced(frame);
        if (!previous_voiced && v)
            p++;
        period(frame, p);
        previous_voiced = v;
        p++;
    }
    return previous_voiced ? p - 1 : p;
}

}  // namespace quenda
