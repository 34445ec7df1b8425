// Output kinds by name, header bytes of each kind and sample byte order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "audio/audio_format.h"
#include "quenda/quenda.h"

namespace quenda {
namespace {

using Bytes = std::vector<unsigned char>;

// Returns just the bytes audio_header says it wrote, so a test can check the header's length
// through size(); a kind without a header gives an empty vector.
Bytes header_of(AudioFormat format, uint64_t n, uint16_t rate)
{
    uint8_t bytes[MAX_AUDIO_HEADER];
    const std::size_t size = audio_header(format, n, rate, bytes);
    return Bytes(bytes, bytes + size);
}

// Builds expected bytes from tags and explicit-order numbers.
struct Expect {
    // Grows in call order, so a chain of calls reads like the header's own layout. The methods
    // return a reference to the temporary, and taking .b at the end copies the bytes out before
    // that temporary dies.
    Bytes b;
    // Takes exactly four characters and no terminator, so a short tag needs its padding written
    // out, as in "fmt ".
    Expect& tag(const char* t)
    {
        for (int i = 0; i < 4; i++)
            b.push_back(static_cast<unsigned char>(t[i]));
        return *this;
    }
    // Low byte first: le(2036, 4) appends F4 07 00 00. The size must not exceed 4, since shifting
    // a 32-bit value by 32 or more is undefined.
    Expect& le(uint32_t v, int size)
    {
        for (int i = 0; i < size; i++)
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return *this;
    }
    // High byte first: be(2008, 4) appends 00 00 07 D8.
    Expect& be(uint32_t v, int size)
    {
        for (int i = size - 1; i >= 0; i--)
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return *this;
    }
    Expect& raw(Bytes more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

TEST(AudioFormatFromName, ExtensionTable)
{
    // Only the ending after the last dot counts, in either case, and it needs at least one
    // character before the dot: "-.wav" is WAV but ".wav" is raw. Unknown or absent endings fall
    // back to raw.
    const struct {
        const char* name;
        AudioFormat format;
    } cases[] = {
        {"out.raw", AUDIO_RAW},   {"out.wav", AUDIO_WAV},     {"out.WAV", AUDIO_WAV},
        {"OUT.Au", AUDIO_AU},     {"out.aif", AUDIO_AIF},     {"x.AIFF", AUDIO_AIFF},
        {"out.aiff", AUDIO_AIFF}, {".raw", AUDIO_RAW},        {".wav", AUDIO_RAW},
        {".au", AUDIO_RAW},       {"a.au", AUDIO_AU},         {".aiff", AUDIO_RAW},
        {"output", AUDIO_RAW},    {"out.wav.raw", AUDIO_RAW}, {"out.raw.wav", AUDIO_WAV},
        {"out.snd", AUDIO_RAW},   {"", AUDIO_RAW},            {"-", AUDIO_RAW},
        {"-.wav", AUDIO_WAV},     {"dir.wav/out", AUDIO_RAW}, {"out.wave", AUDIO_RAW},
        {"out\xc3\x89.Wav", AUDIO_WAV},
    };
    for (const auto& c : cases)
        EXPECT_EQ(audio_format_from_name(c.name), c.format) << c.name;
}

TEST(AudioHeader, Wav)
{
    // 1000 samples of 2 bytes make 2000 data bytes. The RIFF size leaves out its own first 8
    // bytes, so it is 2000 + 44 - 8 = 2036, and the byte rate is 16000 * 2 = 32000.
    Bytes expected = Expect{}
                         .tag("RIFF").le(2036, 4).tag("WAVE").tag("fmt ")
                         .le(16, 4).le(1, 2).le(1, 2).le(16000, 4).le(32000, 4).le(2, 2).le(16, 2)
                         .tag("data").le(2000, 4)
                         .b;
    Bytes got = header_of(AUDIO_WAV, 1000, 16000);
    ASSERT_EQ(got.size(), 44u);
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(audio_format_big_endian(AUDIO_WAV));
}

TEST(AudioHeader, AuLeavesSizeOpenForZeroSamples)
{
    for (int n : {0, 1000}) {
        SCOPED_TRACE(n);
        // The data offset of 28 is 24 bytes of fixed fields plus the four-byte "QUEN" note. A
        // count of 0 is written as an unknown size, not as an empty sound.
        Bytes expected = Expect{}
                             .tag(".snd").be(28, 4).be(n == 0 ? 0xFFFFFFFFu : 2000u, 4).be(3, 4)
                             .be(22050, 4).be(1, 4).tag("QUEN")
                             .b;
        Bytes got = header_of(AUDIO_AU, n, 22050);
        ASSERT_EQ(got.size(), 28u);
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(audio_format_big_endian(AUDIO_AU));
    }
}

TEST(AudioHeader, AiffRateAsExtended)
{
    // The rate is an 80-bit float: an exponent biased by 16383, then a 64-bit mantissa with its
    // leading one stored. 16000 is 0x3E80 with top bit 13, so the exponent is 16383 + 13 = 0x400C
    // and the mantissa starts FA 00. Zero has no leading one and is all zero bytes.
    const struct {
        uint16_t rate;
        Bytes extended;
    } cases[] = {
        {16000, {0x40, 0x0C, 0xFA, 0, 0, 0, 0, 0, 0, 0}},
        {22050, {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {8000, {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}},
        {44100, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {1, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {65535, {0x40, 0x0E, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        // FORM holds 2000 data bytes plus 54 - 8 header bytes, 2046. SSND adds 8 to the data for
        // its offset and block size, both zero, giving 2008.
        Bytes expected = Expect{}
                             .tag("FORM").be(2046, 4).tag("AIFF").tag("COMM").be(18, 4).be(1, 2)
                             .be(1000, 4).be(16, 2).raw(c.extended).tag("SSND").be(2008, 4)
                             .be(0, 4).be(0, 4)
                             .b;
        // Both AIFF spellings must give identical bytes.
        for (AudioFormat format : {AUDIO_AIF, AUDIO_AIFF}) {
            Bytes got = header_of(format, 1000, c.rate);
            ASSERT_EQ(got.size(), 54u);
            EXPECT_EQ(got, expected);
            EXPECT_TRUE(audio_format_big_endian(AUDIO_AU));
        }
    }
}

TEST(AudioHeader, SameSizeWhateverTheCount)
{
    // A constant length lets a header written before the count is known be overwritten in place
    // later. Zero is tried because AU treats it specially.
    for (AudioFormat format : {AUDIO_RAW, AUDIO_WAV, AUDIO_AU, AUDIO_AIF, AUDIO_AIFF})
        EXPECT_EQ(header_of(format, 0, 16000).size(), header_of(format, 123456, 16000).size());
    EXPECT_TRUE(header_of(AUDIO_RAW, 1000, 16000).empty());
}

TEST(PublicFormats, HeaderAndByteOrderThroughTheInterface)
{
    uint8_t bytes[64];
    EXPECT_EQ(quenda_format_header(QUENDA_FORMAT_WAV, 1000, 16000, bytes, sizeof bytes), 44);
    EXPECT_EQ(Bytes(bytes, bytes + 44), header_of(AUDIO_WAV, 1000, 16000));
    EXPECT_EQ(quenda_format_header(QUENDA_FORMAT_AIFF, 1000, 16000, bytes, sizeof bytes), 54);
    EXPECT_EQ(quenda_format_header(QUENDA_FORMAT_RAW, 1000, 16000, bytes, sizeof bytes), 0);
    // Too small a buffer, an unknown format, a rate no header holds.
    EXPECT_EQ(quenda_format_header(QUENDA_FORMAT_AU, 1, 16000, bytes, 27), QUENDA_ERR_INVALID_ARGUMENT);
    // 7 lies outside the known formats; 70000 below does not fit the 16-bit rate that audio_header
    // takes.
    EXPECT_EQ(quenda_format_header(7, 1, 16000, bytes, sizeof bytes), QUENDA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(quenda_format_header(QUENDA_FORMAT_WAV, 1, 70000, bytes, sizeof bytes), QUENDA_ERR_INVALID_ARGUMENT);
    // Counts beyond 32 bits reach the header unchanged (no saturation on the way).
    for (uint64_t n : {uint64_t{1} << 40, uint64_t{2147483648}, uint64_t{QUENDA_LENGTH_UNKNOWN}}) {
        for (int format : {QUENDA_FORMAT_WAV, QUENDA_FORMAT_AU, QUENDA_FORMAT_AIFF}) {
            const int size = quenda_format_header(format, n, 16000, bytes, sizeof bytes);
            // The cast relies on the public and internal formats sharing their numeric values.
            EXPECT_EQ(Bytes(bytes, bytes + size), header_of(static_cast<AudioFormat>(format), n, 16000));
        }
    }
    // Indexed by the public format value, so a format added between raw and AIFF needs an entry
    // here too.
    const int big[] = {0, 0, 1, 1, 1};
    for (int format = QUENDA_FORMAT_RAW; format <= QUENDA_FORMAT_AIFF; format++)
        EXPECT_EQ(quenda_format_big_endian(format), big[format]) << format;
    EXPECT_EQ(quenda_format_from_name("out.AIFF"), QUENDA_FORMAT_AIFF);
    EXPECT_EQ(quenda_format_from_name("-"), QUENDA_FORMAT_RAW);
}

// The top byte is widened before its shift, because a byte of 0x80 or more moved up by 24 would
// overflow a signed int.
uint32_t le32(const Bytes& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint32_t be32(const Bytes& b, std::size_t at)
{
    return static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// In a size field this means unknown length. The WAV, AU, FORM and SSND sizes are even, so none of
// them can reach it as a real value.
constexpr uint32_t OPEN = 0xFFFFFFFFu;

// Each size field at the counts around its own 32-bit limit: the last count
// it holds, then the first it cannot, which reads as a stream of unknown
// length instead of wrapping.
TEST(AudioHeader, SizeFieldsNeverWrap)
{
    // The rows step across each limit in turn. For RIFF, n = 2147483629 gives 2n + 36 =
    // 4294967294, which fits; one sample more gives 4294967296, which does not. The frame count
    // holds n itself, so it lasts until 4294967295, where the real count and the marker look the
    // same.
    const struct {
        uint64_t n;
        uint32_t riff, wav_data;           // WAV: 2n + 36, 2n
        uint32_t au_data;                  // AU: 2n
        uint32_t form, frames, ssnd;       // AIFF: 2n + 46, n, 2n + 8
    } cases[] = {
        {1000, 2036, 2000, 2000, 2046, 1000, 2008},
        {2147483624, 4294967284, 4294967248, 4294967248, 4294967294, 2147483624, 4294967256},
        {2147483625, 4294967286, 4294967250, 4294967250, OPEN, 2147483625, 4294967258},
        {2147483629, 4294967294, 4294967258, 4294967258, OPEN, 2147483629, 4294967266},
        {2147483630, OPEN, 4294967260, 4294967260, OPEN, 2147483630, 4294967268},
        {2147483643, OPEN, 4294967286, 4294967286, OPEN, 2147483643, 4294967294},
        {2147483644, OPEN, 4294967288, 4294967288, OPEN, 2147483644, OPEN},
        {2147483647, OPEN, 4294967294, 4294967294, OPEN, 2147483647, OPEN},
        {2147483648, OPEN, OPEN, OPEN, OPEN, 2147483648, OPEN},
        {4294967295, OPEN, OPEN, OPEN, OPEN, 4294967295, OPEN},
        {4294967296, OPEN, OPEN, OPEN, OPEN, OPEN, OPEN},
        // A stream's AIFF frame count is 0: ffmpeg refuses 0xFFFFFFFF.
        {UNKNOWN_LENGTH, OPEN, OPEN, OPEN, OPEN, 0, OPEN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const Bytes wav = header_of(AUDIO_WAV, c.n, 16000);
        EXPECT_EQ(le32(wav, 4), c.riff);
        EXPECT_EQ(le32(wav, 40), c.wav_data);
        EXPECT_EQ(le32(wav, 24), 16000u) << "the other fields stay";
        const Bytes au = header_of(AUDIO_AU, c.n, 16000);
        EXPECT_EQ(be32(au, 8), c.au_data);
        // COMM's data begins at 20, after 12 bytes of FORM and an 8-byte chunk head; 2 bytes of
        // channel count put the frames at 22. COMM ends at 38, so the SSND size follows its tag at
        // 42.
        const Bytes aiff = header_of(AUDIO_AIFF, c.n, 16000);
        EXPECT_EQ(be32(aiff, 4), c.form);
        EXPECT_EQ(be32(aiff, 22), c.frames);
        EXPECT_EQ(be32(aiff, 42), c.ssnd);
        EXPECT_EQ(be32(aiff, 16), 18u) << "the other fields stay";
    }
}

TEST(FixedWidthWriters, ByteOrderAndWidth)
{
    uint8_t bytes[12];
    // Each writer returns the position after its last byte, which lets the calls chain and makes
    // the final pointer a check of all the widths: 2 + 4 + 2 + 4 = 12. The 16-bit writers must
    // drop the high half, so ABCD appears nowhere in the result.
    uint8_t* p = put_le16(0xABCD1234u, bytes);
    p = put_le32(0x12345678u, p);
    p = put_be16(0xABCD1234u, p);
    p = put_be32(0x12345678u, p);
    EXPECT_EQ(p, bytes + 12);
    EXPECT_EQ(Bytes(bytes, bytes + 12),
              (Bytes{0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x12, 0x34, 0x12, 0x34, 0x56, 0x78}));
}

}  // namespace
}  // namespace quenda
