// The command line's own messages and exit statuses: printed exactly as they
// stand. The library's failures reach the program as diagnostics (their
// text printed as it comes) and codes; the program ends with the status its
// users have always seen for each cause (exit_status below).
#pragma once

namespace quenda::cli {

// Statuses, as the low byte of the program's historical codes.
constexpr int STATUS_MEMORY = -1 & 255;         // out of memory; a phoneme mapped twice
constexpr int STATUS_PITCH_PAIR = -2 & 255;
constexpr int STATUS_BAD_LINE = -3 & 255;
constexpr int STATUS_ARGUMENTS = -4 & 255;
constexpr int STATUS_OUTPUT = -5 & 255;
constexpr int STATUS_RENAME_LIST = -6 & 255;
constexpr int STATUS_NO_PITCH = -21 & 255;
constexpr int STATUS_CONCAT = -22 & 255;
constexpr int STATUS_PHONE_SIZE = -30 & 255;
constexpr int STATUS_PHONE_READ = -31 & 255;
constexpr int STATUS_FILE = -40 & 255;
constexpr int STATUS_MAGIC = -41 & 255;
constexpr int STATUS_VERSION = -42 & 255;
constexpr int STATUS_SILENCE = -43 & 255;
constexpr int STATUS_INFO = -44 & 255;
constexpr int STATUS_CODING = -60 & 255;
constexpr int STATUS_PERIOD = -61 & 255;
constexpr int STATUS_SMOOTH = -62 & 255;
constexpr int STATUS_UNKNOWN_DIPHONE = -63 & 255;
constexpr int STATUS_INDEX = -64 & 255;
constexpr int STATUS_CODEBOOK = -70 & 255;
constexpr int STATUS_OLD_DATABASE = -80 & 255;
constexpr int STATUS_SATURATION = -81 & 255;
constexpr int STATUS_INVALID = -100 & 255;      // a value the library refused

constexpr const char* MSG_RESET_SIGNAL = "Got a reset signal !\n";
constexpr const char* MSG_ALREADY_MAPPED = "Can't map %s to %s. Already mapped to %s\n";
constexpr const char* MSG_NOT_ENOUGH_ARGUMENTS = "Not enough arguments, try -h for help\n";
constexpr const char* MSG_OUTPUT_FILE = "Error with %s output file !\n";
// An output refused before it is opened, so that a forgotten output name
// destroys no file.
constexpr const char* MSG_OUTPUT_IS_INPUT =
    "Error with %s output file: it is also an input; the last argument is the output file !\n";
constexpr const char* MSG_OUTPUT_IS_PHO =
    "Error with %s output file: a pho file name; the last argument is the output file !\n";
constexpr const char* MSG_RENAME_LIST = "Wrong renaming list at %s\n";
constexpr const char* MSG_INPUT_FILE = "Error with %s input file !\n";
constexpr const char* MSG_RENAMING_FILE = "Error with %s renaming file !\n";

// Option errors: printed on their own stream (the ratios and an unknown
// option on standard output, the voice frequency on standard error), outside
// the code table, and always ending with status 1.
constexpr int OPTION_ERROR_STATUS = 1;
constexpr const char* MSG_BAD_OPTION = "Error, option %c not recognized, try -h for help\n";
constexpr const char* MSG_VOLUME_FORMAT = "Error in the format of the volume ratio : %s\n";
constexpr const char* MSG_FREQ_FORMAT = "Error in the format of the frequency ratio : %s\n";
constexpr const char* MSG_TIME_FORMAT = "Error in the format of the time ratio : %s\n";
constexpr const char* MSG_VOICE_FORMAT = "Error in the format of the Voice ratio : %s\n";
constexpr const char* MSG_VOICE_RANGE = "The Voice ratio is a sampling frequency : %s\n";
constexpr const char* MSG_USAGE =
    "\n USAGE: %s [COMMAND LINE OPTIONS] database pho_file+ output_file\n\n"
    "A - instead of pho_file or output_file means stdin or stdout\n"
    "Extension of output_file ( raw, au, wav, aiff ) tells the wanted audio format\n\n"
    "Options can be any of the following:\n"
    "-i    = display the database information if any\n"
    "-e    = IGNORE fatal errors on unkown diphone\n"
    "-c CC = set COMMENT char (escape sequence in pho files)\n"
    "-F FC = set FLUSH command name\n"
    "-v VR = VOLUME ratio, float ratio applied to ouput samples\n"
    "-f FR = FREQ ratio, float ratio applied to pitch points\n"
    "-t TR = TIME ratio, float ratio applied to phone durations\n"
    "-l VF = VOICE freq, target freq for voice quality\n"
    "-R RL = Phoneme RENAME list of the form a A b B ...\n"
    "-C CL = Phoneme CLONE list of the form a A b B ...\n\n"
    "-I IF = Initialization file containing one command per line\n"
    "        CLONE, RENAME, VOICE, TIME, FREQ, VOLUME, FLUSH, COMMENT,\n"
    "        and IGNORE are available\n\n";

// The status a failure ends the program with: from the detail of the
// failure's diagnostic (QUENDA_DETAIL_*), else from its code.
int exit_status(int code, int detail);

}  // namespace quenda::cli
