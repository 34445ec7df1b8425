// The voices built from Debian's Festival diphone packages (make voices, or
// the build step of this folder's tests) as a user meets them: they speak the
// examples of their language with no missing diphone, at the requested pitch
// and durations, check clean with every pair of their phone set, and show
// their notice with -i. A voice that is not built is skipped with a note.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/pitch.h"
#include "support/process.h"

namespace quenda::test {
namespace {

constexpr int RATE = 16000;

const std::string ENGLISH =
    "aa ae ah ao aw ax ay b ch d dh eh er ey f g hh ih iy jh k l m n ng ow oy p r s sh t th uh uw v w y z zh";
const std::string ITALIAN =
    "a e E i o O u a1 e1 E1 i1 o1 O1 u1 j w p t k b d g f s S v z Z ts tS dz dZ m n J ng nf l L r";

struct VoiceCase {
    const char* name;
    const char* package;
    int period;                // stored period in samples
    std::vector<int> pitches;  // Hz: a male or a female range
    const char* vowel;         // a steady vowel of its phone set
    const std::string* phonemes;
    const char* examples;             // folder of its language's examples, from the source folder
    std::vector<std::string> notice;  // texts its -i output must show
};

void PrintTo(const VoiceCase& v, std::ostream* os)
{
    *os << v.name;
}

const std::vector<VoiceCase>& voices()
{
    static const std::vector<VoiceCase> v = {
        {"ked16",
         "festvox-kdlpc16k",
         160,
         {80, 100, 130, 180},
         "aa",
         &ENGLISH,
         "examples",
         {"Centre for Speech Technology Research", "Permission is hereby granted", "Modifications made",
          "The silence phoneme pau was renamed _"}},
        {"lp16",
         "festvox-italp16k",
         80,
         {150, 200, 250},
         "a",
         &ITALIAN,
         "examples/it",
         {"Loredana Panato", "GNU General Public License", "Piero COSI", "Modifications made"}},
        {"pc16",
         "festvox-itapc16k",
         160,
         {80, 100, 130, 180},
         "a",
         &ITALIAN,
         "examples/it",
         {"Piero Cosi", "GNU General Public License", "Fabio TESSER", "Modifications made"}},
    };
    return v;
}

std::string voice_path(const VoiceCase& v)
{
    return std::string(QUENDA_BUILD_DIR) + "/voices/" + v.name;
}

#define SKIP_UNLESS_BUILT(v)                                                                                           \
    if (!std::filesystem::exists(voice_path(v)))                                                                       \
        GTEST_SKIP() << voice_path(v) << " is not built (its package " << (v).package                                  \
                     << " is not installed): run make voices";

using quenda::test::dominant_lag;
using quenda::test::raw_samples;

double total_ms(const std::string& pho)
{
    std::istringstream in(pho);
    std::string line;
    double total = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name;
        double ms;
        if (line.empty() || line[0] == ';' || line[0] == '#' || !(words >> name >> ms))
            continue;
        total += ms;
    }
    return total;
}

std::vector<std::string> examples_of(const VoiceCase& v)
{
    std::vector<std::string> paths;
    for (const auto& e : std::filesystem::directory_iterator(std::string(QUENDA_SOURCE_DIR) + "/" + v.examples))
        if (e.path().extension() == ".pho")
            paths.push_back(e.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

class FestivalVoice : public ::testing::TestWithParam<VoiceCase> {};

// Every example of the voice's language speaks with no warning at all (a
// missing diphone would end the run, or warn under -e), and lasts what its
// pho asks for within one stored period.
TEST_P(FestivalVoice, SpeaksItsExamplesForTheirDurations)
{
    const VoiceCase& v = GetParam();
    SKIP_UNLESS_BUILT(v);
    TempDir dir;
    const std::vector<std::string> examples = examples_of(v);
    ASSERT_GE(examples.size(), 4u);
    for (const std::string& path : examples) {
        const std::string out = dir.file("out.raw");
        ProcessResult r = run_process(QUENDA_BINARY, {voice_path(v), path, out});
        EXPECT_EQ(r.status, 0) << path << ": " << r.err;
        EXPECT_EQ(r.err, "") << path;
        const std::vector<int16_t> s = raw_samples(read_file(out));
        const double wanted = total_ms(read_file(path)) * RATE / 1000.0;
        EXPECT_NEAR(static_cast<double>(s.size()), wanted, v.period) << path;
    }
}

// A steady vowel at a requested pitch comes out with the period the engine
// derives from it, trunc(rate / f): within 1 % of f except where that
// truncation itself moves it.
TEST_P(FestivalVoice, SteadyVowelComesOutAtTheRequestedPitch)
{
    const VoiceCase& v = GetParam();
    SKIP_UNLESS_BUILT(v);
    TempDir dir;
    for (int f : v.pitches) {
        std::ostringstream pho;
        pho << "_ 50\n" << v.vowel << " 800 (0," << f << ") (100," << f << ")\n_ 50\n";
        const std::string out = dir.file("out.raw");
        ProcessResult r = run_process(QUENDA_BINARY, {voice_path(v), dir.write("vowel.pho", pho.str()), out});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<int16_t> s = raw_samples(read_file(out));
        ASSERT_GT(s.size(), 12000u);
        const int lag = dominant_lag(s, 5000, 12000);
        EXPECT_EQ(lag, RATE / f) << v.name << " at " << f << " Hz";
        const double measured = static_cast<double>(RATE) / lag;
        const double expected = static_cast<double>(RATE) / (RATE / f);
        EXPECT_NEAR(measured, f, 0.0102 * f) << v.name << " at " << f << " Hz";
        EXPECT_NEAR(measured, expected, 0.01 * expected) << v.name << " at " << f << " Hz";
    }
}

// Every pair of the voice's phone set and the silence is there, so that
// whatever its front end produces speaks; the layout checks clean.
TEST_P(FestivalVoice, ChecksCleanWithEveryPairOfItsPhoneSet)
{
    const VoiceCase& v = GetParam();
    SKIP_UNLESS_BUILT(v);
    ProcessResult r = run_process(QUENDA_DB_TOOL, {"check", voice_path(v), "--phonemes", *v.phonemes});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("0 missing"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0 problems"), std::string::npos) << r.out;
}

// -i shows the source's authors, its licence as shipped and the list of
// modifications, as the licences ask.
TEST_P(FestivalVoice, ShowsItsNoticeWithDashI)
{
    const VoiceCase& v = GetParam();
    SKIP_UNLESS_BUILT(v);
    ProcessResult r = run_process(QUENDA_BINARY, {"-i", voice_path(v)});
    EXPECT_EQ(r.status, 252);
    for (const std::string& text : v.notice)
        EXPECT_NE(r.out.find(text), std::string::npos) << v.name << " lacks '" << text << "'";
    const std::string copyright = read_file(std::string("/usr/share/doc/") + v.package + "/copyright");
    const std::string first_line = copyright.substr(0, copyright.find('\n'));
    EXPECT_NE(r.out.find(first_line), std::string::npos) << "the package's copyright file is not shown";
}

INSTANTIATE_TEST_SUITE_P(Built, FestivalVoice, ::testing::ValuesIn(voices()),
                         [](const ::testing::TestParamInfo<VoiceCase>& info) { return std::string(info.param.name); });

// ked16 has kal16's names: each pho kal16 speaks speaks with ked16 too
// (the examples are covered above); here every plain pair of kal's set,
// spoken in one stream as a front end would join them.
TEST(Ked16, SpeaksEveryPairOfKalsPhoneSet)
{
    const VoiceCase& v = voices()[0];
    SKIP_UNLESS_BUILT(v);
    std::istringstream names(ENGLISH);
    std::vector<std::string> phones{"_"};
    for (std::string n; names >> n;)
        phones.push_back(n);
    std::ostringstream pho;
    for (const std::string& a : phones)
        for (const std::string& b : phones)
            pho << a << " 40 (50,100)\n" << b << " 40\n";
    TempDir dir;
    ProcessResult r =
        run_process(QUENDA_BINARY, {voice_path(v), dir.write("pairs.pho", pho.str()), dir.file("out.raw")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

bool installed(const std::string& path)
{
    return std::filesystem::exists(path);
}

// Festival's front ends write pho for each voice: the silence as _, the
// voice's own phone set (Italian: stressed vowels with a 1).
TEST(TextToPho, WritesPhoWithTheFrontEndOfTheVoice)
{
    const std::string script = std::string(QUENDA_SOURCE_DIR) + "/tools/festival-render/text-to-pho.py";
    ProcessResult bad = run_process(script, {"--voice", "xx16", "Ciao."});
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find("--voice VOICE"), std::string::npos) << bad.err;
    if (!installed("/usr/bin/festival") || !installed("/usr/share/festival/voices/italian/pc_diphone") ||
        !installed("/usr/share/festival/italian_scm"))
        GTEST_SKIP() << "festival, festvox-itapc16k or festlex-ifd is not installed";
    ProcessResult r = run_process(script, {"--voice", "pc16", "Ciao, città."});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("; Ciao, città.\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n_ "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\n# "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ntS "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\na1 "), std::string::npos) << r.out;
    const VoiceCase& v = voices()[2];
    if (std::filesystem::exists(voice_path(v))) {
        TempDir dir;
        ProcessResult spoken =
            run_process(QUENDA_BINARY, {voice_path(v), dir.write("it.pho", r.out), dir.file("o.raw")});
        EXPECT_EQ(spoken.status, 0) << spoken.err;
        EXPECT_EQ(spoken.err, "");
    }
}

// The reference renderer speaks with the voice's Festival source.
TEST(FestivalRender, UsesTheSourceOfTheVoiceAsked)
{
    const std::string script = std::string(QUENDA_SOURCE_DIR) + "/tools/festival-render/festival-render.py";
    TempDir dir;
    ProcessResult r = run_process(script, {dir.write("in.pho", "_ 100\na1 100 (50,200)\n_ 100\n"), dir.file("o.wav"),
                                           "--voice", "lp16", "--scheme-only"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("(voice_lp_diphone)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(# 0.100000)\n  (a1 0.100000 (0.050000 200.000))\n  (# 0.100000)"), std::string::npos)
        << r.out;
}

}  // namespace
}  // namespace quenda::test
