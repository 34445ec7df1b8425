// What a message becomes before it is spoken: a list of pieces (text to
// speak, index marks between them, sound icons), with the reading settings
// (punctuation, spelling, capitals) already applied to the text.
#pragma once

#include <string>
#include <vector>

#include "settings.h"

namespace quenda::sd {

struct Piece {
    enum Kind { Text, Mark, Icon } kind = Text;
    std::string text;          // the text, the mark's name or the icon's name
    float pitch_factor = 1.0f; // a capital letter signalled by pitch
};
using Script = std::vector<Piece>;

// SSML read leniently: the text of every element, marks as pieces of their
// own, entities decoded; a '<' that opens no tag is text. Markup that is
// not understood is dropped, its text kept.
Script read_ssml(const std::string& ssml);

// The reading settings on the text pieces: punctuation spoken by name
// (some, most or all of it), or every character spelled, with capitals
// signalled by the word "capital" or by a higher pitch.
void apply_reading(Script& script, const Settings& settings);

// CHAR's single character, KEY's key name (SSIP's names: "shift_a",
// "control_alt_delete", "kp-enter", ...), as the words to say.
Script char_script(const std::string& character, const Settings& settings);
Script key_script(const std::string& key, const Settings& settings);

// The spoken name of an ASCII punctuation character, or null.
const char* punctuation_name(char c);

}  // namespace quenda::sd
