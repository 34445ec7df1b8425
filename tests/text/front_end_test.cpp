// Flite's front end as quenda_text drives it: sentences, normalisation,
// prosody options and inputs that must not break it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/front_end.h"
#include "text/sentence_pool.h"

namespace quenda::text {
namespace {

// Collects the whole text: the callback copies each utterance and returns true, which asks for the
// next one. Prosody is given when a FrontEnd is made, so each call builds its own, and runs with
// different prosody share no state.
std::vector<Utterance> utterances(const std::string& text, const Prosody& prosody = {}) {
    FrontEnd front_end(prosody);
    std::vector<Utterance> out;
    front_end.speak(text, [&](const Utterance& u) {
        out.push_back(u);
        return true;
    });
    return out;
}

// A word spans several segments with the same word_number, so it is added only when the number
// changes. Comparing numbers, not spellings, keeps both words of "Hello, hello." Segments numbered
// 0 belong to no word and leave last as it was. An utterance without words would still add " |",
// so the empty result expected for blank text means no utterance at all.
std::string words_of(const std::vector<Utterance>& us) {
    std::string words;
    for (const Utterance& u : us) {
        int last = 0;
        for (const Segment& s : u.segments) {
            if (s.word_number != 0 && s.word_number != last) {
                if (!words.empty()) words += ' ';
                words += s.word;
                last = s.word_number;
            }
        }
        words += " |";
    }
    return words;
}

struct Case {
    const char* text;
    const char* words;  // the words, " |" after each utterance
};

class Normalisation : public ::testing::TestWithParam<Case> {};

TEST_P(Normalisation, SentencesAndWords) {
    EXPECT_EQ(words_of(utterances(GetParam().text)), GetParam().words) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Normalisation,
    ::testing::Values(
        Case{"The birch canoe slid on the smooth planks.",
             "the birch canoe slid on the smooth planks |"},
        Case{"It costs $3.50.", "it costs three dollars fifty cents |"},
        Case{"Call me on 12/05/2023.", "call me on twelve / zero five / twenty twenty three |"},
        Case{"The 42nd street.", "the forty second street |"},
        Case{"Hello, Dr. Smith. How are you?", "hello doctor smith | how are you |"},
        Case{"\"Stop!\" she said.", "stop | she said |"},
        Case{"Hello, hello. Yellow!", "hello hello | yellow |"},
        // A token of punctuation alone ends its sentence; the text goes on.
        Case{"Hello ( world. And more.", "hello | world | and more |"},
        Case{"", ""},
        Case{"  \n\t ", ""}));

TEST(FrontEnd, SegmentsEndInOrderAndTargetsLieInTheUtterance) {
    for (const Utterance& u : utterances("One. Two, three; four: five? Six!")) {
        ASSERT_FALSE(u.segments.empty());
        EXPECT_EQ(u.segments.front().name, "pau");
        EXPECT_EQ(u.segments.back().name, "pau");
        double previous = 0;
        for (const Segment& s : u.segments) {
            // Ends are counted from the start of the utterance and may be equal, so a segment of
            // no length passes.
            EXPECT_GE(s.end, previous);
            previous = s.end;
        }
        ASSERT_FALSE(u.targets.empty());
        for (const Target& t : u.targets) {
            EXPECT_GE(t.position, 0);
            // After the loop previous holds the last segment's end, which is the utterance's
            // length; the small margin allows for rounding.
            EXPECT_LE(t.position, previous + 1e-6);
        }
    }
}

// The last segment's end is the utterance's length, so the sum is the length of the whole text.
// Each utterance must have a segment, as back() on an empty vector is undefined.
double total_seconds(const std::vector<Utterance>& us) {
    double total = 0;
    for (const Utterance& u : us) total += u.segments.back().end;
    return total;
}

// Each target counts the same, however far apart they lie in time; without targets the result is
// 0, not a division by zero.
double mean_f0(const std::vector<Utterance>& us) {
    double sum = 0;
    int n = 0;
    for (const Utterance& u : us)
        for (const Target& t : u.targets) {
            sum += t.f0;
            ++n;
        }
    return n > 0 ? sum / n : 0;
}

TEST(FrontEnd, RateStretchesDurationsAndPitchMovesTheMeanF0) {
    const std::string text = "A rate and a pitch change what the model gives, and nothing else.";
    std::vector<Utterance> base = utterances(text);
    Prosody slow;
    slow.rate = 2;
    // A rate of 2 means twice as long, not twice as fast.
    EXPECT_NEAR(total_seconds(utterances(text, slow)) / total_seconds(base), 2.0, 0.1);
    Prosody high;
    high.pitch_hz = 180;
    // The default pitch is about 100 Hz, as the flat case below shows, so 180 should raise the
    // mean by about 80.
    EXPECT_NEAR(mean_f0(utterances(text, high)) - mean_f0(base), 80.0, 10.0);
    Prosody flat;
    flat.range_hz = 0;
    for (const Utterance& u : utterances(text, flat))
        for (const Target& t : u.targets) EXPECT_NEAR(t.f0, 100.0, 0.5);
}

TEST(FrontEnd, ALongTextWithoutFullStopsComesInBoundedUtterances) {
    std::string text;
    for (int i = 0; i < 10000; ++i) text += (i % 7 == 6) ? "word, " : "word ";
    std::vector<Utterance> us = utterances(text);
    size_t words = 0;
    for (const Utterance& u : us) {
        int last = 0;
        size_t in_utterance = 0;
        for (const Segment& s : u.segments) {
            // Here last also takes the value 0, unlike in words_of: numbers 3, 0, 3 count as two
            // words.
            if (s.word_number != last && s.word_number != 0) ++in_utterance;
            last = s.word_number;
        }
        EXPECT_LE(in_utterance, 502u);
        words += in_utterance;
    }
    // Cutting the text into utterances must neither lose nor repeat a word.
    EXPECT_EQ(words, 10000u);
    // This agrees with the limit above: 10000 words at no more than 502 each need at least 20
    // utterances.
    EXPECT_GE(us.size(), 20u);
}

TEST(FrontEnd, AnyBytesGiveUtterancesOrNothing) {
    // The fixed seed gives the same junk on each run, so a failure can be repeated.
    std::mt19937 random(12);
    // One front end takes all 200 texts, so anything a junk text leaves behind meets the next one.
    FrontEnd front_end(Prosody{});
    for (int round = 0; round < 200; ++round) {
        std::string junk(1 + random() % 300, '\0');
        for (char& c : junk) c = static_cast<char>(random());
        front_end.speak(junk, [](const Utterance& u) {
            EXPECT_FALSE(u.segments.empty());
            return true;
        });
    }
}

TEST(FrontEnd, StoppingEndsTheText) {
    FrontEnd front_end(Prosody{});
    int seen = 0;
    // The callback returns true for the first utterance and false for the second, so the third is
    // never delivered and speak returns false.
    EXPECT_FALSE(front_end.speak("One! Two! Three!", [&](const Utterance&) { return ++seen < 2; }));
    EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace quenda::text

namespace quenda::text {
namespace {

TEST(SentencePool, GivesWhatOneFrontEndGivesInOrderAndStops) {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "Sentence number " + std::to_string(i) + " costs $" + std::to_string(i) + ".50! ";
    std::vector<Utterance> one = utterances(text);
    // Only the "!" ends a sentence here; the point in a price such as $7.50 does not.
    ASSERT_EQ(one.size(), 40u);
    SentencePool pool(Prosody{}, 4);
    for (int round = 0; round < 3; ++round) {  // the pool serves text after text
        std::vector<Utterance> many;
        pool.speak(text, [&](const Utterance& u) {
            many.push_back(u);
            return true;
        });
        // The sizes are asserted because the loops below index many by the sizes of one.
        ASSERT_EQ(many.size(), one.size());
        for (size_t i = 0; i < one.size(); ++i) {
            ASSERT_EQ(many[i].segments.size(), one[i].segments.size()) << i;
            for (size_t j = 0; j < one[i].segments.size(); ++j) {
                EXPECT_EQ(many[i].segments[j].name, one[i].segments[j].name);
                // The ends are compared exactly: the pool must give the very same numbers, not
                // close ones.
                EXPECT_EQ(many[i].segments[j].end, one[i].segments[j].end);
            }
            ASSERT_EQ(many[i].targets.size(), one[i].targets.size()) << i;
            for (size_t j = 0; j < one[i].targets.size(); ++j)
                EXPECT_EQ(many[i].targets[j].f0, one[i].targets[j].f0);
        }
    }
    int seen = 0;
    EXPECT_FALSE(pool.speak(text, [&](const Utterance&) { return ++seen < 3; }));
    EXPECT_EQ(seen, 3);
    // After a stop the pool still speaks a whole text.
    seen = 0;
    // The callback never refuses here, so speak returns true, and a count of exactly 40 shows that
    // no utterance of the stopped text comes through late.
    EXPECT_TRUE(pool.speak(text, [&](const Utterance&) { return ++seen > 0; }));
    EXPECT_EQ(seen, 40);
}

}  // namespace
}  // namespace quenda::text
