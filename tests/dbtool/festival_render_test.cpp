// The reference renderer's script: the utterance it builds from a pho, what it
// refuses, and (where Festival and its kal voice are installed) the render.
#include <gtest/gtest.h>

#include <unistd.h>

#include "support/process.h"
#include "wav_file.h"

namespace quenda::test {
namespace {

const std::string SCRIPT = std::string(QUENDA_SOURCE_DIR) + "/tools/festival-render/festival-render.py";

// The shell's "command -v" exits with 0 only if it finds the program, so the tests can skip where
// python3 is absent.
bool have_python() { return system("command -v python3 >/dev/null 2>&1") == 0; }

TEST(FestivalRender, BuildsTheSegmentsDurationsAndTargetsOfThePho) {
    if (!have_python()) GTEST_SKIP() << "python3 is not installed";
    TempDir dir;
    // The T line doubles only the durations after it: _ and ax keep 100 and 200 ms, while b grows
    // from 40 to 80 ms and the last _ from 50 to 100 ms.
    const std::string pho = dir.write("in.pho", "; c\n_ 100\nax 200 (50,120)\n;; T = 2\nb 40 0 110 100 90\n#\n_ 50\n");
    // With --scheme-only the script prints the Scheme text, so this test needs Python but not
    // Festival.
    auto run = run_process(SCRIPT, {pho, dir.file("out.wav"), "--scheme-only"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("(voice_kal_diphone)"), std::string::npos);
    // Targets change from percentages to seconds within the phone: 50 % of 0.2 s is 0.1, and 100 %
    // of b's scaled 0.08 s is 0.08. The silence _ becomes pau by default.
    EXPECT_NE(run.out.find("(Utterance Segments (\n  (pau 0.100000)\n  (ax 0.200000 (0.100000 120.000))\n"
                           "  (b 0.080000 (0.000000 110.000) (0.080000 90.000))\n  (pau 0.100000))))"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("(utt.save.wave utt \"" + dir.file("out.wav") + "\" 'riff)"), std::string::npos)
        << run.out;

    // Each --rename maps one phone name, and the one for _ takes the place of the default pau.
    run = run_process(SCRIPT, {pho, dir.file("out.wav"), "--scheme-only", "--rename", "_=sil", "--rename", "b=p"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("(sil 0.100000)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(p 0.080000"), std::string::npos) << run.out;
}

TEST(FestivalRender, RefusesWhatFestivalCannotRender) {
    if (!have_python()) GTEST_SKIP() << "python3 is not installed";
    TempDir dir;
    struct Case {
        const char* pho;
        const char* err;
    };
    // The cases cover pitch first (no target at all, then values too high and too low), then
    // malformed lines, whose messages must name the file and line, and last a pho with only a
    // comment.
    const Case cases[] = {
        {"_ 100\na 100\n_ 100\n", "the pho has no pitch target"},
        {"_ 100\na 100 (50,600)\n", "pitch target 600 Hz on a"},
        {"_ 100\na 100 (50,0)\n", "pitch target 0 Hz on a"},
        {"_ 100\na x\n", "in.pho:2: not a phone line"},
        {"_ 100\na 100 50\n", "in.pho:2: expected a duration and pitch pairs"},
        {"; nothing\n", "no phones"},
    };
    for (const Case& c : cases) {
        const std::string pho = dir.write("in.pho", c.pho);
        const auto run = run_process(SCRIPT, {pho, dir.file("out.wav")});
        EXPECT_NE(run.status, 0) << c.pho;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.pho << run.err;
        // A refusal must come before any output is created, so the WAV must still be absent after
        // each case.
        EXPECT_NE(access(dir.file("out.wav").c_str(), F_OK), 0);
    }
}

TEST(FestivalRender, RendersThePhonesAtTheirDurations) {
    // The voice's directory is checked as well as the program, because Festival can be installed
    // without this voice.
    if (!have_python() || system("command -v festival >/dev/null 2>&1") != 0 ||
        access("/usr/share/festival/voices/english/kal_diphone", F_OK) != 0)
        GTEST_SKIP() << "Festival with the kal voice is not installed";
    TempDir dir;
    const std::string pho = dir.write("hello.pho", "_ 100\nhh 60\nax 60 (0,125)\nl 70\now 180 (50,135)\n_ 150 (100,90)\n");
    const std::string wav = dir.file("hello.wav");
    const auto run = run_process(SCRIPT, {pho, wav});
    ASSERT_EQ(run.status, 0) << run.err;
    dbtool::WavData data;
    std::string error;
    ASSERT_TRUE(dbtool::read_wav(wav, data, error)) << error;
    EXPECT_EQ(data.rate, 16000);
    // The durations add up to 620 ms; the render may differ by 60 ms.
    EXPECT_NEAR(static_cast<double>(data.samples.size()) / data.rate, 0.620, 0.06);
    // The same pho labels the rendered file, so this also runs the clicks command on real
    // synthesis. Only the presence of the figure is checked, since its value depends on the
    // installed voice.
    const auto clicks = run_process(QUENDA_DB_TOOL, {"clicks", wav, "--labels", pho});
    EXPECT_EQ(clicks.status, 0) << clicks.err;
    EXPECT_NE(clicks.out.find("clicks_per_voiced_second="), std::string::npos);
}

}  // namespace
}  // namespace quenda::test
