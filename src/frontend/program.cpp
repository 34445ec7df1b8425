// The program's entry: name maps, the SIGUSR1 flush request, the options,
// then the run.
#include "frontend/program.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "common/diagnostics.h"
#include "common/flush_request.h"
#include "common/messages.h"
#include "frontend/name_map.h"
#include "frontend/run_driver.h"
#include "frontend/settings.h"

namespace quenda {

namespace {

constexpr const char* OPTION_STRING = "+v:t:f:l:c:F:R:C:I:shie";
constexpr const char* BANNER =
    "quenda 3.01h, a diphone speech synthesizer\n"
    "Run quenda -h to see how to use it\n";

}  // namespace

void flush_signal_handler(int signal_number)
{
    // Only async-signal-safe calls here: write, not stdio.
    int saved_errno = errno;
    constexpr std::size_t length = std::char_traits<char>::length(MSG_RESET_SIGNAL);
    ssize_t written = write(STDERR_FILENO, MSG_RESET_SIGNAL, length);
    (void)written;
    last_error_code = CODE_FLUSH;
    flush_requested = 1;
    std::signal(signal_number, flush_signal_handler);
    errno = saved_errno;
}

void install_flush_handler()
{
    // A process started with SIGUSR1 ignored (nohup-style) keeps ignoring it.
    if (std::signal(SIGUSR1, flush_signal_handler) == SIG_IGN)
        std::signal(SIGUSR1, SIG_IGN);
}

int program_main(int argc, char** argv)
{
    rename_map = name_map_create();
    clone_map = name_map_create();
    install_flush_handler();

    if (argc == 1) {
        std::fputs(BANNER, stdout);
        return 0;
    }

    // The leading "+" stops the scan at the first non-option: everything
    // from the database name on is a file name, dash or not.
    int option;
    while ((option = getopt(argc, argv, OPTION_STRING)) != -1) {
        switch (option) {
        case 'v':
            settings_set_volume(optarg);
            break;
        case 'f':
            settings_set_freq(optarg);
            break;
        case 't':
            settings_set_time(optarg);
            break;
        case 'l':
            settings_set_voice_freq(optarg);
            break;
        case 'c':
            settings_set_comment(optarg);
            break;
        case 'F':
            settings_set_flush(optarg);
            break;
        case 'R':
            // The list is cut up in place; argv may be written.
            name_map_parse(rename_map, optarg, 0);
            break;
        case 'C':
            name_map_parse(clone_map, optarg, 1);
            break;
        case 'I':
            read_init_file(optarg);
            break;
        case 's':
            settings.smoothing = 0;
            break;
        case 'e':
            settings.ignore_errors = 1;
            break;
        case 'i':
            show_info = 1;
            break;
        case 'h':
            std::printf(MSG_USAGE, argv[0]);
            return 0;
        default:
            std::printf(MSG_BAD_OPTION, option);
            return OPTION_ERROR_STATUS;
        }
    }

    if (optind >= argc)
        report_fatal(CODE_ARGUMENTS, "%s", MSG_NOT_ENOUGH_ARGUMENTS);
    return run_synthesis(argc, argv, optind, show_info);
}

}  // namespace quenda
