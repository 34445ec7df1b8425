/*
 * Turns a voice name into a database path by probing a ranked list of folders. The folder list is
 * rebuilt on every lookup from the running program's location and the build-time paths, and drops
 * folders that don't exist. The search then takes the first folder that holds a regular file of
 * that name, so the order of the list decides which of two equally named voices wins.
 */
#include "voice_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace quenda::say {

namespace {

bool is_file(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string program_folder()
{
    // readlink adds no terminating zero, so the string is built from the returned length. An empty
    // result makes voice_folders() skip the candidates based on the program's location.
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    std::string path(buffer, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string parent(const std::string& folder)
{
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return folder.substr(0, slash);
}

// Keeps the earliest place of a repeated folder, since comparison is by exact text.
void add(std::vector<std::string>& folders, const std::string& folder)
{
    if (folder.empty() || !is_folder(folder))
        return;
    for (const std::string& f : folders) {
        if (f == folder)
            return;
    }
    folders.push_back(folder);
}

}  // namespace

std::vector<std::string> voice_folders()
{
    std::vector<std::string> folders;
    std::string here = program_folder();
    // In a build tree the program is BUILD/tools/quenda-say/quenda-say, and
    // BUILD sits in the source tree or beside it.
    if (!here.empty()) {
        std::string build = parent(parent(here));
        add(folders, build + "/voices");
    }
    add(folders, QUENDA_SAY_BUILD_DIR "/voices");
    if (!here.empty()) {
        std::string build = parent(parent(here));
        add(folders, parent(build) + "/voices");
    }
    add(folders, QUENDA_SAY_SOURCE_DIR "/voices");
    if (!here.empty())
        add(folders, parent(here) + "/share/quenda/voices");
    add(folders, QUENDA_SAY_INSTALL_PREFIX "/share/quenda/voices");
    return folders;
}

std::string find_voice(const std::string& value, bool name_only)
{
    // A value with a slash is returned even if nothing exists there. With name_only set, a file in
    // the current directory can't hide a voice of the same name.
    if (!name_only && (is_file(value) || value.find('/') != std::string::npos))
        return value;
    for (const std::string& folder : voice_folders()) {
        std::string path = folder + "/" + value;
        if (is_file(path))
            return path;
    }
    return {};
}

}  // namespace quenda::say
