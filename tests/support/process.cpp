/*
 * Runs a child program while feeding its input and draining both outputs, and makes temporary
 * folders for tests. run_process forks, joins three pipes to the child and serves them from one
 * poll loop, so neither side waits on a full pipe, then folds the exit status or signal into one
 * number. Each TempDir enters its folder in a list shared with an exit handler: the destructor
 * removes the folder and its entry, and the handler takes those still listed when exit() skips the
 * destructor.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quenda::test {

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& input, const std::string& workdir,
                          const std::string& arg0)
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child has to drop its own copy of the input's write end, or its standard input would
        // never reach end of file.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        if (!workdir.empty() && chdir(workdir.c_str()) != 0)
            _exit(127);
        std::vector<char*> argv;
        std::string first = arg0.empty() ? program : arg0;
        argv.push_back(first.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stream buffers
        // inherited from the test.
        _exit(127);
    }
    close(in_pipe[0]);
    // While the parent held these write ends, its reads would see no end of file after the child
    // exits.
    close(out_pipe[1]);
    close(err_pipe[1]);
    signal(SIGPIPE, SIG_IGN);
    // A blocking write of a large input would stop the loop from draining the outputs, and both
    // processes could wait forever.
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);

    ProcessResult result;
    std::size_t sent = 0;
    bool in_open = true;
    if (input.empty()) {
        close(in_pipe[1]);
        in_open = false;
    }
    bool out_open = true, err_open = true;
    char buffer[65536];
    while (out_open || err_open) {
        struct pollfd fds[3];
        int n = 0;
        int out_i = -1, err_i = -1, in_i = -1;
        if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; out_i = n++; }
        if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; err_i = n++; }
        if (in_open) { fds[n] = {in_pipe[1], POLLOUT, 0}; in_i = n++; }
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Any event counts, not just POLLIN: a hang-up also lands here, and the read then returns
        // 0 and ends the stream.
        if (out_i >= 0 && fds[out_i].revents) {
            ssize_t got = read(out_pipe[0], buffer, sizeof buffer);
            if (got > 0) result.out.append(buffer, got); else out_open = false;
        }
        if (err_i >= 0 && fds[err_i].revents) {
            ssize_t got = read(err_pipe[0], buffer, sizeof buffer);
            if (got > 0) result.err.append(buffer, got); else err_open = false;
        }
        if (in_i >= 0 && fds[in_i].revents) {
            ssize_t put = write(in_pipe[1], input.data() + sent, input.size() - sent);
            if (put > 0)
                sent += static_cast<std::size_t>(put);
            if (put < 0 || sent == input.size()) {
                close(in_pipe[1]);
                in_open = false;
            }
        }
    }
    if (in_open)
        close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // For example, exit(3) gives 3, and a death by SIGKILL (9) gives 137.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    return result;
}

namespace {

// A death test's child leaves through exit(), never reaching the destructor
// of a folder it made; the folders still open at exit are removed then, each
// only by the process that made it.
struct OpenFolder {
    std::string path;
    pid_t owner;
};
std::vector<OpenFolder>& open_folders()
{
    // The list is not deleted, so it still exists when the exit handler runs, whatever the order
    // of static destruction.
    static std::vector<OpenFolder>* folders = new std::vector<OpenFolder>();
    return *folders;
}

void remove_open_folders()
{
    for (const OpenFolder& f : open_folders()) {
        // A forked child inherits a copy of the list; the owner check keeps it from deleting its
        // parent's folders.
        if (f.owner == getpid()) {
            std::error_code ec;
            std::filesystem::remove_all(f.path, ec);
        }
    }
}

}  // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quenda-test-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so pattern then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    static const bool registered = (std::atexit(remove_open_folders), true);
    (void)registered;
    open_folders().push_back({path_, getpid()});
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    auto& folders = open_folders();
    for (auto it = folders.begin(); it != folders.end(); ++it) {
        if (it->path == path_) {
            folders.erase(it);
            break;
        }
    }
}

std::string TempDir::write(const std::string& name, const std::string& content) const
{
    std::string p = file(name);
    std::ofstream out(p, std::ios::binary);
    out << content;
    return p;
}

std::string read_file(const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace quenda::test
