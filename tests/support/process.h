// Runs a program as a user would and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace quenda::test {

struct ProcessResult {
    int status = -1;         // exit status (0..255), or 128 + signal number
    std::string out;         // standard output
    std::string err;         // standard error
};

// Runs program with the arguments (argv[0] is program unless arg0 is given),
// feeding input on standard input, in the given working folder ("" = current).
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& input = "", const std::string& workdir = "",
                          const std::string& arg0 = "");

// A fresh temporary folder, removed with its contents at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes text (or bytes) to a file of this folder and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

std::string read_file(const std::string& path);

}  // namespace quenda::test
