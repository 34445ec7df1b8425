// A voice opened from a path reads its waveforms from its own copy of the
// file, filled as they are first used; a coded voice keeps decoded diphones
// in a cache of bounded size. Neither may change a sample, and a file cut
// short while it is open must give the short-read failure, not end the
// process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "codevoice.h"
#include "database/database.h"
#include "quenda/quenda.h"
#include "support/captured.h"
#include "support/process.h"
#include "writer/writer.h"

namespace quenda::test {
namespace {

const std::string SOURCE = QUENDA_SOURCE_DIR;

std::string example(const std::string& name)
{
    return read_file(SOURCE + "/examples/" + name + ".pho");
}

// The bundled voice and a coded copy of it, as files of dir.
std::string voice_file(const TempDir& dir, bool coded)
{
    const std::string path = dir.file(coded ? "coded" : "sampled");
    if (coded) {
        codevoice::Options options;
        options.vector_count = 64;
        options.training_iterations = 2;
        options.training_vectors = 4096;
        writer::write_database_file(codevoice::encode_voice(SOURCE + "/voices/kal16", options), path);
    } else {
        dir.write("sampled", read_file(SOURCE + "/voices/kal16"));
    }
    return path;
}

struct Spoken {
    int code = 0;
    std::vector<int16_t> samples;
    Captured messages;
};

int collect(void* user, const int16_t* samples, size_t count)
{
    auto* s = static_cast<std::vector<int16_t>*>(user);
    s->insert(s->end(), samples, samples + count);
    return 0;
}

Spoken speak(const quenda_voice* voice, const std::string& text)
{
    Spoken out;
    quenda_synth_options options;
    quenda_synth_options_init(&options);
    options.sink = collect;
    options.sink_user = &out.samples;
    options.diagnostic = Captured::receive;
    options.diagnostic_user = &out.messages;
    quenda_synth* synth = nullptr;
    out.code = quenda_synth_create(voice, &options, &synth);
    if (out.code == 0)
        out.code = quenda_synth_input_text(synth);
    if (out.code == 0)
        out.code = quenda_synth_push_text(synth, text.data(), text.size());
    if (out.code == 0)
        out.code = quenda_synth_end_text(synth);
    quenda_synth_free(synth);
    return out;
}

quenda_voice* open_voice(const std::string& path, std::size_t cache_bytes = 0, bool set_cache = false)
{
    quenda_voice_options options;
    quenda_voice_options_init(&options);
    if (set_cache)
        options.cache_bytes = cache_bytes;
    quenda_voice* voice = nullptr;
    EXPECT_EQ(quenda_voice_open(path.c_str(), &options, &voice), QUENDA_OK);
    return voice;
}

long wave_offset(const std::string& path)
{
    Database* db = nullptr;
    EXPECT_EQ(open_database(path.c_str(), nullptr, nullptr, Diagnostics{}, &db), 0);
    const long offset = db->wave_offset;
    db->close(db);
    return offset;
}

struct Cut {
    bool coded;
    const char* message;  // %s: the file
};

void PrintTo(const Cut& cut, std::ostream* os)
{
    *os << (cut.coded ? "coded" : "sampled");
}

class CutShortWhileOpen : public ::testing::TestWithParam<Cut> {};

// The file loses its waveforms between two utterances: the second one's
// first diphone to be read gives the short read, with the coding's own
// message. (Both voices have kept the silence diphone of the first
// utterance, the sampled one in its copy, the coded one decoded: the first
// read is the next diphone's: _-dh for the sampled one; for the coded one,
// with the bundled voice's quieter silence, dh-ax.)
TEST_P(CutShortWhileOpen, GivesTheShortReadNotABusError)
{
    TempDir dir;
    const std::string path = voice_file(dir, GetParam().coded);
    quenda_voice* voice = open_voice(path);
    ASSERT_NE(voice, nullptr);
    const Spoken first = speak(voice, example("hello"));
    ASSERT_EQ(first.code, 0);
    ASSERT_GT(first.samples.size(), 1000u);

    ASSERT_EQ(truncate(path.c_str(), wave_offset(path) + 2), 0);
    const Spoken second = speak(voice, example("weather"));
    EXPECT_EQ(second.code, QUENDA_ERR_IO);
    char expected[512];
    std::snprintf(expected, sizeof expected, GetParam().message, path.c_str());
    ASSERT_EQ(second.messages.messages.size(), 1u);
    EXPECT_EQ(second.messages.messages[0].text, expected);
    EXPECT_EQ(second.messages.records[0].detail, QUENDA_DETAIL_READ);
    EXPECT_EQ(second.messages.names[0][3], path);
    quenda_voice_close(voice);
}

INSTANTIATE_TEST_SUITE_P(Codings, CutShortWhileOpen,
                         ::testing::Values(Cut{false, "PANIC when reading phone _-dh\n"},
                                           Cut{true, "PANIC when reading phone dh-ax: period 1 cut short by the end "
                                                     "of %s\n"}),
                         [](const ::testing::TestParamInfo<Cut>& info) {
                             return std::string(info.param.coded ? "Coded" : "Sampled");
                         });

// The coded voice with no cache, a small one that must drop diphones, and
// the default: the same samples, alone and with eight threads sharing the
// voice (each speaking a different text).
TEST(DecodedDiphones, AnyCacheBudgetGivesTheSamplesOfDecodingEachTime)
{
    TempDir dir;
    const std::string path = voice_file(dir, true);
    std::vector<std::string> texts;
    for (const char* name : {"hello", "question", "sentence1", "sentence2", "weather"})
        texts.push_back(example(name));
    texts.push_back(example("sentence1") + example("sentence2"));
    texts.push_back(";; T = 1.4\n" + example("weather") + "#\n" + example("hello"));
    texts.push_back(example("question") + example("sentence2") + example("hello"));

    quenda_voice* none = open_voice(path, 1, true);
    std::vector<std::vector<int16_t>> alone;
    for (const std::string& text : texts) {
        Spoken s = speak(none, text);
        ASSERT_EQ(s.code, 0);
        alone.push_back(s.samples);
    }
    quenda_voice_close(none);

    for (std::size_t budget : {std::size_t{40000}, std::size_t{0}}) {
        quenda_voice* voice = open_voice(path, budget, true);
        for (int round = 0; round < 2; round++) {
            std::vector<Spoken> got(texts.size());
            std::vector<std::thread> threads;
            for (std::size_t t = 0; t < texts.size(); t++)
                threads.emplace_back([&, t] { got[t] = speak(voice, texts[t]); });
            for (auto& th : threads)
                th.join();
            for (std::size_t t = 0; t < texts.size(); t++) {
                EXPECT_EQ(got[t].code, 0);
                EXPECT_TRUE(got[t].samples == alone[t]) << "budget " << budget << ", text " << t << ", round " << round;
            }
        }
        quenda_voice_close(voice);
    }
}

}  // namespace
}  // namespace quenda::test
