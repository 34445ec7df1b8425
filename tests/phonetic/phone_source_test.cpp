#include "phonetic/phone_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/messages.h"
#include "pho_input.h"
#include "phonetic/pho_parser.h"

namespace quenda {
namespace {

using test::Outcome;
using test::PhoInput;
using test::SourceOptions;

using Lines = std::vector<std::string>;

std::string warning(const std::string& name)
{
    return "Too many phones without pitch information at '" + name + "'\n";
}

TEST(PhoneStream, InputWithoutPhonesGivesTheInitialSilenceAndTwoClosingOnes)
{
    const Lines expected = {"_ 0 (0,100)", "_ 0 (0,0)", "_ 0 (0,0)", "END"};
    for (const char* text : {"", "; only a comment\n\n   \n", ";; T = 3\n"}) {
        PhoInput input(text);
        EXPECT_EQ(input.drain(), expected) << text;
    }
}

TEST(PhoneStream, ClosingPitchStaysFiniteWhateverTheProgramsRatio)
{
    // 100 Hz times 1e37 is no float: the closing silence keeps the default pitch.
    SourceOptions options;
    options.freq_ratio = 1e37f;
    PhoInput input("", options);
    EXPECT_EQ(input.drain(), (Lines{"_ 0 (0,100)", "_ 0 (0,0)", "_ 0 (0,0)", "END"}));
    const Phone* closing = input.parser()->phones[input.parser()->last];
    ASSERT_EQ(closing->point_count, 2);
    EXPECT_EQ(closing->points[1].frequency, 100.0f);
}

TEST(PhoneStream, HeldPhonesFollowAStraightLineBetweenPitchPoints)
{
    // Anchor a ends its pitch at (50 ms, 100 Hz), b has none, c starts at
    // (50 ms, 200 Hz): 200 ms at 0.5 Hz per ms.
    PhoInput input("a 100 50 100\nb 100\nc 100 50 200\n");
    EXPECT_EQ(input.drain(), (Lines{
                                 "_ 0 (0,100) (0,100)",
                                 "a 100 (0,100) (50,100) (100,125)",
                                 "b 100 (0,125) (100,175)",
                                 "c 100 (0,175) (50,200) (100,100)",
                                 "_ 0 (0,100) (0,100)",
                                 "_ 0 (0,100) (0,100)",
                                 "END",
                             }));
}

TEST(PhoneStream, PitchRightAfterTheAnchorSetsOnlyItsEndAndTheNewStart)
{
    PhoInput input("a 100 50 100\nc 100 50 200\n");
    const Lines out = input.drain();
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[1], "a 100 (0,100) (50,100) (100,150)");
    EXPECT_EQ(out[2], "c 100 (0,150) (50,200) (100,100)");
}

TEST(PhoneStream, InterpolationRoundsWhereValuesAreStoredAsFloat)
{
    // Sums and the total in double; tail, slope and the running d in float.
    // Accumulating the sum in float, or keeping slope or d in double, gives
    // other values for this input.
    PhoInput input("a 114.7 91 85\nb 13.7\nc 179.9\nd 81\ne 69 88 130\n");
    std::vector<Phone*> phones;
    Phone* phone = nullptr;
    while (phones.size() < 5 && input.source()->next(input.source(), &phone) == PHONE_OK)
        phones.push_back(phone);
    ASSERT_EQ(phones.size(), 5u);
    const Phone* a = phones[1];
    ASSERT_EQ(a->point_count, 3);
    EXPECT_EQ(a->points[2].position, 114.7f);
    EXPECT_EQ(a->points[2].frequency, 0x1.59603ap+6f);
    const float expected[3][2] = {{0x1.59603ap+6f, 0x1.6082aap+6f},
                                  {0x1.6082aap+6f, 0x1.be325ap+6f},
                                  {0x1.be325ap+6f, 0x1.e861p+6f}};
    const float durations[3] = {13.7f, 179.9f, 81.0f};
    for (int i = 0; i < 3; i++) {
        const Phone* held = phones[2 + i];
        ASSERT_EQ(held->point_count, 2) << held->name;
        EXPECT_EQ(held->points[0].position, 0.0f);
        EXPECT_EQ(held->points[0].frequency, expected[i][0]) << held->name;
        EXPECT_EQ(held->points[1].position, durations[i]);
        EXPECT_EQ(held->points[1].frequency, expected[i][1]) << held->name;
    }
    const Phone* e = input.parser()->phones[input.parser()->last];  // the next anchor
    EXPECT_EQ(e->points[0].frequency, 0x1.e861p+6f);
    for (Phone* p : phones)
        phone_free(p);
}

TEST(PhoneStream, FlushDeliversThePhonesBeforeItThenTheStatus)
{
    PhoInput input("a 100 50 120\n#\nb 100 50 130\n");
    EXPECT_EQ(input.drain(), (Lines{
                                 "_ 0 (0,100) (0,100)",
                                 "a 100 (0,100) (50,120) (100,100)",
                                 "_ 0 (0,100) (0,100)",
                                 "_ 0 (0,100) (0,100)",
                                 "FLUSH",
                                 // the silence that closed the flushed stretch
                                 "_ 0 (0,100) (0,100) (0,100)",
                                 "b 100 (0,100) (50,130) (100,100)",
                                 "_ 0 (0,100) (0,100)",
                                 "_ 0 (0,100) (0,100)",
                                 "END",
                             }));
}

TEST(PhoneStream, AfterTheEndTheNextCallClosesOnSilenceAgain)
{
    PhoInput input("a 100 50 120\n");
    input.drain();
    // The last closing silence is the anchor; a stretch of no length follows.
    EXPECT_EQ(input.drain(), (Lines{"_ 0 (0,100) (0,100)", "_ 0 (0,0)", "_ 0 (0,0)", "END"}));
}

TEST(PhoneStream, SilenceLineGivesAZeroLengthSilenceFirst)
{
    SourceOptions options;
    options.time_ratio = 1.5f;
    options.freq_ratio = 2.0f;
    PhoInput input("_ 200\n", options);
    // The held phones rise toward the default pitch times the frequency ratio.
    EXPECT_EQ(input.drain(), (Lines{
                                 "_ 0 (0,100) (0,100)",
                                 "_ 0 (0,100) (0,100)",
                                 "_ 300 (0,100) (300,200)",
                                 "_ 0 (0,200) (0,200)",
                                 "_ 0 (0,200) (0,200)",
                                 "END",
                             }));
}

TEST(PhoneStream, EscapesLastForOneSourceOnly)
{
    PhoInput first(";; T = 2\n;; F = 2\n;; FLUSH ##\na 100 50 100\n# 10 50 100\n");
    const Lines out = first.drain();
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[1].substr(0, 16), "a 200 (0,100) (1");
    EXPECT_EQ(out[2].substr(0, 6), "# 20 (");
    EXPECT_EQ(first.parser()->time_ratio, 2.0f);
    EXPECT_EQ(first.parser()->freq_ratio, 2.0f);

    // A reset keeps what the escapes changed; a new source starts afresh.
    first.source()->reset(first.source());
    EXPECT_EQ(first.parser()->time_ratio, 2.0f);
    EXPECT_STREQ(first.parser()->flush_pattern, "##%n");

    PhoInput second("a 100 50 100\n#\n");
    EXPECT_EQ(second.drain(), (Lines{
                                  "_ 0 (0,100) (0,100)",
                                  "a 100 (0,100) (50,100) (100,100)",
                                  "_ 0 (0,100) (0,100)",
                                  "_ 0 (0,100) (0,100)",
                                  "FLUSH",
                                  "_ 0 (0,100) (0,100)",
                                  "_ 0 (0,0)",
                                  "_ 0 (0,0)",
                                  "END",
                              }));
}

TEST(PhoneStream, ResetDropsTheBufferAndReadsOn)
{
    PhoInput input("a 100 50 120\n;; T = 2\nb 100 50 130\nc 100 50 140\n");
    EXPECT_EQ(input.next(), "_ 0 (0,100) (0,100)");
    EXPECT_EQ(input.next().substr(0, 2), "a ");  // b is read and held now
    input.source()->reset(input.source());
    EXPECT_EQ(input.parser()->last, 0);
    EXPECT_EQ(input.parser()->next_index, 0);
    EXPECT_EQ(input.drain(), (Lines{
                                 "_ 0 (0,100) (0,100)",
                                 "c 200 (0,100) (100,140) (200,100)",
                                 "_ 0 (0,100) (0,100)",
                                 "_ 0 (0,100) (0,100)",
                                 "END",
                             }));
}

TEST(PhoneStream, CloseFreesOnlyWhatTheSourceStillHolds)
{
    // Closing at every point of the stream; the sanitizer build reports a
    // leak or a double free if ownership is wrong.
    const std::string text = "a 100 50 120\nb 100\n#\nc 100 50 130\n";
    for (int calls = 0; calls <= 12; calls++) {
        PhoInput input(text);
        for (int i = 0; i < calls; i++)
            input.next();
    }
}

// Names and statuses of a whole stream, with the highest buffer index seen.
struct StreamRun {
    Lines names;
    int highest = 0;
};

StreamRun run_names(const std::string& text)
{
    PhoInput input(text);
    StreamRun run;
    for (int i = 0; i < 100000; i++) {
        Phone* phone = nullptr;
        const int status = input.source()->next(input.source(), &phone);
        run.highest = std::max(run.highest, static_cast<int>(input.parser()->last));
        if (status != PHONE_OK) {
            run.names.push_back(test::describe_status(status));
            if (status == PHONE_END || status < 0)
                break;
            continue;
        }
        run.names.push_back(phone->name);
        phone_free(phone);
    }
    return run;
}

std::string pitchless(int count)
{
    std::string text;
    for (int i = 1; i <= count; i++)
        text += "p" + std::to_string(i) + " 10\n";
    return text;
}

Lines with_pitchless(Lines head, int count, const Lines& tail)
{
    for (int i = 1; i <= count; i++)
        head.push_back("p" + std::to_string(i));
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(PhoneStream, LongRunsWithoutPitchStayWithinTheBuffer)
{
    struct Case {
        const char* what;
        std::string text;
        Lines names;
        std::string errors;
    };
    const Case cases[] = {
        {"the rule for index 248", pitchless(247) + "q 10\n",
         with_pitchless({"_"}, 247, {"q", "_", "_", "END"}), warning("q")},
        {"a flush at 246 fits", pitchless(246) + "#\n",
         with_pitchless({"_"}, 246, {"_", "_", "FLUSH", "_", "_", "_", "END"}), warning("_")},
        // At 247 the closing silences would need index 250: the pitch is
        // forced on the phone at 247, and the next fill closes the stretch.
        {"a flush at 247", pitchless(247) + "#\nz 10 50 120\n",
         with_pitchless({"_"}, 247, {"_", "_", "FLUSH", "_", "z", "_", "_", "END"}),
         warning("p247")},
        {"the end at 247", pitchless(247),
         with_pitchless({"_"}, 247, {"_", "_", "END"}), warning("p247")},
        // A silence line at 247 fills 248 and 249; the stretch ends at 249.
        {"a silence line at 247", pitchless(247) + "_ 50\nz 10 50 120\n",
         with_pitchless({"_"}, 247, {"_", "_", "z", "_", "_", "END"}), warning("_")},
        {"a silence line with pitch at 247", pitchless(247) + "_ 50 50 120\n",
         with_pitchless({"_"}, 247, {"_", "_", "_", "_", "END"}), warning("_")},
        {"a long run", pitchless(600) + "y 10 50 120\n",
         with_pitchless({"_"}, 600, {"y", "_", "_", "END"}),
         warning("p248") + warning("p496")},
    };
    for (const Case& c : cases) {
        StreamRun run;
        const Outcome outcome = test::run_capturing([&] { run = run_names(c.text); });
        EXPECT_FALSE(outcome.fatal) << c.what;
        EXPECT_EQ(run.names, c.names) << c.what;
        EXPECT_LE(run.highest, PHONE_BUFFER_SIZE - 1) << c.what;
        EXPECT_EQ(outcome.errors, c.errors) << c.what;
    }
}

TEST(PhoneStream, PhonesCutAtTheBufferBoundCarryTheForcedPitch)
{
    const Outcome outcome = test::run_capturing([] {
        PhoInput input(pitchless(247) + "_ 50\nz 10 50 120\n");
        Lines out = input.drain();
        ASSERT_EQ(out.size(), 254u);
        // The silence at index 249: interpolated start, forced point, end.
        EXPECT_EQ(out[249], "_ 50 (0,100) (0,100) (50,118.181816)");

        PhoInput at_end(pitchless(247) + "#\n");
        out = at_end.drain();
        EXPECT_EQ(out[247], "p247 10 (0,100) (0,100) (10,100)");
        EXPECT_EQ(out[250], "FLUSH");
    });
    EXPECT_FALSE(outcome.fatal);
}

// Every delivered phone must be usable by the engine.
void expect_sound(const Phone* phone)
{
    ASSERT_GE(phone->point_count, 1);
    EXPECT_EQ(phone->points[0].position, 0.0f);
    EXPECT_LE(std::fabs(phone->duration), MAX_PHONE_MS);
    for (int i = 0; i < phone->point_count; i++) {
        EXPECT_LE(std::fabs(phone->points[i].position), MAX_PHONE_MS);
        EXPECT_TRUE(std::isfinite(phone->points[i].frequency));
    }
}

TEST(PhoneStream, AMillionPhonesWithoutPitch)
{
    std::string text;
    text.reserve(4000000);
    for (int i = 0; i < 1000000; i++)
        text += "x 1\n";
    long count = 0;
    const Outcome outcome = test::run_capturing([&] {
        PhoInput input(text);
        Phone* phone = nullptr;
        while (input.source()->next(input.source(), &phone) == PHONE_OK) {
            if (phone->name[0] == 'x')
                count++;
            if (phone->point_count < 1 || phone->points[0].position != 0.0f)
                ADD_FAILURE() << "phone " << count;
            phone_free(phone);
            ASSERT_LT(input.parser()->last, PHONE_BUFFER_SIZE);
        }
    });
    EXPECT_FALSE(outcome.fatal);
    EXPECT_EQ(count, 1000000);
    // One warning for every 248 phones read: each stretch is cut at index 248.
    EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1000000 / 248);
    EXPECT_EQ(outcome.errors.substr(0, warning("x").size()), warning("x"));
}

TEST(PhoneStream, InterpolationThatWouldLeaveTheFloatRangeChangesNothing)
{
    // A stretch of 5e-31 ms toward 3e38 Hz, and back to the default pitch at
    // the end, has no float slope: neither stretch changes a point.
    PhoInput input("a 1e-30 50 3e38\n");
    const Lines out = input.drain();
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[0], "_ 0 (0,100)");
    EXPECT_EQ(out[1], "a 1e-30 (0,0) (5.00000002e-31,3.00000001e+38)");
}

TEST(PhoneStream, BadBytesNeverBreakTheStream)
{
    struct Case {
        const char* what;
        std::string text;
        Lines names;  // empty: only check that the outcome is sound
        int code = 0;
    };
    const std::string nul_lines = std::string("a 100\0 junk\n\0\nb 10\0 50 120\nc 10 50 120\n", 39);
    const Case cases[] = {
        {"text after a NUL is not seen", nul_lines, {"_", "a", "b", "c", "_", "_", "END"}},
        {"CR-LF line ends", "a 100 50 120\r\n;; T = 2\r\n#\r\nb 100\r\n",
         {"_", "a", "_", "_", "FLUSH", "_", "b", "_", "_", "END"}},
        {"a long blank tail", "a 100" + std::string(100000, ' ') + "\nb 10 50 120\n",
         {"_", "a", "b", "_", "_", "END"}},
        // Each 1023-character piece is a line of its own: "50 120" is a phone.
        {"a long line in pieces", "a 100 " + std::string(2000, '\t') + "50 120\n",
         {"_", "a", "50", "_", "_", "END"}},
        {"a long word", std::string(100000, 'x') + "\n", {}, CODE_BAD_LINE},
    };
    for (const Case& c : cases) {
        StreamRun run;
        const Outcome outcome = test::run_capturing([&] { run = run_names(c.text); });
        EXPECT_EQ(outcome.fatal, c.code != 0) << c.what;
        EXPECT_EQ(outcome.code, c.code) << c.what;
        if (!c.names.empty()) {
            EXPECT_EQ(run.names, c.names) << c.what;
        }
    }

    // A long word is shown as the reader gave it: the first 1023 characters.
    const Outcome outcome = test::run_capturing([] { run_names(std::string(5000, 'x')); });
    EXPECT_EQ(outcome.errors, "Fatal error in line:" + std::string(1023, 'x') + "\n");
}

TEST(PhoneStream, ArbitraryBytesGiveSoundPhonesOrALineError)
{
    // Pseudo-random texts built from the pieces of the format and raw bytes.
    // std::string pieces, so that the NUL byte is one.
    const std::string pieces[] = {"a", "_", " ", "\t", "\n", "\r\n", "(", ")", ",", "#", ";", ";;",
                                  "T", "F", "=", "FLUSH", "1", "50", "120", "-3", "1e9", "nan", "inf",
                                  "0x1p4", ".", "e", "%", std::string(1, '\0')};
    std::uint32_t state = 12345;
    auto random = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (int round = 0; round < 300; round++) {
        std::string text;
        const int length = static_cast<int>(random() % 400);
        for (int i = 0; i < length; i++) {
            if (random() % 8 == 0)
                text += static_cast<char>(random() & 0xff);
            else if (random() % 2 == 0)
                text += "x 10 ";  // keep phone lines frequent
            else
                text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        }
        const Outcome outcome = test::run_capturing([&] {
            PhoInput input(text);
            Phone* phone = nullptr;
            int status;
            int flushes = 0;
            while ((status = input.source()->next(input.source(), &phone)) != PHONE_END && status >= 0 &&
                   flushes < 1000) {
                if (status == PHONE_FLUSH) {
                    flushes++;
                    continue;
                }
                ASSERT_EQ(status, PHONE_OK);
                expect_sound(phone);
                phone_free(phone);
            }
        });
        if (outcome.fatal) {
            EXPECT_TRUE(outcome.code == CODE_BAD_LINE || outcome.code == CODE_PITCH_PAIR)
                << "round " << round << " code " << outcome.code;
        }
    }
}

}  // namespace
}  // namespace quenda
