// quenda-say's speech of SSML, and of any text whose timings are asked for:
// through the library's text speaker, whose events give the timings.
#pragma once

#include <quenda/quenda_text.h>

#include <atomic>
#include <string>
#include <vector>

namespace quenda::say {

struct MarkedOptions {
    int markup = QUENDA_MARKUP_AUTO;
    bool lenient = false;
    std::vector<std::string> lexicons;
    std::string timings;         // path ("-": standard output); empty: none
    std::string timings_format;  // json, srt, textgrid or audacity
    float rate = 1, pitch = 0, range = 12;
};

// False, with the reason on standard error, when text is SSML to be read
// strictly and is malformed: checked before any output is made, so that a
// refused document leaves no file behind.
bool ssml_acceptable(const MarkedOptions& options, const std::string& text);

// The first line of fd (its newline included; at most 4096 bytes), read a
// byte at a time so that nothing after it is taken; *error is an errno.
std::string read_line(int fd, int* error);

// The formats --timings-format takes.
bool timings_format_known(const std::string& format);

// Speaks text through a text speaker made with synth_options (which name the
// sink), reporting through diagnostic; *spoke tells whether a word was
// spoken, *samples how many samples went out. Returns 0, or 1 with the reason
// already reported (malformed SSML, an unreadable lexicon, a failed sink,
// timings that cannot be written). While it speaks, *running holds the
// speaker, so that a signal handler can cancel it (may be null).
int speak_marked(const quenda_voice* voice, const quenda_synth_options& synth_options, quenda_diagnostic_fn diagnostic,
                 void* diagnostic_user, const MarkedOptions& options, const std::string& text, bool* spoke,
                 uint64_t* samples, std::atomic<quenda_text_speaker*>* running = nullptr);

}  // namespace quenda::say
