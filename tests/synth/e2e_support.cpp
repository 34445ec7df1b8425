/*
 * Writes synthetic voice databases, runs the built program on them and decodes the audio it
 * returns. Each voice path is computed on first use and kept in a function-local static, so the
 * tests of one process share the files in a single temporary directory. Child covers runs that a
 * test must steer: its constructor wires three pipes and forks, pump() moves what the program
 * prints into two strings, and the read and wait calls loop on pump(). wait() has to come after
 * the last write or signal, since it closes the input and reaps the process.
 */
#include "e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <memory>
#include <stdexcept>

#include "writer/writer.h"
#include "toy_voice.h"

namespace quenda::test {

namespace {

TempDir& voice_dir()
{
    static TempDir* dir = new TempDir;  // lives until the process ends
    return *dir;
}

std::string write_voice(const std::string& name, const writer::DatabaseDescription& layout)
{
    std::string path = voice_dir().file(name);
    if (!writer::write_database_file(layout, path))
        throw std::runtime_error("cannot write " + path);
    return path;
}

std::vector<toyvoice::Phoneme> small_phonemes()
{
    using toyvoice::Kind;
    return {{"a", Kind::Voiced, 4}, {"i", Kind::Voiced, 4}, {"m", Kind::Voiced, 3}, {"s", Kind::Unvoiced, 3}};
}

}  // namespace

const std::string& small_voice_path()
{
    static const std::string path = [] {
        toyvoice::Options o;
        o.phonemes = small_phonemes();
        o.info = {"small test voice", "second string"};
        return write_voice("small.qdb", toyvoice::make_voice(o));
    }();
    return path;
}

const std::string& slow_voice_path()
{
    static const std::string path = [] {
        toyvoice::Options o;
        o.sample_rate = 1000;
        o.period = 10;
        o.phonemes = small_phonemes();
        return write_voice("slow.qdb", toyvoice::make_voice(o));
    }();
    return path;
}

const std::string& silence_only_voice_path()
{
    static const std::string path = [] {
        toyvoice::Options o;
        o.phonemes = {};
        writer::DatabaseDescription layout = toyvoice::make_voice(o);
        // Keeps just the last diphone, so this depends on make_voice() placing _-_ at the end of
        // the list; another order would leave a different diphone in the file.
        layout.diphones.erase(layout.diphones.begin(), layout.diphones.end() - 1);
        return write_voice("silence.qdb", layout);
    }();
    return path;
}

const std::string& toy_voice_path()
{
    static const std::string path = write_voice("toy.qdb", toyvoice::make_voice(toyvoice::Options{}));
    return path;
}

ProcessResult quenda(const std::vector<std::string>& args, const std::string& input)
{
    return run_process(QUENDA_BINARY, args, input);
}

std::vector<int16_t> le_samples(const std::string& bytes, std::size_t from)
{
    std::vector<int16_t> out;
    // A last odd byte is left out, and a start at or past the end gives no samples. The bytes go
    // through unsigned char because a negative char would set all the upper bits in the OR.
    for (std::size_t i = from; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<int16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return out;
}

std::vector<int16_t> be_samples(const std::string& bytes, std::size_t from)
{
    std::vector<int16_t> out;
    for (std::size_t i = from; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<int16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                           static_cast<unsigned char>(bytes[i + 1])));
    return out;
}

uint32_t le32_at(const std::string& b, std::size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = (v << 8) | static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)));
    return v;
}

uint32_t be32_at(const std::string& b, std::size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v = (v << 8) | static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)));
    return v;
}

uint16_t le16_at(const std::string& b, std::size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(b.at(at)) |
                                 (static_cast<unsigned char>(b.at(at + 1)) << 8));
}

int dominant_period(const std::vector<int16_t>& s, std::size_t from, std::size_t to, int min_lag, int max_lag)
{
    int best = 0;
    // Below the -1.0 of a silent stretch, so the first lag is accepted whatever its score;
    // all-zero samples therefore give min_lag, and 0 comes back only for an empty lag range.
    double best_score = -2.0;
    for (int lag = min_lag; lag <= max_lag; lag++) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = from; i + static_cast<std::size_t>(lag) < to; i++) {
            const double x = s[i], y = s[i + static_cast<std::size_t>(lag)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double score = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : -1.0;
        // A steady tone of period 80 matches nearly as well at 160 and 240; the margin keeps the
        // shortest lag when the scores differ by rounding alone.
        if (score > best_score + 1e-9) {
            best_score = score;
            best = lag;
        }
    }
    return best;
}

Child::Child(const std::vector<std::string>& args, bool ignore_sigpipe, bool close_stdout)
{
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe failed");
    std::signal(SIGPIPE, SIG_IGN);  // the test itself must survive a closed pipe
    // Closed before the fork, so that no write of the child can land in the
    // pipe's buffer while a reader still exists.
    if (close_stdout) {
        close(out[0]);
        out[0] = -1;
    }
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must drop its copy of in[1] above all: while it held that writing end, its own
        // standard input could never reach the end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            if (fd >= 0)
                close(fd);
        // An ignored signal stays ignored across execv, so without this line the child would
        // inherit the SIG_IGN set for the test.
        std::signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
        std::vector<std::string> copy = args;
        std::vector<char*> argv{const_cast<char*>(QUENDA_BINARY)};
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(QUENDA_BINARY, argv.data());
        _exit(127);
    }
    // With out[1] or err[1] still open here, reading would never report the end after the child
    // exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_fd_ = out[0];
    err_fd_ = err[0];
}

Child::~Child()
{
    // A status of 0 or more means wait() has reaped the child; its pid may then belong to another
    // process and must not be killed.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_fd_, err_fd_})
        if (fd >= 0)
            close(fd);
}

void Child::write(const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = ::write(in_, text.data() + sent, text.size() - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("write to the child failed");
        sent += static_cast<std::size_t>(n);
    }
}

void Child::close_input()
{
    if (in_ >= 0)
        close(in_);
    in_ = -1;
}

// One poll round on the open outputs; false when nothing can come any more
// or nothing came within a minute.
bool Child::pump(bool want_out, bool want_err)
{
    struct pollfd fds[2];
    int n = 0;
    int oi = -1, ei = -1;
    if (want_out && out_fd_ >= 0) {
        fds[n] = {out_fd_, POLLIN, 0};
        oi = n++;
    }
    if (want_err && err_fd_ >= 0) {
        fds[n] = {err_fd_, POLLIN, 0};
        ei = n++;
    }
    if (n == 0)
        return false;
    int r = poll(fds, static_cast<nfds_t>(n), 60000);
    if (r < 0 && errno == EINTR)
        return true;
    if (r <= 0)
        return false;
    char buffer[65536];
    // A hang-up without data also sets revents; read then returns 0 and the descriptor becomes -1,
    // which takes it out of later rounds.
    if (oi >= 0 && fds[oi].revents) {
        ssize_t got = read(out_fd_, buffer, sizeof buffer);
        if (got > 0)
            out_.append(buffer, static_cast<std::size_t>(got));
        else {
            close(out_fd_);
            out_fd_ = -1;
        }
    }
    if (ei >= 0 && fds[ei].revents) {
        ssize_t got = read(err_fd_, buffer, sizeof buffer);
        if (got > 0)
            err_.append(buffer, static_cast<std::size_t>(got));
        else {
            close(err_fd_);
            err_fd_ = -1;
        }
    }
    return true;
}

bool Child::read_out_until(std::size_t n)
{
    // Both outputs are drained though one is awaited, because a child stuck on a full standard
    // error pipe would never finish its standard output.
    while (out_.size() < n)
        if (!pump(true, true))
            return false;
    return true;
}

bool Child::read_err_until(const std::string& text)
{
    while (err_.find(text) == std::string::npos)
        if (!pump(true, true))
            return false;
    return true;
}

void Child::signal(int number)
{
    kill(pid_, number);
}

int Child::wait()
{
    // The end of input lets the child finish, and its outputs are emptied before waitpid, which
    // would otherwise block on a child stuck writing to a full pipe.
    close_input();
    while (out_fd_ >= 0 || err_fd_ >= 0)
        if (!pump(true, true))
            break;
    int status = 0;
    waitpid(pid_, &status, 0);
    // Death by a signal maps to 128 plus its number, as in a shell: SIGKILL (9) gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

}  // namespace quenda::test
