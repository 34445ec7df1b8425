// Shared pieces of the database tests: fixture databases made by the writer,
// a DiphoneSynth without the engine, and the outcome (code and messages) of
// opening and loading damaged files, swept in one process.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "database/database.h"
#include "writer/writer.h"
#include "support/process.h"
#include "synth/diphone_synth.h"

namespace quenda::test {

// A small coding-1 voice: phonemes a, b and the silence _, period 4 at 8000 Hz.
// Each diphone's samples are its index times 100 plus the sample number, so a
// wrong position shows in the values.
writer::DatabaseDescription small_voice(uint8_t coding = 1);

// A coding-3 voice decoding to known samples: the codebook of the worked
// example (period length 4, two-sample vectors).
writer::DatabaseDescription small_codebook_voice();

// The codes of frames, and samples that fill a diphone's periods.
std::vector<int16_t> ramp(int count, int start);

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using SynthPtr = std::unique_ptr<DiphoneSynth, FreeDeleter>;
SynthPtr new_synth();

// A temporary folder removed at destruction, and also at exit.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

// Writes the description into the folder and returns the path.
std::string write_db(const ScratchDir& dir, const writer::DatabaseDescription& desc, const std::string& name = "voice.db");
std::string write_bytes(const ScratchDir& dir, const std::vector<uint8_t>& bytes, const std::string& name);

// A literal text as a POSIX regular expression.
std::string literal(const std::string& text);
// The message as a regular expression matching all of standard error; each
// %s in it stands for a database path (which differs in a death test's child).
std::string message_regex(const std::string& message);

// Messages printed on standard error, as the program prints them.
Diagnostics to_stderr();

// Opens the database with its messages on standard error; null on failure.
Database* open_db(const char* path, const NameMap* rename_map = nullptr, const NameMap* clone_map = nullptr);

// What an open, or an open and a load, gave: the code and every message.
struct Outcome {
    int code = 0;
    std::string text;
};
Outcome open_outcome(const std::string& path, const NameMap* rename_map = nullptr,
                     const NameMap* clone_map = nullptr);
Outcome load_outcome(const std::string& path, const char* left, const char* right);

// The message with each %s replaced by path.
std::string expand(const std::string& message, const std::string& path);

// Opens the file and loads every diphone. Returns 0 when everything loaded,
// or the code of the failure; stderr_text receives the messages. Whatever
// was loaded is released either way.
int open_and_load_all(const std::string& path, std::string* stderr_text = nullptr);

// Loads the diphone (left, right) of an open database into a fresh synth.
SynthPtr load_diphone(Database* database, const char* left, const char* right);

}  // namespace quenda::test
