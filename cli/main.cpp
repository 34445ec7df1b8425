/*
 * Hands the command line to program_main, whose return value becomes the exit status.
 */
#include "options.h"

int main(int argc, char** argv)
{
    return quenda::cli::program_main(argc, argv);
}
