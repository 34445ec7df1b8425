// The click detector on synthetic voiced signals with and without injected
// clicks, the labels taken from pho text, and the WAV and pho readers it uses.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "click_detect.h"
#include "dbtool_fixture.h"
#include "pho_text.h"
#include "support/process.h"
#include "voice_view.h"
#include "wav_file.h"

namespace quenda::test {
namespace {

constexpr int RATE = 16000;

// 0.2 s of silence, 1.6 s of a voiced tone at 120 Hz with falling harmonics,
// 0.3 s of noise: like a vowel between a pause and a fricative.
std::vector<int16_t> voiced_signal() {
    // At 16000 Hz this is 33600 samples: 0 to 3199 stay silent, 3200 to 28799 carry the tone and
    // the rest is noise. The tests' click times and pho durations rely on these borders.
    std::vector<int16_t> x(static_cast<std::size_t>(2.1 * RATE), 0);
    for (int n = static_cast<int>(0.2 * RATE); n < static_cast<int>(1.8 * RATE); ++n) {
        const double t = static_cast<double>(n) / RATE;
        double v = 0;
        // The harmonics run up to k = 66 (7920 Hz), since the next would lie above half the sample
        // rate and alias. With weights 1/k² the sum peaks near 1.015, so the scale of 6000 gives
        // peaks of about 6100 and leaves room in int16_t for an added click.
        for (int k = 1; k * 120 < RATE / 2; ++k) v += std::sin(2 * M_PI * 120 * k * t + 0.7 * k) / (k * k);
        x[static_cast<std::size_t>(n)] = static_cast<int16_t>(std::lround(6000 * v));
    }
    // The fixed seed repeats the same noise on each run, so a result does not change from one run
    // to the next.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 1500);
    for (int n = static_cast<int>(1.8 * RATE); n < static_cast<int>(x.size()); ++n)
        x[static_cast<std::size_t>(n)] = static_cast<int16_t>(std::lround(noise(random)));
    return x;
}

// The click is two samples wide: a size of 1500 adds 1500 to one sample and takes 750 from the
// next. The sums are narrowed back to int16_t and nothing is bounds-checked, so the caller must
// keep them in range and leave a sample after the chosen time.
void add_click(std::vector<int16_t>& x, double seconds, int size) {
    const auto n = static_cast<std::size_t>(seconds * RATE);
    x[n] = static_cast<int16_t>(x[n] + size);
    x[n + 1] = static_cast<int16_t>(x[n + 1] - size / 2);
}

TEST(Clicks, CleanVoicedSignalHasNone) {
    dbtool::ClickReport report;
    std::string error;
    ASSERT_TRUE(dbtool::detect_clicks(voiced_signal(), RATE, {}, nullptr, report, error)) << error;
    // GoogleTest evaluates the streamed message only when the expectation fails, so clicks[0] is
    // read only when the list has an element.
    EXPECT_TRUE(report.clicks.empty()) << report.clicks.size() << " at " << report.clicks[0].time;
    EXPECT_NEAR(report.voiced_seconds, 1.6, 0.03);
    EXPECT_EQ(report.per_voiced_second(), 0);
}

TEST(Clicks, InjectedClicksAreFoundAndNamed) {
    auto x = voiced_signal();
    // Without a voice the joins lie at the phone centres, here 0.4, 0.8 and 1.4 s. So 0.5 falls
    // within a-b, 0.805 is 5 ms after the join of a-b and b-a, and 1.3 falls within b-a.
    const double inside[] = {0.5, 0.805, 1.3};
    for (double t : inside) add_click(x, t, 1500);
    add_click(x, 0.203, 1500);  // at the voicing onset: not judged
    add_click(x, 1.95, 1500);   // in the noise: not voiced
    std::vector<dbtool::PhoPhone> phones;
    std::string error;
    // The durations add up to 2100 ms, the length of the signal, and the phones a, b, a cover
    // exactly its voiced part from 0.2 to 1.8 s.
    ASSERT_TRUE(dbtool::parse_pho("_ 200\na 400\nb 400\na 800\n_ 300\n", phones, error)) << error;
    const auto labels = dbtool::labels_from_pho(phones, "_");
    dbtool::ClickReport report;
    ASSERT_TRUE(dbtool::detect_clicks(x, RATE, {}, &labels, report, error)) << error;
    ASSERT_EQ(report.clicks.size(), 3u);
    const char* where[] = {"inside a-b", "join a-b | b-a", "inside b-a"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(report.clicks[i].time, inside[i], 0.002);
        EXPECT_EQ(report.clicks[i].where, where[i]);
        EXPECT_GE(report.clicks[i].level_db, 12);
    }
    EXPECT_EQ(report.inside, 2);
    EXPECT_EQ(report.at_joins, 1);
    // Three clicks in 1.6 voiced seconds make 1.875; the tolerance allows for the detector's own
    // measure of the voiced length.
    EXPECT_NEAR(report.per_voiced_second(), 3 / 1.6, 0.05);

    // A threshold above the clicks' level finds none of them.
    dbtool::ClickOptions strict;
    strict.threshold_db = 200;
    // The report still holds the three clicks of the first call, so the empty list also shows that
    // a call does not add to old results.
    ASSERT_TRUE(dbtool::detect_clicks(x, RATE, strict, &labels, report, error));
    EXPECT_TRUE(report.clicks.empty());
}

// 40 ms of energy all above 4 kHz between two stretches of voice, as a short
// /s/ sounds in fast speech. Its band is narrowed to one 5 kHz tone, the
// extreme of what makes an /s/ look periodic to an autocorrelation at short
// lags (a lag of 16 samples holds five of its periods).
std::vector<int16_t> with_hiss(double at, double seconds) {
    auto x = voiced_signal();
    const auto from = static_cast<std::size_t>(at * RATE);
    const auto to = static_cast<std::size_t>((at + seconds) * RATE);
    for (std::size_t n = from; n < to; ++n)
        x[n] = static_cast<int16_t>(std::lround(3000 * std::sin(2 * M_PI * 5000 * static_cast<double>(n) / RATE)));
    return x;
}

TEST(Clicks, AShortFricativeBetweenVowelsIsNoClick) {
    dbtool::ClickReport report;
    std::string error;
    const auto hiss = with_hiss(1.0, 0.04);
    ASSERT_TRUE(dbtool::detect_clicks(hiss, RATE, {}, nullptr, report, error)) << error;
    EXPECT_TRUE(report.clicks.empty()) << report.clicks.size() << " at " << report.clicks[0].time;
    // Judged as voice it would be one: the hiss is what the rule removes.
    dbtool::ClickOptions without;
    without.hiss_ms = 1e9;
    ASSERT_TRUE(dbtool::detect_clicks(hiss, RATE, without, nullptr, report, error)) << error;
    EXPECT_FALSE(report.clicks.empty());

    // A click loud enough to fill its frames above the cutoff is still one.
    for (int size : {1500, 20000}) {
        SCOPED_TRACE(size);
        auto x = voiced_signal();
        add_click(x, 0.5, size);
        ASSERT_TRUE(dbtool::detect_clicks(x, RATE, {}, nullptr, report, error)) << error;
        ASSERT_EQ(report.clicks.size(), 1u);
        EXPECT_NEAR(report.clicks[0].time, 0.5, 0.002);
    }
}

TEST(Clicks, ProgramReportsClicksPerVoicedSecond) {
    TempDir dir;
    auto x = voiced_signal();
    add_click(x, 0.5, 1500);
    const std::string wav = dir.file("one.wav");
    ASSERT_TRUE(dbtool::write_wav(wav, RATE, x));
    const std::string pho = dir.write("one.pho", "_ 200\na 400\nb 400\na 800\n_ 300\n");
    auto run = run_process(QUENDA_DB_TOOL, {"clicks", wav, "--labels", pho});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("inside a-b"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("clicks=1 voiced_seconds="), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("inside=1 near_join=0"), std::string::npos) << run.out;

    // The same samples are labelled as 8000 Hz, where half the rate is 4000 Hz; the program must
    // refuse the file with status 2 instead of reporting no clicks.
    const std::string eight_k = dir.file("8k.wav");
    ASSERT_TRUE(dbtool::write_wav(eight_k, 8000, x));
    run = run_process(QUENDA_DB_TOOL, {"clicks", eight_k});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("leaves nothing above 4000 Hz"), std::string::npos) << run.err;
}

TEST(Clicks, LabelsFollowTheEnginesDivisionOfPhonesWithAVoice) {
    TempDir dir;
    std::string error;
    auto voice = dbtool::open_voice(write_description(small_voice(), dir.file("voice.db")), false, error);
    ASSERT_TRUE(voice && voice->db) << error;
    std::vector<dbtool::PhoPhone> phones;
    // The pho has no leading silence, yet the first span expected below is _-a: the labels supply
    // the silence before the first phone.
    ASSERT_TRUE(dbtool::parse_pho("a 90\nb 60\n_ 50\n", phones, error));
    // _-a keeps 64 - 32 samples of a, a-b takes 40: a splits at 32/72.
    // a-b keeps 80 - 40 of b, b-_ takes 16: b splits at 40/56.
    const auto labels = dbtool::labels_from_pho(phones, "_", voice.get());
    ASSERT_EQ(labels.joins.size(), 2u);
    // The joins come to 40 ms and about 132.9 ms, clearly apart from the centres at 45 and 120 ms,
    // so the two ways of dividing cannot be confused.
    EXPECT_NEAR(labels.joins[0], 0.090 * 32 / 72, 1e-9);
    EXPECT_NEAR(labels.joins[1], 0.090 + 0.060 * 40 / 56, 1e-9);
    ASSERT_EQ(labels.spans.size(), 3u);
    EXPECT_EQ(labels.spans[0].name, "_-a");
    EXPECT_EQ(labels.spans[2].name, "b-_");
    // Without a voice, phone centres.
    const auto centres = dbtool::labels_from_pho(phones, "_");
    EXPECT_NEAR(centres.joins[0], 0.045, 1e-9);
    EXPECT_NEAR(centres.joins[1], 0.120, 1e-9);
}

TEST(PhoText, ReadsBothPairFormsCommentsEscapesAndFlushLines) {
    std::vector<dbtool::PhoPhone> phones;
    std::string error;
    // The line ";; T = 2" looks like a comment but scales the durations after it, so a lasts 200
    // ms. Its target stays at 50 because positions are percentages of the phone.
    ASSERT_TRUE(dbtool::parse_pho("; a comment\n;; T = 2\na 100 (50,120)\n#\n\n  b 50 0 100 (100 , 90)\n", phones,
                                  error))
        << error;
    ASSERT_EQ(phones.size(), 2u);
    EXPECT_EQ(phones[0].name, "a");
    EXPECT_DOUBLE_EQ(phones[0].duration_ms, 200);
    EXPECT_EQ(phones[0].targets, (std::vector<std::pair<double, double>>{{50, 120}}));
    EXPECT_EQ(phones[1].targets, (std::vector<std::pair<double, double>>{{0, 100}, {100, 90}}));
    // In turn: no duration, a duration that is not a number, a pitch position without its value,
    // and a comment after the pairs.
    for (const char* bad : {"a\n", "a x\n", "a 100 50\n", "a 100 50 120 ; no\n"}) {
        phones.clear();
        EXPECT_FALSE(dbtool::parse_pho(bad, phones, error)) << bad;
        EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    }
}

TEST(WavFile, ReadsPcm16MixesChannelsAndRefusesTheRest) {
    // Builds a minimal WAV with one 4-byte data chunk holding the little-endian samples 0x10 and
    // 0x30. The RIFF size and byte rate stay 0, so the accepted cases also show that the reader
    // does not depend on them.
    auto header = [](int format, int channels, int bits) {
        std::vector<uint8_t> b{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
        auto put16 = [&](int v) { b.push_back(static_cast<uint8_t>(v)), b.push_back(static_cast<uint8_t>(v >> 8)); };
        put16(format);
        put16(channels);
        // The rate is a 32-bit field written as two halves, low half first; 16000 fits in the low
        // one.
        put16(16000), put16(0);
        put16(0), put16(0);
        put16(channels * bits / 8);
        put16(bits);
        b.insert(b.end(), {'d', 'a', 't', 'a', 4, 0, 0, 0, 0x10, 0x00, 0x30, 0x00});
        return b;
    };
    dbtool::WavData wav;
    std::string error;
    ASSERT_TRUE(dbtool::parse_wav(header(1, 2, 16), wav, error)) << error;
    // In stereo the two samples form one frame, mixed to their mean: (0x10 + 0x30) / 2 = 0x20.
    EXPECT_EQ(wav.samples, (std::vector<int16_t>{0x20}));
    EXPECT_EQ(wav.rate, 16000);
    ASSERT_TRUE(dbtool::parse_wav(header(1, 1, 16), wav, error)) << error;
    EXPECT_EQ(wav.samples, (std::vector<int16_t>{0x10, 0x30}));
    EXPECT_FALSE(dbtool::parse_wav(header(1, 1, 8), wav, error));
    EXPECT_NE(error.find("only 16-bit PCM"), std::string::npos);
    EXPECT_FALSE(dbtool::parse_wav(header(3, 1, 16), wav, error));
    auto truncated = header(1, 1, 16);
    // The fmt chunk's 16 bytes begin at offset 20, so a cut at 30 leaves only 10 of them.
    truncated.resize(30);
    EXPECT_FALSE(dbtool::parse_wav(truncated, wav, error));
    EXPECT_FALSE(dbtool::parse_wav({'R', 'I', 'F', 'X'}, wav, error));
    EXPECT_EQ(error, "not a RIFF WAVE file");
}

}  // namespace
}  // namespace quenda::test
