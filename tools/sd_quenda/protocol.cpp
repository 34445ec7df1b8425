/*
 * Cuts the incoming bytes into lines and lines into requests, and formats audio blocks and index
 * marks for the way out. Reader::feed() collects a line in line_, line_done() takes it as a
 * command or as part of a body, and body_line() fills current_ until the closing dot hands it to
 * the handler. All progress is kept in the Reader, so input may be cut at any byte. What goes past
 * a limit is dropped and marked in the request, and reading goes on to the next line, so the
 * stream stays in step.
 */
#include "protocol.h"

#include <cstring>

namespace quenda::sd {

bool has_body(Command command)
{
    switch (command) {
    case Command::Speak:
    case Command::Char:
    case Command::Key:
    case Command::SoundIcon:
    case Command::Set:
    case Command::Audio:
    case Command::Loglevel:
        return true;
    default:
        return false;
    }
}

bool has_parameters(Command command)
{
    return command == Command::Set || command == Command::Audio || command == Command::Loglevel;
}

// The line must match exactly, including case; of the commands here, DEBUG alone may have
// arguments after it, and then a space must follow the word.
Command command_of(const std::string& line)
{
    static const struct {
        const char* name;
        Command command;
    } table[] = {
        {"INIT", Command::Init},       {"SPEAK", Command::Speak},
        {"CHAR", Command::Char},       {"KEY", Command::Key},
        {"SOUND_ICON", Command::SoundIcon}, {"STOP", Command::Stop},
        {"PAUSE", Command::Pause},     {"SET", Command::Set},
        {"AUDIO", Command::Audio},     {"LOGLEVEL", Command::Loglevel},
        {"LIST VOICES", Command::ListVoices}, {"QUIT", Command::Quit},
    };
    for (const auto& entry : table) {
        if (line == entry.name)
            return entry.command;
    }
    // DEBUG carries its arguments on the line: "DEBUG ON file", "DEBUG OFF".
    if (line == "DEBUG" || line.rfind("DEBUG ", 0) == 0)
        return Command::Debug;
    return Command::Unknown;
}

void Reader::feed(const char* data, size_t size, RequestHandler& handler)
{
    const char* end = data + size;
    while (data < end) {
        const char* lf = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
        const char* stop = lf != nullptr ? lf : end;
        // A line is kept up to its bound: a command line to the command
        // limit, a body line to what the body may still take (plus room to
        // recognize the closing dot).
        size_t room;
        if (state_ == State::Command || has_parameters(current_.command)) {
            room = limits_.max_command_line;
        } else {
            size_t kept = current_.text.size();
            // The longest line the body can still accept, with an added dot, has max_body - kept
            // bytes, so this bound cuts no line that would have fitted. With the body full, 2
            // bytes still tell "." from a longer line.
            room = kept < limits_.max_body ? limits_.max_body - kept + 2 : 2;
        }
        size_t piece = static_cast<size_t>(stop - data);
        // Once a line is overlong the rest is passed over, across calls if need be, until its LF.
        if (!skipping_) {
            size_t take = line_.size() < room ? room - line_.size() : 0;
            if (take > piece)
                take = piece;
            line_.append(data, take);
            if (take < piece)
                skipping_ = true;
        }
        data = stop;
        if (lf != nullptr) {
            ++data;
            line_done(handler);
        }
    }
}

void Reader::line_done(RequestHandler& handler)
{
    // An overlong line is not interpreted: as a command it becomes Unknown, and in a body it
    // cannot be the closing dot, so the body stays open.
    const bool overlong = skipping_;
    skipping_ = false;
    if (state_ == State::Body) {
        if (!overlong) {
            body_line(handler);
        } else if (has_parameters(current_.command)) {
            current_.bad_syntax = true;
        } else {
            current_.too_large = true;
            current_.text_lines++;
        }
        line_.clear();
        return;
    }
    Request request;
    request.command = overlong ? Command::Unknown : command_of(line_);
    request.line = std::move(line_);
    line_.clear();
    if (has_body(request.command)) {
        current_ = std::move(request);
        state_ = State::Body;
        handler.body_begins(current_);
        return;
    }
    handler.request(request);
}

void Reader::body_line(RequestHandler& handler)
{
    if (line_ == ".") {
        state_ = State::Command;
        if (!has_parameters(current_.command) && !current_.text.empty() && current_.text.back() == '\n')
            current_.text.pop_back();
        // Moved out and reset before the handler runs, so the next body starts with clean flags
        // and an empty text.
        Request done = std::move(current_);
        current_ = Request();
        handler.request(done);
        return;
    }
    if (has_parameters(current_.command)) {
        if (current_.parameters.size() >= limits_.max_parameters) {
            current_.bad_syntax = true;
            return;
        }
        // The first "=" divides the line: "a=b=c" gives the name "a" and the value "b=c", while
        // "=x" and "a=" are bad syntax. Later lines are still read up to the dot.
        size_t equals = line_.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == line_.size()) {
            current_.bad_syntax = true;
            return;
        }
        current_.parameters.emplace_back(line_.substr(0, equals), line_.substr(equals + 1));
        return;
    }
    // A line that starts with a dot had one added by the sender.
    size_t from = !line_.empty() && line_[0] == '.' ? 1 : 0;
    current_.text_lines++;
    // Without this, a short line after a refused one could still fit, and the text would have a
    // gap instead of being the plain start of the message.
    if (current_.too_large)
        return;
    size_t length = line_.size() - from;
    // The 1 is for the LF added below. With a limit of 10, two lines of "abcd" fill it exactly,
    // and even an empty third line is too much.
    if (current_.text.size() + length + 1 > limits_.max_body) {
        current_.too_large = true;
        return;
    }
    current_.text.append(line_, from, length);
    current_.text.push_back('\n');
}

void append_audio_block(std::string& out, const int16_t* samples, size_t count, unsigned rate)
{
    // The lowest byte of 1 comes first in memory on a little-endian machine; the samples are sent
    // as they lie in memory and the header names their order.
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    out += "705-bits=16\n705-num_channels=1\n705-sample_rate=";
    out += std::to_string(rate);
    out += "\n705-num_samples=";
    out += std::to_string(count);
    out += first == 1 ? "\n705-big_endian=0\n" : "\n705-big_endian=1\n";
    out += "705-AUDIO";
    // Appended by itself because a NUL inside a string literal would end the += early.
    out.push_back('\0');
    const auto* bytes = reinterpret_cast<const unsigned char*>(samples);
    const size_t size = count * 2;
    out.reserve(out.size() + size + size / 64 + 16);
    for (size_t i = 0; i < size; ++i) {
        unsigned char b = bytes[i];
        // An LF in the samples would end the data line, so 0x0A is sent as 0x7D 0x2A, and 0x7D
        // itself as 0x7D 0x5D. The sample count in the header is the one before escaping.
        if (b == '\n' || b == 0x7D) {
            out.push_back(static_cast<char>(0x7D));
            out.push_back(static_cast<char>(b ^ 0x20));
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    out += "\n705 AUDIO\n";
}

// Undoes the escaping above. A bare LF or a 0x7D with nothing after it gives false, and bytes then
// holds what was decoded up to there.
bool unescape_audio(const char* data, size_t size, std::string& bytes)
{
    bytes.clear();
    for (size_t i = 0; i < size; ++i) {
        char c = data[i];
        if (c == '\n')
            return false;
        if (c == 0x7D) {
            if (++i == size)
                return false;
            bytes.push_back(static_cast<char>(data[i] ^ 0x20));
        } else {
            bytes.push_back(c);
        }
    }
    return true;
}

void append_index_mark(std::string& out, const std::string& name)
{
    out += "700-";
    // A name cannot carry a line break: it would end the event early.
    for (char c : name)
        out.push_back(c == '\n' || c == '\r' ? ' ' : c);
    out += "\n700 INDEX MARK\n";
}

}  // namespace quenda::sd
