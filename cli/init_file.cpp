// The initialization file of -I: one command per line, applied in file order
// to the settings and the two name maps.
//
// Each line is searched, case-sensitively and anywhere, for the keywords in
// a fixed order; the first one found decides, and its values are the
// whitespace-separated words that follow it (so "RENAMEX a b" renames X to
// a). Lines are read 254 characters at a time: a longer line is handled as
// several. A line whose keyword lacks its words is skipped silently.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "messages.h"
#include "options.h"

namespace quenda::cli {

namespace {

// 254 characters and the terminator.
constexpr int INIT_LINE_SIZE = 255;

enum class Keyword { Rename, Clone, Flush, Comment, Time, Freq, Volume, Voice, Ignore };

struct KeywordEntry {
    const char* text;
    Keyword keyword;
    int words;  // values read after the keyword
};

// Tried in this order: a line that holds two keywords acts as the earlier.
constexpr KeywordEntry KEYWORDS[] = {
    {"RENAME", Keyword::Rename, 2},   {"CLONE", Keyword::Clone, 2}, {"FLUSH", Keyword::Flush, 1},
    {"COMMENT", Keyword::Comment, 1}, {"TIME", Keyword::Time, 1},   {"FREQ", Keyword::Freq, 1},
    {"VOLUME", Keyword::Volume, 1},   {"VOICE", Keyword::Voice, 1}, {"IGNORE", Keyword::Ignore, 0},
};

bool is_blank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The next word of a NUL-terminated line, read whole (as a %s conversion
// reads it); false when the line has no more words.
bool next_word(const char** cursor, std::string* word)
{
    const char* p = *cursor;
    while (*p != '\0' && is_blank(*p))
        p++;
    if (*p == '\0')
        return false;
    const char* start = p;
    while (*p != '\0' && !is_blank(*p))
        p++;
    word->assign(start, static_cast<std::size_t>(p - start));
    *cursor = p;
    return true;
}

// 0, or the status a refused value ends the program with.
int apply_line(const char* line)
{
    for (const KeywordEntry& entry : KEYWORDS) {
        const char* found = std::strstr(line, entry.text);
        if (found == nullptr)
            continue;
        const char* cursor = found + std::strlen(entry.text);
        std::string words[2];
        for (int i = 0; i < entry.words; i++)
            if (!next_word(&cursor, &words[i]))
                return 0;
        switch (entry.keyword) {
        case Keyword::Rename:
            // The file may rename one phoneme twice (the command line may not).
            return pair_list_add(settings.renames, words[0].c_str(), words[1].c_str(), true);
        case Keyword::Clone:
            // ... and may not clone one twice (the command line may).
            return pair_list_add(settings.clones, words[0].c_str(), words[1].c_str(), false);
        case Keyword::Flush:
            settings_set_flush(words[0].c_str());
            return 0;
        case Keyword::Comment:
            settings_set_comment(words[0].c_str());
            return 0;
        case Keyword::Time:
            return settings_set_time(words[0].c_str());
        case Keyword::Freq:
            return settings_set_freq(words[0].c_str());
        case Keyword::Volume:
            return settings_set_volume(words[0].c_str());
        case Keyword::Voice:
            return settings_set_voice_freq(words[0].c_str());
        case Keyword::Ignore:
            settings.ignore_errors = 1;
            return 0;
        }
        return 0;
    }
    return 0;
}

}  // namespace

int read_init_lines(std::FILE* file)
{
    char line[INIT_LINE_SIZE];
    // fgets always terminates what it stores; a NUL byte inside a line simply
    // ends the text the keywords are searched in.
    while (std::fgets(line, INIT_LINE_SIZE, file) != nullptr)
        if (int status = apply_line(line); status != 0)
            return status;
    return 0;
}

int read_init_file(const char* path)
{
    FILE* file = std::fopen(path, "rt");
    if (file == nullptr)
        return report(STATUS_FILE, MSG_RENAMING_FILE, path);
    const int status = read_init_lines(file);
    // A path that opens but cannot be read (a folder) is as unusable as one
    // that does not open.
    bool failed = status == 0 && std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return report(STATUS_FILE, MSG_RENAMING_FILE, path);
    return status;
}

}  // namespace quenda::cli
