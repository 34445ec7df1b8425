// Every allocation of the library failed in turn: for each N, the Nth
// allocation made while opening a voice (sampled and coded), creating a
// synthesizer on it and speaking a sentence fails, and the run must end in
// the out-of-memory code with its message, or succeed where the library can
// do without the block (a cache), with the samples of a run that had all
// its memory; nothing may leak (LeakSanitizer, in the sanitizer build) and
// the next run, with memory, must work.
//
// The failures come from the link (--wrap of malloc, realloc and calloc, for
// this program only): the library keeps no hook of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codevoice.h"
#include "quenda/quenda.h"
#include "support/process.h"
#include "writer/writer.h"

namespace {

// While counting, calls are counted and the fail_at-th fails (0: none).
// Set and read on this thread only.
bool counting = false;
long fail_at = 0;
long calls = 0;

bool fails()
{
    if (!counting)
        return false;
    return ++calls == fail_at;
}

}  // namespace

extern "C" {
void* __real_malloc(size_t size);
void* __real_realloc(void* block, size_t size);
void* __real_calloc(size_t count, size_t size);

void* __wrap_malloc(size_t size)
{
    return fails() ? nullptr : __real_malloc(size);
}

void* __wrap_realloc(void* block, size_t size)
{
    return fails() ? nullptr : __real_realloc(block, size);
}

void* __wrap_calloc(size_t count, size_t size)
{
    return fails() ? nullptr : __real_calloc(count, size);
}
}

namespace quenda::test {
namespace {

const std::string SOURCE = QUENDA_SOURCE_DIR;
const char SENTENCE[] =
    "_ 50\nhh 60\nax 60 (0,125)\nl 70\now 180 (50,135)\n_ 50\n#\n_ 20\nw 60\ner 90 (50,110)\nd 60\n_ 50\n";

struct Outcome {
    int code = QUENDA_OK;
    int failed_step = 0;  // 1 open, 2 create, 3 speak
    std::vector<int16_t> samples;
    std::vector<int> details;  // of the failures reported
};

int keep(void* user, const int16_t* samples, size_t count)
{
    auto* run = static_cast<Outcome*>(user);
    run->samples.insert(run->samples.end(), samples, samples + count);
    return 0;
}

void note(void* user, const quenda_diagnostic* d)
{
    if (d->severity == QUENDA_SEVERITY_ERROR)
        static_cast<Outcome*>(user)->details.push_back(d->detail);
}

// Open, create, speak and free, the Nth allocation failing (0: none). The
// samples and the messages are kept outside the window in which
// allocations count: reserved before it.
Outcome run(const std::string& path, long n)
{
    Outcome r;
    r.samples.reserve(1 << 16);
    r.details.reserve(64);
    quenda_voice_options vo;
    quenda_voice_options_init(&vo);
    vo.diagnostic = note;
    vo.diagnostic_user = &r;
    quenda_synth_options so;
    quenda_synth_options_init(&so);
    so.diagnostic = note;
    so.diagnostic_user = &r;
    so.sink = keep;
    so.sink_user = &r;
    quenda_voice* voice = nullptr;
    quenda_synth* synth = nullptr;
    calls = 0;
    fail_at = n;
    counting = true;
    r.code = quenda_voice_open(path.c_str(), &vo, &voice);
    if (r.code != QUENDA_OK) {
        r.failed_step = 1;
    } else if ((r.code = quenda_synth_create(voice, &so, &synth)) != QUENDA_OK) {
        r.failed_step = 2;
    } else {
        r.code = quenda_synth_input_text(synth);
        if (r.code == QUENDA_OK)
            r.code = quenda_synth_push_text(synth, SENTENCE, std::strlen(SENTENCE));
        if (r.code == QUENDA_OK)
            r.code = quenda_synth_end_text(synth);
        if (r.code != QUENDA_OK)
            r.failed_step = 3;
    }
    quenda_synth_free(synth);
    quenda_voice_close(voice);
    counting = false;
    return r;
}

class AllocationFailure : public ::testing::TestWithParam<bool> {};

TEST_P(AllocationFailure, EachFailedAllocationGivesTheOutOfMemoryCodeAndTheNextRunWorks)
{
    TempDir dir;
    std::string path = SOURCE + "/voices/kal16";
    if (GetParam()) {
        codevoice::Options options;
        options.vector_count = 16;
        options.training_iterations = 1;
        options.training_vectors = 1024;
        path = dir.file("coded");
        ASSERT_TRUE(writer::write_database_file(codevoice::encode_voice(SOURCE + "/voices/kal16", options), path));
    }
    const Outcome whole = run(path, 0);
    const long total = calls;
    ASSERT_EQ(whole.code, QUENDA_OK);
    ASSERT_GT(whole.samples.size(), 4000u);
    ASSERT_GT(total, 10);
    int failed_runs = 0;
    for (long n = 1; n <= total; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
        const Outcome r = run(path, n);
        if (r.code == QUENDA_OK) {
            // The library did without the block.
            EXPECT_EQ(r.samples, whole.samples);
        } else {
            failed_runs++;
            EXPECT_EQ(r.code, QUENDA_ERR_NO_MEMORY) << "step " << r.failed_step;
            ASSERT_FALSE(r.details.empty());
            EXPECT_EQ(r.details.back(), QUENDA_DETAIL_MEMORY);
        }
        // And with memory again, all is as before.
        const Outcome again = run(path, 0);
        ASSERT_EQ(again.code, QUENDA_OK);
        EXPECT_EQ(again.samples, whole.samples);
    }
    EXPECT_GT(failed_runs, 0);
    std::printf("%ld allocations, %d of them failing the run\n", total, failed_runs);
}

INSTANTIATE_TEST_SUITE_P(BothCodings, AllocationFailure, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Coded" : "Sampled"; });

}  // namespace
}  // namespace quenda::test
