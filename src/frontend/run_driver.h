// The order of a whole run once the command line has been read.
#pragma once

namespace quenda {

struct Synthesizer;

int run_synthesis(int argc, char** argv, int d, int show_info);
void run_input_file(Synthesizer* synth, const char* path);

}  // namespace quenda
