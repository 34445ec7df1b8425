// A read_at callback that says it gave more bytes than it was asked for: the
// count is never believed, and such a reader is a read error, whether it
// lies while the voice opens or only later, while diphones are read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codevoice.h"
#include "quenda/quenda.h"
#include "support/captured.h"
#include "support/process.h"
#include "writer/writer.h"

namespace quenda::test {
namespace {

const std::string SOURCE = QUENDA_SOURCE_DIR;

// Gives the bytes asked for, then, once lying is set, says it gave extra
// more (writing nothing past the buffer).
struct Reader {
    std::string bytes;
    bool lying = false;
    int64_t extra = 1;
    static int64_t read_at(void* user, uint64_t offset, void* buffer, size_t size)
    {
        auto* r = static_cast<Reader*>(user);
        if (offset >= r->bytes.size())
            return 0;
        const size_t n = std::min<size_t>(size, r->bytes.size() - offset);
        std::memcpy(buffer, r->bytes.data() + offset, n);
        return static_cast<int64_t>(n) + (r->lying ? r->extra : 0);
    }
};

std::string voice_bytes(bool coded)
{
    if (!coded)
        return read_file(SOURCE + "/voices/kal16");
    codevoice::Options options;
    options.vector_count = 64;
    options.training_iterations = 2;
    options.training_vectors = 4096;
    const std::vector<unsigned char> b =
        writer::serialize_database(codevoice::encode_voice(SOURCE + "/voices/kal16", options));
    return std::string(b.begin(), b.end());
}

int collect(void* user, const int16_t* samples, size_t count)
{
    auto* s = static_cast<std::vector<int16_t>*>(user);
    s->insert(s->end(), samples, samples + count);
    return 0;
}

int speak(const quenda_voice* voice, const std::string& text, Captured* messages, std::vector<int16_t>* samples)
{
    quenda_synth_options options;
    quenda_synth_options_init(&options);
    options.sink = collect;
    options.sink_user = samples;
    options.diagnostic = Captured::receive;
    options.diagnostic_user = messages;
    quenda_synth* synth = nullptr;
    int code = quenda_synth_create(voice, &options, &synth);
    if (code == QUENDA_OK)
        code = quenda_synth_input_text(synth);
    if (code == QUENDA_OK)
        code = quenda_synth_push_text(synth, text.data(), text.size());
    if (code == QUENDA_OK)
        code = quenda_synth_end_text(synth);
    quenda_synth_free(synth);
    return code;
}

struct Lie {
    const char* name;
    bool coded;
    int64_t extra;
    const char* message;  // of the synthesis, once the reader lies
};

void PrintTo(const Lie& lie, std::ostream* os)
{
    *os << lie.name;
}

class LyingReader : public ::testing::TestWithParam<Lie> {};

TEST_P(LyingReader, IsAReadErrorAtOpenAndDuringSynthesis)
{
    Reader reader;
    reader.bytes = voice_bytes(GetParam().coded);
    reader.extra = GetParam().extra;
    const std::string text = read_file(SOURCE + "/examples/hello.pho");

    // Lying from the first read: the voice does not open.
    reader.lying = true;
    quenda_voice* voice = nullptr;
    EXPECT_NE(quenda_voice_open_reader("lying", reader.bytes.size(), Reader::read_at, &reader, nullptr, &voice),
              QUENDA_OK);
    EXPECT_EQ(voice, nullptr);
    quenda_voice_close(voice);

    // Truthful while it opens, lying afterwards: the first diphone read fails
    // as a read of a file cut short does.
    // (A coded voice keeps no decoded diphone here, so that it reads again.)
    reader.lying = false;
    quenda_voice_options options;
    quenda_voice_options_init(&options);
    options.cache_bytes = 1;
    ASSERT_EQ(quenda_voice_open_reader("lying", reader.bytes.size(), Reader::read_at, &reader, &options, &voice),
              QUENDA_OK);
    Captured honest_messages;
    std::vector<int16_t> honest;
    ASSERT_EQ(speak(voice, text, &honest_messages, &honest), QUENDA_OK);
    reader.lying = true;
    Captured messages;
    std::vector<int16_t> samples;
    EXPECT_EQ(speak(voice, text, &messages, &samples), QUENDA_ERR_IO);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].text, GetParam().message);
    EXPECT_EQ(messages.records[0].detail, QUENDA_DETAIL_READ);
    EXPECT_LT(samples.size(), honest.size());
    quenda_voice_close(voice);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, LyingReader,
    ::testing::Values(Lie{"SampledByOne", false, 1, "PANIC when reading phone -_\n"},
                      Lie{"SampledByAMegabyte", false, 1 << 20, "PANIC when reading phone -_\n"},
                      Lie{"CodedByOne", true, 1, "PANIC when reading phone -_: period 1 cut short by the end of lying\n"}),
    [](const ::testing::TestParamInfo<Lie>& info) { return info.param.name; });

}  // namespace
}  // namespace quenda::test
