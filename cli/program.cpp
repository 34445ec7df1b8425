// The program: options, the SIGUSR1 flush request, then the run. The run's
// order once the command line has been read: voice, synthesizer,
// information strings, output (refused where it would destroy an input),
// every input file, final header (also after a fatal error).
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "messages.h"
#include "options.h"
#include "quenda/quenda.h"
#include "terminal.h"

namespace quenda::cli {

namespace {

constexpr const char* OPTION_STRING = "+v:t:f:l:c:F:R:C:I:shie";
constexpr const char* BANNER =
    "quenda 3.01h, a diphone speech synthesizer\n"
    "Run quenda -h to see how to use it\n";

// The synthesizer a SIGUSR1 asks to flush, and a request that came before
// there was one.
std::atomic<quenda_synth*> current_synth{nullptr};
volatile sig_atomic_t early_flush = 0;
// Every SIGUSR1 sets it; the engine's report of the cancel clears it. The
// library drops a request made between two of its calls, so the request
// stays here and is made again from the next line read: a signal that comes
// while the run waits between passes cancels the next pass.
volatile sig_atomic_t flush_pending = 0;

// Audio is written in blocks of this many bytes; every pass still ends
// with a flush, so a listener behind a pipe waits no longer for it.
// The buffer is static so that it outlives the stream, which for standard
// output is only flushed at exit.
constexpr std::size_t OUTPUT_BUFFER_SIZE = 1 << 16;
char output_buffer[OUTPUT_BUFFER_SIZE];

// The output's bytes go into the block straight from the samples (reordered
// where the format asks) and out with one write(2) per full block, at the
// points where a stream with this buffer would write: when a call brings
// more than the block has room for, and at each flush. A failed write
// fails that call or that flush, as the stream's would, and what was in
// the block is dropped. A run that ends early hands on what the block holds,
// as the exit of a stream does. Standard output after the information
// strings keeps its stream, which already holds their text.
struct Output {
    FILE* stream;      // the stream path: standard output after -i
    int fd;            // else the block path (-1: none)
    const char* name;  // as the user gave it
    bool swap;         // samples reordered to the other byte order
    bool to_file;      // a named output, not standard output
    int format;
    std::size_t used;  // bytes in the block
    unsigned rate;     // the rate the header declares
};

Output* output_at_exit = nullptr;

// All of data, however many calls it takes; false on a failure.
bool write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_block(Output* out)
{
    const std::size_t n = out->used;
    out->used = 0;
    return n == 0 || write_all(out->fd, output_buffer, n);
}

// Appends size bytes; false when a block write failed.
bool put_bytes(Output* out, const char* data, std::size_t size)
{
    const std::size_t room = OUTPUT_BUFFER_SIZE - out->used;
    if (size <= room) {
        std::memcpy(output_buffer + out->used, data, size);
        out->used += size;
        return true;
    }
    std::memcpy(output_buffer + out->used, data, room);
    out->used = OUTPUT_BUFFER_SIZE;
    data += room;
    size -= room;
    if (!write_block(out))
        return false;
    // Whole blocks go out from the data itself, the rest waits.
    const std::size_t direct = size - size % OUTPUT_BUFFER_SIZE;
    if (direct > 0 && !write_all(out->fd, data, direct))
        return false;
    std::memcpy(output_buffer, data + direct, size - direct);
    out->used = size - direct;
    return true;
}

void write_pending_at_exit()
{
    if (output_at_exit != nullptr && output_at_exit->fd >= 0)
        write_block(output_at_exit);
}

// The output's name in the message of a refused write, and the latest
// failure the library reported: the status the run ends with follows its
// cause.
const char* output_name = "-";
int failure_code = 0;
int failure_detail = QUENDA_DETAIL_NONE;

// Every message of the library goes to standard error as it comes; a
// refused write is told in the program's own words.
void print_diagnostic(void*, const quenda_diagnostic* d)
{
    if (d->severity == QUENDA_SEVERITY_ERROR) {
        failure_code = d->code;
        failure_detail = d->detail;
    }
    if (d->detail == QUENDA_DETAIL_FLUSHED)
        flush_pending = 0;
    if (d->detail == QUENDA_DETAIL_SINK)
        print_text(stderr, MSG_OUTPUT_FILE, output_name);
    else
        put_text(stderr, d->message);
}

// The status for a code a library call returned.
int status_of(int code)
{
    return exit_status(code, code == failure_code ? failure_detail : QUENDA_DETAIL_NONE);
}

// Only the first character decides standard output; the whole name the format.
bool names_standard_output(const char* name)
{
    return name[0] == '-';
}

int write_samples(void* user, const int16_t* samples, size_t count)
{
    Output* out = static_cast<Output*>(user);
    if (!out->swap) {
        if (out->fd >= 0)
            return put_bytes(out, reinterpret_cast<const char*>(samples), 2 * count) ? 0 : 1;
        return std::fwrite(samples, 2, count, out->stream) == count ? 0 : 1;
    }
    constexpr std::size_t BLOCK = 2048;
    uint16_t swapped[BLOCK];
    std::size_t written = 0;
    while (written < count) {
        const std::size_t chunk = count - written < BLOCK ? count - written : BLOCK;
        for (std::size_t i = 0; i < chunk; i++) {
            const uint16_t v = static_cast<uint16_t>(samples[written + i]);
            swapped[i] = static_cast<uint16_t>((v >> 8) | (v << 8));
        }
        if (out->fd >= 0 ? !put_bytes(out, reinterpret_cast<const char*>(swapped), 2 * chunk)
                         : std::fwrite(swapped, 2, chunk, out->stream) != chunk)
            return 1;
        written += chunk;
    }
    return 0;
}

// After a failed write (a full disk, a file size limit) a file output of a
// format with a header gets one counting the whole samples the file holds,
// written in place: it needs no room the disk lacks.
void rewrite_header_after_write_failure(const Output& out)
{
    if (!out.to_file || out.fd < 0 || out.format == QUENDA_FORMAT_RAW)
        return;
    uint8_t header[64];
    const int size = quenda_format_header(out.format, 0, out.rate, header, sizeof header);
    struct stat file;
    if (size <= 0 || fstat(out.fd, &file) != 0 || file.st_size < size)
        return;
    quenda_format_header(out.format, static_cast<uint64_t>(file.st_size - size) / 2, out.rate, header, sizeof header);
    const ssize_t written = pwrite(out.fd, header, static_cast<std::size_t>(size), 0);
    (void)written;  // the run ends with the failed write's own message
}

[[noreturn]] void output_failed(const Output& out)
{
    rewrite_header_after_write_failure(out);
    fail(STATUS_OUTPUT, MSG_OUTPUT_FILE, out.name);
}

// Hands what the output holds to the system; a failure there, or one met
// earlier on the stream, ends the run.
void flush_output(Output& out)
{
    if (out.fd >= 0) {
        if (!write_block(&out))
            output_failed(out);
        return;
    }
    if (std::fflush(out.stream) != 0 || std::ferror(out.stream))
        output_failed(out);
}

// The header for samples samples; QUENDA_LENGTH_UNKNOWN gives the
// provisional one, whose sizes say "read to the end", so that a stream, or a
// file whose run is cut short, is read whole.
void write_header(Output& out, const quenda_synth* synth, uint64_t samples)
{
    uint8_t header[64];
    const int size = quenda_format_header(out.format, samples, quenda_synth_output_rate(synth), header, sizeof header);
    if (size <= 0)
        return;
    // Unchecked, as a stream's buffered write: a failure shows at the flush.
    if (out.fd >= 0) {
        if (!put_bytes(&out, reinterpret_cast<const char*>(header), static_cast<std::size_t>(size)))
            out.used = 0;
        return;
    }
    std::fwrite(header, 1, static_cast<std::size_t>(size), out.stream);
}

// A file output gets its header again, counting every sample written. A
// named output that cannot be repositioned (a FIFO) keeps the provisional one.
void finish_file_output(const quenda_synth* synth, Output& out)
{
    flush_output(out);
    if (lseek(out.fd, 0, SEEK_SET) == 0) {
        write_header(out, synth, quenda_synth_samples(synth));
        flush_output(out);
    }
    const int fd = out.fd;
    out.fd = -1;
    if (close(fd) != 0)
        output_failed(out);
}

// After a fatal error other than a failed write, a file output that can be
// repositioned gets the header counting the samples it holds. Nothing is
// reported: the run ends with the failure's own message and status.
void rewrite_header_after_failure(Output& out, const quenda_synth* synth)
{
    if (!out.to_file || out.fd < 0 || out.format == QUENDA_FORMAT_RAW)
        return;
    if (!write_block(&out) || lseek(out.fd, 0, SEEK_SET) != 0)
        return;
    write_header(out, synth, quenda_synth_samples(synth));
    write_block(&out);
}

// Ends the run with status on a failure whose message has been printed. After
// a failed write nothing more is written but the header, in place.
[[noreturn]] void end_run(Output& out, const quenda_synth* synth, int status)
{
    if (status != STATUS_OUTPUT)
        rewrite_header_after_failure(out, synth);
    else
        rewrite_header_after_write_failure(out);
    std::exit(status);
}

int read_line(void* file, char* buffer, int size)
{
    if (flush_pending) {
        if (quenda_synth* synth = current_synth.load())
            quenda_synth_request_flush(synth);
    }
    return std::fgets(buffer, size, static_cast<FILE*>(file)) != nullptr;
}

void run_input_file(quenda_synth* synth, const char* path, Output& out)
{
    const bool is_stdin = std::strcmp(path, "-") == 0;
    std::FILE* input = is_stdin ? stdin : std::fopen(path, "rt");
    if (input == nullptr) {
        print_text(stderr, MSG_INPUT_FILE, path);
        end_run(out, synth, STATUS_FILE);
    }
    if (int code = quenda_synth_input_lines(synth, read_line, input); code != 0)
        end_run(out, synth, status_of(code));
    // One pass per flush, each handed on to the output at once.
    int status;
    do {
        if (int code = quenda_synth_drain(synth, &status); code != 0)
            end_run(out, synth, status_of(code));
        flush_output(out);
    } while (status == QUENDA_STATUS_FLUSH);
    if (!is_stdin)
        std::fclose(input);
}

// -i with the audio on standard output: the text goes to standard error, so
// that the samples stay whole. Without an output argument it stays on
// standard output.
std::FILE* info_stream(int argc, char** argv, int d)
{
    const bool has_output = argc > d + 2;
    return has_output && names_standard_output(argv[argc - 1]) ? stderr : stdout;
}

void show_info(const quenda_voice* voice, std::FILE* stream)
{
    for (int i = 0; i < quenda_voice_info_count(voice); i++)
        print_text(stream, "\n%s\n", quenda_voice_info(voice, i));
}

bool is_same_file(const struct stat& file, const char* path)
{
    struct stat other;
    return stat(path, &other) == 0 && other.st_dev == file.st_dev && other.st_ino == file.st_ino;
}

bool has_pho_extension(const char* name)
{
    const std::size_t length = std::strlen(name);
    return length >= 4 && strcasecmp(name + length - 4, ".pho") == 0;
}

// A forgotten output name makes the last pho file the output. Before
// anything is created or truncated, an output that is a file the run reads
// (the database, a pho file, an -I file) or that is named like a pho file is
// refused. Only an existing regular file can be lost, so devices and FIFOs
// (/dev/null both read and written) pass the first check.
void refuse_unsafe_output(int argc, char** argv, int d)
{
    const char* name = argv[argc - 1];
    struct stat output;
    if (stat(name, &output) == 0 && S_ISREG(output.st_mode)) {
        bool read_by_run = is_same_file(output, argv[d]);
        for (int i = d + 1; i < argc - 1 && !read_by_run; i++)
            read_by_run = std::strcmp(argv[i], "-") != 0 && is_same_file(output, argv[i]);
        for (const std::string& init_file : settings.init_files)
            read_by_run = read_by_run || is_same_file(output, init_file.c_str());
        if (read_by_run)
            fail(STATUS_OUTPUT, MSG_OUTPUT_IS_INPUT, name);
    }
    if (has_pho_extension(name))
        fail(STATUS_OUTPUT, MSG_OUTPUT_IS_PHO, name);
}

// Opens the output and writes its provisional header. Standard output
// keeps its stream when the information strings already went to it.
void open_output(Output& out, const quenda_synth* synth, bool stdout_used)
{
    if (!out.to_file && stdout_used) {
        out.stream = stdout;
    } else if (!out.to_file) {
        out.fd = STDOUT_FILENO;
    } else {
        // As fopen's "wb".
        out.fd = open(out.name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out.fd < 0)
            fail(STATUS_OUTPUT, MSG_OUTPUT_FILE, out.name);
    }
    if (out.fd >= 0) {
        output_at_exit = &out;
        std::atexit(write_pending_at_exit);
    }
    out.format = quenda_format_from_name(out.name);
    out.rate = quenda_synth_output_rate(synth);
    out.swap = (quenda_format_big_endian(out.format) != 0) != (std::endian::native == std::endian::big);
    write_header(out, synth, QUENDA_LENGTH_UNKNOWN);
}

std::vector<const char*> flat_pairs(const PairList& list)
{
    std::vector<const char*> names;
    for (const std::string& name : list.names)
        names.push_back(name.c_str());
    return names;
}

int run_synthesis(int argc, char** argv, int d)
{
    const std::vector<const char*> renames = flat_pairs(settings.renames);
    const std::vector<const char*> clones = flat_pairs(settings.clones);
    quenda_voice_options voice_options;
    quenda_voice_options_init(&voice_options);
    voice_options.rename = renames.data();
    voice_options.rename_pairs = renames.size() / 2;
    voice_options.clone = clones.data();
    voice_options.clone_pairs = clones.size() / 2;
    voice_options.diagnostic = print_diagnostic;
    // A database name that is no file is a voice's name: it stands for the
    // file the voices' search order finds (a name found nowhere stays as it
    // is, for the message of the failed open).
    static char voice_path[PATH_MAX];
    if (quenda_voice_find(argv[d], nullptr, voice_path, sizeof voice_path) > 0)
        argv[d] = voice_path;
    quenda_voice* voice = nullptr;
    if (int code = quenda_voice_open(argv[d], &voice_options, &voice); code != 0)
        std::exit(status_of(code));

    Output out{nullptr, -1, argv[argc - 1], false, !names_standard_output(argv[argc - 1]), QUENDA_FORMAT_RAW, 0, 0};
    quenda_synth_options options;
    quenda_synth_options_init(&options);
    options.volume = settings.volume_ratio;
    options.pitch_ratio = settings.freq_ratio;
    options.time_ratio = settings.time_ratio;
    options.smoothing = settings.smoothing;
    options.missing_as_silence = settings.ignore_errors;
    options.output_rate = settings.voice_freq;
    options.comment = settings.comment ? settings.comment->c_str() : nullptr;
    options.flush = settings.flush ? settings.flush->c_str() : nullptr;
    options.diagnostic = print_diagnostic;
    options.sink = write_samples;
    options.sink_user = &out;
    output_name = out.name;
    quenda_synth* synth = nullptr;
    if (int code = quenda_synth_create(voice, &options, &synth); code != 0)
        std::exit(status_of(code));
    current_synth.store(synth);

    std::FILE* info = info_stream(argc, argv, d);
    if (settings.show_info)
        show_info(voice, info);

    if (argc <= d + 2)
        fail(STATUS_ARGUMENTS, "%s", MSG_NOT_ENOUGH_ARGUMENTS);

    if (out.to_file)
        refuse_unsafe_output(argc, argv, d);
    open_output(out, synth, settings.show_info && info == stdout);

    // All inputs feed one continuous output.
    for (int i = d + 1; i < argc - 1; i++)
        run_input_file(synth, argv[i], out);

    if (out.to_file)
        finish_file_output(synth, out);
    else
        flush_output(out);

    current_synth.store(nullptr);
    output_at_exit = nullptr;
    quenda_synth_free(synth);
    quenda_voice_close(voice);
    return 0;
}

}  // namespace

void flush_signal_handler(int signal_number)
{
    // Only async-signal-safe calls here: write, not stdio.
    int saved_errno = errno;
    constexpr std::size_t length = std::char_traits<char>::length(MSG_RESET_SIGNAL);
    ssize_t written = write(STDERR_FILENO, MSG_RESET_SIGNAL, length);
    (void)written;
    flush_pending = 1;
    if (quenda_synth* synth = current_synth.load())
        quenda_synth_request_flush(synth);
    else
        early_flush = 1;
    std::signal(signal_number, flush_signal_handler);
    errno = saved_errno;
}

void install_flush_handler()
{
    // A process started with SIGUSR1 ignored (nohup-style) keeps ignoring it.
    if (std::signal(SIGUSR1, flush_signal_handler) == SIG_IGN)
        std::signal(SIGUSR1, SIG_IGN);
}

namespace {

const char* program_name = "quenda";

// What getopt prints for the option in optopt, in its words and in the C
// locale the program runs in.
void report_option_error()
{
    const char* known = std::strchr(OPTION_STRING + 1, optopt);
    if (optopt != 0 && optopt != ':' && known != nullptr && known[1] == ':')
        print_text(stderr, "%s: option requires an argument -- '%c'\n", program_name, optopt);
    else
        print_text(stderr, "%s: invalid option -- '%c'\n", program_name, optopt);
}

}  // namespace

int early_flush_requested()
{
    return early_flush;
}

int program_main(int argc, char** argv)
{
    install_flush_handler();

    if (argc == 1) {
        std::fputs(BANNER, stdout);
        return 0;
    }

    // The leading "+" stops the scan at the first non-option: everything
    // from the database name on is a file name, dash or not.
    int option;
    int status = 0;
    // getopt's own message would reach a terminal raw; it is printed below,
    // in the same words, through the escaping of every other message.
    opterr = 0;
    program_name = argv[0];
    while (true) {
        // --help where an option may stand is -h: getopt would take it for
        // the letters of an unknown option.
        if (optind < argc && std::strcmp(argv[optind], "--help") == 0) {
            print_text(stdout, MSG_USAGE, argv[0]);
            return 0;
        }
        if ((option = getopt(argc, argv, OPTION_STRING)) == -1)
            break;
        switch (option) {
        case 'v':
            status = settings_set_volume(optarg);
            break;
        case 'f':
            status = settings_set_freq(optarg);
            break;
        case 't':
            status = settings_set_time(optarg);
            break;
        case 'l':
            status = settings_set_voice_freq(optarg);
            break;
        case 'c':
            settings_set_comment(optarg);
            break;
        case 'F':
            settings_set_flush(optarg);
            break;
        case 'R':
            // The list is cut up in place; argv may be written.
            status = pair_list_parse(settings.renames, optarg, false);
            break;
        case 'C':
            status = pair_list_parse(settings.clones, optarg, true);
            break;
        case 'I':
            settings.init_files.emplace_back(optarg);
            status = read_init_file(optarg);
            break;
        case 's':
            settings.smoothing = 0;
            break;
        case 'e':
            settings.ignore_errors = 1;
            break;
        case 'i':
            settings.show_info = 1;
            break;
        case 'h':
            print_text(stdout, MSG_USAGE, argv[0]);
            return 0;
        default:
            report_option_error();
            print_text(stdout, MSG_BAD_OPTION, option);
            return OPTION_ERROR_STATUS;
        }
        // A refused value ends the run with its status, the message printed.
        if (status != 0)
            return status;
    }

    if (optind >= argc)
        fail(STATUS_ARGUMENTS, "%s", MSG_NOT_ENOUGH_ARGUMENTS);
    return run_synthesis(argc, argv, optind);
}

}  // namespace quenda::cli
