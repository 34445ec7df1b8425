// sd_quenda: Quenda as a speech-dispatcher output module. speech-dispatcher
// starts it with the path of its configuration file (quenda.conf) and talks
// to it on standard input and output; messages go to standard error, which
// speech-dispatcher sends to its log.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "module.h"
#include "protocol.h"
#include "voices.h"

int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::printf(
            "usage: sd_quenda [CONFIG]\n"
            "Quenda as a speech-dispatcher output module: speech-dispatcher starts it\n"
            "with its configuration file (quenda.conf) and speaks to it on standard\n"
            "input and output. See docs/screen-readers.md.\n");
        return 0;
    }
    // A reader that goes away must not end the module in the middle of a write.
    ::signal(SIGPIPE, SIG_IGN);

    quenda::sd::Config config;
    if (argc > 1) {
        config = quenda::sd::read_config(argv[1]);
        for (const std::string& p : config.problems)
            std::fprintf(stderr, "sd_quenda: %s: not understood: %s\n", argv[1], p.c_str());
    }
    if (config.voice_folders.empty())
        config.voice_folders.push_back(QUENDA_SD_VOICE_DIR);

    quenda::sd::Limits limits;
    limits.max_body = config.max_message;
    quenda::sd::Reader reader(limits);
    quenda::sd::Module module(config, STDOUT_FILENO);

    static char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            module.end_of_input(reader.inside_request());
            return 1;
        }
        reader.feed(buffer, static_cast<size_t>(n), module);
        if (module.finished())
            return module.exit_status();
    }
}
