// The program's entry point, kept in the library so tests can reach it.
#pragma once

namespace quenda {

void flush_signal_handler(int signal_number);
// Installs the SIGUSR1 handler unless the signal was being ignored.
void install_flush_handler();
int program_main(int argc, char** argv);

}  // namespace quenda
