// Synthesis inside this process through the library's public interface: no
// process to start, no file to write. One synthesizer alone, then N threads
// each with its own synthesizer on one shared voice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quenda::bench {

struct InProcessFigures {
    int rate = 0;
    uint64_t samples = 0;       // one speaking of the text
    double best_ms = 0;         // the fastest of the runs
    std::string sha256;         // of the samples, in the machine's byte order
    double audio_seconds() const { return rate > 0 ? static_cast<double>(samples) / rate : 0; }
    double ms_per_audio_second() const { return audio_seconds() > 0 ? best_ms / audio_seconds() : 0; }
};

struct ThreadFigures {
    int threads = 0;
    double best_wall_ms = 0;          // all threads done, fastest of the runs
    double audio_per_wall_second = 0; // aggregate audio seconds per wall second
    double scaling = 0;               // against one thread's figure
    bool same_samples = false;        // every thread produced the whole text
};

// Private memory as the kernel counts it (pages touched) and as the heap
// counts it (bytes allocated, touched or not); memory this process had
// touched before may hide part of the first.
struct MemoryFigures {
    double first_synth_kb = 0;        // a voice and one synthesizer
    double per_extra_synth_kb = 0;    // each further synthesizer on that voice
    double first_heap_kb = 0;
    double per_extra_heap_kb = 0;
};

// Speaks text with the voice runs times; false (with a reason) on a failure.
bool measure_in_process(const std::string& voice_path, const std::string& text, int runs, InProcessFigures* out,
                        std::string* why);

// For each count in thread_counts: that many threads on one opened voice,
// each speaking text once from a common start. The first count should be 1:
// the others are scaled by it.
bool measure_threads(const std::string& voice_path, const std::string& text, const std::vector<int>& thread_counts,
                     int runs, std::vector<ThreadFigures>* out, std::string* why);

// Private (anonymous) memory of this process as the kernel counts it, in kB.
long rss_anon_kb();

// The private memory a voice and its synthesizers take, each having spoken
// text once.
bool measure_synth_memory(const std::string& voice_path, const std::string& text, int extra, MemoryFigures* out,
                          std::string* why);

// The processors this process may run on.
int available_cores();

}  // namespace quenda::bench
