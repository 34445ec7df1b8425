// The readers of the database's primitive items, fed from real streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/byte_io.h"

namespace quenda {
namespace {

// A stream positioned at the start of the given bytes.
class ByteStream {
public:
    explicit ByteStream(const std::string& bytes) : file_(std::tmpfile())
    {
        // The length comes from size(), so bytes after an embedded NUL reach the stream too.
        std::fwrite(bytes.data(), 1, bytes.size(), file_);
        // C requires a positioning call between writing and reading on one update stream; this one
        // also returns to the first byte.
        std::rewind(file_);
    }
    ~ByteStream() { std::fclose(file_); }
    // A copy would hold the same FILE and close it a second time.
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;
    FILE* get() const { return file_; }

private:
    FILE* file_;
};

std::string read_one_cstring(FILE* stream)
{
    // read_cstring hands over a block that the caller must free, so the text is copied out first.
    char* text = read_cstring(stream);
    std::string result(text);
    std::free(text);
    return result;
}

struct CstringCase {
    std::string bytes;
    std::string expected;
    int next;  // the byte left unread after the string, or EOF
};

TEST(ReadCstring, StopsAfterNulOrAtEnd)
{
    const std::string long_text(1000, 'x');
    // Bytes with an embedded NUL need an explicit length: built from the literal alone, the string
    // would stop at the NUL.
    const CstringCase cases[] = {
        {"", "", EOF},
        {"ab", "ab", EOF},
        {std::string("a\0b", 3), "a", 'b'},
        {std::string("\0z", 2), "", 'z'},
        {long_text + std::string("\0", 1) + "y", long_text, 'y'},
        {long_text, long_text, EOF},
    };
    for (const CstringCase& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 8));
        ByteStream stream(c.bytes);
        EXPECT_EQ(read_one_cstring(stream.get()), c.expected);
        EXPECT_EQ(std::fgetc(stream.get()), c.next);
    }
}

TEST(ReadCstring, ConsecutiveStrings)
{
    // The count of 15 is 14 characters plus the literal's own final NUL, so "three" is terminated
    // as well and the fifth read starts at the end of the stream.
    ByteStream stream(std::string("one\0two\0\0three", 15));
    EXPECT_EQ(read_one_cstring(stream.get()), "one");
    EXPECT_EQ(read_one_cstring(stream.get()), "two");
    EXPECT_EQ(read_one_cstring(stream.get()), "");
    EXPECT_EQ(read_one_cstring(stream.get()), "three");
    EXPECT_EQ(read_one_cstring(stream.get()), "");
}

TEST(FixedWidth, Get16IsLittleEndian)
{
    // The low byte comes first: 34 12 is 0x12 << 8 | 0x34 = 0x1234. The signed read takes ff ff as
    // -1.
    ByteStream stream(std::string("\x34\x12\xff\xff\x00\x80", 6));
    uint16_t u = 0;
    ASSERT_EQ(get_16(&u, stream.get()), 1);
    EXPECT_EQ(u, 0x1234);
    int16_t s = 0;
    ASSERT_EQ(get_16(&s, stream.get()), 1);
    EXPECT_EQ(s, -1);
    ASSERT_EQ(get_16(&u, stream.get()), 1);
    EXPECT_EQ(u, 0x8000);
    EXPECT_EQ(get_16(&u, stream.get()), 0);
}

TEST(FixedWidth, Get32IsLittleEndian)
{
    ByteStream stream("\x78\x56\x34\x12\xfe\xff\xff\xff");
    uint32_t u = 0;
    ASSERT_EQ(get_32(&u, stream.get()), 1);
    EXPECT_EQ(u, 0x12345678u);
    int32_t s = 0;
    ASSERT_EQ(get_32(&s, stream.get()), 1);
    EXPECT_EQ(s, -2);
}

TEST(FixedWidth, ShortReadsReturnZero)
{
    const std::string partial[] = {"", "\x34"};
    for (const std::string& bytes : partial) {
        ByteStream stream(bytes);
        int16_t s;
        EXPECT_EQ(get_16(&s, stream.get()), 0);
    }
    // Three of the four bytes still count as no value.
    const std::string partial32[] = {"", "\x78", "\x78\x56\x34"};
    for (const std::string& bytes : partial32) {
        ByteStream stream(bytes);
        uint32_t u;
        EXPECT_EQ(get_32(&u, stream.get()), 0);
    }
}

TEST(FixedWidth, Get16ArrayCountsCompleteValues)
{
    std::string bytes;
    // The 15 bytes 0, 17, ... 238 make seven whole pairs and one leftover byte, which must not
    // count as an eighth value. Value 1 is built from bytes 34 and 51: 34 | 51 << 8 = 13090.
    for (int i = 0; i < 15; i++)
        bytes += static_cast<char>(i * 17);
    ByteStream stream(bytes);
    uint16_t values[10] = {};
    ASSERT_EQ(get_16_array(values, 10, stream.get()), 7);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(values[i], ((2 * i) * 17) | (((2 * i + 1) * 17) << 8)) << i;
}

TEST(FixedWidth, Get16ArraySignedAndExact)
{
    ByteStream stream(std::string("\x01\x00\xff\xff\x00\x80\x07", 7));
    int16_t values[3] = {};
    ASSERT_EQ(get_16_array(values, 3, stream.get()), 3);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], -1);
    EXPECT_EQ(values[2], -32768);
    // Three values take exactly six bytes, so the seventh is still unread.
    EXPECT_EQ(std::fgetc(stream.get()), 7);
    EXPECT_EQ(get_16_array(values, 0, stream.get()), 0);
    EXPECT_EQ(get_16_array(values, 3, stream.get()), 0);
}

}  // namespace
}  // namespace quenda
