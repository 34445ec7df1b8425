// quenda-server's speaking side, apart from HTTP: the voices (opened once,
// shared by every request), the gate that bounds the syntheses running and
// waiting, and one synthesis from text or SSML to encoded bytes, through
// the library's text speaker (one per request: making one costs tens of
// microseconds).
#pragma once

#include <quenda/quenda.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>


namespace quenda::server {

struct Voice {
    std::string name;
    std::string path;
    std::string language = "en-US";  // the text front end's language
    quenda_voice* voice = nullptr;
    std::set<std::string> phonemes;
    unsigned rate = 0;
    double pitch_hz = 0;  // its own pitch: rate / period
};

// The voices, opened at start and closed at exit. A request names a voice;
// no request reaches a path.
class Voices {
public:
    ~Voices();
    // Opens path under name; the message for the user on failure.
    std::string add(const std::string& name, const std::string& path);
    const Voice* find(const std::string& name) const;
    const Voice& first() const { return *voices_.front(); }
    const std::vector<std::unique_ptr<Voice>>& all() const { return voices_; }

private:
    std::vector<std::unique_ptr<Voice>> voices_;
};

// At most `running` syntheses at once and `waiting` more in line; a request
// beyond both is refused at once, one that waits past its deadline too.
class Gate {
public:
    Gate(unsigned running, unsigned waiting) : running_(running), waiting_(waiting) {}
    enum Entry { ADMITTED, FULL, TIMED_OUT };
    Entry enter(std::chrono::steady_clock::time_point deadline);
    void leave();
    unsigned running() const;
    unsigned waiting() const;
    unsigned capacity() const { return running_; }
    unsigned line() const { return waiting_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable free_;
    unsigned running_, waiting_;
    unsigned now_running_ = 0, now_waiting_ = 0;
};

// What a request asks for, checked.
struct Request {
    const Voice* voice = nullptr;
    std::string text;
    int format = 0;           // QUENDA_FORMAT_*
    unsigned sample_rate = 0;  // 0: the voice's
    double speed = 1.0;       // 2 speaks twice as fast
    double pitch_hz = 0;      // 0: the voice's
    bool ssml = false;
    bool timings = false;
    std::chrono::steady_clock::time_point deadline;
};

struct Timing {
    std::string kind;  // "word", "mark" or "phone"
    std::string name;
    double start = 0, end = 0;  // seconds; a mark: end == start
};

struct Result {
    bool ok = false;
    std::string error;  // when not ok
    bool timed_out = false;
    uint64_t samples = 0;  // at the output rate
    unsigned rate = 0;
    std::vector<Timing> timings;  // in the order of the speech, when asked for
};

// Checks SSML before a response starts: speaks it up to its first samples.
// Empty when it is fine, else the reader's message ("malformed SSML: line
// L, column C: ...").
std::string check_ssml(const Request& request);

// Speaks the request: encoded bytes go to write as they are made (at least
// once a block of samples); write returns false to stop (the client left).
// A wav, au or aiff stream has the header of a stream of unknown length.
Result synthesize(const Request& request, const std::function<bool(const std::string&)>& write);

}  // namespace quenda::server
