/*
 * Resolves voice names to database paths and lists the voices that can really be opened.
 * voice_folders() gives the search order that both the name-only lookup and the listing follow, so
 * the first folder holding a name wins in each. The listing opens each candidate file to learn
 * whether it is a voice, and takes language and licence from the wording of the notice beside it.
 */
#include "voice_path.h"

#include <dirent.h>
#include <quenda/quenda.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <set>

namespace quenda::say {

namespace {

bool is_file(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Lets list_voices() try files that may not be voices without printing a complaint for each.
void ignore(void*, const quenda_diagnostic*) {}

}  // namespace

std::vector<std::string> voice_folders()
{
    std::vector<std::string> folders;
    char path[PATH_MAX];
    // A negative result marks the end of the folders.
    for (int i = 0; quenda_voice_folder(nullptr, i, path, sizeof path) >= 0; ++i)
        folders.emplace_back(path);
    return folders;
}

std::string find_voice(const std::string& value, bool name_only)
{
    if (!name_only) {
        char path[PATH_MAX];
        return quenda_voice_find(value.c_str(), nullptr, path, sizeof path) > 0 ? std::string(path) : std::string();
    }
    for (const std::string& folder : voice_folders()) {
        std::string path = folder + "/" + value;
        if (is_file(path))
            return path;
    }
    return {};
}

VoiceNotice read_notice(const std::string& voice_path)
{
    VoiceNotice notice;
    std::ifstream in(voice_path + ".NOTICE");
    std::string first, line, whole;
    if (!std::getline(in, first))
        return notice;
    whole = first;
    while (std::getline(in, line))
        whole += "\n" + line;
    // "NAME: a US English male diphone voice for Quenda, ..."
    size_t colon = first.find(": a");
    size_t voice = first.find(" diphone voice");
    if (colon != std::string::npos && voice != std::string::npos && voice > colon) {
        // The search from colon + 2 skips the article, "a" or "an". In the example above, colon is
        // 4, the next space is at 7 and start is 8; voice is 23, so words is "US English male",
        // and dropping the 5 characters of " male" leaves "US English". The space in " male" keeps
        // it from matching the end of "female".
        size_t start = first.find(' ', colon + 2) + 1;
        std::string words = first.substr(start, voice - start);
        for (const char* sex : {" male", " female"})
            if (ends_with(words, sex))
                words.resize(words.size() - std::string(sex).size());
        notice.language = words;
    }
    if (whole.find("GNU General Public License") != std::string::npos)
        notice.licence = "GPL-2+ (pass it on with its source)";
    else if (whole.find("Permission is hereby granted, free of charge") != std::string::npos)
        notice.licence = "free use and distribution, notice kept";
    else
        notice.licence = "see " + voice_path + ".NOTICE";
    return notice;
}

int list_voices()
{
    std::set<std::string> seen;
    int count = 0;
    std::printf("%-10s %-12s %-8s %-40s %s\n", "NAME", "LANGUAGE", "RATE", "LICENCE", "FILE");
    for (const std::string& folder : voice_folders()) {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                std::string name = entry->d_name;
                if (name[0] != '.' && !ends_with(name, ".NOTICE") && is_file(folder + "/" + name))
                    names.push_back(name);
            }
            ::closedir(dir);
        }
        // readdir gives no particular order; names are sorted within a folder, while the folders
        // keep theirs.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (seen.count(name) != 0)
                continue;
            std::string path = folder + "/" + name;
            quenda_voice_options options;
            quenda_voice_options_init(&options);
            options.diagnostic = ignore;
            quenda_voice* voice = nullptr;
            if (quenda_voice_open(path.c_str(), &options, &voice) != QUENDA_OK)
                continue;  // not a voice (a checksum list, say)
            // Recorded only once the file has opened, so a file that is no voice does not hide a
            // voice of the same name in a later folder.
            seen.insert(name);
            VoiceNotice notice = read_notice(path);
            std::string rate = std::to_string(quenda_voice_rate(voice)) + " Hz";
            std::printf("%-10s %-12s %-8s %-40s %s\n", name.c_str(),
                        notice.language.empty() ? "unknown" : notice.language.c_str(), rate.c_str(),
                        notice.licence.c_str(), path.c_str());
            quenda_voice_close(voice);
            ++count;
        }
    }
    if (count == 0)
        std::fprintf(stderr, "quenda-say: no voices in the voice folders (make voices builds more)\n");
    return 0;
}

}  // namespace quenda::say
