// The module's configuration file and the voices it offers: every database
// in its voice folders, each with a language and a gender, and the choice of
// one for speech-dispatcher's voice settings.
#pragma once

#include <quenda/quenda.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "settings.h"

namespace quenda::sd {

struct Config {
    std::vector<std::string> voice_folders;  // QuendaVoiceFolder, in order
    std::string default_voice;               // QuendaDefaultVoice
    std::string sound_icon_folder;           // QuendaSoundIconFolder
    size_t max_message = 1 << 20;            // QuendaMaxMessage, bytes
    struct Entry {
        std::string language, type, name;    // AddVoice "en-US" "MALE1" "kal16"
    };
    std::vector<Entry> voices;
    std::vector<std::string> problems;       // lines that were not understood
};

// Reads the file (speech-dispatcher's module configuration syntax: a key and
// its values, double-quoted or bare, a # starting a comment). A missing file
// gives the defaults and a problem.
Config read_config(const std::string& path);
Config parse_config(const std::string& text);

struct VoiceInfo {
    std::string name;      // the file's name in its folder
    std::string path;
    std::string language;  // "en-US", "it", or "none"
    std::string gender;    // "male", "female" or empty
    quenda_voice* voice = nullptr;
};

class Catalog {
public:
    Catalog() = default;
    ~Catalog();
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    // Opens every database of the folders (the first of a name wins).
    void scan(const Config& config);
    const std::vector<VoiceInfo>& voices() const { return voices_; }
    // The voice for these settings: synthesis_voice by name; else among the
    // voices of the language (all of them when it has none), the one an
    // AddVoice line gives the voice type, then one of the type's gender,
    // then the default voice, then the first. Null when there are no voices.
    const VoiceInfo* choose(const Settings& settings) const;
    const VoiceInfo* find(const std::string& name) const;
    const VoiceInfo* default_voice() const;

private:
    std::vector<VoiceInfo> voices_;
    std::vector<Config::Entry> entries_;
    std::string default_name_;
};

}  // namespace quenda::sd
