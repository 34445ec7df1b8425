// quenda-build as a user runs it: statuses, messages, summary, and a voice
// that the database tool's check accepts.
#include <gtest/gtest.h>

#include <filesystem>

#include "voice_fixture.h"

namespace quenda::voicebuild::test {
namespace {

using quenda::test::run_process;
using quenda::test::TempDir;

std::vector<std::string> recording_arguments(const RecordingSetFiles& files, const std::string& output) {
    return {"--index", files.index, "--silence", "_", "-o", output};
}

TEST(BuilderProgram, BuildsAVoiceAndSummarisesIt) {
    TempDir dir;
    const RecordingSetFiles files = write_recording_set(dir);
    const std::string output = dir.file("voice.db");
    std::vector<std::string> args = recording_arguments(files, output);
    // The a-a alias and the cluster variant for s-s complete the pairs of a and s, so naming the
    // phonemes does not end the build, and the summary shows one alias of each of these two kinds.
    args.insert(args.end(), {"--phonemes", "a,s", "--aliases", dir.write("aliases", "a-a a-s\n")});
    const auto r = run_process(QUENDA_BUILD_TOOL, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress lines when standard error is not a terminal
    EXPECT_NE(r.out.find("diphones: 8; aliases: 2 (1 from the alias file, 1 cluster variants, 0 fallbacks)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frames: "), std::string::npos);
    EXPECT_NE(r.out.find("size: " + std::to_string(std::filesystem::file_size(output)) + " bytes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("warnings: none"), std::string::npos) << r.out;
    // Once the program has succeeded, no file may remain under the .part name beside the output.
    EXPECT_FALSE(std::filesystem::exists(output + ".part"));
#ifdef QUENDA_DB_TOOL
    const auto check = run_process(QUENDA_DB_TOOL, {"check", output, "--phonemes", "a,s"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
#endif
}

TEST(BuilderProgram, CountsWarningsByKindInTheSummary) {
    TempDir dir;
    const RecordingSetFiles files = write_recording_set(dir);
    std::vector<std::string> args = recording_arguments(files, dir.file("voice.db"));
    // Turning the variants off takes away the alias for s-s, and no alias file covers a-a. Without
    // --phonemes both are warnings, so the status stays 0.
    args.push_back("--no-cluster-aliases");
    const auto r = run_process(QUENDA_BUILD_TOOL, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("warnings, missing pair: 2\n  a-a absent\n  s-s absent\n"), std::string::npos) << r.out;
}

TEST(BuilderProgram, BadInputEndsWithItsMessageAndWritesNothing) {
    TempDir dir;
    const RecordingSetFiles files = write_recording_set(dir);
    // Overwrites one valid mark file after the set is written. Its second line goes back from 0.1
    // to 0.05 s, hence the :2 in the message.
    dir.write("rec2.pm", "0.1\n0.05\n");
    const std::string output = dir.file("voice.db");
    const auto r = run_process(QUENDA_BUILD_TOOL, recording_arguments(files, output));
    EXPECT_EQ(r.status, 1);
    // Compares the whole of standard error, so a usage text or a second message after a failed
    // build would fail the test.
    EXPECT_EQ(r.err, "quenda-build: " + dir.file("rec2.pm") + ":2: pitch marks do not increase (0.050000 s after 0.100000 s)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_FALSE(std::filesystem::exists(output + ".part"));
}

TEST(BuilderProgram, UsageErrorsEndWithStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The test creates no files named x, y or z, so status 2 instead of 1 shows that the options
    // are checked before any input is opened.
    const Case cases[] = {
        {{"--group", "x"}, "quenda-build: no output database (-o FILE)\n"},
        {{"-o", "x"}, "quenda-build: give exactly one of --group and --index\n"},
        {{"--group", "x", "--index", "y", "-o", "z"}, "quenda-build: give exactly one of --group and --index\n"},
        {{"--period", "201", "--group", "x", "-o", "y"}, "quenda-build: --period needs a whole number from 1 to 200, not '201'\n"},
        {{"--rename", "pau", "--group", "x", "-o", "y"}, "quenda-build: --rename needs OLD=NEW, not 'pau'\n"},
        {{"--frobnicate"}, "quenda-build: unknown or incomplete option '--frobnicate'\n"},
        {{"--group", "x", "-o", "y", "extra"}, "quenda-build: unexpected argument 'extra'\n"},
    };
    for (const Case& c : cases) {
        const auto r = run_process(QUENDA_BUILD_TOOL, c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        // Matches at position 0 because the message must come first; the usage text follows in the
        // same stream. With --help that text goes to standard output instead, with status 0.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("usage: quenda-build"), std::string::npos);
    }
    const auto help = run_process(QUENDA_BUILD_TOOL, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: quenda-build", 0), 0u);
}

}  // namespace
}  // namespace quenda::voicebuild::test
