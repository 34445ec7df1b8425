// export: the stored frames of a diphone sequence as a WAV of the right length.
#include <gtest/gtest.h>

#include <unistd.h>

#include "dbtool_fixture.h"
#include "support/process.h"
#include "voice_export.h"
#include "voice_view.h"
#include "wav_file.h"

namespace quenda::test {
namespace {

// GoogleTest makes a new fixture object for each test, so each one gets its own directory and a
// freshly written voice.
class Export : public testing::Test {
protected:
    void SetUp() override { path_ = write_description(small_voice(), dir_.file("voice.db")); }
    TempDir dir_;
    std::string path_;
};

TEST_F(Export, SequenceIsTheStoredFramesOneAfterAnother) {
    const std::string out = dir_.file("ab-ba.wav");
    const auto run = run_process(QUENDA_DB_TOOL, {"export", path_, "a-b", "b-a", "-o", out});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Both diphones have five frames of 16 samples, so 80 + 80 = 160 samples, or 10 ms.
    EXPECT_NE(run.out.find("160 samples (10.0 ms) at 16000 Hz"), std::string::npos) << run.out;
    // A 44-byte header comes before two bytes per sample, 364 bytes in all.
    EXPECT_EQ(read_file(out).size(), 44u + 2 * 160);
    dbtool::WavData wav;
    std::string error;
    ASSERT_TRUE(dbtool::read_wav(out, wav, error)) << error;
    EXPECT_EQ(wav.rate, 16000);
    const auto a = harmonic_period(FIXTURE_PERIOD, 3000);
    ASSERT_EQ(wav.samples.size(), 160u);
    // The first diphone ends after 80 samples, a whole number of periods, so the index modulo the
    // period holds across the join too.
    for (std::size_t i = 0; i < wav.samples.size(); ++i) ASSERT_EQ(wav.samples[i], a[i % FIXTURE_PERIOD]) << i;
}

TEST_F(Export, OverlapAddOfRepeatedPeriodsGivesThePeriodAfterTheFadeIn) {
    std::string error;
    auto voice = dbtool::open_voice(path_, true, error);
    ASSERT_TRUE(voice && voice->db) << error;
    const std::vector<int> sequence{voice->find("a", "b"), voice->find("b", "a")};
    const auto out = dbtool::export_samples(*voice, sequence, true);
    ASSERT_EQ(out.size(), 160u);
    const auto a = harmonic_period(FIXTURE_PERIOD, 3000);
    // Windows P apart sum to 1, so from the second period on the sound is the
    // period itself, the unvoiced frames of b-a included (their next stored
    // period is the same shape).
    for (std::size_t i = FIXTURE_PERIOD; i < out.size(); ++i)
        EXPECT_NEAR(out[i], a[i % FIXTURE_PERIOD], 1) << i;
    // The period's own first sample is about 926, so a zero here can only come from the fade-in.
    EXPECT_EQ(out[0], 0);
}

TEST_F(Export, AliasesAndNamesWithSeveralDashesAreFound) {
    auto desc = small_voice();
    // "a--b" could be split as "a-" and "b" or as "a" and "-b"; only the first pair is in the
    // database. Inserting at the front keeps the silence diphone last.
    desc.diphones.insert(desc.diphones.begin(), diphone("a-", "b", {2, 2}, harmonic_period(FIXTURE_PERIOD, 100)));
    const std::string path = write_description(desc, dir_.file("dashes.db"));
    const std::string out = dir_.file("x.wav");
    const auto run = run_process(QUENDA_DB_TOOL, {"export", path, "a--b", "a-a", "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    // The new diphone has two frames and the alias a-a takes the five of a-b: 7 * 16 = 112
    // samples, 224 bytes after the header.
    EXPECT_EQ(read_file(out).size(), 44u + 2 * (2 + 5) * FIXTURE_PERIOD);
}

TEST_F(Export, ErrorsWriteNothing) {
    const std::string out = dir_.file("none.wav");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    // A well-formed diphone that the voice lacks gives status 1, a faulty command line status 2.
    // In the first case a-b is valid, so the output must not be started before the whole sequence
    // has been looked up.
    const Case cases[] = {
        {{"export", path_, "a-b", "c-a", "-o", out}, 1, "c-a is not in the database"},
        {{"export", path_, "ab", "-o", out}, 2, "ab: write a diphone as LEFT-RIGHT"},
        {{"export", path_, "a-b"}, 2, "export needs -o OUT.wav"},
        {{"export", path_, "-o", out}, 2, "at least one diphone"},
    };
    for (const Case& c : cases) {
        const auto run = run_process(QUENDA_DB_TOOL, c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        // access() returns nonzero when the file does not exist. The cases share one path, so a
        // file left by one would fail the later ones as well.
        EXPECT_NE(access(out.c_str(), F_OK), 0);
    }
}

TEST_F(Export, SpectrogramBesideTheWav) {
    if (system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    const std::string out = dir_.file("ab.wav");
    const auto run = run_process(QUENDA_DB_TOOL, {"export", path_, "a-b", "-o", out, "--spectrogram"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the offset of 1.
    EXPECT_EQ(read_file(dir_.file("ab.png")).substr(1, 3), "PNG");
}

TEST(SpectrogramPath, ReplacesTheWavExtension) {
    EXPECT_EQ(dbtool::spectrogram_path("dir/out.wav"), "dir/out.png");
    // Only .wav is replaced; another extension is kept and .png is appended, so the picture's name
    // differs from the sound's.
    EXPECT_EQ(dbtool::spectrogram_path("out.raw"), "out.raw.png");
}

}  // namespace
}  // namespace quenda::test
