// The pho parser: reads lines, handles comments, escapes and flush lines, and
// buffers phones until one with pitch information arrives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/diagnostics.h"
#include "phonetic/line_reader.h"
#include "phonetic/phone.h"

namespace quenda {

constexpr int PHONE_BUFFER_SIZE = 250;
constexpr int FORCED_PITCH_INDEX = 248;
constexpr int PHO_LINE_SIZE = 1024;
// Largest magnitude of a duration or pitch position in milliseconds that a
// line may give (after the time ratio). With output rates up to 48 times the
// database rate and database rates up to 32767 Hz, 1e6 ms keeps every sample
// count the engine derives from it within 32 bits.
constexpr float MAX_PHONE_MS = 1.0e6f;

struct PhoParser {
    LineReader* reader;  // not owned
    Phone* phones[PHONE_BUFFER_SIZE];
    int32_t last;
    int32_t next_index;
    int32_t pending;
    int32_t ready;
    const char* silence;  // not owned
    float default_pitch;
    char* comment_pattern;
    char* flush_pattern;
    float time_ratio;
    float freq_ratio;
    // A flush or end met while the newest phone was at index 247, where its
    // three closing silences would not fit: the fill ends early on that phone
    // and the next fill starts with this status (0 when none is kept back).
    int32_t held_status;
    // Where the warnings and refusals of lines go.
    Diagnostics diagnostics;
    // Lines of the common shapes (plain names and numbers, plain comment and
    // flush strings) are read without sscanf, with the same results; false
    // sends every line through sscanf, so that tests can compare the two.
    bool fast_scan;
    // Phone records read in place of lines (null: lines from the reader):
    // each is taken as its pho line would be, and after the last comes the
    // end of the input.
    const quenda_phone* records;
    std::size_t record_count;
    std::size_t record_next;
};

// Null when memory runs out. The functions below that return an int give a
// PhoneStatus, or a negative code once its message has gone to the
// parser's diagnostics.
PhoParser* pho_parser_create(LineReader* reader, const char* silence, float default_pitch, float time_ratio,
                             float freq_ratio, const char* comment, const char* flush,
                             const Diagnostics& diagnostics = {});
// 0, or CODE_MEMORY with the pattern unchanged.
int pho_parser_set_flush(PhoParser* parser, const char* flush);
int pho_parser_set_comment(PhoParser* parser, const char* comment);
int read_pho_line(PhoParser* parser, char* line, int size);
int append_phone(PhoParser* parser, const char* name, float duration);
int fill_phone_buffer(PhoParser* parser);
int interpolate_pitch(PhoParser* parser);
int pho_parser_next(PhoParser* parser, Phone** phone);
// 1 when name, as a pho line of its own, would be a phone line (not a
// comment, an escape or a flush line, nor empty), else 0.
int pho_parser_is_phone_name(const PhoParser* parser, const char* name);
int pho_parser_reset(PhoParser* parser);
void pho_parser_free(PhoParser* parser);

// Follows a pho text piece by piece as a parser with the same comment and
// flush strings reads it, only far enough to tell the flush lines: pushed
// text is spoken one pass per flush line, once that line has arrived.
struct FlushScanner {
    char* comment_pattern;
    char* flush_pattern;
    bool fast_scan;
};
int flush_scanner_init(FlushScanner* scanner, const char* comment, const char* flush, bool fast_scan);
// Takes the next piece (as the parser would read it); *is_flush tells whether
// the parser ends a pass on it. 0, or CODE_MEMORY.
int flush_scanner_next(FlushScanner* scanner, const char* piece, bool* is_flush);
void flush_scanner_free(FlushScanner* scanner);

}  // namespace quenda
