// Helpers of the phonetic tests: a pho text opened as a stream with its
// reader and source, a readable form of delivered phones, and a way to run a
// step that may fail while keeping the messages it reported.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/diagnostics.h"
#include "phonetic/line_reader.h"
#include "phonetic/pho_parser.h"
#include "phonetic/phone.h"
#include "phonetic/phone_source.h"

namespace quenda::test {

struct SourceOptions {
    float default_pitch = 100.0f;
    float time_ratio = 1.0f;
    float freq_ratio = 1.0f;
    const char* comment = nullptr;
    const char* flush = nullptr;
    bool fast_scan = true;
};

// The silence name the tests give the source (a database would own it).
inline constexpr const char* SILENCE = "_";

class PhoInput {
public:
    explicit PhoInput(std::string text, const SourceOptions& options = {});
    ~PhoInput();
    PhoInput(const PhoInput&) = delete;
    PhoInput& operator=(const PhoInput&) = delete;

    PhoneSource* source() const { return source_; }
    PhoParser* parser() const { return source_->parser; }

    // One call of next; a delivered phone is described and freed.
    std::string next();
    // Calls next until PHONE_END, a failure (or max_calls), describing each
    // result.
    std::vector<std::string> drain(int max_calls = 100000);

private:
    std::string text_;
    FILE* file_;
    LineReader* reader_;
    PhoneSource* source_;
};

// "name duration (position,frequency) ..." with %.9g numbers, or a status
// name ("END", "FLUSH", "ERROR") when no phone was delivered.
std::string describe(const Phone* phone);
std::string describe_status(int status);

struct Outcome {
    bool fatal = false;
    int code = 0;          // code of the failure
    std::string errors;    // every message reported, in order
};

// The messages of the PhoInputs go to the capture while one runs, else to
// standard error.
Diagnostics source_messages();
void begin_capture();
Outcome end_capture();

// Runs step and gives what the sources reported meanwhile.
template <typename Step>
Outcome run_capturing(Step&& step)
{
    begin_capture();
    step();
    return end_capture();
}

}  // namespace quenda::test
