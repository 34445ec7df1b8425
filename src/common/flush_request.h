// The process-wide flush request: set by the SIGUSR1 handler, read and
// cleared by the synthesizer between phones and pitch marks.
#pragma once

#include <csignal>

namespace quenda {

extern volatile sig_atomic_t flush_requested;

}  // namespace quenda
