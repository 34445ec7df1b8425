// The quick reading of common pho lines against sscanf alone: every text
// must give the same phones, bit for bit, the same statuses and the same
// fatal reports with the same messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "phonetic/pho_parser.h"
#include "pho_input.h"

namespace quenda {
namespace {

using test::Outcome;
using test::PhoInput;
using test::SourceOptions;

struct Reading {
    std::vector<std::string> phones;
    Outcome outcome;
};

Reading read_with(const std::string& text, const SourceOptions& options, bool fast)
{
    SourceOptions chosen = options;
    chosen.fast_scan = fast;
    Reading reading;
    PhoInput input(text, chosen);
    reading.outcome = test::run_capturing([&] { reading.phones = input.drain(); });
    return reading;
}

void expect_same_reading(const std::string& text, const SourceOptions& options = {})
{
    const Reading quick = read_with(text, options, true);
    const Reading reference = read_with(text, options, false);
    EXPECT_EQ(quick.phones, reference.phones) << text;
    EXPECT_EQ(quick.outcome.fatal, reference.outcome.fatal) << text;
    EXPECT_EQ(quick.outcome.code, reference.outcome.code) << text;
    EXPECT_EQ(quick.outcome.errors, reference.outcome.errors) << text;
}

// Lines at the edges of what the quick reading takes: numbers it must leave
// to sscanf (signs, exponents, hexadecimal, infinities, a trailing point,
// long digit runs), pairs cut short, separators without white space, names
// at the length limit.
TEST(FastScan, EdgeLinesReadAsSscanfReadsThem)
{
    const std::string long_name(255, 'n');
    const std::vector<std::string> lines = {
        "a 100",
        "a 100 (0,110) (100,140)",
        "a 100(0,110)(100,140)",
        "a\t100\v( 0 ,\f110 )\r",
        "a 100 0 110 100 140",
        "a 100 0 110 (100,140) 50",
        "a 62.5 (12.25,99.75)",
        "a 1.2e2 (1e1,1E2)",
        "a 1e (1e,100)",
        "a 0x10 (0x1p3,0X1P4)",
        "a 5. (5.,120.)",
        "a .5 (.5,.25)",
        "a -20 (-1,+100)",
        "a +20",
        "a inf",
        "a nan",
        "a 100 (0,inf)",
        "a 12345678 (1234567,12345678)",
        "a 99999999999999999999 (50,120)",
        "a 1.5.2",
        "a 100 (50,120",
        "a 100 (50 120)",
        "a 100 (50,)",
        "a 100 (,120)",
        "a 100 50",
        "a 100 50 x",
        "a 100 (50,120) ; comment",
        "a 100x",
        "a 100,",
        "a 100)",
        "a 100 )",
        "a",
        "a  ",
        long_name + " 100 (50,120)",
        long_name + "n 100",
        "  \t a 100",
        "_ 100",
        "_ 100 (50,100)",
        "a 0100 (050,0120)",
        "a 3.40282347e38",
        "a 1000001",
        "a 999999.99999",
    };
    for (const std::string& line : lines) {
        expect_same_reading("_ 50\n" + line + "\n_ 50\n");
        expect_same_reading("_ 50\n" + line);  // no newline at the end
    }
}

// Comment and flush strings: plain ones, ones with blanks and percent signs,
// empty ones, and lines that almost begin with them.
TEST(FastScan, CommentAndFlushLinesReadAsSscanfReadsThem)
{
    const std::string text =
        "; comment\n;;T=2\n;; F = 0.5\n;;FLUSH ##\n## now\n#x\n% c\n%c 1\n%%c\n  ;x\n;\n#\n"
        "cc 10\nc c 10\n%  c\n;; FLUSH %\n% x\n_ 10\n";
    struct Case {
        const char* comment;
        const char* flush;
    };
    for (const Case& c : {Case{nullptr, nullptr}, Case{";;", "##"}, Case{"% c", "%"}, Case{"", ""},
                          Case{"cc", "c c"}, Case{"\xc2\xa7", "#"}}) {
        SourceOptions options;
        options.comment = c.comment;
        options.flush = c.flush;
        expect_same_reading(text, options);
    }
}

// Many lines made of random pieces of the shapes above.
TEST(FastScan, GeneratedLinesReadAsSscanfReadsThem)
{
    const std::vector<std::string> numbers = {"100", "7", "62.5", ".5", "5.", "1e2", "1e", "0x1p3", "-3", "+2",
                                              "inf", "nan", "12345678", "1234567", "99999999999", "1.5.2",
                                              "0", "00", "3.25", "1e-3", "200.000001"};
    const std::vector<std::string> gaps = {"", " ", "  ", "\t", "\v", "\f", "\r", " \t "};
    const std::vector<std::string> names = {"a", "aa", "_", "#", ";", "x(", "1", "a,b"};
    uint64_t state = 12345;
    auto pick = [&](std::size_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>((state >> 33) % n);
    };
    for (int text_index = 0; text_index < 400; text_index++) {
        std::string text = "_ 50\n";
        for (int line = 0; line < 5; line++) {
            std::string l = gaps[pick(gaps.size())] + names[pick(names.size())] + " " + gaps[pick(gaps.size())] +
                            numbers[pick(numbers.size())];
            const std::size_t pairs = pick(4);
            for (std::size_t p = 0; p < pairs; p++) {
                const std::string g = gaps[pick(gaps.size())];
                if (pick(2) == 0)
                    l += g + "(" + gaps[pick(gaps.size())] + numbers[pick(numbers.size())] + g + "," +
                         numbers[pick(numbers.size())] + gaps[pick(gaps.size())] + (pick(8) == 0 ? "" : ")");
                else
                    l += " " + numbers[pick(numbers.size())] + " " + g + numbers[pick(numbers.size())];
            }
            text += l + gaps[pick(gaps.size())] + "\n";
        }
        expect_same_reading(text + "_ 50\n");
    }
}

}  // namespace
}  // namespace quenda
