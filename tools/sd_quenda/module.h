// The module: answers speech-dispatcher's requests on one thread and speaks
// on another, so that STOP and PAUSE are read while a message is spoken.
// Every line that goes out passes through one lock, so an audio block, a
// mark or an event is never cut by another; once a message is stopped,
// nothing more of it is written, and its last event (702, 703 or 704) goes
// out once.
#pragma once

#include <quenda/quenda.h>
#include <quenda/quenda_text.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "protocol.h"
#include "script.h"
#include "settings.h"
#include "voices.h"

namespace quenda::sd {

class Module : public RequestHandler {
public:
    // Writes the protocol's output to out_fd; logs to standard error.
    Module(const Config& config, int out_fd);
    ~Module() override;

    void body_begins(const Request& request) override;
    void request(Request& request) override;
    // The input ended; mid_request when it ended inside a request.
    void end_of_input(bool mid_request);

    bool finished() const { return quit_ || init_failed_; }
    int exit_status() const { return init_failed_ ? 1 : 0; }

private:
    struct Job {
        std::string ssml;  // a message spoken as it came (SSML or plain text)
        Script script;     // else: the pieces the reading settings made
        Settings settings;
    };

    void init();
    void speak(Request& request);
    void set(Request& request);
    void audio(Request& request);
    void list_voices();
    void stop();
    void pause();
    void debug(const std::string& line);
    void shutdown();

    // Output, each with the lock taken by the caller or by itself.
    void send(const std::string& text);
    void send_locked(const std::string& text);

    // The synthesis thread and its pieces.
    void worker();
    void speak_job(Job& job);
    void speak_text(const std::string& text);
    void flush_block();
    void emit_mark(const std::string& name);
    void emit_icon(const std::string& path);
    static int sink(void* user, const int16_t* samples, size_t count);
    static void event(void* user, const quenda_event* event);
    static void diagnostic(void* user, const quenda_diagnostic* diagnostic);
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    Config config_;
    Catalog catalog_;
    Settings settings_;
    int out_fd_;
    bool initialized_ = false;
    bool init_failed_ = false;
    bool quit_ = false;
    bool output_failed_ = false;
    std::mutex log_mutex_;  // the log is written from both threads
    FILE* debug_file_ = nullptr;

    // Shared between the two threads, under out_mutex_.
    std::mutex out_mutex_;
    std::condition_variable changed_;
    bool active_ = false;        // a message's BEGIN is out and its last event not yet
    bool busy_ = false;          // the worker holds a job
    bool have_job_ = false;
    bool closing_ = false;
    Job job_;
    // The message's speaker while it is spoken, under its own lock: a STOP
    // cancels it at once, without waiting for an audio block being written.
    std::mutex speaker_mutex_;
    quenda_text_speaker* speaker_ = nullptr;
    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> pause_requested_{false};

    // The worker's own.
    std::thread thread_;
    std::vector<int16_t> block_;
    bool first_block_ = true;
    unsigned rate_ = 16000;
    std::string scratch_;
};

}  // namespace quenda::sd
