/*
 * Changes segment lengths in an utterance and rebuilds its timeline to match. keep_short_phones
 * only reads the utterance: it works out new lengths word by word, turns them into ratios and
 * leaves the writing to scale_segments. Lengths come from the segments' end times, and an end
 * earlier than the one before it counts as zero length. A vector whose size differs from the
 * segment count leaves everything unchanged.
 */
#include "text/fast_speech.h"

#include <algorithm>
#include <cstddef>

namespace quenda::text {

void keep_short_phones(Utterance& u, const std::vector<double>& stretch, double shortest_s)
{
    const std::size_t n = u.segments.size();
    // Written as a negation so that a NaN is turned away too.
    if (n == 0 || stretch.size() != n || !(shortest_s > 0))
        return;
    std::vector<double> duration(n);
    double previous = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double end = std::max(u.segments[i].end, previous);
        duration[i] = end - previous;
        previous = end;
    }
    std::vector<double> fresh = duration;

    // Each word: a run of segments with the same word number (silences, 0,
    // are never part of one).
    for (std::size_t first = 0; first < n;) {
        const int word = u.segments[first].word_number;
        std::size_t last = first + 1;
        while (last < n && u.segments[last].word_number == word)
            ++last;
        // One segment with a ratio outside 0 to 1 rules out the whole word, which also keeps the
        // divisions by stretch below away from zero.
        bool faster = word != 0;
        for (std::size_t i = first; i < last && faster; ++i)
            faster = stretch[i] > 0 && stretch[i] < 1;
        if (faster) {
            double total = 0, normal = 0, kept = 0;
            for (std::size_t i = first; i < last; ++i) {
                const double d0 = duration[i] / stretch[i];
                total += duration[i];
                normal += d0;
                kept += std::min(shortest_s, d0);
            }
            if (kept > 0 && total > 0) {
                if (kept >= total) {
                    for (std::size_t i = first; i < last; ++i)
                        fresh[i] = std::min(shortest_s, duration[i] / stretch[i]) * total / kept;
                } else if (normal > kept) {
                    // Lengths of 15 and 60 ms at stretch 0.5 were normally 30 and 120. With a 25
                    // ms minimum, total is 75, kept 50 and normal 150, so k = 25 / 100 and the new
                    // lengths are 26.25 and 48.75, again 75 together.
                    const double k = (total - kept) / (normal - kept);
                    for (std::size_t i = first; i < last; ++i) {
                        const double d0 = duration[i] / stretch[i];
                        const double m = std::min(shortest_s, d0);
                        fresh[i] = m + (d0 - m) * k;
                    }
                }
            }
        }
        first = last;
    }

    std::vector<double> scale(n, 1.0);
    // A segment of zero length has no ratio and keeps 1.
    for (std::size_t i = 0; i < n; ++i)
        if (duration[i] > 0)
            scale[i] = fresh[i] / duration[i];
    scale_segments(u, scale);
}

std::vector<std::size_t> scale_segments(Utterance& u, const std::vector<double>& scale)
{
    const std::size_t n = u.segments.size();
    std::vector<std::size_t> of_target;
    if (n == 0 || scale.size() != n)
        return of_target;
    std::vector<double> old_start(n), new_start(n);
    double previous_old = 0, previous_new = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Both starts are saved before the end is overwritten, since the targets below still need
        // the old timeline.
        const double end = std::max(u.segments[i].end, previous_old);
        old_start[i] = previous_old;
        new_start[i] = previous_new;
        previous_new += (end - previous_old) * scale[i];
        previous_old = end;
        u.segments[i].end = previous_new;
    }
    std::size_t i = 0;
    of_target.reserve(u.targets.size());
    for (Target& t : u.targets) {
        // The index carries over from target to target and moves both ways, so targets need not be
        // sorted. One on a boundary goes to the later segment; one past the end stays with the
        // last.
        while (i + 1 < n && t.position >= old_start[i + 1])
            ++i;
        while (i > 0 && t.position < old_start[i])
            --i;
        t.position = new_start[i] + (t.position - old_start[i]) * scale[i];
        of_target.push_back(i);
    }
    return of_target;
}

}  // namespace quenda::text
