// Voices by name: the one search order of quenda_voice_find.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "quenda/quenda.h"
#include "support/process.h"

namespace {

using quenda::test::TempDir;

std::string find(const std::string& name, const char* search_path, int* code = nullptr)
{
    char path[PATH_MAX];
    int n = quenda_voice_find(name.c_str(), search_path, path, sizeof path);
    if (code != nullptr)
        *code = n;
    return n > 0 ? std::string(path) : std::string();
}

std::vector<std::string> folders(const char* search_path)
{
    std::vector<std::string> list;
    char path[PATH_MAX];
    for (int i = 0; quenda_voice_folder(search_path, i, path, sizeof path) > 0; ++i)
        list.emplace_back(path);
    return list;
}

TEST(VoiceFind, ANameIsLookedUpInTheSearchPathThenTheBuildTree)
{
    TempDir a, b;
    a.write("only-a", "x");
    a.write("both", "x");
    b.write("both", "x");
    b.write("kal16", "not the bundled one");
    mkdir(a.file("folder-voice").c_str(), 0755);
    const std::string path = a.path() + ":" + "/nonexistent/folder:" + b.path();
    const struct {
        const char* name;
        std::string found;  // empty: QUENDA_ERR_IO
    } cases[] = {
        {"only-a", a.file("only-a")},
        {"both", a.file("both")},                  // the first folder wins
        {"kal16", b.file("kal16")},                // the search path before the build tree
        {"folder-voice", ""},                      // a folder is no voice
        {"nothing-anywhere", ""},
        {"./no/such/file", "./no/such/file"},      // a slash makes a path, found or not
        {"/etc/hostname-not-here", "/etc/hostname-not-here"},
    };
    for (const auto& c : cases) {
        int code = 0;
        EXPECT_EQ(find(c.name, path.c_str(), &code), c.found) << c.name;
        if (c.found.empty()) {
            EXPECT_EQ(code, QUENDA_ERR_IO) << c.name;
        }
    }
    // Without the search path, kal16 is the source tree's.
    EXPECT_EQ(find("kal16", ""), QUENDA_SOURCE_DIR "/voices/kal16");
}

TEST(VoiceFind, AnExistingFileOfThatNameWins)
{
    TempDir cwd, voices;
    voices.write("name", "x");
    cwd.write("name", "x");
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(cwd.path().c_str()), 0);
    std::string found = find("name", voices.path().c_str());
    // Anything that exists is a path, a folder too: its open then fails as before.
    mkdir("dir", 0755);
    std::string dir = find("dir", voices.path().c_str());
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(found, "name");
    EXPECT_EQ(dir, "dir");
}

TEST(VoiceFind, TheEnvironmentGivesTheSearchPathWhenNoneIsPassed)
{
    TempDir voices;
    voices.write("from-env", "x");
    setenv("QUENDA_VOICE_PATH", voices.path().c_str(), 1);
    std::string by_env = find("from-env", nullptr);
    std::string passed = find("from-env", "");  // a search path given, empty, wins
    std::vector<std::string> list = folders(nullptr);
    unsetenv("QUENDA_VOICE_PATH");
    EXPECT_EQ(by_env, voices.file("from-env"));
    EXPECT_EQ(passed, "");
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), voices.path());
}

TEST(VoiceFind, TheFoldersInOrderAndTheErrors)
{
    TempDir voices;
    std::vector<std::string> list = folders(voices.path().c_str());
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0], voices.path());
    // Run from the build tree: its voices/ (when made) before the source tree's.
    size_t source = 0, build = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == QUENDA_SOURCE_DIR "/voices")
            source = i;
        if (list[i].find(QUENDA_BUILD_DIR "/voices") != std::string::npos)
            build = i;
    }
    EXPECT_GT(source, 0u);
    if (build != 0) {
        EXPECT_LT(build, source);
    }
    char path[PATH_MAX];
    EXPECT_EQ(quenda_voice_folder(voices.path().c_str(), static_cast<int>(list.size()), path, sizeof path),
              QUENDA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(quenda_voice_folder(nullptr, -1, path, sizeof path), QUENDA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(quenda_voice_find("", nullptr, path, sizeof path), QUENDA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(quenda_voice_find("a/b", nullptr, path, 3), QUENDA_ERR_INVALID_ARGUMENT);  // no room for the NUL
    EXPECT_EQ(quenda_voice_find("a/b", nullptr, path, 4), 3);
}

}  // namespace
