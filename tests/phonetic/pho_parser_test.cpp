/*
 * Checks the pho parser at two depths: single lines as read_pho_line classifies them, and whole
 * phones after the buffer is filled or the source drained. The helpers turn each reading into
 * strings, so a case is a text beside its expected result. Failure cases run inside a capture and
 * compare the code and the exact message, which quotes the offending line and, for pitch pairs,
 * the part that was not consumed.
 */
#include "phonetic/pho_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/messages.h"
#include "pho_input.h"

namespace quenda {
namespace {

using test::Outcome;
using test::PhoInput;
using test::SourceOptions;

// What read_pho_line makes of a text: its statuses up to the end of input.
// Skipped lines (comments, escapes, blank lines) leave no trace.
std::vector<std::string> line_kinds(const std::string& text, const SourceOptions& options = {})
{
    PhoInput input(text, options);
    std::vector<std::string> kinds;
    char line[PHO_LINE_SIZE];
    for (;;) {
        // Escapes and comments are handled inside this call, which returns only for a phone line,
        // a flush or the end. The buffer is filled anew each time, so the line is copied into the
        // result at once.
        const int status = read_pho_line(input.parser(), line, PHO_LINE_SIZE);
        if (status == PHONE_END || status < 0)
            return kinds;
        kinds.push_back(status == PHONE_FLUSH ? "FLUSH" : std::string("OK ") + line);
    }
}

// The buffered phones (indices 1 to last) after one fill.
std::vector<std::string> first_fill(const std::string& text, const SourceOptions& options = {})
{
    PhoInput input(text, options);
    // One call is enough for these short texts. The loop below starts at 1, so whatever slot 0
    // holds is not reported.
    fill_phone_buffer(input.parser());
    std::vector<std::string> phones;
    for (int i = 1; i <= input.parser()->last; i++)
        phones.push_back(test::describe(input.parser()->phones[i]));
    return phones;
}

// Drains the whole input and keeps only what was reported, for cases where the message matters and
// the phones do not.
Outcome run_whole(const std::string& text, const SourceOptions& options = {})
{
    PhoInput input(text, options);
    return test::run_capturing([&] { input.drain(); });
}

// The line is quoted as read, so one that ends in a newline yields two at the end of the message.
std::string bad_line(const std::string& line)
{
    return "Fatal error in line:" + line + "\n";
}

// The rest begins at the first pair that could not be taken; pairs already accepted are not
// repeated in it.
std::string bad_pair(const std::string& line, const std::string& rest)
{
    return "Fatal error in line:" + line + "\nAt the pitch pair:" + rest + "????\n";
}

// Leading white space does not hide a flush or comment mark, and what follows the mark is ignored.
// Phone lines come back untouched, with their indentation and newline; the last one has no newline
// because the text has none.
TEST(PhoLines, FlushCommentBlankAndPhoneLines)
{
    EXPECT_EQ(line_kinds("# x\n  \t#\n#;\n; c\n \t; # c\n;# c\n \t \n\na 1\n   b 2 50 100"),
              (std::vector<std::string>{"FLUSH", "FLUSH", "FLUSH", "OK a 1\n", "OK    b 2 50 100"}));
}

TEST(PhoLines, CommentAndFlushStringsAreLiteral)
{
    struct Case {
        const char* comment;
        const char* flush;
        const char* line;
        const char* kind;  // "FLUSH", "OK" (a phone line) or "" (skipped)
    };
    const Case cases[] = {
        {"", nullptr, ";x 1", "OK"},          // an empty string never matches
        {nullptr, "", "# 1", "OK"},
        {"", "", "   ", ""},
        {"% c", nullptr, "%c 1", ""},          // a blank matches no white space...
        {"% c", nullptr, "%  \t c 1", ""},     // ...or any run of it
        {"% c", nullptr, "%x 1", "OK"},
        {"50%", nullptr, "50% 1", ""},         // a percent sign matches itself
        {"50%", nullptr, "505 1", "OK"},
        {"50%", nullptr, "50 % 1", ""},        // white space before a percent sign is passed over
        {nullptr, "%d", "%d", "FLUSH"},        // never read as a conversion
        {nullptr, "%d", "5 1", "OK"},
        {nullptr, "%s", "abc 1", "OK"},
        {nullptr, "%n", "%n", "FLUSH"},
        {"#", "#", "# 1", "FLUSH"},            // the flush test comes first
        {"//", "END", "  // c", ""},
        {"//", "END", "/ 1", "OK"},
        {"//", "END", "ENDING", "FLUSH"},
    };
    for (const Case& c : cases) {
        SourceOptions options;
        options.comment = c.comment;
        options.flush = c.flush;
        const std::vector<std::string> kinds = line_kinds(std::string(c.line) + "\n", options);
        // Keeps the word before the first space. FLUSH has no space, so find gives npos and the
        // whole string stays.
        const std::string kind = kinds.empty() ? "" : kinds[0].substr(0, kinds[0].find(' '));
        EXPECT_EQ(kind, c.kind) << "comment '" << (c.comment ? c.comment : "(default)") << "' flush '"
                                << (c.flush ? c.flush : "(default)") << "' line '" << c.line << "'";
    }
}

// The strings are kept as scanf formats, where a percent sign must be doubled to stand for itself.
// The closing %n is reached only if everything before it matched. So "a%b%" becomes "a%%b%%" plus
// "%n", and a null string brings back the defaults, # and ;.
TEST(PhoLines, PatternsDoubleEachPercentSign)
{
    SourceOptions options;
    options.comment = "a%b%";
    options.flush = "%%";
    PhoInput input("", options);
    EXPECT_STREQ(input.parser()->comment_pattern, "a%%b%%%n");
    EXPECT_STREQ(input.parser()->flush_pattern, "%%%%%n");
    pho_parser_set_flush(input.parser(), nullptr);
    pho_parser_set_comment(input.parser(), nullptr);
    EXPECT_STREQ(input.parser()->flush_pattern, "#%n");
    EXPECT_STREQ(input.parser()->comment_pattern, ";%n");
}

TEST(PhoLines, EscapeSequences)
{
    struct Case {
        const char* escape;
        const char* phone;  // what "a 100 50 100" then gives
    };
    // With T = 2 the phone lasts 200 and its pair, at 50 percent, moves to 100. With F = 2 the
    // pair's 100 becomes 200, while the point at 0 keeps the default pitch of 100. A malformed
    // escape is an ordinary comment and changes nothing.
    const Case cases[] = {
        {";; T = 2", "a 200 (0,100) (100,100)"},
        {";;T=2", "a 200 (0,100) (100,100)"},
        {"  ;;\tT\t=\t2 and more", "a 200 (0,100) (100,100)"},
        {";; T = 0", "a 0 (0,0) (0,100)"},  // no length: nothing interpolated
        {";; F = 2", "a 100 (0,100) (50,200)"},
        {";;F=0.5", "a 100 (0,100) (50,50)"},
        {"; T = 2", "a 100 (0,100) (50,100)"},   // a single comment string: plain comment
        {";; t = 2", "a 100 (0,100) (50,100)"},  // keywords are upper case
        {"; ; T = 2", "a 100 (0,100) (50,100)"}, // the second string must follow at once
        {";; T = x", "a 100 (0,100) (50,100)"},
        {";; T = 2\n;; T = 3", "a 300 (0,100) (150,100)"},  // replaced, not multiplied
    };
    for (const Case& c : cases) {
        const std::vector<std::string> phones = first_fill(std::string(c.escape) + "\na 100 50 100\n");
        // Asserted before indexing, since an escape mistaken for a phone line would change the
        // number of phones.
        ASSERT_EQ(phones.size(), 1u) << c.escape;
        EXPECT_EQ(phones[0], c.phone) << c.escape;
    }

    SourceOptions options;
    options.comment = "//";
    // The escape prefix is the comment string twice, so it is //// here. The second line has it
    // once and is a plain comment, and ; has become an ordinary character that can begin a phone
    // name.
    EXPECT_EQ(first_fill("////T=2\n// T = 3\n;x 100 50 100\n", options),
              (std::vector<std::string>{";x 200 (0,100) (100,100)"}));
}

// The old flush string stops working at once, so # becomes a phone name. The new one matches as a
// prefix, which makes ### a flush line too.
TEST(PhoLines, FlushEscapeReplacesTheFlushString)
{
    EXPECT_EQ(line_kinds(";; FLUSH ##\n# 100 50 100\n## x\n###\n"),
              (std::vector<std::string>{"OK # 100 50 100\n", "FLUSH", "FLUSH"}));

    // After the escape a single # starts a phone line, which needs a duration.
    const Outcome outcome = run_whole(";; FLUSH ##\n#\n");
    EXPECT_TRUE(outcome.fatal);
    EXPECT_EQ(outcome.code, CODE_BAD_LINE);
    EXPECT_EQ(outcome.errors, bad_line("#\n"));
}

TEST(PhoLines, LongFlushWordIsCutToNinetyNineCharacters)
{
    const std::string word(120, 'w');
    PhoInput input(";; FLUSH " + word + "\n");
    char line[PHO_LINE_SIZE];
    // The escape is the only line, so this call takes it in and goes on to the end of the input;
    // the pattern can then be inspected.
    EXPECT_EQ(read_pho_line(input.parser(), line, PHO_LINE_SIZE), PHONE_END);
    EXPECT_EQ(std::string(input.parser()->flush_pattern), std::string(99, 'w') + "%n");

    // A line of 99 characters matches the shortened word, while one of 98 falls short and is read
    // as a phone name.
    EXPECT_EQ(line_kinds(";; FLUSH " + word + "\n" + std::string(99, 'w') + "\n" +
                         std::string(98, 'w') + " 1\n"),
              (std::vector<std::string>{"FLUSH", "OK " + std::string(98, 'w') + " 1\n"}));
}

TEST(PhoLines, BothPitchPairFormsGiveTheSamePhone)
{
    struct Case {
        std::string text;
        const char* phone;
        float time_ratio = 1.0f;
        float freq_ratio = 1.0f;
    };
    // A pair gives its position in percent of the duration. None of these lines has a pair at 0,
    // so a point with the default pitch of 100 is put there.
    const char* plain = "a 100 (0,100) (50,120)";
    const Case cases[] = {
        {"a 100 50 120\n", plain},
        {"a 100 (50,120)\n", plain},
        {"  a\t100( 50 , 120 ) \n", plain},
        {"a 100 (50,120)\r\n", plain},
        {"a 100 50 120", plain},  // no final newline
        {"a 100 (50,120)", plain},
        {"a 1e2 5e1 1.2e2\n", plain},
        {"a 100 (10,110) 50 120(90 , 130)\n", "a 100 (0,100) (10,110) (50,120) (90,130)"},
        {"a 100 50 120 80 90\n", "a 100 (0,100) (50,120) (80,90)"},
        // Positions follow the duration after the time ratio; frequencies
        // take the frequency ratio.
        {"a 100 50 120\n", "a 150 (0,100) (75,180)", 1.5f, 1.5f},
        {"a 100 (50,120)\n", "a 150 (0,100) (75,180)", 1.5f, 1.5f},
    };
    // In the ratio cases 100 becomes 150, the position 50 percent of that, 75, and the frequency
    // 120 * 1.5 = 180. The point at 0 keeps the default pitch.
    for (const Case& c : cases) {
        SourceOptions options;
        options.time_ratio = c.time_ratio;
        options.freq_ratio = c.freq_ratio;
        EXPECT_EQ(first_fill(c.text, options), (std::vector<std::string>{c.phone})) << c.text;
    }
}

// This is the longest name accepted; the malformed lines below include one of 256. The pair at 50
// percent of 10 lands on 5.
TEST(PhoLines, NamesUpTo255Characters)
{
    const std::string name(255, 'n');
    EXPECT_EQ(first_fill(name + " 10 50 120\n"),
              (std::vector<std::string>{name + " 10 (0,100) (5,120)"}));
}

TEST(PhoLines, MalformedLinesEndTheProgram)
{
    struct Case {
        std::string text;
        int code;
        std::string message;
        float time_ratio = 1.0f;
        float freq_ratio = 1.0f;
    };
    // One character over the limit.
    const std::string long_name(256, 'n');
    // The limits apply to values after the ratios: 600000 * 2 is 1200000, beyond 1000000, and 3e38
    // * 1e-30 is still 3e8. A frequency of 3e38 doubled overflows a float. A position is checked
    // as computed, so an infinite percentage fails even when the duration is 0. F = 1e37 is finite
    // itself, but times the default pitch of 100 it gives 1e39, past the float range.
    const Case cases[] = {
        // The rest starts right after what the scans consumed.
        {"a 100 50\n", CODE_PITCH_PAIR, bad_pair("a 100 50\n", " 50\n")},
        {"a 100 ; note\n", CODE_PITCH_PAIR, bad_pair("a 100 ; note\n", " ; note\n")},
        {"a 100 50 120 x\n", CODE_PITCH_PAIR, bad_pair("a 100 50 120 x\n", " x\n")},
        {"a 100 (50,120)  x\n", CODE_PITCH_PAIR, bad_pair("a 100 (50,120)  x\n", "x\n")},
        {"a 100 (50,120)(60\n", CODE_PITCH_PAIR, bad_pair("a 100 (50,120)(60\n", "(60\n")},
        {"a 100 (50 120)\n", CODE_PITCH_PAIR, bad_pair("a 100 (50 120)\n", " (50 120)\n")},
        // A parenthesized pair without its closing parenthesis.
        {"a 100 (50,120\n", CODE_PITCH_PAIR, bad_pair("a 100 (50,120\n", " (50,120\n")},
        {"a 100 10 90 (50,120 60 130\n", CODE_PITCH_PAIR,
         bad_pair("a 100 10 90 (50,120 60 130\n", " (50,120 60 130\n")},
        {"a 100 (50,120", CODE_PITCH_PAIR, bad_pair("a 100 (50,120", " (50,120")},
        // A phone line needs a name and a duration.
        {"a\n", CODE_BAD_LINE, bad_line("a\n")},
        {"  a b\n", CODE_BAD_LINE, bad_line("  a b\n")},
        {"a\t", CODE_BAD_LINE, bad_line("a\t")},
        {long_name + " 100\n", CODE_BAD_LINE, bad_line(long_name + " 100\n")},
        // Durations that are not finite, or too long for the engine.
        {"a 1e40\n", CODE_BAD_LINE, bad_line("a 1e40\n")},
        {"a inf 50 120\n", CODE_BAD_LINE, bad_line("a inf 50 120\n")},
        {"a -infinity\n", CODE_BAD_LINE, bad_line("a -infinity\n")},
        {"a nan\n", CODE_BAD_LINE, bad_line("a nan\n")},
        {"a 1000001\n", CODE_BAD_LINE, bad_line("a 1000001\n")},
        {"a -1000001\n", CODE_BAD_LINE, bad_line("a -1000001\n")},
        {"a 600000\n", CODE_BAD_LINE, bad_line("a 600000\n"), 2.0f},
        {"a 3e38\n", CODE_BAD_LINE, bad_line("a 3e38\n"), 1e-30f},  // finite after the ratio, still too long
        // Pitch values that are not finite, or positions too far out.
        {"a 100 50 inf\n", CODE_PITCH_PAIR, bad_pair("a 100 50 inf\n", " 50 inf\n")},
        {"a 100 (nan,120)\n", CODE_PITCH_PAIR, bad_pair("a 100 (nan,120)\n", " (nan,120)\n")},
        {"a 100 10 90 50 1e39\n", CODE_PITCH_PAIR, bad_pair("a 100 10 90 50 1e39\n", " 50 1e39\n")},
        {"a 100 50 3e38\n", CODE_PITCH_PAIR, bad_pair("a 100 50 3e38\n", " 50 3e38\n"), 1.0f, 2.0f},
        {"a 0 inf 120\n", CODE_PITCH_PAIR, bad_pair("a 0 inf 120\n", " inf 120\n")},
        {"a 100 1000001 120\n", CODE_PITCH_PAIR, bad_pair("a 100 1000001 120\n", " 1000001 120\n")},
        {"a 100 (-2e6,120)\n", CODE_PITCH_PAIR, bad_pair("a 100 (-2e6,120)\n", " (-2e6,120)\n")},
        // Escapes whose ratio is not finite, or would make the default pitch so.
        {";; T = inf\n", CODE_BAD_LINE, bad_line(";; T = inf\n")},
        {";;F=nan\n", CODE_BAD_LINE, bad_line(";;F=nan\n")},
        {";; F = 1e37\n", CODE_BAD_LINE, bad_line(";; F = 1e37\n")},
    };
    for (const Case& c : cases) {
        SourceOptions options;
        options.time_ratio = c.time_ratio;
        options.freq_ratio = c.freq_ratio;
        // The whole input is drained, so the failure is met whichever call reaches the line.
        const Outcome outcome = run_whole(c.text, options);
        EXPECT_TRUE(outcome.fatal) << c.text;
        EXPECT_EQ(outcome.code, c.code) << c.text;
        EXPECT_EQ(outcome.errors, c.message) << c.text;
    }
}

// The bounds are inclusive and hold for both signs. In the third text the position is 1000000
// percent of 100, which is exactly 1000000.
TEST(PhoLines, ValuesAtTheBoundsAreAccepted)
{
    EXPECT_EQ(first_fill("a 1000000 100 120\n"),
              (std::vector<std::string>{"a 1000000 (0,100) (1000000,120)"}));
    EXPECT_EQ(first_fill("a -1000000 100 120\n"),
              (std::vector<std::string>{"a -1000000 (0,100) (-1000000,120)"}));
    EXPECT_EQ(first_fill("a 100 1000000 120\n"),
              (std::vector<std::string>{"a 100 (0,100) (1000000,120)"}));
    SourceOptions options;
    // The duration 1e38 is far over the limit as written but 0 after the ratio, so it passes: the
    // check comes after the multiplication.
    options.time_ratio = 0.0f;  // escapes and settings accept any finite ratio
    // A stretch of no length: nothing is interpolated, the placeholder stays.
    EXPECT_EQ(first_fill("a 1e38 50 120\n", options),
              (std::vector<std::string>{"a 0 (0,0) (0,120)"}));
}

TEST(PhoLines, FailuresEndTheStreamWithTheirCode)
{
    std::vector<std::string> got;
    // The input is a temporary that lives until the end of the statement, so it is drained and
    // closed within the capture.
    Outcome outcome = test::run_capturing([&] { got = PhoInput("a 100 50\n").drain(); });
    EXPECT_EQ(got, (std::vector<std::string>{"FAILED -2"}));
    EXPECT_EQ(outcome.code, CODE_PITCH_PAIR);
    EXPECT_EQ(outcome.errors, bad_pair("a 100 50\n", " 50\n"));
    outcome = test::run_capturing([&] { got = PhoInput("b 10 50 100\na\n").drain(); });
    // Only the last result is checked, which leaves open whether b is delivered before the failure
    // on the second line.
    EXPECT_EQ(got.back(), "FAILED -3");
    EXPECT_EQ(outcome.code, CODE_BAD_LINE);
    EXPECT_EQ(outcome.errors, bad_line("a\n"));
}

}  // namespace
}  // namespace quenda
