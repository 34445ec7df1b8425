// Running the built program on synthetic voices: voices written once per
// test program, audio read back, pitch measured, and a child process that a
// test talks to while it runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/process.h"

namespace quenda::test {

// A 16000 Hz voice, P = 160 (100 Hz), phonemes _ (silence), a, i, m
// (voiced), s (unvoiced). Written once; the path stays valid for the run.
const std::string& small_voice_path();
// The same phonemes at 1000 Hz, P = 10.
const std::string& slow_voice_path();
// A voice whose only diphone is the silence _-_.
const std::string& silence_only_voice_path();
// The demo's toy voice.
const std::string& toy_voice_path();

ProcessResult quenda(const std::vector<std::string>& args, const std::string& input = "");

std::vector<int16_t> le_samples(const std::string& bytes, std::size_t from = 0);
std::vector<int16_t> be_samples(const std::string& bytes, std::size_t from = 0);
uint32_t le32_at(const std::string& bytes, std::size_t at);
uint32_t be32_at(const std::string& bytes, std::size_t at);
uint16_t le16_at(const std::string& bytes, std::size_t at);

// The lag (min_lag..max_lag) at which the normalized autocorrelation of the
// samples [from, to) peaks: the period of a steady voiced stretch.
int dominant_period(const std::vector<int16_t>& samples, std::size_t from, std::size_t to, int min_lag,
                    int max_lag);

// A child that a test feeds and reads while it runs. Every wait gives up
// (failing the test) after a minute instead of hanging.
class Child {
public:
    // ignore_sigpipe: the child starts with SIGPIPE ignored;
    // close_stdout: its standard output is a pipe nobody reads.
    Child(const std::vector<std::string>& args, bool ignore_sigpipe = false, bool close_stdout = false);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    void write(const std::string& text);
    void close_input();
    // Reads until standard output holds at least n bytes; false on a timeout or end.
    bool read_out_until(std::size_t n);
    // Reads until standard error holds the text; false on a timeout or end.
    bool read_err_until(const std::string& text);
    void signal(int number);
    // Closes the input, reads everything and returns the status.
    int wait();
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    bool pump(bool want_out, bool want_err);
    pid_t pid_ = -1;
    int in_ = -1, out_fd_ = -1, err_fd_ = -1;
    std::string out_, err_;
    int status_ = -1;
};

}  // namespace quenda::test
