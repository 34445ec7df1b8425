// The command line's option values, written by the options and the -I file,
// and the setters that check them. A rejected value is an option error: its
// message goes to its own stream and the setter returns status 1, which the
// program then ends with. A failure of the message table returns the code
// modulo 256. Only the program ends the process, so the readers can be
// driven on their own (tests, fuzzing).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace quenda::cli {

// Phoneme pairs (old name, new name) kept flat in the order given; the first
// pair of a name is the one that counts.
struct PairList {
    std::vector<std::string> names;
    const char* find(const char* name) const;
    int count() const { return static_cast<int>(names.size()); }
};

struct Settings {
    float freq_ratio = 1.0f;
    float time_ratio = 1.0f;
    float volume_ratio = 1.0f;
    int smoothing = 1;
    int ignore_errors = 0;
    std::optional<std::string> comment;  // none: the parser's default
    std::optional<std::string> flush;
    uint16_t voice_freq = 0;  // 0: not set
    PairList renames;
    PairList clones;
    int show_info = 0;
    std::vector<std::string> init_files;  // every -I file, kept from being the output
};

// The program's settings (one program, one set).
extern Settings settings;

// Prints the message formatted like printf on standard error and ends the
// process with status code & 255 (standard streams flushed by exit).
[[noreturn]] void fail(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same message, then returns the status (code & 255) instead of ending.
[[nodiscard]] int report(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Each takes the text as the user wrote it; 0, or the status to end with.
void settings_set_comment(const char* text);
void settings_set_flush(const char* text);
[[nodiscard]] int settings_set_volume(const char* text);
[[nodiscard]] int settings_set_freq(const char* text);
[[nodiscard]] int settings_set_time(const char* text);
[[nodiscard]] int settings_set_voice_freq(const char* text);

// Adds a pair; a repeated old name is refused ("Can't map ...", status 255)
// unless repeats are allowed.
[[nodiscard]] int pair_list_add(PairList& list, const char* old_name, const char* new_name, bool allow_repeats);
// A -R or -C list "a A b B ...", names separated by spaces and newlines
// (a tab belongs to a name), cut up in place. An unpaired last name is
// reported as a warning and the pairs before it stay (status 0); a refused
// repeat returns its status.
[[nodiscard]] int pair_list_parse(PairList& list, char* text, bool allow_repeats);

// Reads the -I file into the settings and the two lists; 0, or the status
// to end with.
[[nodiscard]] int read_init_file(const char* path);
// The lines of an open -I file (a read error is the caller's to check).
[[nodiscard]] int read_init_lines(std::FILE* file);

// The SIGUSR1 handler, and its installation unless the signal is ignored.
void flush_signal_handler(int signal_number);
void install_flush_handler();
// 1 when a SIGUSR1 came before there was a synthesizer to flush.
int early_flush_requested();

int program_main(int argc, char** argv);

}  // namespace quenda::cli
