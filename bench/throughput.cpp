// Whole-process benchmark: a long generated pho text spoken by the quenda
// program into a file and into a pipe, with the figures a user of a voice
// cares about: speed against real time, memory, the time to open the
// database, and the latency from a flushed phone to its first audio. It
// measures and prints; it asserts no time. The output's SHA-256 shows that a
// faster build still writes the same bytes.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>

#include "database/database.h"
#include "database/diphone_table.h"
#include "floor.h"
#include "inprocess.h"
#include "pho_generator.h"
#include "support/sha256.h"

namespace {

using namespace quenda;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "throughput: %s\n", what.c_str());
    std::exit(1);
}

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct RunResult {
    double cpu_seconds = 0;
    double user_seconds = 0;
    double system_seconds = 0;
    double wall_seconds = 0;
    long peak_rss_kb = 0;
    long peak_anon_kb = 0;  // private memory: heap, stacks, written pages
    long peak_file_kb = 0;  // file-backed pages: the program and its libraries
    int status = -1;
    uint64_t bytes = 0;
    std::string sha256;
};

double seconds_of(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Waits up to timeout_ms for fd to be readable.
bool readable(int fd, int timeout_ms)
{
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int r = poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

// The resident memory of a running process's own image, in kB, as its peak
// and its private (anonymous) and file-backed parts (0 when it cannot be
// read). The kernel's peak for a reaped child would also count this
// program's memory, which the child had until its exec. File-backed pages
// (the program and its libraries) are the page cache's, shared
// by every process that uses them.
struct Memory {
    long peak_kb = 0;
    long anon_kb = 0;
    long file_kb = 0;
    void sample(pid_t pid)
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
        std::FILE* f = std::fopen(path, "r");
        if (f == nullptr)
            return;
        char line[256];
        long kb = 0;
        while (std::fgets(line, sizeof line, f) != nullptr) {
            if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
                peak_kb = std::max(peak_kb, kb);
            else if (std::sscanf(line, "RssAnon: %ld kB", &kb) == 1)
                anon_kb = std::max(anon_kb, kb);
            else if (std::sscanf(line, "RssFile: %ld kB", &kb) == 1)
                file_kb = std::max(file_kb, kb);
        }
        std::fclose(f);
    }
};

// Starts the program with posix_spawn, which shares this process's memory
// until the exec instead of copying it: a forked copy of this process (which
// holds the previous run's output) would be torn down by the exec on the
// child's CPU time. posix_spawn returns once the program runs.
pid_t spawn(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0)
        fail("cannot start " + args[0]);
    return pid;
}

// Runs argv with standard input from in_path and standard error to
// /dev/null; with capture, its standard output is read (and hashed) here.
// Its peak memory is sampled every half millisecond while it runs.
RunResult run(const std::vector<std::string>& args, const char* in_path, bool capture, bool sample_memory)
{
    int out_pipe[2] = {-1, -1};
    if (capture && pipe(out_pipe) != 0)
        fail("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (capture) {
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
        posix_spawn_file_actions_addclose(&actions, out_pipe[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    const auto start = Clock::now();
    const pid_t pid = spawn(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    RunResult result;
    Memory memory;
    std::vector<char> received;
    if (capture) {
        // The output is only collected while the program runs, so that the
        // pipe rarely fills and the program seldom waits on it; it is hashed
        // afterwards.
        close(out_pipe[1]);
        received.resize(1 << 20);
        for (;;) {
            if (sample_memory)
                memory.sample(pid);
            if (!readable(out_pipe[0], sample_memory ? 1 : -1))
                continue;
            if (received.size() - result.bytes < (1 << 18))
                received.resize(received.size() * 2);
            ssize_t got = read(out_pipe[0], received.data() + result.bytes, received.size() - result.bytes);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            result.bytes += static_cast<uint64_t>(got);
        }
        close(out_pipe[0]);
    }
    int status = 0;
    rusage usage{};
    for (;;) {
        if (sample_memory)
            memory.sample(pid);
        const pid_t done = wait4(pid, &status, sample_memory ? WNOHANG : 0, &usage);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            fail("wait4 failed");
        if (sample_memory)
            usleep(500);
    }
    result.wall_seconds = ms_since(start) / 1000.0;
    result.user_seconds = seconds_of(usage.ru_utime);
    result.system_seconds = seconds_of(usage.ru_stime);
    result.cpu_seconds = result.user_seconds + result.system_seconds;
    result.peak_rss_kb = memory.peak_kb;
    result.peak_anon_kb = memory.anon_kb;
    result.peak_file_kb = memory.file_kb;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (capture)
        result.sha256 = test::sha256_hex(std::string(received.data(), result.bytes));
    return result;
}

std::string file_sha256(const std::string& path, uint64_t* size)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        fail("cannot read " + path);
    std::string bytes;
    std::vector<char> buffer(1 << 16);
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
        bytes.append(buffer.data(), got);
    std::fclose(f);
    *size = bytes.size();
    return test::sha256_hex(bytes);
}

// The best of several runs: the least disturbed by the rest of the machine.
RunResult best_of(int runs, const std::vector<std::string>& args, const char* in_path, bool capture,
                  const std::string& out_file, bool sample_memory = true)
{
    RunResult best;
    for (int i = 0; i < runs; i++) {
        // Each run writes a new file, as a user's run usually does, rather
        // than paying for the previous run's file being cut to nothing.
        if (!out_file.empty())
            std::remove(out_file.c_str());
        RunResult r = run(args, in_path, capture, sample_memory);
        if (r.status != 0)
            fail("quenda ended with status " + std::to_string(r.status));
        if (!capture)
            r.sha256 = file_sha256(out_file, &r.bytes);
        if (i > 0 && r.sha256 != best.sha256)
            fail("two runs on the same input wrote different bytes");
        if (i == 0 || r.cpu_seconds < best.cpu_seconds)
            best = r;
    }
    return best;
}

// Medians of opening and closing the database in this process, and the
// heap that an open database keeps (its index, names and voicing table).
void open_figures(const char* voice, double* median_ms, double* heap_mb)
{
    struct mallinfo2 before = mallinfo2();
    Database* db = nullptr;
    open_database(voice, nullptr, nullptr, Diagnostics{}, &db);
    struct mallinfo2 after = mallinfo2();
    *heap_mb = static_cast<double>(after.uordblks - before.uordblks) / (1024.0 * 1024.0);
    db->close(db);
    std::vector<double> times;
    for (int i = 0; i < 201; i++) {
        const auto start = Clock::now();
        open_database(voice, nullptr, nullptr, Diagnostics{}, &db);
        const double ms = ms_since(start);
        db->close(db);
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    *median_ms = times[times.size() / 2];
}

// A voiced-looking phone that silence may precede and follow.
std::string latency_phone(const Database* db)
{
    const DiphoneTable* table = db->table;
    std::vector<std::string> candidates;
    for (int s = 0; s < table->size; s++) {
        const DiphoneInfo* info = table->slots[s].info;
        if (info != nullptr && std::strcmp(info->left, db->silence) == 0 &&
            std::strcmp(info->right, db->silence) != 0 && table_lookup(table, info->right, db->silence) >= 0)
            candidates.push_back(info->right);
    }
    if (candidates.empty())
        fail("no phone between two silences in this voice");
    std::sort(candidates.begin(), candidates.end());
    return candidates.front();
}


// A running quenda reading standard input: each round writes one pitched
// phone, a silence and a flush line, and times the first audio byte.
void latency(const std::string& quenda, const char* voice, const std::string& phone, int rounds,
             double* median_ms, double* worst_ms)
{
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0)
        fail("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    const pid_t pid = spawn({quenda, voice, "-", "-"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    const std::string text = phone + " 120 (0,110) (100,140)\n" + std::string("_ 40\n#\n");
    std::vector<char> buffer(1 << 16);
    std::vector<double> times;
    // Round 0 also waits for the program to start and open the database; it
    // is not counted.
    for (int i = 0; i <= rounds; i++) {
        const auto start = Clock::now();
        if (write(in_pipe[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            fail("cannot write to quenda");
        if (!readable(out_pipe[0], 5000))
            fail("no audio within 5 s of a flush line");
        if (i > 0)
            times.push_back(ms_since(start));
        // Drain the rest of this round's audio before the next one.
        while (readable(out_pipe[0], 20))
            if (read(out_pipe[0], buffer.data(), buffer.size()) <= 0)
                break;
    }
    close(in_pipe[1]);
    while (read(out_pipe[0], buffer.data(), buffer.size()) > 0) {
    }
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::sort(times.begin(), times.end());
    *median_ms = times[times.size() / 2];
    *worst_ms = times.back();
}

// A row of the summary table: printed, and added to the file that
// QUENDA_BENCH_TABLE names, where make bench gathers the rows of its run.
[[gnu::format(printf, 1, 2)]] void table_row(const char* format, ...)
{
    char row[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(row, sizeof row, format, args);
    va_end(args);
    std::fputs(row, stdout);
    if (const char* table = std::getenv("QUENDA_BENCH_TABLE"); table != nullptr && *table != '\0') {
        if (std::FILE* f = std::fopen(table, "a")) {
            std::fputs(row, f);
            std::fclose(f);
        }
    }
}

std::string with_commas(double value)
{
    std::string digits = std::to_string(static_cast<long long>(value + 0.5));
    std::string out;
    for (std::size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

const char* USAGE =
    "usage: throughput QUENDA VOICE [--seed N] [--seconds S] [--runs R] [--rounds N] [--keep DIR]\n"
    "                  [--expect FILE] [--sentences DIR] [--baseline VOICE] [--threads N,N,...]\n"
    "  Speaks a generated pho text of at least S seconds (default 720) with the\n"
    "  quenda program QUENDA and the database VOICE, into a file and into a pipe,\n"
    "  and prints speed, memory, open time, flush latency and output hashes.\n"
    "  R runs of each (default 9) give the least disturbed figure.\n"
    "  --keep DIR leaves the pho text and the output file in DIR.\n"
    "  --expect FILE compares the hashes with the line of FILE for this voice's\n"
    "  file name, seed and length (\"NAME SEED SECONDS FILE-SHA PIPE-SHA\") and\n"
    "  ends with status 1 when they differ.\n"
    "  Then, in the same run: the floor of this work on this machine and the\n"
    "  file output's share of it; synthesis in this process through the public\n"
    "  interface; N threads (default 1,2,4,8, up to the processors available)\n"
    "  on one shared voice; the private memory of further synthesizers.\n"
    "  --sentences DIR speaks the *.pho texts of DIR, repeated to S seconds, in\n"
    "  process, and with --baseline VOICE also with that voice, comparing the\n"
    "  cost per audio second.\n";

// The *.pho files of folder in name order, joined.
std::string read_pho_folder(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pho") == 0)
                names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) {
        std::FILE* f = std::fopen((folder + "/" + name).c_str(), "rb");
        if (f == nullptr)
            fail("cannot read " + folder + "/" + name);
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, got);
        std::fclose(f);
        if (!text.empty() && text.back() != '\n')
            text += '\n';
    }
    if (text.empty())
        fail("no pho text in " + folder);
    return text;
}

// The library's figures, in this process: the floor, synthesis without a
// process or a file, threads on one voice, memory per synthesizer.
void library_figures(const std::string& voice, const std::string& text, const std::string& folder, int runs,
                     const RunResult& file, const RunResult& piped, const RunResult& empty,
                     const std::vector<int>& thread_counts)
{
    std::string why;
    bench::FloorFigures floor;
    if (!bench::measure_floor(voice, text, folder, runs, &floor))
        fail("the floor cannot be measured with " + voice);
    const double audio = static_cast<double>(floor.samples) / floor.rate;
    std::printf("floor: arithmetic %.2f ms, mapped reads %.2f ms, parsing %.2f ms, write(2) %.2f ms, exec %.2f ms "
                "= %.2f ms (%sx real time)\n",
                floor.arithmetic_ms, floor.read_ms, floor.parse_ms, floor.write_ms, floor.exec_ms, floor.total_ms,
                with_commas(audio * 1000.0 / floor.total_ms).c_str());
    std::printf("file output against the floor: %.2f ms CPU, %.0f %% of the floor's speed\n",
                file.cpu_seconds * 1000.0, 100.0 * floor.total_ms / (file.cpu_seconds * 1000.0));

    bench::InProcessFigures in;
    if (!bench::measure_in_process(voice, text, runs, &in, &why))
        fail(why);
    std::printf("in process (public interface, no file): %.1f s of audio in %.2f ms = %sx real time; "
                "samples %s the pipe output\n",
                in.audio_seconds(), in.best_ms, with_commas(in.audio_seconds() * 1000.0 / in.best_ms).c_str(),
                in.sha256 == piped.sha256 ? "equal" : "DIFFER FROM");

    std::vector<bench::ThreadFigures> threads;
    if (!bench::measure_threads(voice, text, thread_counts, runs, &threads, &why))
        fail(why);
    std::printf("threads on one voice (%d processors):", bench::available_cores());
    for (const auto& t : threads)
        std::printf(" %d: %s s/s (x%.2f%s)", t.threads, with_commas(t.audio_per_wall_second).c_str(), t.scaling,
                    t.same_samples ? "" : ", WRONG SAMPLE COUNT");
    std::printf("\n");
    // What the same processors give a loop that shares nothing: the bound
    // for the scaling above on this machine now.
    std::vector<double> machine;
    if (bench::measure_machine_scaling(voice, text, thread_counts, runs, &machine)) {
        std::printf("the floor's arithmetic alone in as many threads:");
        for (std::size_t i = 0; i < machine.size(); i++)
            std::printf(" %d: x%.2f", thread_counts[i], machine[i]);
        std::printf("\n");
    }

    // The rows of the summary table that make bench ends with: this run's
    // figure beside the machine's own.
    table_row("| quenda / the floor, file output (%s) | %.0f %% (%.2f ms CPU) | floor %.2f ms |\n", voice.c_str(),
                100.0 * floor.total_ms / (file.cpu_seconds * 1000.0), file.cpu_seconds * 1000.0, floor.total_ms);
    table_row("| start-up on empty input (%s) | %.2f ms wall (%.2f ms CPU) | /bin/true %.2f ms |\n", voice.c_str(),
                empty.wall_seconds * 1000.0, empty.cpu_seconds * 1000.0, floor.exec_ms);
    if (!threads.empty() && machine.size() == threads.size()) {
        const auto& last = threads.back();
        table_row("| %d threads on one voice (%s) | x%.2f, %.2f of the machine's | the floor's arithmetic x%.2f |\n",
                    last.threads, voice.c_str(), last.scaling, machine.back() > 0 ? last.scaling / machine.back() : 0,
                    machine.back());
    }

    bench::MemoryFigures memory;
    if (!bench::measure_synth_memory(voice, text, 8, &memory, &why))
        fail(why);
    std::printf("private memory in process: voice and first synthesizer %.0f kB touched (%.0f kB of heap), each "
                "further synthesizer %.0f kB touched (%.0f kB of heap)\n",
                memory.first_synth_kb, memory.first_heap_kb, memory.per_extra_synth_kb, memory.per_extra_heap_kb);
}

// The cost per audio second of ordinary sentences in process, for the voice
// and the baseline voice.
void sentence_figures(const std::string& voice, const std::string& baseline, const std::string& folder,
                      double seconds, int runs)
{
    const std::string once = read_pho_folder(folder);
    std::string why;
    bench::InProcessFigures one;
    if (!bench::measure_in_process(voice, once, 1, &one, &why))
        fail(why);
    const int copies = std::max(1, static_cast<int>(seconds / std::max(one.audio_seconds(), 1e-3) + 0.999));
    std::string text;
    for (int i = 0; i < copies; i++)
        text += once;
    std::vector<std::string> voices{voice};
    if (!baseline.empty())
        voices.push_back(baseline);
    std::vector<double> cost;
    for (const std::string& v : voices) {
        bench::InProcessFigures in;
        if (!bench::measure_in_process(v, text, runs, &in, &why))
            fail(why);
        cost.push_back(in.ms_per_audio_second());
        std::printf("sentences of %s (%d copies, %.1f s) in process with %s: %.4f ms per audio second (%sx real "
                    "time)\n",
                    folder.c_str(), copies, in.audio_seconds(), v.c_str(), in.ms_per_audio_second(),
                    with_commas(1000.0 / in.ms_per_audio_second()).c_str());
    }
    if (cost.size() == 2)
        std::printf("sentences: %s costs %.2fx what %s costs per audio second\n", voice.c_str(), cost[0] / cost[1],
                    baseline.c_str());
}

// The reference line for this voice and input, if FILE has one.
bool reference_hashes(const std::string& path, const std::string& voice, const bench::PhoOptions& options,
                      std::string* file_sha, std::string* pipe_sha)
{
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        fail("cannot read " + path);
    const std::size_t slash = voice.find_last_of('/');
    const std::string name = slash == std::string::npos ? voice : voice.substr(slash + 1);
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f) != nullptr) {
        char key[128], a[80], b[80];
        unsigned long long seed = 0;
        double seconds = 0;
        if (line[0] == '#' || std::sscanf(line, "%127s %llu %lf %79s %79s", key, &seed, &seconds, a, b) != 5)
            continue;
        if (name == key && seed == options.seed && seconds == options.seconds) {
            *file_sha = a;
            *pipe_sha = b;
            found = true;
        }
    }
    std::fclose(f);
    return found;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    char resolved[PATH_MAX];
    if (realpath(argv[1], resolved) == nullptr)
        fail(std::string("no program ") + argv[1]);
    const std::string quenda = resolved;
    const char* voice = argv[2];
    bench::PhoOptions options;
    int runs = 9, rounds = 50;
    std::string keep, expect, sentences, baseline;
    std::vector<int> thread_counts;
    for (int i = 3; i < argc; i++) {
        const std::string a = argv[i];
        if (i + 1 >= argc) {
            std::fputs(USAGE, stderr);
            return 2;
        }
        if (a == "--seed")
            options.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--seconds")
            options.seconds = std::atof(argv[++i]);
        else if (a == "--runs")
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--rounds")
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--keep")
            keep = argv[++i];
        else if (a == "--expect")
            expect = argv[++i];
        else if (a == "--sentences")
            sentences = argv[++i];
        else if (a == "--baseline")
            baseline = argv[++i];
        else if (a == "--threads") {
            const char* p = argv[++i];
            while (*p != '\0') {
                char* end = nullptr;
                const long n = std::strtol(p, &end, 10);
                if (end == p || n < 1)
                    break;
                thread_counts.push_back(static_cast<int>(n));
                p = *end == ',' ? end + 1 : end;
            }
        }
        else {
            std::fputs(USAGE, stderr);
            return 2;
        }
    }

    double open_ms = 0, index_mb = 0;
    open_figures(voice, &open_ms, &index_mb);
    Database* db = nullptr;
    if (open_database(voice, nullptr, nullptr, Diagnostics{}, &db) != 0) {
        std::fprintf(stderr, "throughput: %s is not a voice\n", voice);
        return 2;
    }
    const int rate = db->sample_rate;
    const int coding = db->coding;
    const int diphones = db->diphone_count;
    const bench::PhoText pho = bench::generate_pho(db, options);
    const std::string phone = latency_phone(db);
    db->close(db);

    std::string dir = keep;
    if (dir.empty()) {
        char pattern[] = "/tmp/quenda-throughput-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            fail("cannot make a temporary folder");
        dir = pattern;
    } else {
        mkdir(dir.c_str(), 0777);
    }
    const std::string pho_path = dir + "/input.pho";
    const std::string wav_path = dir + "/output.wav";
    const std::string raw_path = dir + "/empty.raw";
    {
        std::FILE* f = std::fopen(pho_path.c_str(), "wb");
        if (f == nullptr || std::fwrite(pho.text.data(), 1, pho.text.size(), f) != pho.text.size() ||
            std::fclose(f) != 0)
            fail("cannot write " + pho_path);
    }

    const RunResult file = best_of(runs, {quenda, voice, pho_path, wav_path}, "/dev/null", false, wav_path);
    const RunResult piped = best_of(runs, {quenda, voice, pho_path, "-"}, "/dev/null", true, "");
    // Not sampled: the figure is the time a front end waits for a short run.
    const RunResult empty =
        best_of(runs, {quenda, voice, "/dev/null", raw_path}, "/dev/null", false, raw_path, false);
    double latency_median = 0, latency_worst = 0;
    latency(quenda, voice, phone, rounds, &latency_median, &latency_worst);

    const double file_audio = static_cast<double>(file.bytes - 44) / 2.0 / rate;
    const double pipe_audio = static_cast<double>(piped.bytes) / 2.0 / rate;
    std::printf("voice: %s (coding %d, %d Hz, %d diphones)\n", voice, coding, rate, diphones);
    std::printf("input: %s phones, %.1f s of speech, seed %llu, %zu bytes of pho text\n",
                with_commas(static_cast<double>(pho.phones)).c_str(), pho.milliseconds / 1000.0,
                static_cast<unsigned long long>(options.seed), pho.text.size());
    std::printf("file output: %.1f s of audio in %.4f s CPU = %sx real time (peak RSS %.2f MB)\n", file_audio,
                file.cpu_seconds, with_commas(file_audio / file.cpu_seconds).c_str(), file.peak_rss_kb / 1024.0);
    std::printf("pipe output: %.1f s of audio in %.4f s CPU = %sx real time (peak RSS %.2f MB)\n", pipe_audio,
                piped.cpu_seconds, with_commas(pipe_audio / piped.cpu_seconds).c_str(),
                piped.peak_rss_kb / 1024.0);
    std::printf("CPU split: file output %.4f s user + %.4f s system; pipe output %.4f s user + %.4f s system\n",
                file.user_seconds, file.system_seconds, piped.user_seconds, piped.system_seconds);
    std::printf("output SHA-256 (file): %s\n", file.sha256.c_str());
    std::printf("output SHA-256 (pipe): %s\n", piped.sha256.c_str());
    std::printf("open database: %.3f ms (median of 201 opens in process); whole run on empty input: %.2f ms "
                "(%.2f ms CPU)\n",
                open_ms, empty.wall_seconds * 1000.0, empty.cpu_seconds * 1000.0);
    std::printf("memory: index and voicing table %.2f MB; peak RSS beyond them %.2f MB\n", index_mb,
                file.peak_rss_kb / 1024.0 - index_mb);
    std::printf("memory of the file run: private (anonymous) %.2f MB, file-backed %.2f MB at their peaks\n",
                file.peak_anon_kb / 1024.0, file.peak_file_kb / 1024.0);
    std::printf("latency, pitched phone + flush line to first audio: median %.3f ms, worst %.3f ms (%d rounds)\n",
                latency_median, latency_worst, rounds);

    if (thread_counts.empty())
        for (int n : {1, 2, 4, 8})
            if (n <= std::max(1, bench::available_cores()))
                thread_counts.push_back(n);
    library_figures(voice, pho.text, dir, runs, file, piped, empty, thread_counts);
    if (!sentences.empty())
        sentence_figures(voice, baseline, sentences, options.seconds, runs);

    int status = 0;
    if (!expect.empty()) {
        std::string file_sha, pipe_sha;
        if (!reference_hashes(expect, voice, options, &file_sha, &pipe_sha)) {
            std::printf("reference: %s has no hashes for this voice and input\n", expect.c_str());
        } else if (file_sha == file.sha256 && pipe_sha == piped.sha256) {
            std::printf("reference: both hashes match %s\n", expect.c_str());
        } else {
            std::printf("reference: the output DIFFERS from %s\n", expect.c_str());
            status = 1;
        }
    }

    if (keep.empty()) {
        std::remove(pho_path.c_str());
        std::remove(wav_path.c_str());
        std::remove(raw_path.c_str());
        rmdir(dir.c_str());
    }
    return status;
}
