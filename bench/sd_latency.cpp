// sd_latency: how fast sd_quenda answers speech-dispatcher. It starts the
// module on pipes, as speech-dispatcher does, and times over N requests (1,000
// by default) the two delays a screen-reader user feels: from SPEAK to the
// first audio block (705), and from STOP to 703 STOP. After each 703 it checks
// that no audio block of that message follows. It reports the median, the
// 99th percentile and the largest of each; it asserts no time.
//
//   sd_latency SD_QUENDA VOICE_FOLDER [--requests N] [--text TEXT]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
    int in = -1;   // the module's standard input
    int out = -1;  // its standard output
    pid_t pid = -1;
    std::string buffer;

    void send(const std::string& s)
    {
        const char* p = s.data();
        size_t n = s.size();
        while (n > 0) {
            ssize_t w = ::write(in, p, n);
            if (w <= 0) {
                std::perror("sd_latency: write");
                std::exit(1);
            }
            p += w;
            n -= static_cast<size_t>(w);
        }
    }

    // The next line, without its LF.
    std::string line()
    {
        for (;;) {
            size_t lf = buffer.find('\n');
            if (lf != std::string::npos) {
                std::string l = buffer.substr(0, lf);
                buffer.erase(0, lf + 1);
                return l;
            }
            char chunk[65536];
            ssize_t n = ::read(out, chunk, sizeof chunk);
            if (n <= 0) {
                std::fprintf(stderr, "sd_latency: the module closed its output\n");
                std::exit(1);
            }
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    // Lines up to one whose code is code and which ends its reply.
    void until(const char* code)
    {
        for (;;) {
            std::string l = line();
            if (l.size() >= 4 && l.compare(0, 3, code) == 0 && l[3] == ' ')
                return;
        }
    }
};

Pipe start(const char* program, const std::string& conf)
{
    int to[2], from[2];
    if (::pipe(to) != 0 || ::pipe(from) != 0) {
        std::perror("sd_latency: pipe");
        std::exit(1);
    }
    Pipe p;
    p.pid = ::fork();
    if (p.pid == 0) {
        ::dup2(to[0], 0);
        ::dup2(from[1], 1);
        ::close(to[1]);
        ::close(from[0]);
        ::execl(program, program, conf.c_str(), static_cast<char*>(nullptr));
        std::perror("sd_latency: exec");
        std::_Exit(127);
    }
    ::close(to[0]);
    ::close(from[1]);
    p.in = to[1];
    p.out = from[0];
    return p;
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void report(const char* what, std::vector<double> v, double target_ms)
{
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5))]; };
    std::printf("%-28s median %7.3f ms   p99 %7.3f ms   max %7.3f ms   (%zu requests)\n", what, at(0.5), at(0.99),
                v.back(), v.size());
    // make bench gathers the rows of its run in the file QUENDA_BENCH_TABLE names.
    if (const char* table = std::getenv("QUENDA_BENCH_TABLE"); table != nullptr && *table != '\0') {
        if (std::FILE* f = std::fopen(table, "a")) {
            std::fprintf(f, "| sd_quenda, %s (%zu requests) | median %.2f ms, p99 %.2f ms | target %.0f ms |\n", what,
                         v.size(), at(0.5), at(0.99), target_ms);
            std::fclose(f);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: sd_latency SD_QUENDA VOICE_FOLDER [--requests N] [--text TEXT]\n");
        return 2;
    }
    int requests = 1000;
    std::string text =
        "<speak>The quick brown fox jumps over the lazy dog near the bank of the river.<mark name=\"__spd_id_0\"/> "
        "It was a bright cold day in April, and the clocks were striking thirteen.<mark name=\"__spd_id_1\"/> "
        "Call me Ishmael.</speak>";
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--requests") == 0)
            requests = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--text") == 0)
            text = argv[i + 1];
    }
    ::signal(SIGPIPE, SIG_IGN);
    char conf_name[] = "/tmp/sd_latency-XXXXXX";
    int fd = ::mkstemp(conf_name);
    std::string conf = std::string("QuendaVoiceFolder \"") + argv[2] + "\"\n";
    if (fd < 0 || ::write(fd, conf.data(), conf.size()) != static_cast<ssize_t>(conf.size())) {
        std::perror("sd_latency: configuration");
        return 1;
    }
    ::close(fd);

    Pipe m = start(argv[1], conf_name);
    m.send("INIT\n");
    m.until("299");
    m.send("AUDIO\naudio_output_method=server\n.\n");
    m.until("203");
    m.send("SET\nrate=0\npitch=0\nvolume=100\nlanguage=en\nsynthesis_voice=NULL\n.\n");
    m.until("203");
    m.until("203");

    std::vector<double> first_audio, stop;
    int late_audio = 0, ended_before_stop = 0;
    for (int i = 0; i < requests; ++i) {
        auto t0 = Clock::now();
        // As speech-dispatcher does: the command, its acknowledgement, the body.
        m.send("SPEAK\n");
        m.until("202");
        m.send(text + "\n.\n");
        bool ended = false;
        for (;;) {
            std::string l = m.line();
            if (l.compare(0, 4, "705-") == 0) {
                first_audio.push_back(ms(Clock::now() - t0));
                break;
            }
            if (l == "702 END") {
                ended = true;
                break;
            }
        }
        if (ended) {
            ++ended_before_stop;
            continue;
        }
        auto t1 = Clock::now();
        m.send("STOP\n");
        bool done = false;
        while (!done) {
            std::string l = m.line();
            if (l == "703 STOP" || l == "702 END") {
                stop.push_back(ms(Clock::now() - t1));
                if (l == "702 END")
                    ++ended_before_stop;
                done = true;
            }
        }
        // The next request's first reply must come next: nothing of the
        // stopped message after its 703.
        m.send("LIST VOICES\n");
        for (;;) {
            std::string l = m.line();
            if (l.compare(0, 3, "705") == 0 || l.compare(0, 3, "700") == 0)
                ++late_audio;
            if (l.size() >= 4 && l.compare(0, 3, "200") == 0 && l[3] == ' ')
                break;
        }
    }
    m.send("QUIT\n");
    m.until("210");
    ::close(m.in);
    int status = 0;
    ::waitpid(m.pid, &status, 0);
    ::unlink(conf_name);

    std::printf("sd_quenda: %d requests of %zu bytes of SSML\n", requests, text.size());
    report("SPEAK -> first 705 AUDIO", first_audio, 10);
    if (!stop.empty())
        report("STOP -> 703 STOP", stop, 5);
    // A message may end on its own (702) before the STOP is read, when the
    // machine is busy: that STOP then has nothing to stop.
    std::printf("audio or marks after 703: %d; messages that ended before their STOP: %d\n", late_audio,
                ended_before_stop);
    return late_audio == 0 ? 0 : 1;
}
