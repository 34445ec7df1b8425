// Faster than normal, the time of a word moves from its long phones to its
// short ones; words, pauses and targets keep their places.
#include "text/fast_speech.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using quenda::text::keep_short_phones;
using quenda::text::Segment;
using quenda::text::Target;
using quenda::text::Utterance;

struct Piece {
    const char* name;
    double ms;  // as the front end gives it, at the rate in force
    int word;   // 0 for a silence
};

Utterance utterance(const std::vector<Piece>& pieces)
{
    Utterance u;
    double end = 0;
    for (const Piece& p : pieces) {
        end += p.ms / 1000;
        u.segments.push_back({p.name, end, p.word ? "w" : "", p.word, p.word ? p.word - 1 : -1});
    }
    return u;
}

std::vector<double> durations_ms(const Utterance& u)
{
    std::vector<double> out;
    double previous = 0;
    for (const Segment& s : u.segments) {
        out.push_back((s.end - previous) * 1000);
        previous = s.end;
    }
    return out;
}

void expect_ms(const Utterance& u, const std::vector<double>& expected)
{
    std::vector<double> got = durations_ms(u);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-9) << i;
}

TEST(FastSpeech, TimeMovesInsideEachFasterWord)
{
    const std::vector<Piece> pieces = {{"pau", 100, 0}, {"t", 20, 1}, {"aa", 80, 1}, {"pau", 50, 0},
                                       {"k", 5, 2},     {"ax", 15, 2}, {"pau", 40, 0}};
    struct Case {
        const char* what;
        double stretch;
        std::vector<double> expected;
    } cases[] = {
        {"normal speed: untouched", 1.0, {100, 20, 80, 50, 5, 15, 40}},
        {"slower: untouched", 2.0, {100, 20, 80, 50, 5, 15, 40}},
        // Twice as fast, "t aa" was 40 + 160 ms: each keeps 25 and the rest
        // is scaled by (100 - 50) / (200 - 50), so t 30, aa 70, the word
        // still 100. "k ax" (10 + 30 normal) keeps 10 + 25, more than its
        // 20 ms: the minimums are scaled to fit, 20 * 10/35 and 20 * 25/35.
        {"twice as fast", 0.5, {100, 30, 70, 50, 20.0 * 10 / 35, 20.0 * 25 / 35, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Utterance u = utterance(pieces);
        keep_short_phones(u, std::vector<double>(pieces.size(), c.stretch));
        expect_ms(u, c.expected);
    }
}

TEST(FastSpeech, AWordNotWhollyFasterIsLeftAlone)
{
    Utterance u = utterance({{"pau", 100, 0}, {"t", 20, 1}, {"aa", 80, 1}, {"s", 10, 2}, {"iy", 90, 2}});
    // "t aa" straddles a change of rate (an SSML passage ends inside it).
    keep_short_phones(u, {0.5, 0.5, 1.0, 0.5, 0.5});
    std::vector<double> got = durations_ms(u);
    EXPECT_NEAR(got[1], 20, 1e-9);
    EXPECT_NEAR(got[2], 80, 1e-9);
    EXPECT_GT(got[3], 10);  // "s iy" is faster throughout
    EXPECT_NEAR(got[3] + got[4], 100, 1e-9);
}

TEST(FastSpeech, TargetsKeepTheirPlaceInTheirSegment)
{
    Utterance u = utterance({{"pau", 100, 0}, {"t", 20, 1}, {"aa", 80, 1}, {"pau", 50, 0}});
    u.targets = {{0.0, 90}, {0.110, 100}, {0.160, 120}, {0.250, 80}};
    keep_short_phones(u, std::vector<double>(4, 0.5));
    // t is now 100..130 ms and aa 130..200: the middle of each stays the middle.
    ASSERT_EQ(u.targets.size(), 4u);
    EXPECT_NEAR(u.targets[0].position, 0.0, 1e-12);
    EXPECT_NEAR(u.targets[1].position, 0.115, 1e-12);
    EXPECT_NEAR(u.targets[2].position, 0.165, 1e-12);
    EXPECT_NEAR(u.targets[3].position, 0.250, 1e-12);
    EXPECT_EQ(u.targets[2].f0, 120);
}

TEST(FastSpeech, DegenerateInputIsLeftAlone)
{
    Utterance empty;
    keep_short_phones(empty, {});
    EXPECT_TRUE(empty.segments.empty());

    Utterance u = utterance({{"t", 20, 1}, {"aa", 80, 1}});
    keep_short_phones(u, {0.5});  // a stretch per segment or nothing
    expect_ms(u, {20, 80});
    keep_short_phones(u, {0.5, 0.5}, 0);  // no minimum
    expect_ms(u, {20, 80});
    keep_short_phones(u, {0.0, 0.5});  // not a rate
    expect_ms(u, {20, 80});

    Utterance zero = utterance({{"t", 0, 1}, {"aa", 0, 1}});
    keep_short_phones(zero, {0.5, 0.5});
    expect_ms(zero, {0, 0});
}

}  // namespace
