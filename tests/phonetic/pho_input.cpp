/*
 * Feeds a pho text held in memory through a line reader and a phone source, and turns each result
 * into a string that tests can compare. The constructor builds the chain from stream to reader to
 * source, next pulls one result through it, and drain repeats that. Messages from the sources
 * arrive in receive, which adds them to the Outcome opened by begin_capture, or prints them when
 * there is none. That capture is one global shared by all inputs.
 */
#include "pho_input.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "common/diagnostics.h"

namespace quenda::test {

// The text moves into the member because fmemopen reads that buffer in place, so it must outlive
// the stream.
PhoInput::PhoInput(std::string text, const SourceOptions& options) : text_(std::move(text))
{
    // fmemopen reads exactly the bytes given, NULs included.
    file_ = fmemopen(text_.data(), text_.size(), "r");
    // Some C libraries refuse a buffer of length zero; a new temporary file is just as empty.
    if (file_ == nullptr)
        file_ = std::tmpfile();
    if (file_ == nullptr)
        throw std::runtime_error("cannot open the pho text");
    reader_ = line_reader_create(file_);
    source_ = pho_source_create(reader_, SILENCE, options.default_pitch, options.time_ratio,
                                options.freq_ratio, options.comment, options.flush, source_messages());
    source_->parser->fast_scan = options.fast_scan;
}

PhoInput::~PhoInput()
{
    // Torn down in reverse order of construction, as each layer was built on the next.
    source_->close(source_);
    reader_->close(reader_);
    std::fclose(file_);
}

std::string PhoInput::next()
{
    Phone* phone = nullptr;
    const int status = source_->next(source_, &phone);
    // Only PHONE_OK comes with a phone to describe and free.
    if (status != PHONE_OK)
        return describe_status(status);
    std::string text = describe(phone);
    phone_free(phone);
    return text;
}

std::vector<std::string> PhoInput::drain(int max_calls)
{
    std::vector<std::string> out;
    for (int i = 0; i < max_calls; i++) {
        out.push_back(next());
        // FLUSH and ERROR do not stop the loop; max_calls bounds a stream that never ends.
        if (out.back() == "END" || out.back().rfind("FAILED", 0) == 0)
            break;
    }
    return out;
}

namespace {

std::string number(float value)
{
    char text[64];
    // Nine significant digits tell any two floats apart: 0.1f gives 0.100000001.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

}  // namespace

std::string describe(const Phone* phone)
{
    std::string text = std::string(phone->name) + " " + number(phone->duration);
    for (int i = 0; i < phone->point_count; i++)
        text += " (" + number(phone->points[i].position) + "," +
                number(phone->points[i].frequency) + ")";
    return text;
}

std::string describe_status(int status)
{
    switch (status) {
    case PHONE_OK:
        return "OK";
    case PHONE_END:
        return "END";
    case PHONE_FLUSH:
        return "FLUSH";
    case PHONE_ERROR:
        return "ERROR";
    default:
        if (status < 0)
            return "FAILED " + std::to_string(status);
        return "status " + std::to_string(status);
    }
}

namespace {

Outcome* capture = nullptr;

void receive(void*, const quenda_diagnostic* d)
{
    const int code = internal_code_of(d->detail);
    const int fatal = d->severity == QUENDA_SEVERITY_ERROR;
    const char* text = d->message;
    if (capture == nullptr) {
        std::fputs(text, stderr);
        return;
    }
    // The first fatal message fixes the code; later ones only add their text.
    if (fatal && !capture->fatal) {
        capture->fatal = true;
        capture->code = code;
    }
    capture->errors += text;
}

}  // namespace

Diagnostics source_messages()
{
    return Diagnostics{receive, nullptr};
}

// Captures do not nest: end_capture must come before the next begin.
void begin_capture()
{
    capture = new Outcome;
}

Outcome end_capture()
{
    Outcome outcome = *capture;
    delete capture;
    capture = nullptr;
    return outcome;
}

}  // namespace quenda::test
