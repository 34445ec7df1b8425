// compare on generated renderings: identical files, a level change, a known
// delay, and a spectral change confined to one phone of the labels.
#include <gtest/gtest.h>

#include <cmath>

#include "compare.h"
#include "support/process.h"
#include "wav_file.h"

namespace quenda::test {
namespace {

constexpr int RATE = 16000;

// Voiced "phones" at 110 Hz, each with its own harmonic weights (rolloff per
// harmonic) and a syllable-like rise and fall, between 0.1 s pauses.
std::vector<int16_t> phones_signal(const std::vector<double>& rolloffs, double level = 8000, int delay = 0) {
    const int phone = static_cast<int>(0.3 * RATE), pause = static_cast<int>(0.1 * RATE);
    std::vector<int16_t> x(static_cast<std::size_t>(2 * pause + phone * static_cast<int>(rolloffs.size()) + delay), 0);
    for (std::size_t p = 0; p < rolloffs.size(); ++p) {
        for (int i = 0; i < phone; ++i) {
            const double t = static_cast<double>(i) / RATE;
            double v = 0;
            for (int k = 1; k * 110 < RATE / 2; ++k) v += std::sin(2 * M_PI * 110 * k * t + 0.3 * k) * std::pow(k, -rolloffs[p]);
            const double rise = std::sin(M_PI * (i + 0.5) / phone);
            const std::size_t n = static_cast<std::size_t>(delay + pause + static_cast<int>(p) * phone + i);
            x[n] = static_cast<int16_t>(std::lround(level * rise * v));
        }
    }
    return x;
}

dbtool::CompareReport compare(const std::vector<int16_t>& a, const std::vector<int16_t>& b,
                              const std::vector<dbtool::PhoPhone>* phones = nullptr) {
    dbtool::CompareReport r;
    std::string error;
    EXPECT_TRUE(dbtool::compare_renderings(a, b, RATE, {}, phones, r, error)) << error;
    return r;
}

TEST(Compare, IdenticalAndRescaledFilesDoNotDiffer) {
    const auto x = phones_signal({1.0, 1.5, 0.8});
    const auto same = compare(x, x);
    EXPECT_GT(same.voiced_both, 60);
    EXPECT_EQ(same.lsd_median, 0);
    EXPECT_EQ(same.lsd_p95, 0);
    EXPECT_EQ(same.mcd_median, 0);
    EXPECT_EQ(same.lag_ms, 0);
    // Each file's level is normalised: only rounding is left.
    const auto quieter = compare(phones_signal({1.0, 1.5, 0.8}, 2000), x);
    EXPECT_LT(quieter.lsd_p95, 0.5);
    EXPECT_LT(quieter.mcd_median, 0.1);
    EXPECT_NEAR(quieter.lag_ms, 0, 0.3);
}

TEST(Compare, KnownDelayGivesThatLag) {
    const auto x = phones_signal({1.0, 1.5, 0.8});
    for (int delay : {16, 80, 200}) {
        SCOPED_TRACE(delay);
        const auto late = phones_signal({1.0, 1.5, 0.8}, 8000, delay);
        EXPECT_NEAR(compare(late, x).lag_ms, 1000.0 * delay / RATE, 0.3);
        EXPECT_NEAR(compare(x, late).lag_ms, -1000.0 * delay / RATE, 0.3);
    }
}

TEST(Compare, SpectralChangeIsMeasuredAndFoundInItsPhone) {
    const auto reference = phones_signal({1.0, 1.0, 1.0});
    const auto ours = phones_signal({1.0, 2.0, 1.0});  // the middle phone duller
    const std::vector<dbtool::PhoPhone> phones{{"_", 100, {}}, {"aa", 300, {}}, {"iy", 300, {}},
                                               {"uw", 300, {}}, {"_", 100, {}}};
    const auto r = compare(ours, reference, &phones);
    EXPECT_GT(r.lsd_p95, 10);     // the middle third differs by tens of dB at the top
    EXPECT_GT(r.mcd_mean, 0.5);  // the median is 0: two thirds of the frames are alike
    ASSERT_GE(r.worst.size(), 3u);
    EXPECT_EQ(r.worst[0].name, "iy");
    EXPECT_NEAR(r.worst[0].start, 0.4, 1e-9);
    EXPECT_GT(r.worst[0].lsd, 5 * r.worst[1].lsd);
    EXPECT_NEAR(r.lag_ms, 0, 0.5);
}

TEST(Compare, LevelsAndPausePeaksOfEachFile) {
    const auto reference = phones_signal({1.0, 1.0});
    auto ours = phones_signal({1.0, 1.0}, 4000);  // 6 dB quieter
    // A burst in the leading pause, and one in the last 30 ms of it, next to
    // the speech, which does not count as pause.
    ours[800] = 900;
    ours[1550] = 3000;
    const std::vector<dbtool::PhoPhone> phones{{"_", 100, {}}, {"aa", 300, {}}, {"iy", 300, {}}, {"_", 100, {}}};
    const auto r = compare(ours, reference, &phones);
    EXPECT_NEAR(r.level_db[1] - r.level_db[0], 6.02, 0.05);
    EXPECT_LT(r.level_db[1], -6);
    EXPECT_GT(r.level_db[1], -18);
    EXPECT_EQ(r.pauses, 2);
    // The median of the two pauses' peaks: the burst's pause and a silent one.
    EXPECT_EQ(r.pause_peak_db[1], -HUGE_VAL);
    EXPECT_NEAR(r.pause_peak_db[0], 20 * std::log10(450 / 32768.0), 1e-9);
    const std::vector<dbtool::PhoPhone> one_pause{{"_", 100, {}}, {"aa", 300, {}}, {"iy", 400, {}}};
    const auto burst = compare(ours, reference, &one_pause);
    EXPECT_EQ(burst.pauses, 1);
    EXPECT_NEAR(burst.pause_peak_db[0], 20 * std::log10(900 / 32768.0), 1e-9);
}

TEST(Compare, ProgramPrintsTheFiguresAndRefusesMismatchedFiles) {
    TempDir dir;
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav"), slow = dir.file("slow.wav");
    ASSERT_TRUE(dbtool::write_wav(a, RATE, phones_signal({1.0, 1.5}, 8000, 160)));
    ASSERT_TRUE(dbtool::write_wav(b, RATE, phones_signal({1.0, 1.5})));
    ASSERT_TRUE(dbtool::write_wav(slow, 8000, phones_signal({1.0})));
    const std::string pho = dir.write("x.pho", "_ 100\naa 300 50 110\niy 300\n_ 100\n");
    auto run = run_process(QUENDA_DB_TOOL, {"compare", a, b, "--labels", pho});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("envelope lag: +10.0 ms"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("phones that differ most"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" lag_ms=10.0"), std::string::npos) << run.out;

    run = run_process(QUENDA_DB_TOOL, {"compare", a, slow});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("at 16000 Hz"), std::string::npos) << run.err;
    run = run_process(QUENDA_DB_TOOL, {"compare", a});
    EXPECT_EQ(run.status, 2);
    run = run_process(QUENDA_DB_TOOL, {"compare", a, dir.write("bad.wav", "RIFF")});
    EXPECT_EQ(run.status, 2);
}

}  // namespace
}  // namespace quenda::test
