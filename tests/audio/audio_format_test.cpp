// Output kinds by name, header bytes of each kind and sample byte order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "audio/audio_format.h"

namespace quenda {
namespace {

using Bytes = std::vector<unsigned char>;

// Collects what a writer puts on a stream.
class Capture {
public:
    Capture() : file_(std::tmpfile()) {}
    ~Capture() { std::fclose(file_); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    FILE* get() const { return file_; }
    Bytes bytes() const
    {
        std::fflush(file_);
        long end = std::ftell(file_);
        Bytes out(static_cast<std::size_t>(end));
        std::rewind(file_);
        std::size_t got = std::fread(out.data(), 1, out.size(), file_);
        out.resize(got);
        std::fseek(file_, 0, SEEK_END);
        return out;
    }

private:
    FILE* file_;
};

Bytes header_of(AudioFormat format, int n, uint16_t rate)
{
    Capture capture;
    write_audio_header(format, n, rate, capture.get());
    return capture.bytes();
}

// Builds expected bytes from tags and explicit-order numbers.
struct Expect {
    Bytes b;
    Expect& tag(const char* t)
    {
        for (int i = 0; i < 4; i++)
            b.push_back(static_cast<unsigned char>(t[i]));
        return *this;
    }
    Expect& le(uint32_t v, int size)
    {
        for (int i = 0; i < size; i++)
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return *this;
    }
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
    Bytes expected = Expect{}
                         .tag("RIFF").le(2036, 4).tag("WAVE").tag("fmt ")
                         .le(16, 4).le(1, 2).le(1, 2).le(16000, 4).le(32000, 4).le(2, 2).le(16, 2)
                         .tag("data").le(2000, 4)
                         .b;
    Bytes got = header_of(AUDIO_WAV, 1000, 16000);
    ASSERT_EQ(got.size(), 44u);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(swap_output_bytes, 0);
}

TEST(AudioHeader, AuLeavesSizeOpenForZeroSamples)
{
    for (int n : {0, 1000}) {
        SCOPED_TRACE(n);
        Bytes expected = Expect{}
                             .tag(".snd").be(28, 4).be(n == 0 ? 0xFFFFFFFFu : 2000u, 4).be(3, 4)
                             .be(22050, 4).be(1, 4).tag("QUEN")
                             .b;
        Bytes got = header_of(AUDIO_AU, n, 22050);
        ASSERT_EQ(got.size(), 28u);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(swap_output_bytes, 1);
    }
}

TEST(AudioHeader, AiffRateAsExtended)
{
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
        Bytes expected = Expect{}
                             .tag("FORM").be(2046, 4).tag("AIFF").tag("COMM").be(18, 4).be(1, 2)
                             .be(1000, 4).be(16, 2).raw(c.extended).tag("SSND").be(2008, 4)
                             .be(0, 4).be(0, 4)
                             .b;
        for (AudioFormat format : {AUDIO_AIF, AUDIO_AIFF}) {
            Bytes got = header_of(format, 1000, c.rate);
            ASSERT_EQ(got.size(), 54u);
            EXPECT_EQ(got, expected);
            EXPECT_EQ(swap_output_bytes, 1);
        }
    }
}

TEST(AudioHeader, SameSizeWhateverTheCount)
{
    for (AudioFormat format : {AUDIO_RAW, AUDIO_WAV, AUDIO_AU, AUDIO_AIF, AUDIO_AIFF})
        EXPECT_EQ(header_of(format, 0, 16000).size(), header_of(format, 123456, 16000).size());
    EXPECT_TRUE(header_of(AUDIO_RAW, 1000, 16000).empty());
}

TEST(AudioHeader, RewriteAtStartCoversProvisionalHeader)
{
    Capture capture;
    write_audio_header(AUDIO_WAV, 0, 16000, capture.get());
    int16_t samples[3] = {1, 2, 3};
    ASSERT_EQ(write_samples(samples, 3, capture.get()), 3);
    std::rewind(capture.get());
    write_audio_header(AUDIO_WAV, 3, 16000, capture.get());
    std::fseek(capture.get(), 0, SEEK_END);
    Bytes got = capture.bytes();
    Bytes expected = header_of(AUDIO_WAV, 3, 16000);
    expected.insert(expected.end(), {1, 0, 2, 0, 3, 0});
    EXPECT_EQ(got, expected);
}

TEST(WriteSamples, ByteOrderFollowsFormat)
{
    const struct {
        AudioFormat format;
        bool big_endian;
    } cases[] = {{AUDIO_RAW, false}, {AUDIO_WAV, false}, {AUDIO_AU, true}, {AUDIO_AIF, true},
                 {AUDIO_AIFF, true}};
    const int16_t values[] = {1, -1, 0x1234, -32768, 32767, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        Capture header;
        write_audio_header(c.format, 0, 16000, header.get());
        int16_t buffer[6];
        std::copy(std::begin(values), std::end(values), buffer);
        Capture capture;
        ASSERT_EQ(write_samples(buffer, 6, capture.get()), 6);
        Expect expected;
        for (int16_t v : values) {
            if (c.big_endian)
                expected.be(static_cast<uint16_t>(v), 2);
            else
                expected.le(static_cast<uint16_t>(v), 2);
        }
        EXPECT_EQ(capture.bytes(), expected.b);
    }
}

TEST(WriteSamples, LongBlocksAndZeroBuffers)
{
    // More samples than any internal block, in both byte orders.
    std::vector<int16_t> samples(1500);
    for (std::size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<int16_t>(i * 37 - 20000);
    for (int swap : {0, 1}) {
        swap_output_bytes = swap;
        std::vector<int16_t> buffer = samples;
        Capture capture;
        ASSERT_EQ(write_samples(buffer.data(), static_cast<int>(buffer.size()), capture.get()), 1500);
        Expect expected;
        for (int16_t v : samples) {
            if (swap)
                expected.be(static_cast<uint16_t>(v), 2);
            else
                expected.le(static_cast<uint16_t>(v), 2);
        }
        EXPECT_EQ(capture.bytes(), expected.b);
    }
    // The synthesizer writes one zero buffer several times.
    swap_output_bytes = 1;
    int16_t zeros[4] = {};
    Capture capture;
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(write_samples(zeros, 4, capture.get()), 4);
    EXPECT_EQ(capture.bytes(), Bytes(24, 0));
    for (int16_t z : zeros)
        EXPECT_EQ(z, 0);
    EXPECT_EQ(write_samples(zeros, 0, capture.get()), 0);
    swap_output_bytes = 0;
}

TEST(FixedWidthWriters, ByteOrderAndWidth)
{
    Capture capture;
    put_le16(0xABCD1234u, capture.get());
    put_le32(0x12345678u, capture.get());
    put_be16(0xABCD1234u, capture.get());
    put_be32(0x12345678u, capture.get());
    EXPECT_EQ(capture.bytes(),
              (Bytes{0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x12, 0x34, 0x12, 0x34, 0x56, 0x78}));
}

}  // namespace
}  // namespace quenda
