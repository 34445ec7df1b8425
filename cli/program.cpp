// The program: options, the SIGUSR1 flush request, then the run. The run's
// order once the command line has been read: voice, synthesizer,
// information strings, output, every input file, final header.
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "messages.h"
#include "options.h"
#include "quenda/quenda.h"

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

// Audio is written in blocks of this many bytes; every pass still ends
// with a flush, so a listener behind a pipe waits no longer for it.
// The buffer is static so that it outlives the stream, which for standard
// output is only flushed at exit.
constexpr std::size_t OUTPUT_BUFFER_SIZE = 1 << 16;
char output_buffer[OUTPUT_BUFFER_SIZE];

struct Output {
    FILE* stream;
    const char* name;  // as the user gave it
    bool swap;         // samples reordered to the other byte order
};

// Every message of the library goes to standard error as it comes.
void print_diagnostic(void*, int, int, const char* text)
{
    std::fputs(text, stderr);
}

int write_samples(void* user, const int16_t* samples, size_t count)
{
    const Output* out = static_cast<const Output*>(user);
    if (!out->swap)
        return std::fwrite(samples, 2, count, out->stream) == count ? 0 : 1;
    constexpr std::size_t BLOCK = 2048;
    uint16_t swapped[BLOCK];
    std::size_t written = 0;
    while (written < count) {
        const std::size_t chunk = count - written < BLOCK ? count - written : BLOCK;
        for (std::size_t i = 0; i < chunk; i++) {
            const uint16_t v = static_cast<uint16_t>(samples[written + i]);
            swapped[i] = static_cast<uint16_t>((v >> 8) | (v << 8));
        }
        if (std::fwrite(swapped, 2, chunk, out->stream) != chunk)
            return 1;
        written += chunk;
    }
    return 0;
}

[[noreturn]] void output_failed(const Output& out)
{
    fail(QUENDA_E_OUTPUT, MSG_OUTPUT_FILE, out.name);
}

// Hands what the output stream holds to the system; a failure there, or one
// met earlier on the stream, ends the run.
void flush_output(const Output& out)
{
    if (std::fflush(out.stream) != 0 || std::ferror(out.stream))
        output_failed(out);
}

void write_header(int format, const quenda_synth* synth, const Output& out)
{
    uint8_t header[64];
    const int size = quenda_format_header(format, quenda_synth_samples(synth), quenda_synth_output_rate(synth),
                                          header, sizeof header);
    if (size > 0)
        std::fwrite(header, 1, static_cast<std::size_t>(size), out.stream);
}

// A file output gets its header again, counting every sample written. A
// named output that cannot be repositioned (a FIFO) keeps the provisional one.
void finish_file_output(int format, const quenda_synth* synth, Output& out)
{
    flush_output(out);
    if (std::fseek(out.stream, 0, SEEK_SET) == 0) {
        write_header(format, synth, out);
        flush_output(out);
    }
    std::FILE* file = out.stream;
    out.stream = nullptr;
    if (std::fclose(file) != 0)
        output_failed(out);
}

int read_line(void* file, char* buffer, int size)
{
    return std::fgets(buffer, size, static_cast<FILE*>(file)) != nullptr;
}

void run_input_file(quenda_synth* synth, const char* path, const Output& out)
{
    const bool is_stdin = std::strcmp(path, "-") == 0;
    std::FILE* input = is_stdin ? stdin : std::fopen(path, "rt");
    if (input == nullptr)
        fail(QUENDA_E_FILE, MSG_INPUT_FILE, path);
    if (int code = quenda_synth_input_lines(synth, read_line, input); code != 0)
        std::exit(code & 255);
    // One pass per flush, each handed on to the output at once.
    int status;
    do {
        if (int code = quenda_synth_drain(synth, &status); code != 0)
            std::exit(code & 255);
        flush_output(out);
    } while (status == QUENDA_STATUS_FLUSH);
    if (!is_stdin)
        std::fclose(input);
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
    quenda_voice* voice = nullptr;
    if (int code = quenda_voice_open(argv[d], &voice_options, &voice); code != 0)
        std::exit(code & 255);

    Output out{nullptr, argv[argc - 1], false};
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
    options.output_name = out.name;
    quenda_synth* synth = nullptr;
    if (int code = quenda_synth_create(voice, &options, &synth); code != 0)
        std::exit(code & 255);
    current_synth.store(synth);
    if (early_flush)
        quenda_synth_request_flush(synth);

    if (settings.show_info) {
        for (int i = 0; i < quenda_voice_info_count(voice); i++)
            std::printf("\n%s\n", quenda_voice_info(voice, i));
    }

    if (argc <= d + 2)
        fail(QUENDA_E_ARGUMENTS, "%s", MSG_NOT_ENOUGH_ARGUMENTS);

    // Only the first character decides standard output; the whole name the format.
    const bool to_stdout = out.name[0] == '-';
    if (to_stdout) {
        out.stream = stdout;
        // A larger buffer means fewer, larger writes; standard output may
        // only get one while nothing has been written to it yet.
        if (!settings.show_info)
            std::setvbuf(out.stream, output_buffer, _IOFBF, OUTPUT_BUFFER_SIZE);
    } else {
        out.stream = std::fopen(out.name, "wb");
        if (out.stream == nullptr)
            fail(QUENDA_E_OUTPUT, MSG_OUTPUT_FILE, out.name);
        std::setvbuf(out.stream, output_buffer, _IOFBF, OUTPUT_BUFFER_SIZE);
    }
    const int format = quenda_format_from_name(out.name);
    out.swap = (quenda_format_big_endian(format) != 0) != (std::endian::native == std::endian::big);
    write_header(format, synth, out);

    // All inputs feed one continuous output.
    for (int i = d + 1; i < argc - 1; i++)
        run_input_file(synth, argv[i], out);

    if (!to_stdout)
        finish_file_output(format, synth, out);
    else
        flush_output(out);

    current_synth.store(nullptr);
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
    while ((option = getopt(argc, argv, OPTION_STRING)) != -1) {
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
            std::printf(MSG_USAGE, argv[0]);
            return 0;
        default:
            std::printf(MSG_BAD_OPTION, option);
            return OPTION_ERROR_STATUS;
        }
        // A refused value ends the run with its status, the message printed.
        if (status != 0)
            return status;
    }

    if (optind >= argc)
        fail(QUENDA_E_ARGUMENTS, "%s", MSG_NOT_ENOUGH_ARGUMENTS);
    return run_synthesis(argc, argv, optind);
}

}  // namespace quenda::cli
