// Where quenda-say finds its voice, and the list of the voices it can find.
#pragma once

#include <string>
#include <vector>

namespace quenda::say {

// The folders a bare voice name is looked up in, in the library's order
// (quenda_voice_folder): $QUENDA_VOICE_PATH, the build tree, the install.
std::vector<std::string> voice_folders();

// The database path for a --voice value (or QUENDA_VOICE, or "kal16" when
// neither is given): as quenda_voice_find finds it, or, with name_only, in
// the voice folders only (never a file of that name in the current folder).
// Empty when a name is found nowhere.
std::string find_voice(const std::string& value, bool name_only = false);

// What is known of a voice from its notice (NAME.NOTICE beside it): the
// language ("US English", "Italian"; empty when unknown) and the licence.
struct VoiceNotice {
    std::string language;
    std::string licence;
};
VoiceNotice read_notice(const std::string& voice_path);

// Prints every voice of the voice folders (the first of a name, as a lookup
// finds it): name, language, rate, licence and file. Returns the status.
int list_voices();

}  // namespace quenda::say
