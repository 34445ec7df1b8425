// The command line as a user meets it: the built program is run and its
// status, standard output and standard error are checked.
//
// An accepted command line without a database name ends with the "Not
// enough arguments" report (status 252), which shows that every option
// before it was taken; the checks below lean on that.
#include <gtest/gtest.h>

#include <signal.h>

#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "options.h"
#include "support/process.h"

namespace quenda::cli {
namespace {

using test::ProcessResult;
using test::TempDir;

// The whole of standard error for a run whose options were all accepted but which names no
// database.
const char* const NOT_ENOUGH = "Not enough arguments, try -h for help\n";

// Compared in full with what -h prints, so any change to the program's wording or spacing must be
// made here too. The %s is where the program's name goes.
const char* const USAGE_TEXT =
    "\n USAGE: %s [COMMAND LINE OPTIONS] database pho_file+ output_file\n\nA - instead of pho_file or "
    "output_file means stdin or stdout\nExtension of output_file ( raw, au, wav, aiff ) tells the "
    "wanted audio format\n\nOptions can be any of the following:\n-i    = display the database "
    "information if any\n-e    = IGNORE fatal errors on unkown diphone\n-c CC = set COMMENT char "
    "(escape sequence in pho files)\n-F FC = set FLUSH command name\n-v VR = VOLUME ratio, float "
    "ratio applied to ouput samples\n-f FR = FREQ ratio, float ratio applied to pitch points\n-t TR = "
    "TIME ratio, float ratio applied to phone durations\n-l VF = VOICE freq, target freq for voice "
    "quality\n-R RL = Phoneme RENAME list of the form a A b B ...\n-C CL = Phoneme CLONE list of the "
    "form a A b B ...\n\n-I IF = Initialization file containing one command per line\n        CLONE, "
    "RENAME, VOICE, TIME, FREQ, VOLUME, FLUSH, COMMENT,\n        and IGNORE are available\n\n";

// Works on a copy and replaces the first %s only, the one place the usage names the program.
std::string usage_for(const std::string& name)
{
    std::string text = USAGE_TEXT;
    return text.replace(text.find("%s"), 2, name);
}

// A non-empty arg0 is the name the program is started under, which need not be the path of the
// binary.
ProcessResult run(const std::vector<std::string>& args, const std::string& arg0 = "")
{
    return test::run_process(QUENDA_BINARY, args, "", "", arg0);
}

// The banner is checked by fragments rather than as a whole, so its layout may change while the
// name, version and hint at -h remain.
TEST(CommandLine, BannerWithoutArguments)
{
    ProcessResult r = run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("quenda"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3.01h"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("speech synthesizer"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-h"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(CommandLine, HelpPrintsUsageWithNameAsTyped)
{
    // The name is echoed untouched: spaces stay, and a path with .. in it is neither resolved nor
    // cut to its last part.
    const std::string names[] = {QUENDA_BINARY, "./some dir/../q", "quenda"};
    for (const std::string& name : names) {
        ProcessResult r = run({"-h"}, name);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, usage_for(name));
        EXPECT_EQ(r.err, "");
    }
}

// Options take effect one by one as they are scanned. That is why a -v 0 behind -h does no harm,
// while the same -v 0 before it ends the run with status 1 and no usage text.
TEST(CommandLine, HelpEndsTheScanAtOnce)
{
    // Later options and files are never looked at.
    ProcessResult after = run({"-v", "2", "-h", "-x", "-v", "0", "-I", "/nonexistent/init"}, "q");
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.out, usage_for("q"));
    EXPECT_EQ(after.err, "");
    // Earlier ones have been handled already.
    ProcessResult before = run({"-v", "0", "-h"});
    EXPECT_EQ(before.status, 1);
    EXPECT_EQ(before.out, "Error in the format of the volume ratio : 0\n");
}

TEST(CommandLine, UnrecognizedOrIncompleteOption)
{
    // Covers unknown letters and options whose value is missing, such as a final -v or -I. In the
    // last case -q must end the run before -v 0 is reached, or the volume message would appear
    // instead.
    const std::vector<std::string> cases[] = {{"-x"}, {"-x", "db"}, {"-s", "-x", "db"},
                                              {"-v"}, {"-e", "-I"}, {"-q", "-v", "0"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        ProcessResult r = run(args);
        EXPECT_EQ(r.status, 1);
        // The report prints a literal question mark in both situations, not the letter that was
        // typed.
        EXPECT_EQ(r.out, "Error, option ? not recognized, try -h for help\n");
        // The scanner's own diagnostic has gone to standard error.
        EXPECT_NE(r.err, "");
    }
}

// One run of the program with its exact status and the complete text of both streams; an empty
// string means nothing may be written there.
struct SetterCase {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

// Shown when a case fails, instead of the object's bytes.
void PrintTo(const SetterCase& c, std::ostream* os)
{
    *os << "quenda";
    // Long arguments are cut to 40 characters, since some cases pass 100000 of them.
    for (const std::string& a : c.args)
        *os << " '" << (a.size() > 40 ? a.substr(0, 40) + "..." : a) << "'";
}

class SetterTest : public testing::TestWithParam<SetterCase> {};

TEST_P(SetterTest, AcceptsOrRejects)
{
    const SetterCase& c = GetParam();
    ProcessResult r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
}

// The args must not contain a database name: the status 252 expected here comes from its absence.
SetterCase accepted(std::vector<std::string> args)
{
    return {std::move(args), 252, "", NOT_ENOUGH};
}

// A rejected ratio is reported on standard output, with the offending text repeated as typed and
// standard error left empty. The database name is supplied so that a missing one cannot be what
// ended the run.
SetterCase ratio_rejected(const char* option, const char* text, const char* what)
{
    return {{option, text, "db"},
            1,
            std::string("Error in the format of the ") + what + " ratio : " + text + "\n",
            ""};
}

// Unlike the ratios, a rejected voice frequency is reported on standard error. The range flag
// picks between the message for a number outside the limits and the one for text that yields zero.
SetterCase voice_rejected(const char* text, bool range)
{
    std::string message =
        range ? "The Voice ratio is a sampling frequency : " : "Error in the format of the Voice ratio : ";
    return {{"-l", text, "db"}, 1, "", message + text + "\n"};
}

// A ratio must come out above zero. Text without a number and 1e-50, too small for a float, both
// count as zero, and nan is refused as well. Leading blanks and trailing characters are tolerated,
// so " 1.5x" passes as 1.5.
INSTANTIATE_TEST_SUITE_P(
    Ratios, SetterTest,
    testing::Values(ratio_rejected("-v", "0", "volume"), ratio_rejected("-v", "-2", "volume"),
                    ratio_rejected("-v", "abc", "volume"), ratio_rejected("-v", "", "volume"),
                    ratio_rejected("-v", "1e-50", "volume"), ratio_rejected("-v", "nan", "volume"),
                    ratio_rejected("-f", "0", "frequency"), ratio_rejected("-f", "-2", "frequency"),
                    ratio_rejected("-f", "abc", "frequency"), ratio_rejected("-t", "0", "time"),
                    ratio_rejected("-t", "-2", "time"), ratio_rejected("-t", "abc", "time"),
                    accepted({"-v", "0.5"}), accepted({"-v", "3"}), accepted({"-f", "2"}),
                    accepted({"-t", " 1.5x"})));

// The accepted range is 1000 to 48000, tested after the number has been reduced to 16 bits. So
// 66536 - 65536 = 1000 and -64536 + 65536 = 1000 are accepted, 65536 becomes 0 and gets the format
// message, and -1 becomes 65535 and gets the range message.
INSTANTIATE_TEST_SUITE_P(VoiceFrequency, SetterTest,
                         testing::Values(voice_rejected("999", true), voice_rejected("48001", true),
                                         voice_rejected("-1", true), voice_rejected("65535", true),
                                         voice_rejected("99999999999999999999", true),
                                         voice_rejected("0", false), voice_rejected("abc", false),
                                         voice_rejected("65536", false), accepted({"-l", "1000"}),
                                         accepted({"-l", "48000"}), accepted({"-l", "66536"}),
                                         accepted({"-l", "22050"}), accepted({"-l", "-64536"})));

// Flags may be grouped and values attached to their letter. In a pair list only a space separates
// names: "a\tA" is a single name, so alone it has no partner, while "a\tA b" is a full pair. A
// name left without a partner is only a warning and the scan goes on to status 252, but mapping
// one old name twice with -R ends the run with 255. The longest list takes 60000 + 1 + 60000 =
// 120001 bytes, below the limit of 131072.
INSTANTIATE_TEST_SUITE_P(
    OtherOptions, SetterTest,
    testing::Values(
        accepted({"-s", "-e", "-i"}), accepted({"-sei"}),
        accepted({"-c", ";;", "-c", "%", "-F", "#", "-F", "##"}),
        accepted({"-c", std::string(100000, 'c'), "-F", std::string(100000, 'f')}),
        accepted({"-v2", "-t", "3", "-f1.5", "-l16000"}), accepted({"-C", "a A a B"}),
        accepted({"-R", "a A b B"}), accepted({"-R", ""}), accepted({"-R", "a\tA b"}),
        // One argument may hold up to 128 KiB.
        accepted({"-R", std::string(60000, 'r') + " " + std::string(60000, 'R')}),
        SetterCase{{"-R", "a A b"}, 252, "", std::string("Wrong renaming list at b\n") + NOT_ENOUGH},
        SetterCase{{"-C", "a\tA"}, 252, "", std::string("Wrong renaming list at a\tA\n") + NOT_ENOUGH},
        SetterCase{{"-R", "a A a B"}, 255, "", "Can't map a to B. Already mapped to A\n"}));

TEST(CommandLine, ScanStopsAtFirstNonOption)
{
    // Everything from the database name on is a file name, so the -v 0 and
    // -x after it are never taken as options.
    ProcessResult r = run({"-v", "2", "db", "-v", "0", "-x", "out.wav"});
    // The run may fail in some other way over its files, so the exact status is left open; only 1,
    // the status of a rejected option, is ruled out.
    EXPECT_NE(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("Error in the format"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("invalid option"), std::string::npos) << r.err;
}

TEST(CommandLine, UnreadableInitFile)
{
    TempDir dir;
    // A missing file and a directory are tried because they fail at different points: on Linux a
    // directory can be opened for reading with fopen, and only the read fails. Both must give the
    // same report.
    const std::string paths[] = {dir.file("missing.ini"), dir.path()};
    for (const std::string& path : paths) {
        ProcessResult r = run({"-I", path, "db"});
        EXPECT_EQ(r.status, 216);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error with " + path + " renaming file !\n");
    }
}

// A line of the file is judged like the matching option, and its complaint goes to the same
// stream: standard output for VOLUME and TIME, standard error for VOICE.
TEST(CommandLine, InitFileRejectionsUseTheSettersStreams)
{
    TempDir dir;
    ProcessResult volume = run({"-I", dir.write("v.ini", "VOLUME 0\n"), "db"});
    EXPECT_EQ(volume.status, 1);
    EXPECT_EQ(volume.out, "Error in the format of the volume ratio : 0\n");
    EXPECT_EQ(volume.err, "");
    ProcessResult voice = run({"-I", dir.write("l.ini", "VOICE 999\n"), "db"});
    EXPECT_EQ(voice.status, 1);
    EXPECT_EQ(voice.out, "");
    EXPECT_EQ(voice.err, "The Voice ratio is a sampling frequency : 999\n");
    // A remark that mentions a keyword acts as that keyword's line.
    ProcessResult remark = run({"-I", dir.write("r.ini", "remark: keep TIME abc here\n"), "db"});
    // The keyword is found in the middle of the line and the word after it, abc, is taken as its
    // value; the rest of the line does not show up in the message.
    EXPECT_EQ(remark.status, 1);
    EXPECT_EQ(remark.out, "Error in the format of the time ratio : abc\n");
}

// The command line refuses repeated RENAME old names and accepts repeated
// CLONE ones; the file does the opposite. Both write the same maps, in the
// order of the options, so each test sees every earlier source.
struct RepeatCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the init file
    // Contents of the init file, left empty when the args do not refer to it.
    const char* file;
    bool refused;
    // The complete standard error of a refused case, so it must be set whenever refused is true;
    // it is not read otherwise.
    const char* message;
};

TEST(CommandLine, RepeatRulesAcrossSources)
{
    // A source checks new pairs against everything already in its map, whoever put it there. In
    // "first pair named" the file stores both a A and a B, and the later -R a C is told of A, the
    // earlier of the two. In "maps apart" the old names a and b occur in both maps without a
    // clash, as RENAME and CLONE are kept separately. In "file twice" even an identical pair
    // counts as a repeat.
    const RepeatCase cases[] = {
        {"-R refuses", {"-R", "a A a B"}, "", true, "Can't map a to B. Already mapped to A\n"},
        {"-R twice refuses",
         {"-R", "a A", "-R", "b B a C"},
         "",
         true,
         "Can't map a to C. Already mapped to A\n"},
        {"-C allows", {"-C", "a A a B"}, "", false, nullptr},
        {"RENAME allows", {"-I", "@"}, "RENAME a A\nRENAME a B\n", false, nullptr},
        {"CLONE refuses",
         {"-I", "@"},
         "CLONE a A\nCLONE a B\n",
         true,
         "Can't map a to B. Already mapped to A\n"},
        {"file then -R",
         {"-I", "@", "-R", "a B"},
         "RENAME a A\n",
         true,
         "Can't map a to B. Already mapped to A\n"},
        {"-R then file", {"-R", "a A", "-I", "@"}, "RENAME a B\n", false, nullptr},
        {"-C then file",
         {"-C", "a A", "-I", "@"},
         "CLONE a B\n",
         true,
         "Can't map a to B. Already mapped to A\n"},
        {"file then -C", {"-I", "@", "-C", "a B"}, "CLONE a A\n", false, nullptr},
        {"maps apart", {"-R", "a A", "-I", "@", "-R", "b B"}, "CLONE a B\nCLONE b C\n", false, nullptr},
        {"first pair named",
         {"-I", "@", "-R", "a C"},
         "RENAME a A\nRENAME a B\n",
         true,
         "Can't map a to C. Already mapped to A\n"},
        {"file twice",
         {"-I", "@", "-I", "@"},
         "CLONE a A\n",
         true,
         "Can't map a to A. Already mapped to A\n"},
    };
    TempDir dir;
    const std::string ini = dir.file("maps.ini");
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case under the same name, so no mappings carry over from the case
        // before.
        dir.write("maps.ini", c.file);
        std::vector<std::string> args = c.args;
        // The path is known only once the temporary directory exists, so the placeholder is
        // replaced in a copy of the args.
        for (std::string& a : args)
            if (a == "@")
                a = ini;
        ProcessResult r = run(args);
        if (c.refused) {
            // A refusal ends the run at once, so the report about missing arguments must not
            // follow the message.
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.err, c.message);
        } else {
            EXPECT_EQ(r.status, 252);
            // Accepted repeats are silent: nothing but the usual ending may appear.
            EXPECT_EQ(r.err, NOT_ENOUGH);
        }
        EXPECT_EQ(r.out, "");
    }
}

// SIGUSR1, raised inside a child process so the test program's own signal
// dispositions stay untouched.
class FlushSignalTest : public testing::Test {
protected:
    // In this style the child runs the test program afresh up to the death test, so it starts with
    // no handler installed and no request recorded by another test.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Passing no new action only queries the current one, so the check itself does not alter the
// disposition.
bool handler_installed()
{
    struct sigaction current;
    sigaction(SIGUSR1, nullptr, &current);
    return current.sa_handler == flush_signal_handler;
}

TEST_F(FlushSignalTest, HandlerPrintsRecordsAndRearms)
{
    // A signal raised in the same thread is handled before raise returns, so the state can be
    // checked right after it. If the handler were not in place again, the second SIGUSR1 would
    // kill the child by its default action. The request stays at 1 after two signals: it is a
    // flag, not a count. The pattern is matched against standard error, where each signal must
    // leave one line.
    EXPECT_EXIT(
        {
            install_flush_handler();
            bool ok = handler_installed() && early_flush_requested() == 0;
            // Before there is a synthesizer the request is kept for it.
            raise(SIGUSR1);
            ok = ok && early_flush_requested() == 1 && handler_installed();
            // A second signal finds the handler again.
            raise(SIGUSR1);
            ok = ok && early_flush_requested() == 1;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^Got a reset signal !\nGot a reset signal !\n$");
}

TEST_F(FlushSignalTest, IgnoredSignalStaysIgnored)
{
    // A process can inherit an ignored SIGUSR1 from its parent, and installing must leave that
    // choice alone. The raise then has no effect: no request is recorded, and the empty pattern
    // demands that nothing was printed.
    EXPECT_EXIT(
        {
            std::signal(SIGUSR1, SIG_IGN);
            install_flush_handler();
            struct sigaction current;
            sigaction(SIGUSR1, nullptr, &current);
            raise(SIGUSR1);
            std::exit(current.sa_handler == SIG_IGN && early_flush_requested() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace quenda::cli
