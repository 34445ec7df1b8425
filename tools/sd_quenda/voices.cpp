/*
 * Reads the module's configuration and keeps the catalogue of opened voices from which one is
 * picked for the current settings. parse_config turns the text into a Config, and Catalog::scan
 * opens the files of its voice folders, labels each voice through describe and lets AddVoice
 * entries override the labels. scan has to run before find, default_voice or choose can return a
 * voice. The Catalog owns the open voice handles and closes them when destroyed, and the pointers
 * it hands out point into its own list.
 */
#include "voices.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quenda::sd {

namespace {

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Splits a configuration line into words; double quotes keep blanks inside one word. A '#' starts
// a comment only where a word would begin, so "a#b" stays a single word.
std::vector<std::string> words_of(const std::string& line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i >= line.size() || line[i] == '#')
            break;
        std::string w;
        if (line[i] == '"') {
            size_t close = line.find('"', i + 1);
            // A missing closing quote takes the rest of the line. i then ends one past the size,
            // which the loop condition handles.
            if (close == std::string::npos)
                close = line.size();
            w = line.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            size_t end = i;
            while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])))
                ++end;
            w = line.substr(i, end - i);
            i = end;
        }
        words.push_back(w);
    }
    return words;
}

// "en" matches "en", "en-US", "en_GB"; "en-US" matches "en-US" and "en".
bool language_matches(const std::string& wanted, const std::string& have)
{
    std::string a = lower(wanted), b = lower(have);
    std::replace(a.begin(), a.end(), '_', '-');
    std::replace(b.begin(), b.end(), '_', '-');
    if (a == b)
        return true;
    // Only the part before the first '-' counts here, so "en-US" also accepts "en-GB".
    return a.substr(0, a.find('-')) == b.substr(0, b.find('-'));
}

// Language and gender from the voice's first information string
// ("kal16: a US English male diphone voice ...").
void describe(VoiceInfo& v)
{
    v.language = "none";
    if (quenda_voice_info_count(v.voice) < 1)
        return;
    std::string info = quenda_voice_info(v.voice, 0);
    // The added spaces let the searches below match whole words at either end too, and keep " male
    // " from matching inside "female". Text after the first full stop is ignored.
    std::string head = " " + info.substr(0, info.find('.')) + " ";
    // The order matters, as the first match wins: plain " English " would also match the US and
    // British descriptions and so comes after them.
    static const struct {
        const char* words;
        const char* language;
    } languages[] = {{" US English ", "en-US"}, {" British English ", "en-GB"}, {" English ", "en"},
                     {" Italian ", "it"},      {" German ", "de"},           {" French ", "fr"},
                     {" Spanish ", "es"}};
    for (const auto& l : languages) {
        if (head.find(l.words) != std::string::npos) {
            v.language = l.language;
            break;
        }
    }
    if (head.find(" female ") != std::string::npos)
        v.gender = "female";
    else if (head.find(" male ") != std::string::npos)
        v.gender = "male";
}

}  // namespace

// Keys are matched without regard to case. Folders and AddVoice lines add up, while for the other
// keys the last line wins. An unknown key or a wrong number of values puts the line in problems,
// and reading goes on.
Config parse_config(const std::string& text)
{
    Config c;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> w = words_of(line);
        if (w.empty())
            continue;
        std::string key = lower(w[0]);
        if (key == "quendavoicefolder" && w.size() == 2) {
            c.voice_folders.push_back(w[1]);
        } else if (key == "quendadefaultvoice" && w.size() == 2) {
            c.default_voice = w[1];
        } else if (key == "quendasoundiconfolder" && w.size() == 2) {
            c.sound_icon_folder = w[1];
        } else if (key == "quendamaxmessage" && w.size() == 2) {
            char* end = nullptr;
            unsigned long long v = std::strtoull(w[1].c_str(), &end, 10);
            // An empty value parses as 0 and is refused by the lower limit; a number too big for
            // the type comes back as its maximum and is refused by the upper one.
            if (*end == '\0' && v >= 1024 && v <= (1ull << 30))
                c.max_message = static_cast<size_t>(v);
            else
                c.problems.push_back(line);
        } else if (key == "addvoice" && w.size() == 4) {
            // The type is stored in lower case because choose compares it with a lower-cased voice
            // type.
            c.voices.push_back({w[1], lower(w[2]), w[3]});
        } else if (key == "debug" || key == "debugfile") {
            // speech-dispatcher's usual module keys: nothing to do here.
        } else {
            c.problems.push_back(line);
        }
    }
    return c;
}

Config read_config(const std::string& path)
{
    std::ifstream f(path);
    if (!f) {
        Config c;
        c.problems.push_back("cannot read " + path);
        return c;
    }
    std::stringstream text;
    text << f.rdbuf();
    return parse_config(text.str());
}

// Each handle in voices_ is closed once; the deleted copy operations keep two catalogues from
// owning the same handles.
Catalog::~Catalog()
{
    for (VoiceInfo& v : voices_)
        quenda_voice_close(v.voice);
}

// A second call replaces the entries and the default name but keeps the voices already open, whose
// names are skipped. Adding voices can move the list in memory, so pointers from find or choose
// must not be kept across a scan.
void Catalog::scan(const Config& config)
{
    entries_ = config.voices;
    default_name_ = config.default_voice;
    for (const std::string& folder : config.voice_folders) {
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr)
            continue;
        std::vector<std::string> names;
        while (dirent* e = ::readdir(dir)) {
            std::string n = e->d_name;
            if (n.empty() || n[0] == '.')
                continue;
            names.push_back(n);
        }
        ::closedir(dir);
        // readdir gives no fixed order. Sorting makes the first voice, the last resort of
        // default_voice and choose, the same on each run.
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
            // find ignores case, so a name differing only in case from one already loaded is
            // skipped as well.
            if (find(n) != nullptr)
                continue;
            std::string path = folder + "/" + n;
            struct stat st;
            if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            VoiceInfo v;
            v.name = n;
            v.path = path;
            // A file that cannot be opened as a voice is passed over, so other files may lie in
            // the folder.
            if (quenda_voice_open(path.c_str(), nullptr, &v.voice) != QUENDA_OK)
                continue;
            describe(v);
            for (const Config::Entry& e : entries_) {
                if (e.name == n) {
                    v.language = e.language;
                    // rfind with position 0 tests for a prefix, so "female1" is not taken for
                    // male. A type with none of these prefixes leaves the gender found by
                    // describe.
                    if (e.type.rfind("female", 0) == 0 || e.type.rfind("child_female", 0) == 0)
                        v.gender = "female";
                    else if (e.type.rfind("male", 0) == 0 || e.type.rfind("child_male", 0) == 0)
                        v.gender = "male";
                    break;
                }
            }
            // The copy in the list carries the handle, and from here the destructor is responsible
            // for closing it.
            voices_.push_back(v);
        }
    }
}

const VoiceInfo* Catalog::find(const std::string& name) const
{
    for (const VoiceInfo& v : voices_) {
        if (lower(v.name) == lower(name))
            return &v;
    }
    return nullptr;
}

const VoiceInfo* Catalog::default_voice() const
{
    if (voices_.empty())
        return nullptr;
    // With no configured default, "kal16" is tried; if the wanted name is not loaded, the first
    // voice stands in.
    if (const VoiceInfo* v = find(default_name_.empty() ? "kal16" : default_name_))
        return v;
    return &voices_.front();
}

const VoiceInfo* Catalog::choose(const Settings& s) const
{
    if (voices_.empty())
        return nullptr;
    if (!s.synthesis_voice.empty()) {
        // An unknown voice name is no error: the choice goes on by language and type.
        if (const VoiceInfo* v = find(s.synthesis_voice))
            return v;
    }
    std::vector<const VoiceInfo*> candidates;
    if (!s.language.empty()) {
        for (const VoiceInfo& v : voices_) {
            if (language_matches(s.language, v.language))
                candidates.push_back(&v);
        }
    }
    // A language that no voice speaks is dropped as a filter, so some voice is still chosen.
    if (candidates.empty()) {
        for (const VoiceInfo& v : voices_)
            candidates.push_back(&v);
    }
    // Comparing addresses is enough, since candidates, find and default_voice all point into
    // voices_.
    auto among = [&](const VoiceInfo* v) {
        return v != nullptr && std::find(candidates.begin(), candidates.end(), v) != candidates.end();
    };
    std::string type = lower(s.voice_type);
    if (!type.empty()) {
        for (const Config::Entry& e : entries_) {
            const VoiceInfo* v = find(e.name);
            // The entry's own language is checked as well, because the candidates may be all
            // voices when none matched the language.
            if (e.type == type && among(v) && (s.language.empty() || language_matches(s.language, e.language)))
                return v;
        }
        // "female" contains "male", so it must be tested first: "child_female" gives female.
        std::string gender = type.find("female") != std::string::npos ? "female"
                             : type.find("male") != std::string::npos ? "male"
                                                                      : "";
        const VoiceInfo* def = default_voice();
        // The default voice goes before other candidates of the same gender, so asking for a type
        // doesn't change the voice needlessly.
        if (among(def) && def->gender == gender)
            return def;
        for (const VoiceInfo* v : candidates) {
            if (!gender.empty() && v->gender == gender)
                return v;
        }
    }
    const VoiceInfo* def = default_voice();
    if (among(def))
        return def;
    // candidates cannot be empty here, as voices_ was checked at the top and fills it when the
    // language gave none.
    return candidates.front();
}

}  // namespace quenda::sd
