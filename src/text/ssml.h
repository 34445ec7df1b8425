// The SSML reader: a document (or, leniently, any text) becomes a flat list of
// pieces to speak, each with the prosody in force where it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quenda::text {

// Prosody as factors of the speaker's own settings, the outer elements'
// changes already applied (the stack, flattened).
struct SsmlProsody {
    double speed = 1.0;   // speaking rate: 2 is twice as fast
    double pitch = 1.0;   // factor of the mean F0
    double range = 1.0;   // factor of the F0's spread
    double volume = 1.0;  // gain
    bool operator==(const SsmlProsody&) const = default;
};

enum class SsmlPieceKind {
    Text,      // words to speak
    Break,     // a pause of break_ms; it ends the sentence before it
    Mark,      // a mark reached here
    Boundary,  // the end of a paragraph or a sentence element
    Voice,     // from here on, the voice named by name ("" : the first voice again)
};

// What a Text piece's words are.
enum class SsmlSayAs { None, Characters, Phoneme };

struct SsmlPiece {
    SsmlPieceKind kind = SsmlPieceKind::Text;
    // Text: the words, as the front end reads them.
    std::string text;
    // For each byte of text, where it came from in the input: the byte range
    // [source_start[i], source_end[i]).
    std::vector<uint32_t> source_start, source_end;
    SsmlProsody prosody;
    int emphasis = 0;  // 0 none, 1 moderate, 2 strong, -1 reduced
    SsmlSayAs say_as = SsmlSayAs::None;
    // Phoneme: the phones (the front end's phone names, stress digits on
    // vowels), space-separated; text is one word standing for them.
    std::string phones;
    double break_ms = 0;   // Break
    std::string name;      // Mark, Voice
    std::string language;  // xml:lang in force (informative)
};

struct SsmlLimits {
    size_t max_input = 16u << 20;      // bytes of the document
    int max_depth = 256;               // open elements
    size_t max_attribute = 64u << 10;  // bytes of one attribute value
    size_t max_mark_name = 4096;       // longer mark names are reported and dropped
    size_t max_pieces = 1u << 20;
};

// A warning about the document (a value out of range, an unknown symbol);
// the text names the line and column. malformed: the lenient reading of a
// document that is not well-formed.
using SsmlWarningFn = std::function<void(const std::string& text, bool malformed)>;

struct SsmlResult {
    bool ok = false;
    std::string error;  // "line L, column C: ..." when not ok
    std::vector<SsmlPiece> pieces;
};

// Phone names of the alphabet "x-quenda": a phone name of the voice, its
// front end name (empty when the front end has no such phone).
using PhoneCheckFn = std::function<bool(const std::string& phone)>;

struct SsmlOptions {
    SsmlLimits limits;
    // Malformed documents are spoken with their tags dropped instead of refused.
    bool lenient = false;
    SsmlWarningFn warning;
    // The phones a phoneme of the voice's own alphabet may name; null: any.
    PhoneCheckFn known_phone;
    // The speaker's mean F0 and its spread, for values given in Hz.
    double base_pitch_hz = 100;
    double base_range_hz = 12;
};

// True when the text starts (after white space and a byte order mark) with
// "<speak" or an XML declaration: it is taken for SSML.
bool looks_like_ssml(std::string_view text);

SsmlResult read_ssml(std::string_view document, const SsmlOptions& options);

// The text of a document with its markup dropped, as the lenient reading
// speaks a malformed one: tags, comments and declarations removed, the five
// predefined entities and character references decoded, CDATA kept.
SsmlPiece strip_markup(std::string_view document);

// Words for a say-as element, where the front end's own reading does not
// give them (empty interpret: the text as it is).
struct SayAsResult {
    std::string text;
    bool spelled = false;  // letters to be spoken by name
};
SayAsResult say_as_text(const std::string& interpret, const std::string& format, const std::string& text);

// Values of SSML attributes, factors of the current value; false when the
// value is not one SSML allows (or is not finite).
bool parse_rate(std::string_view value, double current, double* out);
bool parse_pitch(std::string_view value, double current, double base_hz, double* out);
bool parse_range(std::string_view value, double current, double base_hz, double* out);
bool parse_volume(std::string_view value, double current, double* out);
// A break's time ("250ms", "1.5s"), in milliseconds; false when malformed or negative.
bool parse_time(std::string_view value, double* ms);
// The pause of a break strength, in milliseconds at the normal rate; -1 when unknown.
double strength_ms(std::string_view strength);

}  // namespace quenda::text
