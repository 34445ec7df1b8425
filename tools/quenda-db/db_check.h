// Structural checks of a database: what the reader would refuse or misread,
// the layout of every diphone as get_diphone loads it, and the pairs a list of
// phonemes needs that the table lacks.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "voice_view.h"

namespace quenda::dbtool {

struct CheckResult {
    std::vector<std::string> problems;
    std::vector<std::string> phonemes;  // the list checked, the silence name included
    std::vector<std::pair<std::string, std::string>> missing;
    int diphones_loaded = 0;
    bool ok() const { return problems.empty() && missing.empty(); }
};

// phonemes may be null: then no pair is looked for.
CheckResult check_voice(const Voice& voice, const std::vector<std::string>* phonemes);

// A phoneme list is a file of names separated by white space, or the text
// itself with names separated by commas or white space.
std::vector<std::string> read_phoneme_list(const std::string& argument, std::string& error);

}  // namespace quenda::dbtool
