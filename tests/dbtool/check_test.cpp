// check: a good database passes; each kind of damage is named; missing pairs
// of a phoneme list are listed; the program's status follows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "db_check.h"
#include "dbtool_fixture.h"
#include "support/process.h"
#include "voice_view.h"

namespace quenda::test {
namespace {

using dbtool::check_voice;
using dbtool::open_voice;

// Ends each line with a newline, so that one find can search the whole report and a failed
// expectation can print it.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST(Check, GoodDatabasePassesAndEveryDiphoneIsRead) {
    TempDir dir;
    const std::string path = write_description(small_voice(), dir.file("good.db"));
    std::string error;
    auto voice = open_voice(path, true, error);
    ASSERT_TRUE(voice && voice->db) << error;
    const auto result = check_voice(*voice, nullptr);
    EXPECT_TRUE(result.ok()) << joined(result.problems);
    EXPECT_EQ(result.diphones_loaded, 7);
    // Seven diphones with their own data and two aliases; only the seven count as loaded.
    EXPECT_EQ(voice->names.size(), 9u);
    EXPECT_EQ(voice->silence(), "_");
    // The loaded periods are the written ones, frame by frame.
    const auto a = harmonic_period(FIXTURE_PERIOD, 3000);
    const auto& ba = voice->diphones[2];
    ASSERT_TRUE(ba.loaded);
    EXPECT_EQ(ba.period_count, 6);
    // Five frames take six periods: the unvoiced run in frames 1 and 2 is followed by one extra
    // period, so frame 3 maps to 5 and number 4 belongs to no frame.
    EXPECT_EQ(ba.period_of_frame, (std::vector<int>{1, 2, 3, 5, 6}));
    for (int j = 0; j < ba.frame_count; ++j)
        EXPECT_TRUE(std::equal(a.begin(), a.end(), ba.frame_samples(j, FIXTURE_PERIOD))) << "frame " << j;
    // An alias uses its source's data.
    EXPECT_EQ(voice->find("a", "a"), voice->find("a", "b"));

    // The same database again through the program, whose summary line and exit status must agree
    // with the direct call.
    const auto run = run_process(QUENDA_DB_TOOL, {"check", path});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("check: ok: 7 diphones read through get_diphone, 9 names, 0 problems"),
              std::string::npos)
        << run.out;
}

struct Damage {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters and
    // digits only.
    const char* name;
    // Runs on the description before it is written, so the damage ends up in the file itself.
    std::function<void(writer::DatabaseDescription&)> apply;
    const char* expected;  // a part of one problem line
};

// GoogleTest picks this up by overload when it prints a parameter; otherwise it would dump the
// bytes of the struct.
void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.name; }

class CheckDamage : public testing::TestWithParam<Damage> {};

TEST_P(CheckDamage, IsReportedWithNonzeroStatus) {
    const Damage& damage = GetParam();
    TempDir dir;
    auto desc = small_voice();
    damage.apply(desc);
    const std::string path = write_description(desc, dir.file("damaged.db"));
    std::string error;
    auto voice = open_voice(path, true, error);
    // Only the voice is required here, not voice->db as in the tests of good files: several
    // damages make the reader refuse the database, and check_voice must still name the reason.
    ASSERT_TRUE(voice) << error;
    const auto result = check_voice(*voice, nullptr);
    EXPECT_FALSE(result.ok());
    EXPECT_NE(joined(result.problems).find(damage.expected), std::string::npos) << joined(result.problems);

    const auto run = run_process(QUENDA_DB_TOOL, {"check", path});
    // Status 1 means that the check ran and found problems; unusable arguments or an absent file
    // give 2.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find(std::string("problem: ")), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("check: FAILED"), std::string::npos) << run.out;
}

// Entries reach into small_voice() by position: 0 is _-a, 1 is a-b, 3 is a-_ and the last is _-_.
// Reordering that fixture would move the damage to another diphone than the expected text names.
// The text needs to match only part of one problem, so an entry may cause further ones.
const Damage DAMAGES[] = {
    {"PeriodCountDiffersFromMap", [](auto& s) { s.diphones[1].period_count = 4; },
     "a-b: the index gives 4 periods, its frames map to 5"},
    {"WaveSizeWrong", [](auto& s) { s.wave_size = 100; }, "Too many information strings"},  // the samples read as strings
    {"SamplesCutShort",
     [](auto& s) {
         // The information strings follow the samples, so they go first: otherwise the cut would
         // only shorten them. The size is then measured without them, and the missing 10 bytes are
         // the last five 16-bit samples, which belong to _-_.
         s.info.clear();
         s.truncate_to = writer::serialize_database(s).size() - 10;
     },
     "_-_: its samples"},
    {"HeaderFrameCountTooLarge", [](auto& s) { s.frame_count = 100; }, "beyond the 100 frames of the voicing table"},
    {"NoSilenceDiphone", [](auto& s) { s.diphones.back().right = "b"; s.aliases.clear(); },
     "the silence diphone _-_ is missing"},
    {"HalfSegmentBeyondDiphone", [](auto& s) { s.diphones[0].half_seg = 1000; },
     "_-a: half segment 1000 outside its 64 samples"},
    {"TooManySamples",
     [](auto& s) {
         s.period = 200;
         // 51 periods of 200 samples are 10200, just over the limit of 10000; 50 would meet it
         // exactly.
         s.diphones[1] = diphone("a", "b", std::vector<uint8_t>(51, 2), harmonic_period(200, 1000));
     },
     "a-b: 51 periods of 200 samples exceed 10000 samples"},
    {"AliasWithoutSource", [](auto& s) { s.aliases.push_back({"x", "y", "a", "x"}); },
     "Can't duplicate x-y segment"},
    {"AliasOverExistingPair", [](auto& s) { s.aliases.push_back({"a", "b", "b", "a"}); },
     "duplicate b-a segment allready exist"},
    {"DuplicateMainEntry", [](auto& s) { s.diphones.insert(s.diphones.begin(), s.diphones[1]); },
     "a-b appears 2 times in the index"},
    {"EmptyDiphone", [](auto& s) { s.diphones[3].voicing.clear(); s.diphones[3].samples.clear(); },
     "a-_ has no frames"},
    {"WrongMagic", [](auto& s) { s.magic = "Quenda"; }, "Binary number format error"},
    {"NewerVersion", [](auto& s) { s.version = "3.01i"; }, "This program is not compatible with your database"},
    {"PeriodTooLong", [](auto& s) { s.period = 201; }, "Period 201 too long"},
    {"PeriodZero",
     [](auto& s) {
         s.period = 0;
         // Frames of zero samples cover no data, so the diphones give theirs up as well.
         for (auto& d : s.diphones) d.samples.clear();
     },
     "a period of 0 samples"},
    {"SampleRateTooLow", [](auto& s) { s.sample_rate = 999; }, "sample rate 999 Hz, at least 1000 Hz is needed"},
    {"MoreThan255Periods",
     [](auto& s) {
         std::vector<uint8_t> alternating;
         // The codes run 0, 2, 0, 2 and so on: 200 frames with 100 unvoiced runs, each adding one
         // period, make 300.
         for (int i = 0; i < 200; ++i) alternating.push_back(i % 2 ? 2 : 0);
         s.diphones[1] = diphone("a", "b", {2}, harmonic_period(FIXTURE_PERIOD, 1000));
         s.diphones[1].voicing = alternating;
         // Stores the wrapped count, 44. The expected message speaks of 300, so the check has to
         // work the number out from the voicing codes and not take it from the index.
         s.diphones[1].period_count = 300 % 256;
     },
     "diphone a-b needs 300 periods, more than 255"},
    {"CodingWithoutLoader", [](auto& s) { s.coding = 4; }, "This program can't decode your database"},
    {"TooManyInformationStrings", [](auto& s) { s.info = std::vector<std::string>(10, "x"); },
     "Too many information strings"},
    {"IndexCutShort", [](auto& s) { s.truncate_to = 40; }, "the diphone index is cut short by the end of the file"},
};

INSTANTIATE_TEST_SUITE_P(Damages, CheckDamage, testing::ValuesIn(DAMAGES),
                         [](const auto& info) { return std::string(info.param.name); });

// The accepted side of the limit: nine strings load, while the ten of TooManyInformationStrings
// are refused.
TEST(Check, NineInformationStringsStillLoad) {
    TempDir dir;
    auto desc = small_voice();
    desc.info = std::vector<std::string>(9, "x");
    std::string error;
    auto voice = open_voice(write_description(desc, dir.file("nine.db")), true, error);
    ASSERT_TRUE(voice && voice->db) << error;
    EXPECT_TRUE(check_voice(*voice, nullptr).ok());
}

TEST(Check, MissingPairsOfAPhonemeListAreListed) {
    TempDir dir;
    const std::string path = write_description(small_voice(), dir.file("voice.db"));
    std::string error;
    auto voice = open_voice(path, true, error);
    ASSERT_TRUE(voice && voice->db) << error;

    // Every pair of a, b and the silence is present (a-a and b-b by alias).
    const std::vector<std::string> complete{"a", "b"};
    auto result = check_voice(*voice, &complete);
    EXPECT_TRUE(result.ok());
    // The silence is appended although the list did not name it.
    EXPECT_EQ(result.phonemes, (std::vector<std::string>{"a", "b", "_"}));

    // A phoneme without diphones misses every pair with it, itself included.
    const std::vector<std::string> with_c{"a", "c", "b", "a"};
    // The second "a" must not repeat any pair. The phonemes count once, in order of first
    // appearance: a, c, b, then the silence. Of their 16 pairs the seven with c are missing, four
    // with c on the left and four on the right less c-c counted twice, listed by left phoneme and
    // then by right.
    result = check_voice(*voice, &with_c);
    // Missing pairs are kept apart from the problems, which stay empty; the program still ends
    // with status 1 for them.
    EXPECT_TRUE(result.problems.empty());
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(result.missing, (std::vector<Pair>{{"a", "c"}, {"c", "a"}, {"c", "c"}, {"c", "b"}, {"c", "_"},
                                                {"b", "c"}, {"_", "c"}}));

    // The program takes the list as text or as a file, and fails on missing pairs.
    const std::string list_file = dir.write("phonemes.txt", "a\nb c\n");
    // Commas separate the phonemes in the text, newlines and a space in the file; both must give
    // the same four phonemes.
    for (const std::string& list : {std::string("a,b,c"), list_file}) {
        const auto run = run_process(QUENDA_DB_TOOL, {"check", path, "--phonemes", list});
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("pairs of 4 phonemes: 7 missing"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("missing: c-_\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("missing: a-b"), std::string::npos) << run.out;
    }
    const auto run = run_process(QUENDA_DB_TOOL, {"check", path, "--phonemes", "a b"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

// Frames are numbered from period 1, and each run of unvoiced frames is followed by one extra
// period, also at the end of the diphone. So {2, 2, 0} maps to 1, 2, 3 but counts 4, and {2, 0, 0,
// 2, 2} skips from 3 to 5 and counts 6.
TEST(Check, FramePeriodMapFollowsTheVoicingCodes) {
    struct Case {
        std::vector<uint8_t> codes;
        std::vector<int> map;
        int count;
    };
    const Case cases[] = {
        {{2, 0, 0, 2, 2}, {1, 2, 3, 5, 6}, 6},
        {{2, 2, 0}, {1, 2, 3}, 4},
        {{0, 0, 0}, {1, 2, 3}, 4},
        {{3, 1, 3}, {1, 2, 4}, 4},  // only bit 1 counts
        {{}, {}, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a count left unwritten fails, even for the empty
        // diphone that expects 0.
        int count = -1;
        EXPECT_EQ(dbtool::frame_period_map(c.codes.data(), static_cast<int>(c.codes.size()), &count), c.map);
        EXPECT_EQ(count, c.count);
    }
    // Beyond 255 periods the count is not wrapped: the check can refuse it.
    std::vector<uint8_t> alternating;
    for (int i = 0; i < 200; ++i) alternating.push_back(i % 2 ? 2 : 0);
    int count = 0;
    dbtool::frame_period_map(alternating.data(), 200, &count);
    EXPECT_EQ(count, 300);
}

TEST(Check, UnreadableOrUnknownInputGivesUsageStatus) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    // The test writes no x.db: the complaint has to be about the option, whatever becomes of the
    // database name.
    const Case cases[] = {
        {{"check", dir.file("absent.db")}, 2, "absent.db"},
        {{"check"}, 2, "check takes one database"},
        {{"frobnicate"}, 2, "unknown command frobnicate"},
        {{"check", "x.db", "--bogus"}, 2, "unknown option --bogus"},
        {{"check", "x.db", "--phonemes"}, 2, "--phonemes needs a value"},
        {{}, 2, "no command"},
    };
    for (const Case& c : cases) {
        const auto run = run_process(QUENDA_DB_TOOL, c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

TEST(InfoAndList, ShowHeaderCountsStringsAndEveryEntry) {
    TempDir dir;
    const std::string path = write_description(small_voice(), dir.file("voice.db"));
    auto run = run_process(QUENDA_DB_TOOL, {"info", path});
    EXPECT_EQ(run.status, 0) << run.err;
    // The figures hang together: 16000 Hz over a period of 16 samples is 1000 Hz, 14 voiced and 9
    // unvoiced frames make 23, and the header's 9 diphones include the 2 aliases.
    for (const char* expected :
         {"magic: QUENDA  version: 3.01h  coding: 1 (16-bit samples)", "sample rate: 16000 Hz  period: 16 samples",
          "(default pitch 1000.00 Hz)", "header: 9 diphones, 23 frames (short form)",
          "diphones: 9 names (7 with their own data, 2 aliases)", "frames: 23 (14 voiced, 9 unvoiced)",
          "silence: _\n", "information strings: 3\n[0] small test voice\n[1] made by the tests\n[2] \n"})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;

    run = run_process(QUENDA_DB_TOOL, {"list", path});
    EXPECT_EQ(run.status, 0) << run.err;
    // For b-a: 5 frames, 3 of them voiced, 6 periods, half segment 40, 80 samples, 5.0 ms and the
    // voicing codes. 5 frames of 16 samples are 80, which last 5 ms at 16000 Hz. The loose spacing
    // leaves the column widths free.
    EXPECT_THAT(run.out, testing::ContainsRegex("\n +2 b-a +5 +3 +6 +40 +80 +5\\.0  20022\n"));
    EXPECT_THAT(run.out, testing::ContainsRegex("\n +7 a-a +alias of a-b\n"));
    EXPECT_THAT(run.out, testing::ContainsRegex("\n +6 _-_ +2 +0 +3 +16 +32 +2\\.0  00\n"));

    // A file the reader refuses: its header, then the reader's own reasons.
    auto desc = small_voice();
    desc.version = "3.02";
    const std::string newer = write_description(desc, dir.file("newer.db"));
    run = run_process(QUENDA_DB_TOOL, {"info", newer});
    // A refused database is no usage error: the header is still shown, with status 1.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("version: 3.02"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("the reader cannot open it:\n  This program is not compatible with your database\n"),
              std::string::npos)
        << run.out;
}

}  // namespace
}  // namespace quenda::test

namespace quenda::test {
namespace {

TEST(Check, OlderFormatsAreCheckedThroughTheTable) {
    TempDir dir;
    for (const char* version : {"2.04", "2.01"}) {
        auto desc = small_voice();
        desc.version = version;
        // Comparing as text orders these versions correctly because they share one form, a digit,
        // a point and two digits. Only 2.01 loses its aliases; 2.04 keeps them.
        if (std::string(version) < "2.02") desc.aliases.clear();  // 16-byte records have none
        std::string error;
        auto voice = open_voice(write_description(desc, dir.file("old.db")), true, error);
        ASSERT_TRUE(voice && voice->db) << version << ": " << error;
        const auto result = check_voice(*voice, nullptr);
        EXPECT_TRUE(result.ok()) << version << ": " << joined(result.problems);
        EXPECT_EQ(result.diphones_loaded, 7) << version;
        if (!desc.aliases.empty()) {
            // b-b is an alias of b-a, so both lookups must lead to the same entry.
            EXPECT_EQ(voice->find("b", "a"), voice->find("b", "b")) << version;
        }
    }
}

// Any byte of the header, index or voicing table of a good file set to 0 or
// 255: the tool reports or passes, and never reads outside what it loaded
// (the sanitizer build checks that). Samples can take any value.
TEST(Check, DamagedBytesNeverCrash) {
    TempDir dir;
    const auto good = writer::serialize_database(small_voice());
    dbtool::RawDatabase raw;
    std::string read_error;
    // Reads an undamaged copy only to learn where the samples begin, which is where the mutations
    // stop.
    ASSERT_TRUE(dbtool::read_raw_database(write_description(small_voice(), dir.file("good.db")), raw, read_error));
    // An offset of 0 would make the loop below pass without testing anything, and a negative one
    // would turn into a huge unsigned bound.
    ASSERT_GT(raw.wave_offset, 0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(raw.wave_offset); ++i) {
        for (uint8_t value : {0x00, 0xFF}) {
            // Starts again from the good bytes, so that just one byte differs at a time.
            auto bytes = good;
            bytes[i] = value;
            const std::string path = dir.write("mutated.db", std::string(bytes.begin(), bytes.end()));
            std::string error;
            auto voice = open_voice(path, true, error);
            ASSERT_TRUE(voice) << error;
            const auto result = check_voice(*voice, nullptr);
            // Where the byte already had the value, nothing was damaged and the check must pass.
            // For the other files the verdict is left open; getting through the check is the test.
            if (bytes == good) {
                EXPECT_TRUE(result.ok());
            }
        }
    }
}

}  // namespace
}  // namespace quenda::test

namespace quenda::test {
namespace {

// A voice at 160 samples a period whose silence is faint noise; `burst` adds
// a ten-sample swing of that size at `frame` of the diphone named. The first
// `zeroed` frames of _-_ are digital zero (a silence faded out on purpose).
writer::DatabaseDescription noisy_silence_voice(const std::string& where = "", int frame = 0, int burst = 0,
                                                int zeroed = 0) {
    writer::DatabaseDescription desc;
    desc.sample_rate = 16000;
    desc.period = 160;
    const auto a = harmonic_period(160, 3000);
    // The last argument is the boundary between the two halves: frame 6 of _-a, frame 2 of a-_ and
    // frame 5 of _-_. The test below reckons its silence stretches from it.
    desc.diphones = {diphone("_", "a", {0, 0, 0, 0, 0, 0, 2, 2}, a, 6 * 160),
                     diphone("a", "_", {2, 2, 0, 0, 0, 0, 0, 0}, a, 2 * 160),
                     diphone("_", "_", std::vector<uint8_t>(10, 0), a, 5 * 160)};
    uint32_t state = 12345;
    for (auto& d : desc.diphones) {
        for (std::size_t i = 0; i < d.samples.size(); ++i) {
            const std::size_t frame_of = i / 160;
            // Noise goes into the whole of _-_, frames 0 to 5 of _-a and frames 3 onward of a-_.
            // The other frames keep the harmonic period they were built with.
            const bool silent = d.left == "_" && d.right == "_" ? true
                                : d.left == "_"                 ? frame_of < 6
                                                                : frame_of >= 3;
            if (!silent) continue;
            if (d.left == "_" && d.right == "_" && static_cast<int>(frame_of) < zeroed) {
                d.samples[i] = 0;
                continue;
            }
            // Fixed seed and unsigned 32-bit wraparound give the same noise on every run, so the
            // expected levels hold. The remainder by 61 less 30 gives values from -30 to 30.
            state = state * 1103515245u + 12345u;
            d.samples[i] = static_cast<int16_t>(static_cast<int>((state >> 16) % 61) - 30);  // about 17 RMS
        }
        // An empty name matches no diphone and so leaves the voice without a burst. This comes
        // after the noise loop, which would overwrite the swing.
        if (d.left + "-" + d.right == where) {
            // Ten samples of alternating sign, starting 40 into the frame: frame 7 gives 7 * 160 +
            // 40 = 1160, the position the report must name.
            for (int i = 0; i < 10; ++i)
                d.samples[static_cast<std::size_t>(frame * 160 + 40 + i)] = static_cast<int16_t>(i % 2 ? -burst : burst);
        }
    }
    return desc;
}

TEST(CheckSilence, BurstInASilenceStretchFailsTheCheck) {
    struct Case {
        const char* where;
        int frame;
        int burst;
        const char* expected;  // "" when the voice passes
        int zeroed = 0;        // frames of _-_ at zero from its start
    };
    // The frames are chosen around a 20 ms margin, 320 samples or two frames. With the boundary of
    // _-a at frame 6, a burst in frame 1 is judged and one in frame 5 is not; with that of a-_ at
    // frame 2, frame 6 is judged and frame 2 is not.
    const Case cases[] = {
        {"", 0, 0, ""},
        {"_-_", 7, 900, "_-_: a burst in its silence: peak 900 at sample 1160"},
        {"_-a", 1, 900, "_-a: a burst in its silence"},
        {"a-_", 6, 900, "a-_: a burst in its silence"},
        {"_-_", 7, 120, ""},  // noise peaks stand about 10 dB above the RMS; this one 17 dB
        {"_-a", 5, 900, ""},  // within 20 ms of the boundary: the vowel's onset may lie there
        {"a-_", 2, 900, ""},
        // Zero frames are no noise to measure against: the noise after them
        // passes, a burst in it does not.
        {"", 0, 0, "", 6},
        {"_-_", 8, 900, "_-_: a burst in its silence: peak 900 at sample 1320", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " frame " + std::to_string(c.frame) + " " + std::to_string(c.burst));
        TempDir dir;
        const std::string path = write_description(noisy_silence_voice(c.where, c.frame, c.burst, c.zeroed), dir.file("v.db"));
        std::string error;
        auto voice = open_voice(path, true, error);
        ASSERT_TRUE(voice && voice->db) << error;
        const auto result = check_voice(*voice, nullptr);
        if (*c.expected == 0) {
            EXPECT_TRUE(result.ok()) << joined(result.problems);
        } else {
            // Exactly one problem: the burst is reported once and the other two diphones stay
            // silent. It is an ASSERT because the next line indexes the list.
            ASSERT_EQ(result.problems.size(), 1u) << joined(result.problems);
            EXPECT_NE(result.problems[0].find(c.expected), std::string::npos) << result.problems[0];
        }
    }
    // The figure itself: the stretch is the frames away from the boundary.
    TempDir dir;
    std::string error;
    auto voice = open_voice(write_description(noisy_silence_voice("a-_", 6, 900), dir.file("v.db")), true, error);
    ASSERT_TRUE(voice && voice->db) << error;
    const auto f = dbtool::silence_burst(*voice, voice->diphones[1]);
    EXPECT_TRUE(f.measured);
    // The boundary at frame 2 plus the two frames of margin gives 4, and the stretch runs to the
    // last of the eight frames.
    EXPECT_EQ(f.first_frame, 4);
    EXPECT_EQ(f.last_frame, 7);
    EXPECT_EQ(f.peak, 900);
    EXPECT_NEAR(f.median, 17.3, 2.0);
    // 20 * log10(900 / 17.3) is about 34.3 dB.
    EXPECT_NEAR(f.excess_db, 34.3, 1.0);
    const auto onset = dbtool::silence_burst(*voice, voice->diphones[0]);
    EXPECT_EQ(onset.first_frame, 0);
    // On the other side of a vowel the margin is taken from the end: boundary 6 less two frames
    // leaves 0 to 3.
    EXPECT_EQ(onset.last_frame, 3);
}

}  // namespace
}  // namespace quenda::test
