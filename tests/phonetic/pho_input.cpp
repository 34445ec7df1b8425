#include "pho_input.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "common/diagnostics.h"

namespace quenda::test {

PhoInput::PhoInput(std::string text, const SourceOptions& options) : text_(std::move(text))
{
    // fmemopen reads exactly the bytes given, NULs included.
    file_ = fmemopen(text_.data(), text_.size(), "r");
    if (file_ == nullptr)
        file_ = std::tmpfile();
    if (file_ == nullptr)
        throw std::runtime_error("cannot open the pho text");
    reader_ = line_reader_create(file_);
    source_ = pho_source_create(reader_, SILENCE, options.default_pitch, options.time_ratio,
                                options.freq_ratio, options.comment, options.flush);
}

PhoInput::~PhoInput()
{
    source_->close(source_);
    reader_->close(reader_);
    std::fclose(file_);
}

std::string PhoInput::next()
{
    Phone* phone = nullptr;
    const int status = source_->next(source_, &phone);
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
        if (out.back() == "END")
            break;
    }
    return out;
}

namespace {

std::string number(float value)
{
    char text[64];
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
        return "status " + std::to_string(status);
    }
}

namespace {

FILE* capture_file = nullptr;
int saved_stderr = -1;

[[noreturn]] void throw_fatal(int code)
{
    throw FatalReport{code};
}

}  // namespace

void begin_capture()
{
    std::fflush(stderr);
    capture_file = std::tmpfile();
    if (capture_file == nullptr)
        throw std::runtime_error("cannot make a temporary file");
    saved_stderr = dup(2);
    dup2(fileno(capture_file), 2);
    set_fatal_handler(throw_fatal);
}

Outcome end_capture(bool fatal, int code)
{
    set_fatal_handler(nullptr);
    std::fflush(stderr);
    dup2(saved_stderr, 2);
    close(saved_stderr);
    saved_stderr = -1;

    Outcome outcome;
    outcome.fatal = fatal;
    outcome.code = code;
    std::rewind(capture_file);
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, capture_file)) > 0)
        outcome.errors.append(chunk, got);
    std::fclose(capture_file);
    capture_file = nullptr;
    return outcome;
}

}  // namespace quenda::test
