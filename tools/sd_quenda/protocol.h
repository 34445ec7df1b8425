// The output-module protocol of speech-dispatcher as this module reads and
// writes it: LF-ended lines on standard input, commands with optional bodies
// closed by a line holding a single dot; replies, events and audio blocks on
// standard output. The reader is a pure state machine over bytes, so memory
// stays bounded whatever arrives (long lines, endless bodies, binary junk).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quenda::sd {

enum class Command {
    Init,
    Speak,
    Char,
    Key,
    SoundIcon,
    Stop,
    Pause,
    Set,
    Audio,
    Loglevel,
    Debug,
    ListVoices,
    Quit,
    Unknown,
};

// True for the commands followed by a body that a dot line closes.
bool has_body(Command command);
// True for the bodies of name=value lines (SET, AUDIO, LOGLEVEL).
bool has_parameters(Command command);

struct Request {
    Command command = Command::Unknown;
    std::string line;  // the command line without its LF (DEBUG's arguments)
    // SPEAK, CHAR, KEY, SOUND_ICON: the text, the leading dot of a dotted
    // line removed and the LF before the closing dot dropped.
    std::string text;
    size_t text_lines = 0;
    bool too_large = false;  // the body went past the limit; text holds its start only
    // SET, AUDIO, LOGLEVEL: the name=value pairs in order; a line without
    // "=" or without a value makes bad_syntax.
    std::vector<std::pair<std::string, std::string>> parameters;
    bool bad_syntax = false;
};

class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    // A command with a body has been read; its body follows (the module
    // acknowledges it now, before the body).
    virtual void body_begins(const Request& request) = 0;
    // A whole request: a command without body, or one with its closing dot.
    virtual void request(Request& request) = 0;
};

struct Limits {
    size_t max_command_line = 4096;   // a longer command line is an unknown command
    size_t max_body = 1 << 20;        // bytes of a message body kept
    size_t max_parameters = 256;      // name=value lines of one SET kept
};

class Reader {
public:
    explicit Reader(const Limits& limits = Limits()) : limits_(limits) {}

    // Reads bytes cut anywhere; calls the handler for each complete request.
    void feed(const char* data, size_t size, RequestHandler& handler);
    // True when the input ended in the middle of a command or of a body.
    bool inside_request() const { return state_ != State::Command || !line_.empty() || skipping_; }

private:
    enum class State { Command, Body };
    void line_done(RequestHandler& handler);
    void body_line(RequestHandler& handler);

    Limits limits_;
    State state_ = State::Command;
    std::string line_;      // the line being read (bounded)
    bool skipping_ = false; // the line went past its bound; the rest is dropped
    Request current_;
};

Command command_of(const std::string& line);

// ---- Output ----------------------------------------------------------------

// One audio block: the 705 lines and the samples (16-bit, mono, the machine's
// byte order) with the protocol's escaping: LF and 0x7D are sent as 0x7D and
// the byte with its bit 5 inverted.
void append_audio_block(std::string& out, const int16_t* samples, size_t count, unsigned rate);
// The samples of an audio block's data line (between "705-AUDIO\0" and its
// LF); false on a bad escape.
bool unescape_audio(const char* data, size_t size, std::string& bytes);

// An index mark event: "700-NAME" then "700 INDEX MARK" (a line break in
// the name would end the event early and becomes a space).
void append_index_mark(std::string& out, const std::string& name);

}  // namespace quenda::sd
