// quenda-say's other rates and formats (--sample-rate, --format, or a .flac,
// .opus or .mp3 name) through libquenda_audio. The engine's own formats at the
// voice's rate keep the direct path of main.cpp, byte for byte as before.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct quenda_output;

namespace quenda::say {

struct Encoded {
    quenda_output* output = nullptr;
    int format = 0;
    FILE* stream = nullptr;
    bool* failed = nullptr;  // set when the stream refuses bytes
};

// Checks --format and --sample-rate; an empty string when they are fine,
// else the message for the user.
std::string check_output_options(const std::string& format, unsigned sample_rate);

// The format of the output: --format's when given, else the name's
// extension's (.flac, .opus, .mp3 among them).
int output_format(const std::string& format, const std::string& name);

// True when the output needs the output stage: another rate than the
// voice's, or a format the engine does not write.
bool needs_output_stage(int format, unsigned sample_rate, unsigned voice_rate);

// Opens the output stage writing to stream (failures go to *failed).
bool open_output_stage(Encoded& e, int format, unsigned voice_rate, unsigned sample_rate, FILE* stream,
                       bool* failed);
int write_samples(Encoded& e, const int16_t* samples, size_t count);
// Ends the stream; a seekable wav, au or aiff file gets its header again,
// with the length.
bool finish_output_stage(Encoded& e, FILE* stream, bool seekable);

}  // namespace quenda::say
