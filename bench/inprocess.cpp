/*
 * Measures speech made through the public interface inside this process: the speed of one
 * synthesizer, the speed of several at once on a shared voice, and the memory that synthesizers
 * hold. The three measurements open their own voice and go through speak, which feeds a new
 * synthesizer the whole text while its sink counts the samples. The two timed ones speak once
 * untimed first, to prove that the text works and to learn its length. When the voice or that text
 * fails, they return false with the reason in why.
 */
#include "inprocess.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "quenda/quenda.h"
#include "support/sha256.h"

namespace quenda::bench {

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Each sink on a cache line of its own: the threads' sinks side by side in
// one vector would otherwise share lines, and every count a thread adds
// would take the line from the others, measuring this benchmark instead of
// the library.
struct alignas(64) Sink {
    uint64_t samples = 0;
    std::string* keep = nullptr;  // the bytes, when they are to be hashed
};

int take(void* user, const int16_t* samples, size_t count)
{
    auto* sink = static_cast<Sink*>(user);
    sink->samples += count;
    // Appends the samples as raw memory, so a hash of them depends on the machine's byte order.
    if (sink->keep != nullptr)
        sink->keep->append(reinterpret_cast<const char*>(samples), count * sizeof(int16_t));
    return 0;
}

// Closes the voice on every way out of a measurement. Synthesizers made from it have to be freed
// before it goes out of scope.
struct Voice {
    quenda_voice* voice = nullptr;
    ~Voice() { quenda_voice_close(voice); }
};

bool open(const std::string& path, Voice* v, std::string* why)
{
    if (quenda_voice_open(path.c_str(), nullptr, &v->voice) == QUENDA_OK)
        return true;
    *why = "cannot open " + path;
    return false;
}

// One synthesizer on voice speaks text whole into sink; the code.
int speak(const quenda_voice* voice, const std::string& text, Sink* sink, quenda_synth** keep = nullptr)
{
    quenda_synth_options options;
    quenda_synth_options_init(&options);
    options.sink = take;
    options.sink_user = sink;
    quenda_synth* synth = nullptr;
    int code = quenda_synth_create(voice, &options, &synth);
    if (code != QUENDA_OK)
        return code;
    code = quenda_synth_input_text(synth);
    if (code == QUENDA_OK)
        code = quenda_synth_push_text(synth, text.data(), text.size());
    if (code == QUENDA_OK)
        code = quenda_synth_end_text(synth);
    // With keep the caller takes over the synthesizer and must free it, even when the code is an
    // error. If creation failed, keep is left untouched.
    if (keep != nullptr)
        *keep = synth;
    else
        quenda_synth_free(synth);
    return code;
}

}  // namespace

// Counts the cores this process may run on, not those of the machine: bound to 4 of 16, it gives
// 4. If that can't be read, it gives 1.
int available_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

bool measure_in_process(const std::string& voice_path, const std::string& text, int runs, InProcessFigures* out,
                        std::string* why)
{
    Voice v;
    if (!open(voice_path, &v, why))
        return false;
    out->rate = quenda_voice_rate(v.voice);
    // The first run keeps the bytes, to show they are the program's.
    std::string bytes;
    Sink first;
    first.keep = &bytes;
    if (speak(v.voice, text, &first) != QUENDA_OK) {
        *why = voice_path + " cannot speak the text in process";
        return false;
    }
    out->samples = first.samples;
    out->sha256 = test::sha256_hex(bytes);
    // Larger than any real time, so the first run replaces it. The smallest time is kept because
    // other load on the machine can only add to it.
    out->best_ms = 1e300;
    for (int r = 0; r < runs; r++) {
        Sink sink;
        const auto start = Clock::now();
        speak(v.voice, text, &sink);
        out->best_ms = std::min(out->best_ms, ms_between(start, Clock::now()));
    }
    return true;
}

bool measure_threads(const std::string& voice_path, const std::string& text, const std::vector<int>& thread_counts,
                     int runs, std::vector<ThreadFigures>* out, std::string* why)
{
    Voice v;
    if (!open(voice_path, &v, why))
        return false;
    Sink reference;
    if (speak(v.voice, text, &reference) != QUENDA_OK) {
        *why = voice_path + " cannot speak the text in process";
        return false;
    }
    const double audio = static_cast<double>(reference.samples) / quenda_voice_rate(v.voice);
    double one_thread = 0;
    for (int n : thread_counts) {
        ThreadFigures fig;
        fig.threads = n;
        fig.best_wall_ms = 1e300;
        fig.same_samples = true;
        for (int r = 0; r < runs; r++) {
            // The threads wait, spinning, until all have started, so that
            // the time is that of n syntheses running together.
            std::atomic<int> ready{0};
            std::atomic<bool> go{false};
            // Sized before the threads start, so the elements stay put; each thread writes only at
            // its own index, and no lock is needed.
            std::vector<Sink> sinks(static_cast<std::size_t>(n));
            std::vector<int> codes(static_cast<std::size_t>(n), 0);
            std::vector<Clock::time_point> ends(static_cast<std::size_t>(n));
            std::vector<std::thread> threads;
            for (int t = 0; t < n; t++)
                threads.emplace_back([&, t] {
                    ready.fetch_add(1);
                    while (!go.load(std::memory_order_acquire)) {
                    }
                    codes[static_cast<std::size_t>(t)] = speak(v.voice, text, &sinks[static_cast<std::size_t>(t)]);
                    ends[static_cast<std::size_t>(t)] = Clock::now();
                });
            while (ready.load() < n) {
            }
            // Taken before go is set, so no thread can start speaking ahead of the clock.
            const auto start = Clock::now();
            go.store(true, std::memory_order_release);
            for (auto& th : threads)
                th.join();
            // The run ends when the last thread finishes speaking, by that thread's own clock
            // reading, which leaves the cost of joining out.
            Clock::time_point last = start;
            for (int t = 0; t < n; t++) {
                last = std::max(last, ends[static_cast<std::size_t>(t)]);
                if (codes[static_cast<std::size_t>(t)] != QUENDA_OK ||
                    sinks[static_cast<std::size_t>(t)].samples != reference.samples)
                    fig.same_samples = false;
            }
            fig.best_wall_ms = std::min(fig.best_wall_ms, ms_between(start, last));
        }
        // Four threads that each make 120 s of audio in 2,000 ms of wall time give 4 x 120 / 2 =
        // 240.
        fig.audio_per_wall_second = n * audio / (fig.best_wall_ms / 1000.0);
        // The first count sets the speed of one thread, so it should come first as 1. With a base
        // of 80, the 240 above is a scaling of 3.
        if (n == thread_counts.front())
            one_thread = fig.audio_per_wall_second / n;
        fig.scaling = one_thread > 0 ? fig.audio_per_wall_second / one_thread : 0;
        out->push_back(fig);
    }
    return true;
}

// Anonymous resident memory from the kernel's status file, or 0 if the file or the line is not
// there.
long rss_anon_kb()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "RssAnon: %ld kB", &kb) == 1)
            break;
    std::fclose(f);
    return kb;
}

bool measure_synth_memory(const std::string& voice_path, const std::string& text, int extra, MemoryFigures* out,
                          std::string* why)
{
    auto heap = [] {
        // Blocks in use in the heap plus those mapped on their own, in kB. Unlike resident memory,
        // this leaves out freed space that the allocator still holds.
        const struct mallinfo2 m = mallinfo2();
        return static_cast<double>(m.uordblks + m.hblkhd) / 1024.0;
    };
    const long before = rss_anon_kb();
    const double heap_before = heap();
    double heap_after_first = 0;
    Voice v;
    if (!open(voice_path, &v, why))
        return false;
    std::vector<quenda_synth*> synths;
    // Each synthesizer keeps a pointer to its sink, so all extra + 1 sinks are made at once and
    // never move.
    std::vector<Sink> sinks(static_cast<std::size_t>(extra + 1));
    bool ok = true;
    long after_first = 0;
    for (int i = 0; i <= extra && ok; i++) {
        quenda_synth* s = nullptr;
        ok = speak(v.voice, text, &sinks[static_cast<std::size_t>(i)], &s) == QUENDA_OK;
        // Kept alive until the last reading so that their memory adds up; one that failed is kept
        // too, so that it gets freed.
        if (s != nullptr)
            synths.push_back(s);
        if (i == 0) {
            after_first = rss_anon_kb();
            heap_after_first = heap();
        }
    }
    const long after_all = rss_anon_kb();
    const double heap_after_all = heap();
    for (quenda_synth* s : synths)
        quenda_synth_free(s);
    if (!ok) {
        *why = voice_path + " cannot speak the text in process";
        return false;
    }
    // The first figure includes the voice, opened after the starting value was read. The extra
    // ones share it: 5,000 kB after the first and 8,000 kB after 10 more make 300 kB each.
    out->first_synth_kb = static_cast<double>(after_first - before);
    out->per_extra_synth_kb = extra > 0 ? static_cast<double>(after_all - after_first) / extra : 0;
    out->first_heap_kb = heap_after_first - heap_before;
    out->per_extra_heap_kb = extra > 0 ? (heap_after_all - heap_after_first) / extra : 0;
    return true;
}

}  // namespace quenda::bench
