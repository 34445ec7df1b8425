// A small synthetic voice written with the project's database writer: voiced
// phonemes are harmonic periods of exactly one database period, unvoiced ones
// deterministic noise, the silence zeros. It stands in for a recorded voice
// in the demo, the benchmark and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer/writer.h"

namespace quenda::toyvoice {

enum class Kind { Silence, Voiced, Unvoiced };

struct Phoneme {
    std::string name;
    Kind kind = Kind::Voiced;
    int frames = 3;  // frames of this phoneme in each half of a diphone
};

struct Options {
    int16_t sample_rate = 16000;
    uint8_t period = 160;
    std::string silence = "_";
    std::vector<Phoneme> phonemes;  // without the silence; empty: default_phonemes()
    uint8_t voiced_code = 2;        // voicing code of voiced frames (2 or 3)
    double level = 8000.0;          // peak amplitude of a voiced period
    std::vector<std::string> info;  // information strings; empty: a short notice
};

// An English-like set: vowels, voiced and unvoiced consonants.
std::vector<Phoneme> default_phonemes();

// Every pair of the phonemes and the silence, the silence diphone last.
writer::DatabaseDescription make_voice(const Options& options);

// One stored voiced period of a phoneme (period samples, one harmonic cycle).
std::vector<int16_t> voiced_period(const std::string& name, int period, int sample_rate, double level);

}  // namespace quenda::toyvoice
