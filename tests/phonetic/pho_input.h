// Helpers of the phonetic tests: a pho text opened as a stream with its
// reader and source, a readable form of delivered phones, and a way to run a
// step that may end in a fatal report while keeping what it printed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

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
    // Calls next until PHONE_END (or max_calls), describing each result.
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
    int code = 0;          // code of the fatal report
    std::string errors;    // everything printed on standard error
};

// Runs step with a fatal handler that throws, and standard error sent to a
// temporary file; the source stays usable for closing afterwards.
template <typename Step>
Outcome run_capturing(Step&& step);

// Implementation details of run_capturing.
struct FatalReport {
    int code;
};
void begin_capture();
Outcome end_capture(bool fatal, int code);

template <typename Step>
Outcome run_capturing(Step&& step)
{
    begin_capture();
    bool fatal = false;
    int code = 0;
    try {
        step();
    } catch (const FatalReport& report) {
        fatal = true;
        code = report.code;
    }
    return end_capture(fatal, code);
}

}  // namespace quenda::test
