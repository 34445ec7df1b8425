// Where quenda-say finds its voice.
#pragma once

#include <string>
#include <vector>

namespace quenda::say {

// The folders a bare voice name is looked up in, in order: the build
// folder's voices/ (where other voices are built), the source tree's voices/
// (the bundled kal16), and the installed share/quenda/voices/, each both as
// found from the program's own location and as configured at build time.
std::vector<std::string> voice_folders();

// The database path for a --voice value (or QUENDA_VOICE, or "kal16" when
// neither is given): a value naming an existing file, or holding a slash, is
// a path; any other is a name looked up in voice_folders(). Empty when a name
// is found nowhere.
std::string find_voice(const std::string& value, bool name_only = false);

}  // namespace quenda::say
