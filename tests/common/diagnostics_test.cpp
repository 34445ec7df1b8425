// Fatal reports end the process with the code as status; warnings record the
// code and carry on; allocation failures are fatal with code -1.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/diagnostics.h"
#include "common/memory.h"
#include "common/messages.h"

// The out-of-memory tests ask for impossible sizes; under AddressSanitizer
// the allocator must return null for them, as the system's does.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace quenda {
namespace {

class DiagnosticsTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

struct FatalCase {
    int code;
    int status;
};

TEST_F(DiagnosticsTest, FatalStatusIsCodeModulo256)
{
    const FatalCase cases[] = {{-4, 252}, {-1, 255}, {-40, 216}, {-64, 192}, {-81, 175}};
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EXIT(report_fatal(c.code, "code %d here\n", c.code), testing::ExitedWithCode(c.status),
                    "^code " + std::to_string(c.code) + " here\n$");
    }
}

TEST_F(DiagnosticsTest, FatalPrintsTableMessageExactly)
{
    EXPECT_EXIT(report_fatal(CODE_ARGUMENTS, "%s", MSG_NOT_ENOUGH_ARGUMENTS),
                testing::ExitedWithCode(252), "^Not enough arguments, try -h for help\n$");
    EXPECT_EXIT(report_fatal(CODE_MEMORY, MSG_ALREADY_MAPPED, "a", "B", "A"),
                testing::ExitedWithCode(255), "^Can't map a to B. Already mapped to A\n$");
}

TEST_F(DiagnosticsTest, FatalFlushesOpenStreams)
{
    // The process ends through exit(), so a buffered output file keeps what
    // was written to it before the report.
    // The death-test child reruns this body, so the path must not be random.
    const std::string path_text = std::string(QUENDA_BUILD_DIR) + "/fatal_flush_test.out";
    const char* path = path_text.c_str();
    std::remove(path);
    EXPECT_EXIT(
        {
            FILE* out = std::fopen(path, "wb");
            std::setvbuf(out, nullptr, _IOFBF, 4096);
            std::fputs("provisional", out);
            report_fatal(-3, "fatal\n");
        },
        testing::ExitedWithCode(253), "^fatal\n$");
    FILE* in = std::fopen(path, "rb");
    ASSERT_NE(in, nullptr);
    char got[32] = {};
    std::size_t n = std::fread(got, 1, sizeof got - 1, in);
    std::fclose(in);
    std::remove(path);
    EXPECT_EQ(std::string(got, n), "provisional");
}

TEST_F(DiagnosticsTest, WarningRecordsCodeAndCarriesOn)
{
    // The child goes on after the warning and reports what it saw.
    EXPECT_EXIT(
        {
            last_error_code = 0;
            report_warning(CODE_RENAME_LIST, MSG_RENAME_LIST, "b");
            std::exit(last_error_code == CODE_RENAME_LIST ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^Wrong renaming list at b\n$");
}

TEST_F(DiagnosticsTest, WarningWithoutLineEndPrintsAsIs)
{
    EXPECT_EXIT(
        {
            report_warning(CODE_SMOOTH, "%s", MSG_SMOOTH_PANIC);
            report_warning(CODE_FLUSH, "%s", MSG_INPUT_FLUSH);
            std::exit(last_error_code == CODE_FLUSH ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^Smooth Panic! Stay coolInput Flush Signal\n$");
}

struct Thrown {
    int code;
};

[[noreturn]] void throwing_handler(int code)
{
    throw Thrown{code};
}

TEST_F(DiagnosticsTest, InstalledHandlerReplacesExit)
{
    set_fatal_handler(throwing_handler);
    int caught = 0;
    try {
        report_fatal(-42, "%s", "");
    } catch (const Thrown& t) {
        caught = t.code;
    }
    EXPECT_EQ(caught, -42);
    EXPECT_EQ(last_error_code, -42);
    try {
        end_program(1);
    } catch (const Thrown& t) {
        caught = t.code;
    }
    EXPECT_EQ(caught, 1);
    set_fatal_handler(nullptr);
}

TEST_F(DiagnosticsTest, HomepageEndsTheCompatibilityMessages)
{
    const std::string homepage = QUENDA_HOMEPAGE;
    ASSERT_FALSE(homepage.empty());
    EXPECT_EQ(std::string(MSG_MAGIC).substr(std::strlen(MSG_MAGIC) - homepage.size() - 4),
              "   " + homepage + "\n");
    for (const char* message : {MSG_VERSION, MSG_CODING})
        EXPECT_EQ(std::string(message).substr(std::strlen(message) - homepage.size() - 5),
                  "    " + homepage + "\n");
}

TEST_F(DiagnosticsTest, XstrdupCopiesWithTerminator)
{
    const char* text = "a\tb c";
    char* copy = xstrdup(text);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    std::free(copy);
    char* empty = xstrdup("");
    EXPECT_STREQ(empty, "");
    std::free(empty);
}

TEST_F(DiagnosticsTest, XmallocNeverReturnsNull)
{
    void* zero = xmalloc(0);
    EXPECT_NE(zero, nullptr);
    std::free(zero);
    // Not anchored at the start: a sanitizer may note the refusal first.
    EXPECT_EXIT(xmalloc(SIZE_MAX), testing::ExitedWithCode(255), "FATAL: out of memory\n$");
    EXPECT_EXIT(xrealloc(nullptr, SIZE_MAX), testing::ExitedWithCode(255), "FATAL: out of memory\n$");
}

}  // namespace
}  // namespace quenda
