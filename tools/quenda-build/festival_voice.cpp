// Reads a Festival voice definition with a small reader of Scheme data: the
// definitions are plain lists of quoted lists and strings, so no evaluation is
// needed, only finding the right lists.
#include "festival_voice.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>

#include "build_error.h"
#include "sources.h"
#include "voice_builder.h"

namespace quenda::voicebuild {

namespace {

// Deep enough for any voice definition; a deeper file is refused rather than
// exhausting the stack.
constexpr int MAX_DEPTH = 200;

// A value of the Scheme text in one of three forms: a list (list set, children in items), a string
// (string set, text in atom), or a symbol or number (neither flag set, spelling in atom). Quote
// marks are dropped on reading, so 'NAME and NAME give the same node.
struct Node {
    bool list = false;
    bool string = false;
    std::string atom;  // the symbol or the string's text
    std::vector<Node> items;
    long line = 0;

    // Matches a bare symbol only: the string "PhoneSet" fails where the quoted symbol 'PhoneSet
    // passes.
    bool is(const std::string& symbol) const { return !list && !string && atom == symbol; }
    // The first element's symbol, "" for an empty list or an atom.
    const std::string& head() const
    {
        // Static because head returns a reference: a local empty string would be gone before the
        // caller could look at it.
        static const std::string none;
        return list && !items.empty() && !items[0].list ? items[0].atom : none;
    }
};

// Recursive descent over the whole text, with pos_ and line_ as the moving state. read_all takes
// the top-level values in turn, and read calls itself for list items and quoted values, leaving
// pos_ just past what it consumed. Malformed text ends in fail, so a caller gets the whole tree or
// nothing.
class Reader {
public:
    Reader(std::string text, std::string path) : text_(std::move(text)), path_(std::move(path)) {}

    std::vector<Node> read_all()
    {
        std::vector<Node> top;
        for (;;) {
            skip_blank();
            // Blanks have to be skipped before this test; otherwise a trailing newline or comment
            // would send read to the end of the text, where it fails.
            if (pos_ >= text_.size())
                return top;
            top.push_back(read(0));
        }
    }

private:
    void skip_blank()
    {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                // Newlines are consumed only here and inside strings, and both places count them,
                // which keeps line_ right for the messages.
                ++line_;
                ++pos_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == ';') {
                // Stops on the newline, not past it, so that the first branch counts the line.
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
            } else {
                return;
            }
        }
    }

    // Reads the one value that starts at or after pos_. depth is the number of lists and quote
    // marks around it, 0 at the top level.
    Node read(int depth)
    {
        if (depth > MAX_DEPTH)
            fail(at_line(path_, line_) + "lists nested too deeply");
        skip_blank();
        // read_all and the list loop test for the end before they call, so this catches a quote
        // mark with nothing but blanks or comments after it.
        if (pos_ >= text_.size())
            fail(at_line(path_, line_) + "unexpected end of file inside a list");
        Node n;
        n.line = line_;
        const char c = text_[pos_];
        if (c == '\'' || c == '`' || c == ',') {  // quoting changes nothing for reading data
            ++pos_;
            return read(depth + 1);
        }
        if (c == '(') {
            ++pos_;
            n.list = true;
            for (;;) {
                skip_blank();
                // Tested before text_[pos_] is looked at. The message gives the line of the
                // opening parenthesis, since the end of the file says little about which list was
                // left open.
                if (pos_ >= text_.size())
                    fail(at_line(path_, n.line) + "list not closed");
                if (text_[pos_] == ')') {
                    ++pos_;
                    return n;
                }
                n.items.push_back(read(depth + 1));
            }
        }
        // A list consumes its own closing parenthesis, so one seen here stands at the top level or
        // right after a quote mark.
        if (c == ')')
            fail(at_line(path_, line_) + "unexpected ')'");
        if (c == '"') {
            ++pos_;
            n.string = true;
            while (pos_ < text_.size() && text_[pos_] != '"') {
                // A backslash makes the next character plain text, so \" does not end the string.
                // Escapes are not translated: \n gives the letter n.
                if (text_[pos_] == '\\' && pos_ + 1 < text_.size())
                    ++pos_;
                if (text_[pos_] == '\n')
                    ++line_;
                n.atom += text_[pos_++];
            }
            if (pos_ >= text_.size())
                fail(at_line(path_, n.line) + "string not closed");
            ++pos_;
            return n;
        }
        // The cases above have ruled out each stopping character for the first position, so at
        // least one character is taken and the reader cannot stand still. A quote mark inside a
        // word stays part of it.
        while (pos_ < text_.size()) {
            const char d = text_[pos_];
            if (std::isspace(static_cast<unsigned char>(d)) || d == '(' || d == ')' || d == '"' || d == ';')
                break;
            n.atom += d;
            ++pos_;
        }
        return n;
    }

    std::string text_;
    std::string path_;
    std::size_t pos_ = 0;
    long line_ = 1;
};

std::vector<Node> read_scheme_file(const std::string& path)
{
    const std::vector<uint8_t> bytes = read_whole_file(path);
    return Reader(std::string(bytes.begin(), bytes.end()), path).read_all();
}

// Calls f on every list of the tree, outermost first.
template <typename F>
void each_list(const Node& n, F&& f)
{
    if (!n.list)
        return;
    f(n);
    for (const Node& c : n.items)
        each_list(c, f);
}

template <typename F>
void each_list(const std::vector<Node>& top, F&& f)
{
    for (const Node& n : top)
        each_list(n, f);
}

// The item (KEY VALUE...) of a definition list, or nullptr.
const Node* field(const Node& def, const std::string& key)
{
    // Only direct children are looked at, so a list that merely encloses the real definition does
    // not match. Of repeated keys the first is returned, as a pointer into def that is valid only
    // as long as def is.
    for (const Node& c : def.items) {
        if (c.head() == key)
            return &c;
    }
    return nullptr;
}

// Looks for text as a part of any atom at any depth, so "group/x.group" mentions x.group. An empty
// text would be found in every atom; the caller rules it out.
bool mentions(const Node& n, const std::string& text)
{
    if (!n.list)
        return n.atom.find(text) != std::string::npos;
    for (const Node& c : n.items) {
        if (mentions(c, text))
            return true;
    }
    return false;
}

std::string base_name(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part: /v/group/x.group gives /v/group, /x gives /, and a bare name gives the current
// folder.
std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

bool is_folder(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Entries of a folder, sorted so that the choice does not depend on the file
// system's order.
std::vector<std::string> folder_entries(const std::string& dir)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, so callers may name folders that need
    // not exist.
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool ends_with(const std::string& s, const std::string& tail)
{
    // The size test comes first because the subtraction would wrap around for an s shorter than
    // tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Takes the pairs of an item (KEY ((X Y) ...)) in file order. A null item or one of another shape
// gives none, and an entry that is not two atoms is passed over without losing the rest.
std::vector<std::pair<std::string, std::string>> alternates(const Node* item)
{
    std::vector<std::pair<std::string, std::string>> out;
    if (!item || item->items.size() < 2 || !item->items[1].list)
        return out;
    for (const Node& p : item->items[1].items) {
        if (p.list && p.items.size() == 2 && !p.items[0].list && !p.items[1].list) {
            out.emplace_back(p.items[0].atom, p.items[1].atom);
        }
    }
    return out;
}

// (defPhoneSet NAME (FEATURES...) (PHONES...)) and the file's
// (PhoneSet.silences '(...)).
bool read_phone_set(const std::string& path, const std::string& name, FestivalVoice& voice)
{
    std::vector<Node> top;
    try {
        top = read_scheme_file(path);
    } catch (const BuildError&) {
        return false;  // another file of the library that this reader cannot read: not the one
    }
    const Node* def = nullptr;
    for (const Node& n : top) {
        // Four items are required because items[2] and items[3] are used below. The loop runs on
        // after a match, so the last of several definitions of this name is taken.
        if (n.head() == "defPhoneSet" && n.items.size() >= 4 && n.items[1].is(name))
            def = &n;
    }
    // voice has not been touched up to here, so the caller can go on to the next file with it
    // unchanged.
    if (!def)
        return false;
    voice.phone_set_file = path;
    for (const Node& f : def->items[2].items) {
        if (f.list && !f.items.empty())
            voice.feature_names.push_back(f.head());
    }
    for (const Node& p : def->items[3].items) {
        if (!p.list || p.items.empty() || p.items[0].list)
            continue;
        std::vector<std::string> values;
        // The values are kept by position: (aa + l 3) gives aa the values "+", "l", "3", the first
        // belonging to the first feature.
        for (std::size_t i = 1; i < p.items.size(); ++i)
            values.push_back(p.items[i].atom);
        voice.features[p.items[0].atom] = values;
    }
    // This form carries no phone set name, so those of the whole file are gathered; their order
    // later decides which silence is preferred.
    for (const Node& n : top) {
        if (n.head() == "PhoneSet.silences" && n.items.size() == 2 && n.items[1].list) {
            for (const Node& s : n.items[1].items)
                voice.silences.push_back(s.atom);
        }
    }
    return true;
}

}  // namespace

std::string find_festival_definition(const std::string& group_file)
{
    // For /v/x/group/y.group the voice folder is /v/x, the search goes through /v/x/festvox, and
    // the fallback is x.scm.
    const std::string voice_dir = folder_of(folder_of(group_file));
    const std::string festvox = voice_dir + "/festvox";
    const std::string group_name = base_name(group_file);
    std::string named_after_folder;
    for (const std::string& e : folder_entries(festvox)) {
        if (!ends_with(e, ".scm"))
            continue;
        const std::string path = festvox + "/" + e;
        const std::vector<uint8_t> bytes = read_whole_file(path);
        // The raw text is searched, so a mention in a comment counts and malformed Scheme does not
        // stop the search.
        if (std::string(bytes.begin(), bytes.end()).find(group_name) != std::string::npos)
            return path;
        // Only remembered, as a file later in name order may still mention the group file and take
        // precedence.
        if (e == base_name(voice_dir) + ".scm")
            named_after_folder = path;
    }
    if (!named_after_folder.empty())
        return named_after_folder;
    fail("no Festival voice definition for " + group_file + " (looked for " + festvox + "/*.scm naming " + group_name +
         "); give it with --festival-voice FILE");
}

FestivalVoice read_festival_voice(const std::string& scm_path, bool grouped, const std::string& group_file,
                                  const std::vector<std::string>& library_dirs,
                                  const std::vector<std::string>& source_names)
{
    FestivalVoice voice;
    voice.definition = scm_path;
    // best points into this tree, so it must stay alive and unchanged while the fields are read.
    const std::vector<Node> top = read_scheme_file(scm_path);

    // The diphone database definitions: lists holding a (default_diphone "X-Y").
    const std::string want_grouped = grouped ? "true" : "false";
    const std::string group_name = group_file.empty() ? "" : base_name(group_file);
    const Node* best = nullptr;
    // Below the lowest real score of 0, so a definition that agrees in nothing is still taken when
    // there is no better one.
    int best_score = -1;
    each_list(top, [&](const Node& n) {
        const Node* dd = field(n, "default_diphone");
        if (!dd)
            return;
        const Node* g = field(n, "grouped");
        int score = 0;
        // Agreement on grouping outweighs the file name: a list that agrees but does not name the
        // file scores 2 and beats one that only names it, with 1.
        if (g && g->items.size() == 2 && g->items[1].atom == want_grouped)
            score += 2;
        if (!group_name.empty() && mentions(n, group_name))
            score += 1;
        // Strictly greater, so on a tie the list met first stays.
        if (score > best_score) {
            best = &n;
            best_score = score;
        }
    });
    if (best) {
        const Node* dd = field(*best, "default_diphone");
        if (dd->items.size() == 2 && !dd->items[1].list)
            voice.default_diphone = dd->items[1].atom;
        voice.alternates_left = alternates(field(*best, "alternates_left"));
        voice.alternates_right = alternates(field(*best, "alternates_right"));
    }

    // The phone set: (PhoneSet.select 'NAME), else (Parameter.set 'PhoneSet 'NAME).
    each_list(top, [&](const Node& n) {
        // The first of either form in reading order stays; later selections are ignored.
        if (!voice.phone_set.empty())
            return;
        if (n.head() == "PhoneSet.select" && n.items.size() == 2 && !n.items[1].list)
            voice.phone_set = n.items[1].atom;
        if (n.head() == "Parameter.set" && n.items.size() == 3 && n.items[1].is("PhoneSet") && !n.items[2].list) {
            voice.phone_set = n.items[2].atom;
        }
    });
    if (!voice.phone_set.empty()) {
        // The definition's own folder comes first, so a phone set kept beside the voice is
        // preferred to a library one of the same name.
        std::vector<std::string> dirs{folder_of(scm_path)};
        for (const std::string& d : library_dirs) {
            dirs.push_back(d);
            for (const std::string& e : folder_entries(d)) {
                if (is_folder(d + "/" + e))
                    dirs.push_back(d + "/" + e);
            }
        }
        bool found = false;
        for (const std::string& d : dirs) {
            for (const std::string& e : folder_entries(d)) {
                if (!ends_with(e, ".scm"))
                    continue;
                const std::string path = d + "/" + e;
                const std::vector<uint8_t> bytes = read_whole_file(path);
                const std::string text(bytes.begin(), bytes.end());
                // A cheap test that saves parsing most files. A file may pass it by merely using
                // the name; read_phone_set then returns false and the search goes on.
                if (text.find("defPhoneSet") == std::string::npos || text.find(voice.phone_set) == std::string::npos)
                    continue;
                if (read_phone_set(path, voice.phone_set, voice)) {
                    found = true;
                    break;
                }
            }
            if (found)
                break;
        }
    }

    // The silence: the default diphone's when it is a silence diphone, else
    // the first silence the source has a silence diphone of.
    auto has = [&](const std::string& pair) {
        return source_names.empty() || std::find(source_names.begin(), source_names.end(), pair) != source_names.end();
    };
    std::vector<std::string> candidates;
    for (const std::string& s : voice.silences) {
        // With silences h# and pau and the default diphone pau-pau, the candidates become pau, h#.
        if (voice.default_diphone == s + "-" + s)
            candidates.insert(candidates.begin(), s);
        else
            candidates.push_back(s);
    }
    for (const std::string& s : candidates) {
        if (has(s + "-" + s)) {
            voice.silence = s;
            break;
        }
    }
    if (voice.silence.empty()) {
        std::string list;
        for (const std::string& s : voice.silences)
            list += " " + s;
        // An empty list of silences has three causes told apart here: no phone set selected, no
        // file found for it, or a phone set that declares none.
        fail(scm_path + ": " +
             (voice.silences.empty()
                  ? "no silence found (" +
                        (voice.phone_set.empty()
                             ? std::string("it selects no phone set")
                             : "phone set '" + voice.phone_set + "'" +
                                   (voice.phone_set_file.empty() ? " not found" : " declares none")) +
                        ")"
                  : "none of the phone set's silences" + list + " has a silence diphone in the source") +
             "; give it with --silence NAME");
    }
    if (!voice.default_diphone.empty() && !has(voice.default_diphone)) {
        fail(scm_path + ": its default diphone " + voice.default_diphone + " is not in the source");
    }
    return voice;
}

std::vector<std::string> read_group_names(const std::string& group_file)
{
    const std::vector<uint8_t> data = read_whole_file(group_file);
    std::vector<std::string> names;
    std::size_t pos = 0;
    // -1 stands for a header without NumEntries, which the final check refuses; 0 would pass as an
    // empty index.
    long entries = -1;
    bool header_done = false;
    while (pos < data.size()) {
        std::size_t end = pos;
        while (end < data.size() && data[end] != '\n')
            ++end;
        const std::string line(data.begin() + static_cast<std::ptrdiff_t>(pos),
                               data.begin() + static_cast<std::ptrdiff_t>(end));
        pos = end + 1;
        if (!header_done) {
            // 10 is the length of "NumEntries"; strtol skips the blanks after it.
            if (line.rfind("NumEntries", 0) == 0)
                entries = std::strtol(line.c_str() + 10, nullptr, 10);
            if (line == "EST_Header_End")
                header_done = true;
            continue;
        }
        // Stops at the announced count so that the diphone data behind the index is not read as
        // names.
        if (static_cast<long>(names.size()) >= entries)
            break;
        const std::size_t space = line.find(' ');
        names.push_back(line.substr(0, space));
    }
    // Too few names means that the file ended inside its index.
    if (!header_done || entries < 0 || static_cast<long>(names.size()) != entries) {
        fail(group_file + ": not a grouped diphone file (index unreadable)");
    }
    return names;
}

FestivalVoice apply_festival_voice(BuildOptions& options, const std::string& path, const std::string& library_dir,
                                   bool silence_given)
{
    const bool grouped = !options.group_file.empty();
    const std::string definition = path == "auto" ? find_festival_definition(options.group_file) : path;
    // For recordings this stays empty, which turns off the checks against the source's diphones.
    const std::vector<std::string> names = grouped ? read_group_names(options.group_file) : std::vector<std::string>{};
    FestivalVoice voice = read_festival_voice(definition, grouped, options.group_file, {library_dir}, names);
    if (!silence_given)
        options.silence = voice.silence;
    return voice;
}

std::string describe_festival_voice(const FestivalVoice& v)
{
    std::string s = "Festival definition " + v.definition + ": ";
    s += v.phone_set.empty()
             ? "no phone set"
             : "phone set " + v.phone_set + (v.phone_set_file.empty() ? " (not found)" : " (" + v.phone_set_file + ")");
    s += ", silence " + v.silence;
    if (!v.default_diphone.empty())
        s += ", default diphone " + v.default_diphone;
    if (!v.alternates_left.empty() || !v.alternates_right.empty()) {
        s += ", " + std::to_string(v.alternates_left.size() + v.alternates_right.size()) + " alternates";
    }
    return s + "\n";
}

}  // namespace quenda::voicebuild
