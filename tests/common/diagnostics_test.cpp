// Diagnostics hand each message, formatted, with its code and whether it is a
// failure, to the callback; a failure's report gives back its code. The
// allocation helpers give null instead of ending anything.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/diagnostics.h"
#include "common/memory.h"
#include "common/messages.h"
#include "support/captured.h"

// The out-of-memory tests ask for impossible sizes; under AddressSanitizer
// the allocator must return null for them, as the system's does.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace quenda {
namespace {

using test::Captured;
using test::CapturedMessage;

TEST(Diagnostics, FailureGivesItsCodeAndExactText)
{
    Captured captured;
    const Diagnostics diagnostics{Captured::receive, &captured};
    EXPECT_EQ(report_error(diagnostics, CODE_ARGUMENTS, "%s", MSG_NOT_ENOUGH_ARGUMENTS), CODE_ARGUMENTS);
    EXPECT_EQ(report_error(diagnostics, CODE_MEMORY, MSG_ALREADY_MAPPED, "a", "B", "A"), CODE_MEMORY);
    report_warning(diagnostics, CODE_SMOOTH, "%s", MSG_SMOOTH_PANIC);
    report_warning(diagnostics, CODE_FLUSH, "%s", MSG_INPUT_FLUSH);
    const std::vector<CapturedMessage> expected = {
        {CODE_ARGUMENTS, 1, "Not enough arguments, try -h for help\n"},
        {CODE_MEMORY, 1, "Can't map a to B. Already mapped to A\n"},
        {CODE_SMOOTH, 0, "Smooth Panic! Stay cool"},
        {CODE_FLUSH, 0, "Input Flush Signal\n"},
    };
    EXPECT_EQ(captured.messages, expected);
}

TEST(Diagnostics, LongMessagesArriveWhole)
{
    Captured captured;
    const std::string line(3000, 'x');
    report_error(Diagnostics{Captured::receive, &captured}, CODE_BAD_LINE, MSG_BAD_LINE, line.c_str());
    ASSERT_EQ(captured.messages.size(), 1u);
    EXPECT_EQ(captured.messages[0].text, "Fatal error in line:" + line + "\n");
    EXPECT_EQ(report_out_of_memory(Diagnostics{Captured::receive, &captured}), CODE_MEMORY);
    EXPECT_EQ(captured.messages.back().text, "FATAL: out of memory\n");
}

TEST(Diagnostics, NoCallbackMeansSilence)
{
    EXPECT_EQ(report_error(Diagnostics{}, CODE_FILE, MSG_INPUT_FILE, "x"), CODE_FILE);
    report_warning(Diagnostics{}, CODE_SATURATION, MSG_SATURATION, "a", "b");
}

TEST(Diagnostics, HomepageEndsTheCompatibilityMessages)
{
    const std::string homepage = QUENDA_HOMEPAGE;
    ASSERT_FALSE(homepage.empty());
    EXPECT_EQ(std::string(MSG_MAGIC).substr(std::strlen(MSG_MAGIC) - homepage.size() - 4),
              "   " + homepage + "\n");
    for (const char* message : {MSG_VERSION, MSG_CODING})
        EXPECT_EQ(std::string(message).substr(std::strlen(message) - homepage.size() - 5),
                  "    " + homepage + "\n");
}

TEST(Memory, DuplicateCopiesWithTerminator)
{
    const char* text = "a\tb c";
    char* copy = duplicate_string(text);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    std::free(copy);
    char* empty = duplicate_string("");
    EXPECT_STREQ(empty, "");
    std::free(empty);
}

TEST(Memory, ExhaustionGivesNull)
{
    void* zero = allocate(0);
    EXPECT_NE(zero, nullptr);
    EXPECT_EQ(allocate(SIZE_MAX), nullptr);
    // A failed growth leaves the block as it was.
    EXPECT_EQ(reallocate(zero, SIZE_MAX), nullptr);
    std::free(zero);
}

}  // namespace
}  // namespace quenda
