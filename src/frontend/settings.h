// The process-wide option values, written by the command line and the
// initialization file, read by the run driver.
#pragma once

#include <cstdint>

namespace quenda {

struct NameMap;

struct Settings {
    float freq_ratio = 1.0f;
    float time_ratio = 1.0f;
    float volume_ratio = 1.0f;
    int smoothing = 1;
    int ignore_errors = 0;
    char* comment = nullptr;  // owned, or null for the parser's default
    char* flush = nullptr;    // owned, or null for the parser's default
    uint16_t voice_freq = 0;  // 0: not set
};

extern Settings settings;
extern NameMap* rename_map;
extern NameMap* clone_map;
extern int show_info;

// Each takes the text as the user wrote it; a rejected value prints its
// message and ends the process with status 1.
void settings_set_comment(const char* text);
void settings_set_flush(const char* text);
void settings_set_volume(const char* text);
void settings_set_freq(const char* text);
void settings_set_time(const char* text);
void settings_set_voice_freq(const char* text);

// Reads the -I file into the settings and the two maps.
void read_init_file(const char* path);

}  // namespace quenda
