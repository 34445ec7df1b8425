// The bundled voice voices/kal16 as a user meets it: requested pitch and
// durations come out of the synthesizer, and the voice checks clean.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/pitch.h"
#include "support/process.h"

namespace quenda::test {
namespace {

const std::string VOICE = std::string(QUENDA_SOURCE_DIR) + "/voices/kal16";
constexpr int RATE = 16000;
constexpr int PERIOD = 160;

using quenda::test::dominant_lag;
using quenda::test::raw_samples;

std::string synthesize(const TempDir& dir, const std::string& pho_path)
{
    std::string out = dir.file("out.raw");
    ProcessResult r = run_process(QUENDA_BINARY, {VOICE, pho_path, out});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(out);
}

// A steady vowel at a requested pitch comes out with the period the engine
// derives from it, trunc(rate / f): within 1 % of f except where that
// truncation itself moves it (180 Hz gives 88 samples, 181.8 Hz).
TEST(Kal16, SteadyVowelComesOutAtTheRequestedPitch)
{
    TempDir dir;
    for (int f : {80, 100, 130, 180}) {
        std::ostringstream pho;
        pho << "_ 50\naa 800 (0," << f << ") (100," << f << ")\n_ 50\n";
        std::vector<int16_t> s = raw_samples(synthesize(dir, dir.write("vowel.pho", pho.str())));
        ASSERT_GT(s.size(), 12000u);
        int lag = dominant_lag(s, 5000, 12000);
        EXPECT_EQ(lag, RATE / f) << f << " Hz";
        double measured = static_cast<double>(RATE) / lag;
        double expected = static_cast<double>(RATE) / (RATE / f);
        EXPECT_NEAR(measured, f, 0.0102 * f) << f << " Hz";
        EXPECT_NEAR(measured, expected, 0.01 * expected) << f << " Hz";
    }
}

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

// The output of each example lasts what its pho asks for, within one stored
// period.
TEST(Kal16, DurationsFollowThePho)
{
    TempDir dir;
    for (const char* name : {"hello", "weather", "sentence1", "sentence2"}) {
        std::string path = std::string(QUENDA_SOURCE_DIR) + "/examples/" + name + ".pho";
        std::string pho = read_file(path);
        ASSERT_FALSE(pho.empty()) << path;
        std::vector<int16_t> s = raw_samples(synthesize(dir, path));
        double wanted = total_ms(pho) * RATE / 1000.0;
        EXPECT_NEAR(static_cast<double>(s.size()), wanted, PERIOD) << name;
    }
}

TEST(Kal16, ChecksCleanWithEveryPlainPair)
{
    ProcessResult r =
        run_process(QUENDA_DB_TOOL,
                    {"check", VOICE, "--phonemes",
                     "aa ae ah ao aw ax ay b ch d dh eh er ey f g hh ih iy jh k l m n ng ow oy p r s sh t th uh uw v "
                     "w y z zh"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("0 missing"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0 problems"), std::string::npos) << r.out;
}

TEST(Kal16, ShowsItsNoticeWithDashI)
{
    ProcessResult r = run_process(QUENDA_BINARY, {"-i", VOICE});
    EXPECT_EQ(r.status, 252);
    std::string notice = read_file(std::string(QUENDA_SOURCE_DIR) + "/voices/kal16.NOTICE");
    EXPECT_NE(r.out.find("Alan W Black"), std::string::npos);
    EXPECT_NE(r.out.find("Kevin Lenzo"), std::string::npos);
    EXPECT_NE(notice.find("Alan W Black"), std::string::npos);
    EXPECT_NE(r.out.find("Permission is hereby granted"), std::string::npos);
}

}  // namespace
}  // namespace quenda::test
