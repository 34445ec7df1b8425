// Voices built from the tests' recordings as the synthesizer renders them:
// on the recordings' own timing, with quiet pauses, at the level asked for.
#include <gtest/gtest.h>

#include <cmath>

#include "compare.h"
#include "db_check.h"
#include "voice_fixture.h"
#include "voice_view.h"

namespace quenda::voicebuild::test {
namespace {

using quenda::test::TempDir;

// rec1 as a pho: the same phones, durations and pitch (125 Hz).
const char* const REC1_PHO = "_ 150 0 125\na 300 0 125 100 125\ns 200\n_ 150\n";

std::vector<int16_t> render(const TempDir& dir, const BuildOptions& options, const std::string& name) {
    BuildResult result = build_voice(options);
    const std::string voice = dir.file(name + ".db");
    write_voice(result, voice);
    const std::string pho = dir.write(name + ".pho", REC1_PHO), wav = dir.file(name + ".wav");
    const auto run = quenda::test::run_process(QUENDA_PROGRAM, {voice, pho, wav});
    EXPECT_EQ(run.status, 0) << run.err;
    return read_wav(wav).samples;
}

TEST(RenderedVoice, SpeaksOnTheRecordingsOwnTiming) {
    TempDir dir;
    const RecordingSetFiles files = write_recording_set(dir);
    BuildOptions options = recording_options(files);
    const std::vector<int16_t> on_time = render(dir, options, "lead");
    options.voiced_lead = options.unvoiced_lead = 0.0;
    const std::vector<int16_t> late = render(dir, options, "nolead");
    // Without the lead, the voiced periods come out about one and a half
    // periods late (the epoch at the centre of a window that starts at its
    // mark); with it, within 2 ms of the recording.
    const double lead_ms = 1000 * dbtool::envelope_lag(on_time, files.rec1.samples, RATE, 0.05);
    const double late_ms = 1000 * dbtool::envelope_lag(late, files.rec1.samples, RATE, 0.05);
    EXPECT_LE(std::fabs(lead_ms), 2.0) << "without the lead: " << late_ms;
    EXPECT_GT(late_ms, 4.0);
    // The vowel's onset in particular: where the rendering first reaches half
    // the vowel's level, against the recording.
    auto onset = [](const std::vector<int16_t>& x) {
        double top = 0;
        for (int16_t v : x) top = std::max(top, std::fabs(static_cast<double>(v)));
        for (std::size_t i = 0; i < x.size(); ++i)
            if (std::fabs(static_cast<double>(x[i])) >= top / 2) return 1000.0 * static_cast<double>(i) / RATE;
        return 0.0;
    };
    EXPECT_NEAR(onset(on_time), onset(files.rec1.samples), 2.5);
}

// A recording whose silence holds a burst (a click of the recording), far
// from any phone.
TEST(RenderedVoice, SilenceBurstIsTurnedDownToTheNoise) {
    TempDir dir;
    RecordingSetFiles files = write_recording_set(dir);
    for (std::size_t i = 0; i < 12; ++i)
        files.rec1.samples[static_cast<std::size_t>(0.06 * RATE) + i] = static_cast<int16_t>(i % 2 ? -900 : 900);
    write_wav(dir.file("rec1.wav"), files.rec1.samples);
    auto judged = [&](const BuildOptions& options, const std::string& name) {
        BuildResult result = build_voice(options);
        write_voice(result, dir.file(name));
        std::string error;
        auto voice = dbtool::open_voice(dir.file(name), true, error);
        EXPECT_TRUE(voice && voice->db) << error;
        return dbtool::silence_burst(*voice, voice->diphones[static_cast<std::size_t>(voice->find("_", "_"))]);
    };
    BuildOptions options = recording_options(files);
    options.silence_limit_db = 0;
    const dbtool::SilenceFigure kept = judged(options, "kept.db");
    EXPECT_GT(kept.excess_db, 25.0);
    options.silence_limit_db = 10;
    const dbtool::SilenceFigure cleaned = judged(options, "cleaned.db");
    EXPECT_TRUE(cleaned.measured);
    EXPECT_LE(cleaned.excess_db, 10.5);
    // The noise around it is left as it was.
    EXPECT_NEAR(cleaned.median, kept.median, 0.05 * kept.median);
}

TEST(RenderedVoice, LevelOptionSetsTheMedianSpeechLevelUnderTheCeiling) {
    TempDir dir;
    const RecordingSetFiles files = write_recording_set(dir);
    for (double level : {-26.0, -18.0}) {
        SCOPED_TRACE(level);
        BuildOptions options = recording_options(files);
        options.has_level = true;
        options.level_db = level;
        options.peak = 20000;
        const BuildResult result = build_voice(options);
        EXPECT_NEAR(result.summary.speech_level_db, level, 0.3);
        int top = 0;
        for (const auto& d : result.desc.diphones)
            for (int16_t v : d.samples) top = std::max(top, std::abs(static_cast<int>(v)));
        EXPECT_LE(top, 20000);
        // The louder level needs the ceiling on the vowel's epochs.
        if (level > -20) EXPECT_GT(result.summary.ceiling_periods, 0u);
        else EXPECT_EQ(result.summary.ceiling_periods, 0u);
    }
}

// RMS in dBFS of samples [from_ms, to_ms) of a rendering.
double rms_db(const std::vector<int16_t>& x, double from_ms, double to_ms) {
    const auto a = static_cast<std::size_t>(from_ms * RATE / 1000), b = static_cast<std::size_t>(to_ms * RATE / 1000);
    double e = 0;
    for (std::size_t i = a; i < b && i < x.size(); ++i) e += static_cast<double>(x[i]) * x[i];
    return 10 * std::log10(std::max(e / static_cast<double>(b - a), 1e-9) / (32768.0 * 32768.0));
}

// REC1_PHO's stretches: the pause after the speech, the vowel, the fricative.
struct Levels {
    double pause, vowel, fricative;
    int last;  // the last sample
};
Levels levels_of(const std::vector<int16_t>& x) {
    return {rms_db(x, 690, 760), rms_db(x, 225, 375), rms_db(x, 500, 600), x.empty() ? 0 : x.back()};
}

TEST(RenderedVoice, PauseLevelEndFadeAndUnvoicedGainEachChangeOnlyTheirPart) {
    TempDir dir;
    const RecordingSetFiles files = write_recording_set(dir);
    const BuildOptions plain = recording_options(files);
    const Levels base = levels_of(render(dir, plain, "plain"));
    ASSERT_NE(base.last, 0) << "the fixture's silence holds noise";
    struct Case {
        const char* name;
        void (*change)(BuildOptions&, const Levels& base);
        void (*check)(const Levels& base, const Levels& got);
    };
    const Case cases[] = {
        {"silence level 10 dB under the pause",
         [](BuildOptions& o, const Levels& b) {
             o.has_silence_level = true;
             o.silence_level_db = b.pause - 10;
         },
         [](const Levels& b, const Levels& got) {
             EXPECT_NEAR(got.pause, b.pause - 10, 1.5);
             EXPECT_NEAR(got.vowel, b.vowel, 0.1);
             EXPECT_NEAR(got.fricative, b.fricative, 0.1);
         }},
        {"silence level above the pause keeps it",
         [](BuildOptions& o, const Levels& b) {
             o.has_silence_level = true;
             o.silence_level_db = b.pause + 3;
         },
         [](const Levels& b, const Levels& got) { EXPECT_NEAR(got.pause, b.pause, 0.01); }},
        {"end fade",
         [](BuildOptions& o, const Levels&) { o.end_fade_ms = 20; },
         [](const Levels& b, const Levels& got) {
             EXPECT_EQ(got.last, 0);
             EXPECT_NEAR(got.vowel, b.vowel, 0.1);
             EXPECT_NEAR(got.fricative, b.fricative, 0.1);
         }},
        {"unvoiced gain -4 dB",
         [](BuildOptions& o, const Levels&) { o.unvoiced_gain_db = -4; },
         [](const Levels& b, const Levels& got) {
             EXPECT_NEAR(got.fricative - got.vowel, b.fricative - b.vowel - 4, 0.5);
             EXPECT_NEAR(got.pause, b.pause, 0.5) << "the silence is not a voiceless consonant";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildOptions options = plain;
        c.change(options, base);
        c.check(base, levels_of(render(dir, options, "changed")));
    }
}

// A pass ends at 0 at every speed, also when a fast rate skips most of the
// silence diphone's frames.
TEST(RenderedVoice, EndFadeEndsThePassAtZeroAtEveryRate) {
    TempDir dir;
    const RecordingSetFiles files = write_recording_set(dir);
    BuildOptions options = recording_options(files);
    options.end_fade_ms = 20;
    BuildResult result = build_voice(options);
    const std::string voice = dir.file("faded.db");
    write_voice(result, voice);
    const std::string pho = dir.write("rec1.pho", REC1_PHO);
    for (const char* ratio : {"0.33", "0.5", "1", "2"}) {
        SCOPED_TRACE(ratio);
        const std::string wav = dir.file("out.wav");
        const auto run = quenda::test::run_process(QUENDA_PROGRAM, {"-t", ratio, voice, pho, wav});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<int16_t> x = read_wav(wav).samples;
        ASSERT_GT(x.size(), 40u);
        for (std::size_t i = x.size() - 40; i < x.size(); ++i) EXPECT_EQ(x[i], 0) << "sample " << i;
        EXPECT_EQ(x.front(), 0);
    }
}

}  // namespace
}  // namespace quenda::voicebuild::test
