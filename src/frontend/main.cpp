/*
 * Passes the arguments through; the result of program_main becomes the exit status.
 */
#include "frontend/program.h"

int main(int argc, char** argv)
{
    return quenda::program_main(argc, argv);
}
