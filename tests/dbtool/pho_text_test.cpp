// The labels' pho reading tells lines apart as the engine does: its escapes
// (a new flush string too), and its refusal of a ratio that is not finite.
#include <gtest/gtest.h>

#include "pho_text.h"

namespace quenda::test {
namespace {

TEST(PhoTextLines, FollowTheEnginesEscapesAndReadLongLinesWhole) {
    std::vector<dbtool::PhoPhone> phones;
    std::string error;
    // After ";; FLUSH end" the line "end" is a flush line, and "#" a phone name no more.
    ASSERT_TRUE(dbtool::parse_pho("a 10\n;; FLUSH end\nend\n# 20\n", phones, error)) << error;
    ASSERT_EQ(phones.size(), 2u);
    EXPECT_EQ(phones[1].name, "#");
    EXPECT_DOUBLE_EQ(phones[1].duration_ms, 20);

    phones.clear();
    ASSERT_FALSE(dbtool::parse_pho("a 10\n;; T = inf\nb 10\n", phones, error));
    EXPECT_EQ(error, "line 2: Fatal error in line:;; T = inf");

    // A line longer than the engine's line buffer is one line here.
    std::string pairs;
    for (int i = 0; i < 200; ++i) pairs += " (" + std::to_string(i % 100) + ",100)";
    phones.clear();
    ASSERT_TRUE(dbtool::parse_pho(";; F = 2\na 10" + pairs + "\nb 5\n", phones, error)) << error;
    ASSERT_EQ(phones.size(), 2u);
    EXPECT_EQ(phones[0].targets.size(), 200u);
    EXPECT_DOUBLE_EQ(phones[0].targets[0].second, 200);
}

}  // namespace
}  // namespace quenda::test
