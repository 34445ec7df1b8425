// The floor of speaking a pho text to a file on this machine: each part of
// the work that no synthesizer can avoid, measured alone and summed. The
// engine's own per-mark arithmetic on the same marks (widest vector unit),
// reading the same diphone bytes from a mapping of the voice, parsing the
// same pho text, writing the same bytes with write(2), and starting a
// process. It measures and prints; it asserts nothing.
#include "floor.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quenda/quenda.h"

extern char** environ;

namespace quenda::bench {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What an in-process run of the text gives: the diphones in order, with the
// marks each one got.
struct Work {
    struct Diphone {
        int first_frame;
        int frame_count;
        uint32_t marks;
    };
    std::vector<Diphone> diphones;
    uint64_t samples = 0;
    int period = 0;
    int rate = 0;
};

struct Recorder {
    // The voice's diphones by their names, as events name them.
    std::map<std::pair<std::string, std::string>, quenda_diphone_info> diphones;
    Work* work;
};

void on_event(void* user, const quenda_event* event)
{
    auto* r = static_cast<Recorder*>(user);
    Work::Diphone d{0, 0, event->mark_count};
    // The diphone's frames say how many stored bytes it reads.
    const auto it = r->diphones.find({event->left, event->right});
    if (it != r->diphones.end()) {
        d.first_frame = it->second.first_frame;
        d.frame_count = it->second.frame_count;
    }
    r->work->diphones.push_back(d);
}

int count_samples(void* user, const int16_t*, size_t count)
{
    static_cast<Work*>(user)->samples += count;
    return 0;
}

bool gather(const quenda_voice* voice, const std::string& text, Work* work)
{
    Recorder recorder{{}, work};
    for (int i = 0; i < quenda_voice_diphone_count(voice); i++) {
        quenda_diphone_info info{};
        info.struct_size = sizeof info;
        if (quenda_voice_diphone(voice, i, &info) == QUENDA_OK)
            recorder.diphones[{info.left, info.right}] = info;
    }
    quenda_synth_options options;
    quenda_synth_options_init(&options);
    options.sink = count_samples;
    options.sink_user = work;
    options.event = on_event;
    options.event_user = &recorder;
    quenda_synth* synth = nullptr;
    if (quenda_synth_create(voice, &options, &synth) != QUENDA_OK)
        return false;
    int code = quenda_synth_input_text(synth);
    if (code == QUENDA_OK)
        code = quenda_synth_push_text(synth, text.data(), text.size());
    if (code == QUENDA_OK)
        code = quenda_synth_end_text(synth);
    quenda_synth_free(synth);
    work->period = quenda_voice_period(voice);
    work->rate = quenda_voice_rate(voice);
    return code == QUENDA_OK;
}

// The engine's arithmetic per mark, nothing else: a two-period window of a
// stored period added into the accumulator (float, products in double), and
// the finished period converted to 16 bits. The build picks the widest
// vector unit the processor has.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define FLOOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define FLOOR_CLONES
#endif

FLOOR_CLONES
void add_window(float* __restrict acc, const double* __restrict window, const int16_t* __restrict period, double b,
                int p)
{
    for (int i = 0; i < 2 * p; i++)
        acc[i] = static_cast<float>(acc[i] + (b * window[i]) * static_cast<double>(period[i]));
}

FLOOR_CLONES
void convert(int16_t* __restrict out, const float* __restrict acc, int n)
{
    for (int i = 0; i < n; i++) {
        float v = acc[i];
        v = v > 32765.0f ? 32765.0f : v;
        v = v < -32765.0f ? -32765.0f : v;
        out[i] = static_cast<int16_t>(v);
    }
}

// Per mark, as the engine does: the finished samples converted, the
// two-period accumulator shifted to the mark, one window added.
double arithmetic_ms(const Work& work)
{
    const int p = work.period;
    std::vector<double> window(static_cast<std::size_t>(2 * p));
    for (int i = 0; i < 2 * p; i++)
        window[static_cast<std::size_t>(i)] = 0.5 * (1 - std::cos(2 * 3.141592653589793 * i / (2 * p)));
    std::vector<int16_t> period(static_cast<std::size_t>(2 * p));
    for (int i = 0; i < 2 * p; i++)
        period[static_cast<std::size_t>(i)] = static_cast<int16_t>((i * 37) % 2000 - 1000);
    std::vector<float> acc(static_cast<std::size_t>(2 * p), 0.0f);
    std::vector<int16_t> out(static_cast<std::size_t>(2 * p));
    uint64_t marks = 0;
    for (const auto& d : work.diphones)
        marks += d.marks;
    // The output advances by the samples the marks give, on average.
    const int step = marks > 0 ? static_cast<int>(std::min<uint64_t>(work.samples / marks, 2 * p)) : p;
    const int keep = 2 * p - step;
    const auto start = Clock::now();
    for (uint64_t m = 0; m < marks; m++) {
        convert(out.data(), acc.data(), step);
        std::memmove(acc.data(), acc.data() + step, sizeof(float) * static_cast<std::size_t>(keep));
        std::fill(acc.begin() + keep, acc.end(), 0.0f);
        add_window(acc.data(), window.data(), period.data(), 0.9, p);
    }
    const double ms = ms_since(start);
    volatile int16_t sink = out[0];
    (void)sink;
    return ms;
}

double mapped_read_ms(const std::string& voice_path, const Work& work)
{
    const int fd = open(voice_path.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    struct stat st {};
    fstat(fd, &st);
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return 0;
    const auto* bytes = static_cast<const unsigned char*>(map);
    std::vector<unsigned char> buffer(1 << 16);
    const std::size_t frame_bytes = static_cast<std::size_t>(work.period) * 2;
    const auto start = Clock::now();
    for (const auto& d : work.diphones) {
        std::size_t n = std::min(buffer.size(), static_cast<std::size_t>(d.frame_count) * frame_bytes);
        std::size_t at = (static_cast<std::size_t>(d.first_frame) * frame_bytes) % (size > n ? size - n : 1);
        std::memcpy(buffer.data(), bytes + at, n);
    }
    const double ms = ms_since(start);
    munmap(map, size);
    return ms;
}

// Pho text read as plainly as it can be: a name, numbers through strtof.
double parse_ms(const std::string& text)
{
    const auto start = Clock::now();
    double sum = 0;
    const char* p = text.c_str();
    while (*p != '\0') {
        const char* end = std::strchr(p, '\n');
        if (end == nullptr)
            end = p + std::strlen(p);
        const char* q = p;
        while (q < end && *q != ' ' && *q != '\t')
            q++;
        while (q < end) {
            char* next = nullptr;
            const float v = std::strtof(q, &next);
            if (next == q) {
                q++;
                continue;
            }
            sum += v;
            q = next;
        }
        p = *end == '\n' ? end + 1 : end;
    }
    const double ms = ms_since(start);
    volatile double keep = sum;
    (void)keep;
    return ms;
}

double write_ms(const std::string& folder, uint64_t bytes)
{
    const std::string path = folder + "/floor-output.tmp";
    std::vector<char> block(1 << 20, 1);
    unlink(path.c_str());
    const auto start = Clock::now();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return 0;
    uint64_t left = bytes;
    while (left > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, block.size()));
        if (write(fd, block.data(), n) != static_cast<ssize_t>(n))
            break;
        left -= n;
    }
    close(fd);
    const double ms = ms_since(start);
    unlink(path.c_str());
    return ms;
}

double exec_ms()
{
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return 0;
    int status = 0;
    waitpid(pid, &status, 0);
    return ms_since(start);
}

template <typename F>
double best_of(int runs, F f)
{
    double best = 1e300;
    for (int i = 0; i < runs; i++)
        best = std::min(best, f());
    return best;
}

// The work the text gives with the voice at voice_path.
bool gather_from(const std::string& voice_path, const std::string& text, Work* work)
{
    quenda_voice* voice = nullptr;
    if (quenda_voice_open(voice_path.c_str(), nullptr, &voice) != QUENDA_OK)
        return false;
    const bool ok = gather(voice, text, work);
    quenda_voice_close(voice);
    return ok;
}

}  // namespace

bool measure_machine_scaling(const std::string& voice_path, const std::string& text, const std::vector<int>& counts,
                             int runs, std::vector<double>* scaling)
{
    Work work;
    if (!gather_from(voice_path, text, &work))
        return false;
    double one = 0;
    for (int n : counts) {
        double best = 1e300;
        for (int r = 0; r < runs; r++) {
            std::atomic<int> ready{0};
            std::atomic<bool> go{false};
            std::vector<std::thread> threads;
            for (int t = 0; t < n; t++)
                threads.emplace_back([&] {
                    ready.fetch_add(1);
                    while (!go.load(std::memory_order_acquire)) {
                    }
                    arithmetic_ms(work);
                });
            while (ready.load() < n) {
            }
            const auto start = Clock::now();
            go.store(true, std::memory_order_release);
            for (auto& th : threads)
                th.join();
            best = std::min(best, ms_since(start));
        }
        if (n == counts.front())
            one = best / n;
        scaling->push_back(one > 0 ? n * one / best : 0);
    }
    return true;
}

bool measure_floor(const std::string& voice_path, const std::string& text, const std::string& folder, int runs,
                   FloorFigures* figures)
{
    Work work;
    if (!gather_from(voice_path, text, &work))
        return false;
    figures->rate = work.rate;
    figures->samples = work.samples;
    for (const auto& d : work.diphones)
        figures->marks += d.marks;
    figures->diphones = work.diphones.size();
    figures->arithmetic_ms = best_of(runs, [&] { return arithmetic_ms(work); });
    figures->read_ms = best_of(runs, [&] { return mapped_read_ms(voice_path, work); });
    figures->parse_ms = best_of(runs, [&] { return parse_ms(text); });
    figures->write_ms = best_of(runs, [&] { return write_ms(folder, 44 + 2 * work.samples); });
    figures->exec_ms = best_of(std::max(runs, 21), [] { return exec_ms(); });
    figures->total_ms =
        figures->arithmetic_ms + figures->read_ms + figures->parse_ms + figures->write_ms + figures->exec_ms;
    return true;
}

}  // namespace quenda::bench
