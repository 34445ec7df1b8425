// The text calls from many threads at once: 8 threads, each with its own
// synthesizer on one shared voice, speak texts through quenda_text_sentences
// and quenda_synth_speak_phones, and each gets the samples the same text
// gives when spoken alone. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <quenda/quenda_text.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string KAL16 = QUENDA_SOURCE_DIR "/voices/kal16";

const char* const TEXTS[] = {
    "Hello world. It costs $3.50.",
    "The quick brown fox jumps over the lazy dog!",
    "On 12/05/2023, for the 42nd time, she said no.",
    "Is this the right way? Yes, turn left at the church.",
};

struct Spoken {
    quenda_synth* synth = nullptr;
    std::vector<int16_t> samples;
    int speak_code = QUENDA_OK;
};

int keep(void* user, const int16_t* samples, size_t count)
{
    auto* s = static_cast<Spoken*>(user);
    s->samples.insert(s->samples.end(), samples, samples + count);
    return 0;
}

int speak(void* user, const quenda_phone* phones, size_t count, const char*, size_t)
{
    auto* s = static_cast<Spoken*>(user);
    s->speak_code = quenda_synth_speak_phones(s->synth, phones, count);
    return s->speak_code != QUENDA_OK;
}

// The samples of text, or empty with a failure recorded.
std::vector<int16_t> say(const quenda_voice* voice, const char* text)
{
    Spoken s;
    quenda_synth_options options;
    quenda_synth_options_init(&options);
    options.missing_as_silence = 1;
    options.sink = keep;
    options.sink_user = &s;
    if (quenda_synth_create(voice, &options, &s.synth) != QUENDA_OK)
        return {};
    const int code = quenda_text_sentences(voice, text, std::char_traits<char>::length(text), nullptr, speak, &s);
    quenda_synth_free(s.synth);
    if (code != QUENDA_OK || s.speak_code != QUENDA_OK)
        return {};
    return s.samples;
}

TEST(TextThreads, EightThreadsGiveWhatEachTextGivesAlone)
{
    quenda_voice* voice = nullptr;
    ASSERT_EQ(quenda_voice_open(KAL16.c_str(), nullptr, &voice), QUENDA_OK);
    std::vector<std::vector<int16_t>> alone;
    for (const char* text : TEXTS) {
        alone.push_back(say(voice, text));
        ASSERT_GT(alone.back().size(), 8000u) << text;
    }
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 3;
    std::vector<int> mismatches(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < ROUNDS; r++) {
                const size_t k = static_cast<size_t>(t + r) % std::size(TEXTS);
                if (say(voice, TEXTS[k]) != alone[k])
                    mismatches[t]++;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < THREADS; t++)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    quenda_voice_close(voice);
}

}  // namespace
