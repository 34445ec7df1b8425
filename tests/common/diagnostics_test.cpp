// Diagnostics hand each message, formatted, with its code and whether it is a
// failure, to the callback; a failure's report gives back its code. The
// allocation helpers give null instead of ending anything.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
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
    EXPECT_EQ(report_error(diagnostics, CODE_BAD_LINE, MSG_BAD_LINE, "x"), CODE_BAD_LINE);
    EXPECT_EQ(report_error(diagnostics, CODE_MAPPED_TWICE, MSG_ALREADY_MAPPED, "a", "B", "A"), CODE_MAPPED_TWICE);
    report_warning(diagnostics, CODE_SMOOTH, "%s", MSG_SMOOTH_PANIC);
    report_warning(diagnostics, CODE_FLUSH, "%s", MSG_INPUT_FLUSH);
    const std::vector<CapturedMessage> expected = {
        {CODE_BAD_LINE, 1, "Fatal error in line:x\n"},
        {CODE_MAPPED_TWICE, 1, "Can't map a to B. Already mapped to A\n"},
        {CODE_SMOOTH, 0, "Smooth Panic! Stay cool"},
        {CODE_FLUSH, 0, "Input Flush Signal\n"},
    };
    EXPECT_EQ(captured.messages, expected);
    // The records: public code, detail and severity of each cause.
    ASSERT_EQ(captured.records.size(), 4u);
    const int want[4][3] = {{QUENDA_ERR_BAD_INPUT, QUENDA_DETAIL_LINE, QUENDA_SEVERITY_ERROR},
                            {QUENDA_ERR_INVALID_ARGUMENT, QUENDA_DETAIL_MAPPED_TWICE, QUENDA_SEVERITY_ERROR},
                            {QUENDA_ERR_BAD_DATABASE, QUENDA_DETAIL_SMOOTH, QUENDA_SEVERITY_WARNING},
                            {QUENDA_OK, QUENDA_DETAIL_FLUSHED, QUENDA_SEVERITY_NOTICE}};
    for (int i = 0; i < 4; i++) {
        const quenda_diagnostic& r = captured.records[i];
        EXPECT_EQ(r.struct_size, sizeof(quenda_diagnostic));
        EXPECT_EQ((std::vector<int>{r.code, r.detail, r.severity}), (std::vector<int>(want[i], want[i] + 3))) << i;
    }
}

// Each internal cause has a detail of its own, so that no two causes look
// alike to a host, and the detail leads back to the cause.
TEST(Diagnostics, EveryCauseHasItsOwnDetail)
{
    const int causes[] = {CODE_FLUSH,       CODE_MEMORY,          CODE_MAPPED_TWICE, CODE_INVALID,  CODE_STATE,
                          CODE_STRUCT_SIZE, CODE_PITCH_PAIR,      CODE_BAD_LINE,     CODE_OUTPUT,   CODE_NO_PITCH,
                          CODE_CONCAT,      CODE_PHONE_SIZE,      CODE_PHONE_READ,   CODE_FILE,     CODE_MAGIC,
                          CODE_VERSION,     CODE_SILENCE,         CODE_INFO,         CODE_CODING,   CODE_PERIOD,
                          CODE_SMOOTH,      CODE_UNKNOWN_DIPHONE, CODE_INDEX,        CODE_CODEBOOK, CODE_OLD_DATABASE,
                          CODE_SATURATION};
    std::set<int> details;
    for (int cause : causes) {
        const PublicCode c = public_code(cause);
        EXPECT_NE(c.detail, QUENDA_DETAIL_NONE) << cause;
        EXPECT_TRUE(details.insert(c.detail).second) << cause;
        EXPECT_EQ(internal_code_of(c.detail), cause);
        EXPECT_EQ(c.code < 0, cause < 0) << cause;
        EXPECT_EQ(api_code(cause), c.code);
    }
}

// The subject's names reach the record; the last failure stays, copied,
// with the object for hosts with no callback (warnings and notices do not).
TEST(Diagnostics, SubjectAndLastErrorAreKept)
{
    Captured captured;
    LastError last{};
    const Diagnostics diagnostics{Captured::receive, &captured, &last};
    report_warning(diagnostics, CODE_FLUSH, "%s", MSG_INPUT_FLUSH);
    std::string left = "aa", right = "bb";
    report_warning_about(diagnostics, CODE_UNKNOWN_DIPHONE, Subject{left.c_str(), right.c_str(), nullptr, nullptr},
                         MSG_DIPHONE_REPLACED, left.c_str(), right.c_str());
    EXPECT_FALSE(last.present);
    EXPECT_EQ(captured.names[1], (Captured::Names{"aa", "bb", std::nullopt, std::nullopt}));
    report_error_about(diagnostics, CODE_UNKNOWN_DIPHONE, Subject{left.c_str(), right.c_str(), nullptr, nullptr},
                       MSG_DIPHONE_UNKNOWN, left.c_str(), right.c_str());
    ASSERT_TRUE(last.present);
    left = "xx";
    right = "yy";
    EXPECT_STREQ(last.record.message, "Fatal error: Unkown recovery for aa-bb segment\n");
    EXPECT_STREQ(last.record.left, "aa");
    EXPECT_STREQ(last.record.right, "bb");
    EXPECT_EQ(last.record.line, nullptr);
    EXPECT_EQ(last.record.severity, QUENDA_SEVERITY_ERROR);
    report_warning(Diagnostics{nullptr, nullptr, &last}, CODE_SATURATION, MSG_SATURATION, "a", "b");
    EXPECT_EQ(last.record.detail, QUENDA_DETAIL_UNKNOWN_DIPHONE);  // still the failure
    // A text longer than the kept buffer is cut, never overrun.
    const std::string line(5000, 'x');
    report_error_about(Diagnostics{nullptr, nullptr, &last}, CODE_BAD_LINE,
                       Subject{nullptr, nullptr, line.c_str(), nullptr}, MSG_BAD_LINE, line.c_str());
    EXPECT_EQ(std::strlen(last.record.message), sizeof last.message - 1);
    EXPECT_EQ(std::strlen(last.record.line), sizeof last.line - 1);
    EXPECT_EQ(last.record.detail, QUENDA_DETAIL_LINE);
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
    EXPECT_EQ(report_error(Diagnostics{}, CODE_FILE, MSG_CANNOT_FIND, "x"), CODE_FILE);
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
