/*
 * Turns SSML, single characters and key names into a Script, the ordered list of text and mark
 * pieces to be spoken. A message goes through read_ssml, which strips the markup and decodes
 * entities, and then through apply_reading, which rewrites the text pieces for the punctuation and
 * spelling settings. char_script and key_script take the settings themselves and return finished
 * words. Plain text is gathered through add_text, which joins neighbouring pieces, so a new piece
 * starts where a mark or a change of pitch forces one. The functions share no mutable state.
 */
#include "script.h"

#include <cstdint>
#include <cstring>

namespace quenda::sd {

namespace {

const char* const LETTERS[26] = {"ay",  "bee", "see", "dee", "ee",  "eff", "jee", "aitch", "eye",
                                 "jay", "kay", "ell", "em",  "en",  "oh",  "pee", "cue",   "ar",
                                 "ess", "tee", "you", "vee", "double you", "ex", "why", "zee"};

bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Writes one code point as one to four UTF-8 bytes, with six bits in each byte after the first.
// U+00E9 has 0x03 above its low six bits and 0x29 in them, which gives C3 A9.
void append_utf8(std::string& out, uint32_t code)
{
    // Zero, surrogates and values past the Unicode range have no usable character, so U+FFFD takes
    // their place and the bytes added are valid UTF-8.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Decodes the entity at text[i] ('&'); returns the characters it stands for
// and moves i past it, or gives "&" when it is none.
std::string entity(const std::string& text, size_t& i)
{
    size_t semi = text.find(';', i);
    // The limit leaves room for names of up to 11 characters. A bare '&' with a ';' much later in
    // the sentence stays text, and i moves by one so that read_ssml reads what follows as usual.
    if (semi == std::string::npos || semi - i > 12) {
        ++i;
        return "&";
    }
    std::string name = text.substr(i + 1, semi - i - 1);
    std::string out;
    if (name == "lt")
        out = "<";
    else if (name == "gt")
        out = ">";
    else if (name == "amp")
        out = "&";
    else if (name == "quot")
        out = "\"";
    else if (name == "apos")
        out = "'";
    else if (name.size() > 1 && name[0] == '#') {
        bool hex = name[1] == 'x' || name[1] == 'X';
        uint32_t code = 0;
        size_t start = hex ? 2 : 1;
        // A hex prefix with no digits after it ("&#x;") is refused here, as the loop below would
        // not run to find the fault.
        bool ok = start < name.size();
        for (size_t k = start; ok && k < name.size(); ++k) {
            char c = name[k];
            int digit = c >= '0' && c <= '9' ? c - '0'
                        : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                      : -1;
            // Testing code before the multiplication keeps it within 32 bits: the largest value
            // stored is 0x10FFFF * 16 + 15. The last digit can still carry it past the Unicode
            // range, and append_utf8 then writes U+FFFD.
            if (digit < 0 || code > 0x10FFFF)
                ok = false;
            else
                code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
        }
        if (!ok) {
            ++i;
            return "&";
        }
        append_utf8(out, code);
    } else {
        ++i;
        return "&";
    }
    i = semi + 1;
    return out;
}

// The value of attribute name in a tag's text, or false.
bool attribute(const std::string& tag, const char* name, std::string& value)
{
    size_t n = std::strlen(name);
    for (size_t at = tag.find(name); at != std::string::npos; at = tag.find(name, at + 1)) {
        // A match inside a longer word is passed over: looking for "name" skips "xname" and goes
        // on searching.
        if (at > 0 && !(tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n'))
            continue;
        size_t k = at + n;
        while (k < tag.size() && (tag[k] == ' ' || tag[k] == '\t'))
            ++k;
        // With no '=' after it, the match was the start of a longer word or an attribute without a
        // value, so the search continues.
        if (k >= tag.size() || tag[k] != '=')
            continue;
        ++k;
        while (k < tag.size() && (tag[k] == ' ' || tag[k] == '\t'))
            ++k;
        if (k >= tag.size())
            return false;
        char quote = tag[k];
        if (quote == '"' || quote == '\'') {
            // The closing quote must be of the same kind as the opening one, so a double-quoted
            // value may hold an apostrophe. An unclosed value gives false and leaves value as it
            // was.
            size_t close = tag.find(quote, k + 1);
            if (close == std::string::npos)
                return false;
            value = tag.substr(k + 1, close - k - 1);
        } else {
            size_t close = tag.find_first_of(" \t/>", k);
            value = tag.substr(k, close == std::string::npos ? std::string::npos : close - k);
        }
        return true;
    }
    return false;
}

// Adds text at normal pitch, extending the last piece when that is text of the same pitch. After a
// mark or a raised capital it starts a new piece, so words neither cross an index mark nor take on
// the capital's pitch. Empty text adds no piece.
void add_text(Script& script, const std::string& text)
{
    if (text.empty())
        return;
    if (!script.empty() && script.back().kind == Piece::Text && script.back().pitch_factor == 1.0f)
        script.back().text += text;
    else
        script.push_back({Piece::Text, text, 1.0f});
}

bool spoken_in(Punctuation mode, char c)
{
    static const char* const SOME = "#$%&*+/<=>@\\^_`|~";
    // Most adds double quotes, brackets, ':' and ';' to the Some set. The full stop, comma, '?',
    // '!', apostrophe and dash are named only under All.
    static const char* const MOST = "#$%&*+/<=>@\\^_`|~\"()[]{}:;";
    // strchr finds the terminator too: a NUL is no punctuation.
    if (punctuation_name(c) == nullptr)
        return false;
    switch (mode) {
    case Punctuation::None:
        return false;
    case Punctuation::Some:
        return std::strchr(SOME, c) != nullptr;
    case Punctuation::Most:
        return std::strchr(MOST, c) != nullptr;
    case Punctuation::All:
        return punctuation_name(c) != nullptr;
    }
    return false;
}

// One character spelled: a letter by its name (a capital as the settings
// say), punctuation by its name, anything else as it is.
void spell_character(Script& out, const std::string& character, const Settings& s)
{
    if (character.size() == 1) {
        char c = character[0];
        if (is_letter(c)) {
            bool capital = c >= 'A' && c <= 'Z';
            // Both cases map to 0..25: 'B' and 'b' give 1, "bee".
            std::string name = LETTERS[(capital ? c - 'A' : c - 'a')];
            if (capital && s.capitals == Capitals::Spell)
                name = "capital " + name;
            // The raised piece is pushed directly, because add_text would give it the normal pitch
            // and could merge it into the text before it.
            if (capital && s.capitals == Capitals::Icon)
                out.push_back({Piece::Text, name + ", ", 1.5f});
            else
                add_text(out, name + ", ");
            return;
        }
        if (c == ' ') {
            add_text(out, "space, ");
            return;
        }
        if (c == '\n' || c == '\t' || c == '\r') {
            add_text(out, " ");
            return;
        }
        if (const char* name = punctuation_name(c)) {
            add_text(out, std::string(name) + ", ");
            return;
        }
    }
    add_text(out, character + ", ");
}

// The UTF-8 characters of text.
std::vector<std::string> characters(const std::string& text)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The leading bits of the first byte give the length: 0xE2 >> 4 is 14, so three bytes. A
        // stray continuation byte counts as a character of one byte, so the loop moves forward on
        // bad input too.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text is taken one byte at a time.
        if (i + n > text.size())
            n = 1;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

// Returns string literals, so callers free nothing. Null doubles as the test for "not punctuation"
// in spoken_in and spell_character. The bytes of non-ASCII characters reach the default, which
// lets apply_reading walk UTF-8 text byte by byte without breaking it.
const char* punctuation_name(char c)
{
    switch (c) {
    case '!': return "exclamation";
    case '"': return "quote";
    case '#': return "number";
    case '$': return "dollar";
    case '%': return "percent";
    case '&': return "and";
    case '\'': return "apostrophe";
    case '(': return "left paren";
    case ')': return "right paren";
    case '*': return "star";
    case '+': return "plus";
    case ',': return "comma";
    case '-': return "dash";
    case '.': return "dot";
    case '/': return "slash";
    case ':': return "colon";
    case ';': return "semicolon";
    case '<': return "less than";
    case '=': return "equals";
    case '>': return "greater than";
    case '?': return "question";
    case '@': return "at";
    case '[': return "left bracket";
    case '\\': return "backslash";
    case ']': return "right bracket";
    case '^': return "caret";
    case '_': return "underscore";
    case '`': return "grave";
    case '{': return "left brace";
    case '|': return "bar";
    case '}': return "right brace";
    case '~': return "tilde";
    default: return nullptr;
    }
}

// Walks the input once, gathering characters in text and turning them into a piece when a named
// mark arrives or the input ends. "Hi ", a mark named a and "you" become three pieces in that
// order.
Script read_ssml(const std::string& ssml)
{
    Script script;
    std::string text;
    for (size_t i = 0; i < ssml.size();) {
        char c = ssml[i];
        if (c == '&') {
            text += entity(ssml, i);
            continue;
        }
        if (c != '<') {
            text.push_back(c);
            ++i;
            continue;
        }
        if (ssml.compare(i, 4, "<!--") == 0) {
            size_t close = ssml.find("-->", i + 4);
            // An unclosed comment swallows the rest of the input.
            i = close == std::string::npos ? ssml.size() : close + 3;
            continue;
        }
        size_t close = ssml.find('>', i + 1);
        // A '<' that opens no tag (none closes, or another opens first) is text.
        size_t next_open = ssml.find('<', i + 1);
        if (close == std::string::npos || (next_open != std::string::npos && next_open < close)) {
            text.push_back(c);
            ++i;
            continue;
        }
        std::string tag = ssml.substr(i + 1, close - i - 1);
        i = close + 1;
        // Skipping the slash gives closing tags the same name as opening ones, so the end of a p
        // or s element adds a space too.
        const size_t from = !tag.empty() && tag[0] == '/' ? 1 : 0;
        const size_t name_end = tag.find_first_of(" \t\n/", from);
        std::string name = tag.substr(from, name_end == std::string::npos ? std::string::npos : name_end - from);
        if (name == "mark") {
            std::string mark;
            if (attribute(tag, "name", mark)) {
                // The text before the mark must go in first, since a mark's place is given only by
                // the order of the pieces. A mark without a name splits nothing.
                add_text(script, text);
                text.clear();
                script.push_back({Piece::Mark, mark, 1.0f});
            }
        } else if (name == "break" || name == "p" || name == "s" || name == "br") {
            // The space keeps words on either side of the tag apart: "one", a break and "two"
            // would otherwise be read as "onetwo".
            text.push_back(' ');
        }
    }
    add_text(script, text);
    return script;
}

void apply_reading(Script& script, const Settings& s)
{
    // The capitals setting alone changes nothing here; this pass looks at it only while spelling.
    if (!s.spelling && s.punctuation == Punctuation::None)
        return;
    Script out;
    for (Piece& p : script) {
        if (p.kind != Piece::Text) {
            out.push_back(std::move(p));
            continue;
        }
        // Spelling wins over the punctuation mode, and spell_character names punctuation whatever
        // that mode is.
        if (s.spelling) {
            for (const std::string& ch : characters(p.text))
                spell_character(out, ch, s);
            continue;
        }
        std::string t;
        for (char c : p.text) {
            // Under All, "a.b" becomes "a dot. b"; the spaces keep the name from running into the
            // words beside it.
            if (spoken_in(s.punctuation, c)) {
                t += ' ';
                t += punctuation_name(c);
                // Phrase-ending marks keep their pause after the name.
                if (c == '.' || c == ',' || c == '?' || c == '!' || c == ';' || c == ':')
                    t.push_back(c);
                t += ' ';
            } else {
                t.push_back(c);
            }
        }
        add_text(out, t);
    }
    script = std::move(out);
}

Script char_script(const std::string& character, const Settings& s)
{
    Script out;
    // The word "space" and a blank mean the same character. Both are said without the trailing
    // comma that spell_character would add.
    std::string c = character == "space" ? " " : character;
    if (c == " ") {
        out.push_back({Piece::Text, "space", 1.0f});
        return out;
    }
    std::vector<std::string> chars = characters(c);
    // Several characters are said as they stand. Empty input ends here too and gives an empty
    // script, because add_text drops it.
    if (chars.size() != 1) {
        add_text(out, c);
        return out;
    }
    spell_character(out, chars[0], s);
    return out;
}

// Gathers the spoken parts in words, separated by spaces, and adds them as one piece at the end
// unless a raised capital splits them. "control_alt_delete" is said "control alt delete", and
// "kp-+" is said "keypad plus".
Script key_script(const std::string& key, const Settings& s)
{
    // Modifiers and the key, joined by '_'; a '_' at the end is the
    // underscore key itself.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = key.find('_', start);
        parts.push_back(key.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // "shift_" splits into "shift" and an empty part, "_" into two empty parts. The last one
    // becomes the key's name, and other empty parts are skipped below.
    if (parts.size() > 1 && parts.back().empty())
        parts.back() = "underscore";
    Script out;
    std::string words;
    for (const std::string& part : parts) {
        std::string said;
        if (part.empty())
            continue;
        if (part.size() == 1) {
            for (const Piece& p : char_script(part, s)) {
                if (p.pitch_factor == 1.0f) {
                    said += p.text;
                    continue;
                }
                // A capital said higher: the words before it go first.
                if (!words.empty())
                    add_text(out, words + " ");
                words.clear();
                // With Capitals::Icon, "shift_A" gives "shift " at normal pitch and then "ay, " at
                // 1.5.
                out.push_back(p);
            }
        } else if (part == "prior") {
            said = "page up";
        } else if (part == "next") {
            said = "page down";
        } else if (part == "double-quote") {
            said = "double quote";
        } else if (part.rfind("kp-", 0) == 0) {
            std::string rest = part.substr(3);
            const char* name = rest.size() == 1 ? punctuation_name(rest[0]) : nullptr;
            said = "keypad " + std::string(name != nullptr ? name : rest.c_str());
        } else {
            for (char c : part)
                said.push_back(c == '-' ? ' ' : c);
        }
        if (!said.empty()) {
            if (!words.empty())
                words += ' ';
            words += said;
        }
    }
    add_text(out, words);
    return out;
}

}  // namespace quenda::sd
