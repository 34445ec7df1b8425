// The mapping from the front end's segments and targets to spoken phones, and
// their pho text, on hand-made utterances.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "text/phone_mapping.h"

namespace quenda::text {
namespace {

// Feeds small utterances to map_utterance and compares the phones it returns, then passes such
// phones to append_pho and checks the text. Segments give end times in seconds, while phones have
// durations in milliseconds and pitch points in percent of their own length. Most cases start from
// the utterance built here, 833 ms long with a silence at each end, and change its targets or
// segments. Tests that don't look at missing phones pass a null set and an empty report function.
Utterance hello() {
    // pau hh ax l ow pau, the shape the front end gives "hello".
    Utterance u;
    // The fields are the phone, its end in seconds, its word and the word's number, with an empty
    // word and 0 for silences.
    u.segments = {{"pau", 0.2, "", 0},      {"hh", 0.2678, "hello", 1}, {"ax", 0.3111, "hello", 1},
                  {"l", 0.3975, "hello", 1}, {"ow", 0.6330, "hello", 1}, {"pau", 0.8330, "", 0}};
    return u;
}

// Leaves has_phone as it is by default; the test of missing phones sets its own.
VoicePhones voice_with_silence(const std::string& silence = "_") {
    VoicePhones v;
    v.silence = silence;
    return v;
}

TEST(MapUtterance, DurationsComeFromEndTimesAndPauBecomesTheSilence) {
    std::vector<SpokenPhone> phones = map_utterance(hello(), voice_with_silence("#sil"), nullptr, {});
    ASSERT_EQ(phones.size(), 6u);
    const char* names[] = {"#sil", "hh", "ax", "l", "ow", "#sil"};
    const float durations[] = {200.0f, 67.8f, 43.3f, 86.4f, 235.5f, 200.0f};
    for (size_t i = 0; i < phones.size(); ++i) {
        EXPECT_EQ(phones[i].name, names[i]);
        // Each duration is the difference of two ends, such as 267.8 - 200 = 67.8 for hh. The
        // exact comparison requires the float nearest to the one-decimal value, not a difference
        // with a rounding tail.
        EXPECT_EQ(phones[i].duration_ms, durations[i]) << i;
    }
    EXPECT_EQ(phones[0].word, "");
    EXPECT_EQ(phones[2].word, "hello");
}

TEST(MapUtterance, RoundingNeverDriftsFromTheEndTimes) {
    // 1000 phones of 0.33333 ms each: rounded one by one they would lose
    // 33 ms; rounded at their ends the total is the last end, rounded.
    Utterance u;
    // With the ends rounded to 0.1 ms, the first three are 0.3, 0.7 and 1.0, so the durations vary
    // as 0.3, 0.4, 0.3 and the error never adds up.
    for (int i = 1; i <= 1000; ++i) u.segments.push_back({"aa", i * 0.00033333, "w", 1});
    double total = 0;
    for (const SpokenPhone& p : map_utterance(u, voice_with_silence(), nullptr, {}))
        total += p.duration_ms;
    EXPECT_NEAR(total, 333.3, 1e-3);
}

TEST(MapUtterance, EndTimesThatGoBackGiveEmptyPhones) {
    Utterance u;
    u.segments = {{"aa", 0.1, "a", 1}, {"b", 0.05, "a", 1}, {"c", 0.2, "a", 1}};
    std::vector<SpokenPhone> phones = map_utterance(u, voice_with_silence(), nullptr, {});
    ASSERT_EQ(phones.size(), 3u);
    EXPECT_EQ(phones[1].duration_ms, 0.0f);
    // Counted from the latest end so far, 100 ms, and not from b's earlier 50, which would give
    // 150. The durations thus still add up to the last end, 200.
    EXPECT_EQ(phones[2].duration_ms, 100.0f);
}

struct TargetCase {
    const char* what;
    std::vector<Target> targets;
    // Expected points as (phone index, percent, hz).
    std::vector<std::tuple<size_t, float, float>> points;
};

class TargetPlacement : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetPlacement, EachTargetGoesToThePhoneItFallsIn) {
    Utterance u = hello();
    u.targets = GetParam().targets;
    std::vector<SpokenPhone> phones = map_utterance(u, voice_with_silence(), nullptr, {});
    std::vector<std::tuple<size_t, float, float>> got;
    // Flattens the points in phone order and keeps the phone's index, so a point at the right
    // percent of the wrong phone still fails.
    for (size_t i = 0; i < phones.size(); ++i)
        for (const PitchTarget& p : phones[i].points) got.emplace_back(i, p.percent, p.hz);
    EXPECT_EQ(got, GetParam().points) << GetParam().what;
}

// A silence at either end that has no target of its own gets a point at its outer edge, with the
// pitch of the first or last target. In the case past the end, 300 ms falls in ax, which runs from
// 267.8 to 311.1, and 32.2 / 43.3 gives 74.4 %. With two targets in the last silence, no extra
// point is added at its 100 %.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetPlacement,
    ::testing::Values(
        // l spans 311.1 .. 397.5 ms: 354.3 ms is its middle.
        TargetCase{"middle of a phone, silences carry the first and last",
                   {{0.3543, 100.04}},
                   {{0, 0.0f, 100.0f}, {3, 50.0f, 100.0f}, {5, 100.0f, 100.0f}}},
        TargetCase{"a boundary belongs to the phone that starts there",
                   {{0.2, 90}, {0.8330, 80}},
                   {{0, 0.0f, 90.0f}, {1, 0.0f, 90.0f}, {5, 100.0f, 80.0f}}},
        TargetCase{"targets at both ends stay on the silences",
                   {{0.0, 84.34}, {0.5152, 113.55}, {0.8330, 75.46}},
                   {{0, 0.0f, 84.3f}, {4, 50.0f, 113.6f}, {5, 100.0f, 75.5f}}},
        TargetCase{"past the end: the last phone at 100 %",
                   {{0.3, 100}, {5.0, 70}},
                   {{0, 0.0f, 100.0f}, {2, 74.4f, 100.0f}, {5, 100.0f, 70.0f}}},
        TargetCase{"two targets in one phone keep their order",
                   {{0.65, 95}, {0.75, 85}},
                   {{0, 0.0f, 95.0f}, {5, 8.5f, 95.0f}, {5, 58.5f, 85.0f}}},
        TargetCase{"non-finite targets are dropped",
                   {{std::numeric_limits<double>::quiet_NaN(), 100},
                    {0.3, std::numeric_limits<double>::infinity()}},
                   {}}));

// The silences get no edge points either, as there is no pitch to copy.
TEST(MapUtterance, NoTargetsNoPoints) {
    for (const SpokenPhone& p : map_utterance(hello(), voice_with_silence(), nullptr, {}))
        EXPECT_TRUE(p.points.empty()) << p.name;
}

TEST(MapUtterance, APhoneTheVoiceLacksIsReportedOnceWithItsWordAndKept) {
    VoicePhones v = voice_with_silence();
    // dx is lacking too but occurs in no segment here, so reporting it would fail the test: only
    // phones in use count.
    v.has_phone = [](const std::string& p) { return p != "l" && p != "dx"; };
    MissingPhones seen;
    std::vector<std::string> reports;
    auto report = [&](const std::string& phone, const std::string& word) {
        reports.push_back(phone + " in " + word);
    };
    Utterance u = hello();
    // Puts a second l, from another word, before the closing silence. Only the first, in hello,
    // may be reported.
    u.segments.insert(u.segments.begin() + 5, {"l", 0.7, "low", 2});
    std::vector<SpokenPhone> phones = map_utterance(u, v, &seen, report);
    // The set is shared by both calls, which is what keeps the second one silent.
    map_utterance(hello(), v, &seen, report);  // a later utterance: not again
    EXPECT_EQ(reports, std::vector<std::string>{"l in hello"});
    EXPECT_EQ(phones[3].name, "l");
}

TEST(AppendPho, OnePhoneALineWithAWordCommentBeforeEachWord) {
    Utterance u;
    // The same word twice in a row, told apart only by its number, has to give two comment lines.
    u.segments = {{"pau", 0.1, "", 0}, {"dh", 0.15, "the", 1}, {"ax", 0.2, "the", 1},
                  {"dh", 0.25, "the", 2}, {"ax", 0.3, "the", 2}, {"pau", 0.4, "", 0}};
    // The first target lies halfway through the first ax, 150 to 200 ms, and 110.25 is rounded to
    // 110.3. The second falls on the start of the closing silence and so belongs to it at 0 %.
    u.targets = {{0.175, 110.25}, {0.3, 95}};
    std::string pho;
    append_pho(pho, map_utterance(u, voice_with_silence(), nullptr, {}));
    EXPECT_EQ(pho,
              "_ 100 (0,110.3)\n"
              "; the\n"
              "dh 50\n"
              "ax 50 (50,110.3)\n"
              "; the\n"
              "dh 50\n"
              "ax 50\n"
              "_ 100 (0,95)\n");
}

TEST(AppendPho, AWordIsOneCommentLineWhateverItHolds) {
    Utterance u;
    // A line break kept in the word would end the comment, and the rest of the word would stand on
    // a line of its own as if it were a phone.
    u.segments = {{"aa", 0.1, "a\nb\rc", 1}};
    std::string pho;
    append_pho(pho, map_utterance(u, voice_with_silence(), nullptr, {}));
    EXPECT_EQ(pho, "; a?b?c\naa 100\n");
}

TEST(FloatText, ReadsBackAsTheSameFloat) {
    for (float f : {0.0f, 0.1f, 67.8f, 123456.7f, 1e-7f, 3.4e38f, 100.0f / 3.0f}) {
        std::string t = float_text(f);
        // Exact equality means the text needs enough digits for any of these floats, from very
        // small to nearly the largest.
        EXPECT_EQ(std::strtof(t.c_str(), nullptr), f) << t;
    }
    // Enough digits must not mean too many: 67.8f is not exactly 67.8, yet its tail is not
    // printed, and a whole number has no decimal point.
    EXPECT_EQ(float_text(67.8f), "67.8");
    EXPECT_EQ(float_text(200.0f), "200");
}

}  // namespace
}  // namespace quenda::text
