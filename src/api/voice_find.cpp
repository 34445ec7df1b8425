// Voices by name: the one search order every program and the Python package
// use, so that a name means the same database wherever it is given.
#if !defined(__EMSCRIPTEN__)
#include <dlfcn.h>
#include <link.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quenda/quenda.h"

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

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

std::string real_path(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return {};
    std::string result = resolved;
    std::free(resolved);
    return result;
}

std::string parent(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The file holding this code: the shared library, or the program it is
// linked into (whose link map has no name).
std::string code_file()
{
#if defined(__EMSCRIPTEN__)
    // WebAssembly has no library file or program path to look beside.
    return {};
#else
    Dl_info info;
    link_map* map = nullptr;
    if (::dladdr1(reinterpret_cast<void*>(&quenda_voice_find), &info, reinterpret_cast<void**>(&map),
                  RTLD_DL_LINKMAP) != 0 &&
        map != nullptr && map->l_name != nullptr && map->l_name[0] == '/')
        return real_path(map->l_name);
    return real_path("/proc/self/exe");
#endif
}

bool under(const std::string& path, const std::string& folder)
{
    return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

void add(std::vector<std::string>& folders, const std::string& folder)
{
    if (folder.empty() || !is_folder(folder))
        return;
    std::string real = real_path(folder);
    for (const std::string& f : folders)
        if (real_path(f) == real)
            return;
    folders.push_back(folder);
}

std::vector<std::string> search_folders(const char* search_path)
{
    std::vector<std::string> folders;
    if (search_path == nullptr)
        search_path = std::getenv("QUENDA_VOICE_PATH");
    if (search_path != nullptr) {
        std::string list = search_path;
        size_t start = 0;
        while (start <= list.size()) {
            size_t colon = list.find(':', start);
            if (colon == std::string::npos)
                colon = list.size();
            add(folders, list.substr(start, colon - start));
            start = colon + 1;
        }
    }
    std::string code = code_file();
    // Installed code (PREFIX/bin, PREFIX/lib) has the voices beside it, which
    // follows a moved prefix; code that runs from its build tree looks in the
    // build and source trees, an installed copy never does.
    std::string beside = code.empty() ? std::string() : parent(parent(code)) + "/" QUENDA_DATA_SUBDIR "/quenda/voices";
    std::string build = real_path(QUENDA_BUILD_DIR);
    if (!beside.empty() && is_folder(beside)) {
        add(folders, beside);
    } else if (under(code, build)
#if defined(__EMSCRIPTEN__)
               // The WebAssembly programs run from the tree that built them.
               || code.empty()
#endif
    ) {
        add(folders, build + "/voices");
        add(folders, QUENDA_SOURCE_DIR "/voices");
    }
    // Then the prefix it was configured for.
    add(folders, QUENDA_INSTALL_VOICES);
    return folders;
}

int copy_out(const std::string& text, char* out, size_t capacity)
{
    if (out == nullptr || text.size() + 1 > capacity || text.size() > INT_MAX)
        return QUENDA_ERR_INVALID_ARGUMENT;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

}  // namespace

extern "C" {

QUENDA_API int quenda_voice_find(const char* name, const char* search_path, char* path, size_t capacity)
{
    if (name == nullptr || name[0] == '\0')
        return QUENDA_ERR_INVALID_ARGUMENT;
    std::string value = name;
    if (value.find('/') != std::string::npos || exists(value))
        return copy_out(value, path, capacity);
    for (const std::string& folder : search_folders(search_path)) {
        std::string candidate = folder + "/" + value;
        if (is_file(candidate))
            return copy_out(candidate, path, capacity);
    }
    return QUENDA_ERR_IO;
}

QUENDA_API int quenda_voice_folder(const char* search_path, int index, char* path, size_t capacity)
{
    std::vector<std::string> folders = search_folders(search_path);
    if (index < 0 || static_cast<size_t>(index) >= folders.size())
        return QUENDA_ERR_INVALID_ARGUMENT;
    return copy_out(folders[static_cast<size_t>(index)], path, capacity);
}

}  // extern "C"
