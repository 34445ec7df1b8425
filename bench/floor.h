// The floor of speaking a text to a file on this machine, part by part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quenda::bench {

struct FloorFigures {
    int rate = 0;  // of the voice, Hz
    uint64_t samples = 0;
    uint64_t marks = 0;
    uint64_t diphones = 0;
    double arithmetic_ms = 0;  // overlap-add and conversion of the same marks
    double read_ms = 0;        // the same diphone bytes copied from a mapping
    double parse_ms = 0;       // the same pho text scanned
    double write_ms = 0;       // the same number of bytes written with write(2)
    double exec_ms = 0;        // starting and ending a process
    double total_ms = 0;
};

// Speaks text with the voice in process once to learn its diphones and
// marks, then times each part alone (best of runs). folder receives a
// temporary file for the write. False when the voice or text fails.
bool measure_floor(const std::string& voice_path, const std::string& text, const std::string& folder, int runs,
                   FloorFigures* figures);

// What the machine itself gives N threads: the floor's per-mark arithmetic
// (no memory beyond a few kB, nothing shared) run by each count of threads
// at once, as the aggregate speed against one thread's (1.0 for perfect
// scaling times the count). The first count should be 1.
bool measure_machine_scaling(const std::string& voice_path, const std::string& text, const std::vector<int>& counts,
                             int runs, std::vector<double>* scaling);

}  // namespace quenda::bench
