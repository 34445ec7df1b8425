// The library's message table: internal codes (the causes; the interface
// gives each as a public code and a detail, common/diagnostics.cpp) and
// printf formats, reported exactly as they stand (missing line ends
// included). The command line's own messages are in cli/messages.h.
#pragma once

#ifndef QUENDA_HOMEPAGE
// The address is pasted into MSG_MAGIC, MSG_VERSION and MSG_CODING by joining adjacent string
// literals, so a value given by the build must itself be a quoted literal. The joined text is a
// printf format: a percent sign in the address would have to be doubled.
#define QUENDA_HOMEPAGE "https://quenda.example.org/"
#endif

namespace quenda {

// Notices about flushing.
constexpr int CODE_FLUSH = 1;
// Goes with a positive code, which marks a notice: api_code turns it into 0, so a flush does not
// read as a failure in a call's return value.
constexpr const char* MSG_INPUT_FLUSH = "Input Flush Signal\n";

// Memory and name maps.
constexpr int CODE_MEMORY = -1;
constexpr const char* MSG_OUT_OF_MEMORY = "FATAL: out of memory\n";
constexpr int CODE_MAPPED_TWICE = -7;
constexpr const char* MSG_ALREADY_MAPPED = "Can't map %s to %s. Already mapped to %s\n";

// Pho input.
constexpr int CODE_PITCH_PAIR = -2;
constexpr const char* MSG_PITCH_PAIR = "Fatal error in line:%s\nAt the pitch pair:%s????\n";
constexpr int CODE_BAD_LINE = -3;
constexpr const char* MSG_BAD_LINE = "Fatal error in line:%s\n";

// Output.
constexpr int CODE_OUTPUT = -5;
constexpr const char* MSG_SINK_REFUSED = "The sink refused the samples\n";

// Calls made wrongly: an argument, the state of the object, a record's size.
constexpr int CODE_INVALID = -100;
constexpr int CODE_STATE = -101;
constexpr int CODE_STRUCT_SIZE = -102;

// Pitch.
constexpr int CODE_NO_PITCH = -21;
constexpr const char* MSG_NO_PITCH = "Too many phones without pitch information at '%s'\n";
constexpr int CODE_CONCAT = -22;
constexpr const char* MSG_CONCAT = "%s-%s Concat : PANIC, check your pitch :-)\n";

// Waveform reading.
constexpr int CODE_PHONE_SIZE = -30;
// In get_codebook_diphone the number is the limit, MAX_DIPHONE_SAMPLES, not the size the phone
// would have needed (its period count times the period length).
constexpr const char* MSG_PHONE_SIZE = "FATAL ERROR: phone %s-%s -> %i\n";
// Decoding returns this both for a start position out of range and for a period that the data end
// inside; the message tells the two apart.
constexpr int CODE_PHONE_READ = -31;
constexpr const char* MSG_PHONE_READ = "PANIC when reading phone %s-%s\n";

// Files and database header.
constexpr int CODE_FILE = -40;
constexpr const char* MSG_CANNOT_FIND = "FATAL ERROR : cannot find file %s !\n";
constexpr int CODE_MAGIC = -41;
constexpr const char* MSG_MAGIC =
    "Binary number format error\nYou are probably using a version of %s incompatible\n"
    "with your machine architecture.\nGet the right one from the QUENDA project homepage :\n"
    "   " QUENDA_HOMEPAGE "\n";
constexpr int CODE_VERSION = -42;
constexpr const char* MSG_VERSION =
    "This program is not compatible with your database\nGet the last version of quenda at www address :\n"
    "    " QUENDA_HOMEPAGE "\n";
constexpr int CODE_SILENCE = -43;
constexpr const char* MSG_SILENCE = "_-_ PANIC with %s!\n";
constexpr int CODE_INFO = -44;
constexpr const char* MSG_TOO_MANY_INFO = "Too many information strings";

// Database content.
constexpr int CODE_CODING = -60;
constexpr const char* MSG_CODING =
    "This program can't decode your database\nGet the last version of quenda at www address :\n"
    "    " QUENDA_HOMEPAGE "\n";
constexpr int CODE_PERIOD = -61;
constexpr const char* MSG_PERIOD = "FATAL ERROR: Period %i too long\n";
constexpr int CODE_SMOOTH = -62;
constexpr const char* MSG_SMOOTH_PANIC = "Smooth Panic! Stay cool";
constexpr int CODE_UNKNOWN_DIPHONE = -63;
constexpr const char* MSG_DIPHONE_REPLACED = "Warning: %s-%s unkown, replaced with _-_\n";
constexpr const char* MSG_DIPHONE_UNKNOWN = "Fatal error: Unkown recovery for %s-%s segment\n";
constexpr int CODE_INDEX = -64;
constexpr const char* MSG_CANT_DUPLICATE = "Fatal error: Can't duplicate %s-%s segment\n";
constexpr const char* MSG_DUPLICATE_EXISTS = "Fatal error: duplicate %s-%s segment allready exist\n";
constexpr const char* MSG_NO_RECOVERY = "Fatal error: No recovery\n";
// Covers the block checked at load as well as indexes met later in period records, so synthesis
// can still return it after a successful load.
constexpr int CODE_CODEBOOK = -70;
// Decoding splits each 16-bit item with a mask and a shift, which works only for a power of 2.
// With 512 vectors the index takes 9 bits: item 1027 is vector 1027 & 511 = 3 with gain 1027 >> 9
// = 2.
constexpr const char* MSG_POWER_OF_TWO = "PANIC :Need a power of 2";
constexpr int CODE_OLD_DATABASE = -80;
constexpr const char* MSG_UPGRADE = "Think of upgrading your database!\n";
constexpr int CODE_SATURATION = -81;
constexpr const char* MSG_SATURATION = "Saturation on %s-%s\n";

// Damage found in a database: messages that name the database file (or the
// phone being read). Their codes are those of the part of the file at fault.
constexpr const char* MSG_TABLE_SIZE = "FATAL ERROR: a diphone table cannot have %i slots\n";
constexpr const char* MSG_TABLE_EMPTY = "FATAL ERROR: no room for diphone %s-%s in an empty diphone table\n";
constexpr const char* MSG_TABLE_FULL = "FATAL ERROR: no room for diphone %s-%s in a full diphone table of %i slots\n";
constexpr const char* MSG_CLONE_TOO_MANY_IN =
    "FATAL ERROR: database %s: "
    "cloning %s as %s would give %i diphones, more than %i\n";
constexpr const char* MSG_CLONE_TOO_MANY = "FATAL ERROR: cloning %s as %s would give %i diphones, more than %i\n";
constexpr const char* MSG_INDEX_CUT_SHORT =
    "FATAL ERROR: database %s: "
    "the diphone index is cut short by the end of the file (entry %i of %i)\n";
constexpr const char* MSG_DIPHONE_COUNT = "FATAL ERROR: database %s: the header gives %i diphones\n";
constexpr const char* MSG_NO_SILENCE_ENTRY =
    "FATAL ERROR: database %s: "
    "the diphone index has no main entry to take the silence name from\n";
constexpr const char* MSG_WAVES_BEYOND_2GIB = "FATAL ERROR: database %s: the waveform data lie beyond 2 GiB\n";
constexpr const char* MSG_VOICING_CUT_SHORT =
    "FATAL ERROR: database %s: "
    "the voicing table of %i frames is cut short by the end of the file\n";
constexpr const char* MSG_VOICING_UNREADABLE = "FATAL ERROR: database %s: the voicing table cannot be read\n";
constexpr const char* MSG_FRAMES_OUTSIDE =
    "FATAL ERROR: database %s: "
    "diphone %s-%s uses frames %i to %lli, beyond the %i frames of the voicing table\n";
constexpr const char* MSG_TOO_MANY_PERIODS =
    "FATAL ERROR: database %s: "
    "diphone %s-%s needs %i periods, more than 255\n";
constexpr const char* MSG_INFO_UNREACHABLE = "FATAL ERROR: database %s: the information strings cannot be reached\n";
constexpr const char* MSG_NOT_SEEKABLE = "FATAL ERROR: database %s cannot be read as a seekable file\n";
constexpr const char* MSG_HEADER_CUT_SHORT =
    "FATAL ERROR: database %s: "
    "the header is cut short by the end of the file\n";
constexpr const char* MSG_PERIOD_ZERO = "FATAL ERROR: database %s: a period of 0 samples\n";
constexpr const char* MSG_RATE_TOO_LOW = "FATAL ERROR: database %s: sample rate %i Hz, at least %i Hz is needed\n";
constexpr const char* MSG_FRAME_COUNT = "FATAL ERROR: database %s: the header gives %i frames\n";
constexpr const char* MSG_WAVE_SIZE = "FATAL ERROR: database %s: the header gives %i bytes of waveform data\n";
// Also given before anything is allocated, when the counts ask for more bytes than the file has
// left. 16 carry gains, 128 vector gains, 256 filters and 512 vectors of 4 values need 64 + 512 +
// 1024 + 4096 = 5696 bytes.
constexpr const char* MSG_CODEBOOK_CUT_SHORT =
    "FATAL ERROR: database %s: "
    "the codebook block is cut short by the end of the file\n";
// The codebook's length comes first, the header's second. get_codebook_diphone gives the same
// message for a length outside its 256-value excitation buffer.
constexpr const char* MSG_CODEBOOK_PERIOD =
    "FATAL ERROR: database %s: "
    "codebook period length %i differs from the period %i\n";
// Reported for 0 or less, before the period length is divided by it.
constexpr const char* MSG_VECTOR_LENGTH = "FATAL ERROR: database %s: codebook vector length %i\n";
// Zero counts pass this check; with no carry gains or no filters, the first period record decoded
// is then refused, as no index is below 0.
constexpr const char* MSG_CODEBOOK_NEGATIVE =
    "FATAL ERROR: database %s: "
    "negative codebook size (period length %i, %i carry gains, %i vector gains, %i filters)\n";
// Items are whole vectors per period: 120 samples in vectors of 4 give 30. The limit is the size
// of the item buffer in decode_periods.
constexpr const char* MSG_CODEBOOK_ITEMS = "FATAL ERROR: database %s: %i codebook items per stage, more than %i\n";
// Unlike most messages here, the phone names come before the path. The position is a long long, to
// match %lli.
constexpr const char* MSG_PHONE_POSITION = "PANIC when reading phone %s-%s: database %s has no position %lli\n";
// Periods are counted from 1 in the text, from 0 in the decoder.
constexpr const char* MSG_PERIOD_CUT_SHORT = "PANIC when reading phone %s-%s: period %i cut short by the end of %s\n";
// Both indexes come from the period's control word: 0x2305 means 2 stages, carry gain 3 and filter
// 5. The last two numbers are table sizes, so an index equal to its size is already refused.
constexpr const char* MSG_CARRY_OR_FILTER =
    "FATAL ERROR: database %s: "
    "phone %s-%s period %i uses carry gain %i and filter %i of %i and %i\n";
// Found midway through a diphone, when earlier periods may already be in the wave's storage; the
// error returns before decoded_cache_put, so a partial decoding is never kept.
constexpr const char* MSG_VECTOR_GAIN = "FATAL ERROR: database %s: phone %s-%s period %i uses vector gain %i of %i\n";

}  // namespace quenda
