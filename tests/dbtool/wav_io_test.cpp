// The tools' one WAV reader: what each tool's rules take, and the extensible
// form, whose sub-format must say PCM.
#include <gtest/gtest.h>

#include <algorithm>

#include "quenda/quenda.h"
#include "wav_io.h"

namespace quenda::test {
namespace {

// A WAV of two samples per channel; `extensible` writes the 40-byte format
// chunk of format 0xFFFE with the given sub-format.
std::vector<uint8_t> wav(int channels, int extensible_subformat = 0, uint32_t data_bytes = 0) {
    std::vector<uint8_t> b{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    auto put16 = [&](uint32_t v) { b.push_back(static_cast<uint8_t>(v)), b.push_back(static_cast<uint8_t>(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    put32(extensible_subformat ? 40 : 16);
    put16(extensible_subformat ? 0xFFFE : 1);
    put16(static_cast<uint32_t>(channels));
    put32(16000);
    put32(16000u * 2 * static_cast<uint32_t>(channels));
    put16(2 * static_cast<uint32_t>(channels));
    put16(16);
    if (extensible_subformat) {
        put16(22), put16(16), put32(0);
        put16(static_cast<uint32_t>(extensible_subformat));
        for (int i = 0; i < 14; ++i) b.push_back(0);
    }
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    const uint32_t bytes = 4 * static_cast<uint32_t>(channels);
    put32(data_bytes ? data_bytes : bytes);
    for (uint32_t i = 0; i < bytes / 2; ++i) put16(0x100 * (i + 1));
    return b;
}

TEST(WavIo, EachToolsRulesAndTheExtensibleForm) {
    const tools::WavRules strict{false, false, nullptr};
    const tools::WavRules lenient{true, true, nullptr};
    EXPECT_EQ(tools::parse_wav(wav(1), strict).samples, (std::vector<int16_t>{0x100, 0x200}));
    EXPECT_EQ(tools::parse_wav(wav(1, 1), strict).samples, (std::vector<int16_t>{0x100, 0x200}));
    EXPECT_EQ(tools::parse_wav(wav(2), lenient).samples, (std::vector<int16_t>{0x180, 0x380}));
    // A data chunk that claims more than the file holds: taken as far as it goes, or refused.
    EXPECT_EQ(tools::parse_wav(wav(1, 0, 1000), lenient).samples, (std::vector<int16_t>{0x100, 0x200}));
    struct Refused {
        std::vector<uint8_t> bytes;
        const tools::WavRules& rules;
        std::size_t offset;
        const char* what;
    };
    const Refused cases[] = {
        {wav(2), strict, 22, "2 channels, only mono is read"},
        {wav(1, 3), strict, 20, "not PCM (format 65534)"},  // float samples in the extensible form
        {wav(1, 3), lenient, 20, "not PCM (format 65534)"},
        {wav(1, 0, 1000), strict, 36, "chunk runs past the end of the file"},
        {wav(1, 0, 3), strict, 36, "data chunk of an odd number of bytes"},
    };
    for (const Refused& c : cases) {
        try {
            tools::parse_wav(c.bytes, c.rules);
            ADD_FAILURE() << c.what;
        } catch (const tools::WavError& e) {
            EXPECT_EQ(e.offset(), c.offset) << c.what;
            EXPECT_STREQ(e.what(), c.what);
        }
    }
}

TEST(WavIo, TheWrittenHeaderIsTheSynthesizers) {
    const std::vector<uint8_t> bytes = tools::wav_file_bytes(16000, {1, -2});
    ASSERT_EQ(bytes.size(), 48u);
    const tools::WavData back = tools::parse_wav(bytes, tools::WavRules{});
    EXPECT_EQ(back.rate, 16000);
    EXPECT_EQ(back.samples, (std::vector<int16_t>{1, -2}));
    uint8_t header[64];
    ASSERT_EQ(quenda_format_header(QUENDA_FORMAT_WAV, 2, 16000, header, sizeof header), 44);
    EXPECT_TRUE(std::equal(header, header + 44, bytes.begin()));
}

}  // namespace
}  // namespace quenda::test
