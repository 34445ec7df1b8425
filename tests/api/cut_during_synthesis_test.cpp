// A voice file cut short at random moments while it is being spoken, by the
// program and by threads of a host sharing one voice: whatever the moments
// and the lengths left, the run ends with the samples it made or with the
// short-read failure, never with a signal. From a random moment on, the file
// is cut to a random length and given its length back, over and over at
// random short intervals, so that cuts land while diphones are being read;
// and many trials.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codevoice.h"
#include "quenda/quenda.h"
#include "support/process.h"
#include "writer/writer.h"

namespace quenda::test {
namespace {

const std::string SOURCE = QUENDA_SOURCE_DIR;
// A program's run ends at the first short read, so that each trial has one
// chance of a cut landing inside a diphone's read; threads have several.
// Under a sanitizer every run is many times slower: a tenth of the trials
// still runs each path there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int TRIAL_DIVISOR = 10;
#else
constexpr int TRIAL_DIVISOR = 1;
#endif
constexpr int PROGRAM_TRIALS = 200 / TRIAL_DIVISOR;
constexpr int THREAD_TRIALS = 100 / TRIAL_DIVISOR;

using Clock = std::chrono::steady_clock;

// The examples over and over: long enough that a cut lands in the middle.
std::string long_text(int copies)
{
    std::string once;
    for (const char* name : {"hello", "question", "sentence1", "sentence2", "weather"})
        once += read_file(SOURCE + "/examples/" + name + ".pho");
    std::string text;
    for (int i = 0; i < copies; i++)
        text += once;
    return text;
}

std::string coded_voice()
{
    codevoice::Options options;
    options.vector_count = 64;
    options.training_iterations = 2;
    options.training_vectors = 4096;
    const std::vector<unsigned char> bytes =
        writer::serialize_database(codevoice::encode_voice(SOURCE + "/voices/kal16", options));
    return std::string(bytes.begin(), bytes.end());
}

// From start + after_ms on until done(): cuts the file at path (of size
// bytes) to a random length, then gives it its length back (zeros, where
// its waveforms were), at random intervals of up to 100 us. False when a
// cut fails.
template <typename Done>
bool keep_cutting(const std::string& path, off_t size, Clock::time_point start, double after_ms, std::mt19937* random,
                  Done done)
{
    std::uniform_int_distribution<off_t> length(0, size - 1);
    std::uniform_int_distribution<int> pause_us(0, 100);
    std::this_thread::sleep_until(start + std::chrono::duration<double, std::milli>(after_ms));
    while (!done()) {
        if (truncate(path.c_str(), length(*random)) != 0)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(*random)));
        if (truncate(path.c_str(), size) != 0)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(*random)));
    }
    return true;
}

// Runs quenda on voice (of size bytes) and the pho file; with random, cuts
// the voice from cut_after_ms on. The exit status, or -1 - the signal that
// ended it; the run's time in *elapsed.
int run_quenda(const std::string& voice, off_t size, const std::string& pho, const std::string& out,
               double cut_after_ms, std::mt19937* random, double* elapsed_ms)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{QUENDA_BINARY, voice, pho, out};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, QUENDA_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    bool ended = false;
    if (random != nullptr) {
        EXPECT_TRUE(keep_cutting(voice, size, start, cut_after_ms, random,
                                 [&] { return ended = waitpid(pid, &status, WNOHANG) == pid; }));
    }
    if (!ended)
        waitpid(pid, &status, 0);
    *elapsed_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1 - WTERMSIG(status);
}

TEST(CutDuringSynthesis, TheProgramEndsWithItsStatusNeverASignal)
{
    TempDir dir;
    const std::string bytes = read_file(SOURCE + "/voices/kal16");
    const std::string pho = dir.write("long.pho", long_text(40));
    const std::string once = dir.write("once.pho", long_text(1));
    const std::string voice = dir.file("voice");
    const std::string out = dir.file("out.wav");
    const off_t size = static_cast<off_t>(bytes.size());
    dir.write("voice", bytes);
    // The program copies each part of the voice from the file once, the
    // first time a diphone there is spoken: the first pass over the examples
    // reads it all, and the other 39 read nothing. Cuts start within the
    // time of that first pass (the start and the open included), where the
    // reads are.
    double reading_ms = 0;
    ASSERT_EQ(run_quenda(voice, size, once, out, 0, nullptr, &reading_ms), 0);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> moment(0.0, reading_ms);
    int cut_short = 0;
    // A slow run (a sanitizer, a loaded machine) can finish every diphone
    // before its cut lands; more trials, up to a bound, until one lands.
    for (int trial = 0; trial < PROGRAM_TRIALS || (cut_short == 0 && trial < 5 * PROGRAM_TRIALS); trial++) {
        dir.write("voice", bytes);
        const double at = moment(random);
        double ms = 0;
        const int status = run_quenda(voice, size, pho, out, at, &random, &ms);
        // 225: the short read's fatal error; 0: every diphone was read while
        // the file had its length; a cut made while the voice opened fails
        // the open with that failure's status.
        EXPECT_GE(status, 0)
            << "status " << status << " with the voice cut from " << at << " ms on (seed " << seed << ", trial "
            << trial << ")";
        cut_short += status == 225;
    }
    EXPECT_GT(cut_short, 0) << "no cut landed during synthesis (seed " << seed << ")";
}

struct LibraryCut {
    const char* name;
    bool coded;
};

void PrintTo(const LibraryCut& cut, std::ostream* os)
{
    *os << cut.name;
}

class CutDuringThreads : public ::testing::TestWithParam<LibraryCut> {};

int count_samples(void* user, const int16_t*, size_t count)
{
    *static_cast<size_t*>(user) += count;
    return 0;
}

int speak(const quenda_voice* voice, const std::string& text)
{
    size_t samples = 0;
    quenda_synth_options options;
    quenda_synth_options_init(&options);
    options.sink = count_samples;
    options.sink_user = &samples;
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

// In a child process, so that a signal ends only the child: four threads
// speak text on one voice opened from path (of size bytes); with random, the
// file is cut from cut_after_ms on. The child's exit status (1: a thread
// failed otherwise than with the short read), or 128 + the signal.
int threads_cut(const std::string& path, off_t size, const std::string& text, double cut_after_ms,
                std::mt19937* random)
{
    const pid_t pid = fork();
    if (pid == 0) {
        quenda_voice* voice = nullptr;
        if (quenda_voice_open(path.c_str(), nullptr, &voice) != QUENDA_OK)
            _exit(2);
        std::vector<int> codes(4, 0);
        std::atomic<int> running{static_cast<int>(codes.size())};
        std::vector<std::thread> threads;
        const auto start = Clock::now();
        for (std::size_t t = 0; t < codes.size(); t++)
            threads.emplace_back([&, t] {
                codes[t] = speak(voice, text);
                running.fetch_sub(1);
            });
        const bool cut = random == nullptr ||
                         keep_cutting(path, size, start, cut_after_ms, random, [&] { return running.load() == 0; });
        for (auto& th : threads)
            th.join();
        quenda_voice_close(voice);
        for (int code : codes)
            if (code != QUENDA_OK && code != QUENDA_ERR_IO)
                _exit(1);
        _exit(cut ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_P(CutDuringThreads, NoThreadEndsTheHost)
{
    TempDir dir;
    const std::string bytes = GetParam().coded ? coded_voice() : read_file(SOURCE + "/voices/kal16");
    const off_t size = static_cast<off_t>(bytes.size());
    const std::string text = long_text(GetParam().coded ? 10 : 20);
    const std::string path = dir.file("voice");

    // How long the four threads take uncut bounds the moments of the cuts.
    dir.write("voice", bytes);
    const auto start = Clock::now();
    ASSERT_EQ(threads_cut(path, size, text, 0, nullptr), 0);
    const double whole_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> moment(0.0, whole_ms);
    for (int trial = 0; trial < THREAD_TRIALS; trial++) {
        dir.write("voice", bytes);
        const double at = moment(random);
        EXPECT_EQ(threads_cut(path, size, text, at, &random), 0)
            << "voice cut from " << at << " ms on (seed " << seed << ", trial " << trial << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Codings, CutDuringThreads,
                         ::testing::Values(LibraryCut{"Sampled", false}, LibraryCut{"Coded", true}),
                         [](const ::testing::TestParamInfo<LibraryCut>& info) { return info.param.name; });

}  // namespace
}  // namespace quenda::test
