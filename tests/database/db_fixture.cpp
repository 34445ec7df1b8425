/*
 * Builds small database descriptions, writes them or raw bytes into scratch folders, and runs the
 * database code on the files. The writer turns a description into a file, open_database turns the
 * file into a Database with a table of slots, and a slot's info goes to load_diphone_wave, which
 * fills a synth. The helpers that return an outcome or a code close the database themselves;
 * open_db leaves that to its caller. Messages go to standard error or into a Captured, which has
 * to outlive the calls that report to it.
 */
#include "db_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>

#include "common/diagnostics.h"
#include "database/diphone_table.h"
#include "support/captured.h"

namespace quenda::test {

std::vector<int16_t> ramp(int count, int start)
{
    std::vector<int16_t> values;
    for (int i = 0; i < count; i++)
        values.push_back(static_cast<int16_t>(start + i));
    return values;
}

// Coding 0 gets version 2.04 and the others 3.01h. The rows hold 2 + 3 + 5 + 2 + 1 + 2 = 15
// frames, a total the header tests check, so a changed row changes their numbers too.
writer::DatabaseDescription small_voice(uint8_t coding)
{
    writer::DatabaseDescription desc;
    desc.coding = coding;
    desc.version = coding == 0 ? "2.04" : "3.01h";
    desc.sample_rate = 8000;
    desc.period = 4;
    struct Row {
        const char* left;
        const char* right;
        std::vector<uint8_t> voicing;
    };
    const std::vector<Row> rows = {
        {"_", "a", {0, 2}}, {"a", "b", {2, 2, 0}}, {"b", "a", {2, 0, 0, 2, 2}},
        {"a", "_", {2, 0}}, {"b", "_", {0}},       {"_", "_", {0, 0}},
    };
    for (std::size_t i = 0; i < rows.size(); i++) {
        writer::DiphoneEntry d;
        d.left = rows[i].left;
        d.right = rows[i].right;
        d.voicing = rows[i].voicing;
        // Half of the frames times the period of 4: b-a has 5 frames, so 10 samples.
        d.half_seg = static_cast<int16_t>(2 * rows[i].voicing.size());
        // The sample count follows from the voicing, so the two cannot disagree. The first diphone
        // starts at 100 and the sixth at 600.
        d.samples = ramp(writer::derived_period_count(d.voicing) * desc.period, static_cast<int>(100 * (i + 1)));
        desc.diphones.push_back(d);
    }
    desc.info = {"small voice", "made by the tests"};
    return desc;
}

writer::DatabaseDescription small_codebook_voice()
{
    writer::DatabaseDescription desc;
    desc.coding = 3;
    desc.sample_rate = 8000;
    desc.period = 4;
    desc.codebook.period_length = 4;
    desc.codebook.vector_length = 2;
    desc.codebook.vector_count = 4;
    // Four vectors of two samples need exactly these eight values.
    desc.codebook.vectors = {1, 2, 3, 4, 0, 0, 0, 0};
    desc.codebook.vector_gains = {1.0f, 2.0f};
    desc.codebook.carry_gains = {0.0f};
    desc.codebook.filters = {{5120, 0}};
    // One voiced frame: one period, the worked example's record.
    writer::DiphoneEntry d;
    d.left = "a";
    d.right = "a";
    d.voicing = {2};
    d.half_seg = 2;
    d.coded_periods = {{0x1000, 1, 4}};
    desc.diphones.push_back(d);
    writer::DiphoneEntry s = d;
    s.left = "_";
    s.right = "_";
    desc.diphones.push_back(s);
    return desc;
}

// The memory is zeroed and no constructor runs, so info is null until a caller sets it. It has to
// come from the malloc family because FreeDeleter releases it with free.
SynthPtr new_synth()
{
    return SynthPtr(static_cast<DiphoneSynth*>(std::calloc(1, sizeof(DiphoneSynth))));
}

namespace {

// Never destroyed, so that the exit handler finds it whatever the order of
// static destruction.
std::set<std::string>& live_dirs()
{
    static auto* dirs = new std::set<std::string>;
    return *dirs;
}

// Catches folders whose destructor did not run, as when exit is called while a ScratchDir is still
// in scope. The error_code overload keeps a failed removal from throwing inside an exit handler.
void remove_live_dirs()
{
    for (const std::string& d : live_dirs()) {
        std::error_code ec;
        std::filesystem::remove_all(d, ec);
    }
}

}  // namespace

ScratchDir::ScratchDir()
{
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(remove_live_dirs); });
    // mkdtemp replaces the six X characters in place, so it needs this writable string, which then
    // holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "quenda-dbtest-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    live_dirs().insert(path_);
}

ScratchDir::~ScratchDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    // Once erased, the path is no longer touched by the exit handler.
    live_dirs().erase(path_);
}

// The whole string is written, zero bytes included, and an existing file of that name is replaced.
// The stream closes on return, so the caller can open the complete file at once.
std::string ScratchDir::write(const std::string& name, const std::string& content) const
{
    std::string p = file(name);
    std::ofstream out(p, std::ios::binary);
    out << content;
    return p;
}

std::string write_db(const ScratchDir& dir, const writer::DatabaseDescription& desc, const std::string& name)
{
    std::string path = dir.file(name);
    EXPECT_TRUE(writer::write_database_file(desc, path));
    return path;
}

std::string write_bytes(const ScratchDir& dir, const std::vector<uint8_t>& bytes, const std::string& name)
{
    return dir.write(name, std::string(bytes.begin(), bytes.end()));
}

namespace {

void print_message(void*, const quenda_diagnostic* d)
{
    std::fputs(d->message, stderr);
}

}  // namespace

Diagnostics to_stderr()
{
    return Diagnostics{print_message, nullptr};
}

Database* open_db(const char* path, const NameMap* rename_map, const NameMap* clone_map)
{
    Database* database = nullptr;
    open_database(path, rename_map, clone_map, to_stderr(), &database);
    return database;
}

Outcome open_outcome(const std::string& path, const NameMap* rename_map, const NameMap* clone_map)
{
    Captured captured;
    Database* database = nullptr;
    Outcome outcome;
    outcome.code = open_database(path.c_str(), rename_map, clone_map, Diagnostics{Captured::receive, &captured},
                                 &database);
    outcome.text = captured.text();
    if (outcome.code != 0) {
        // A failed open must not hand out a database.
        EXPECT_EQ(database, nullptr);
    }
    if (database != nullptr)
        database->close(database);
    return outcome;
}

// The code is that of the open if it failed, otherwise that of the load. An unknown pair fails the
// test but leaves the code at 0.
Outcome load_outcome(const std::string& path, const char* left, const char* right)
{
    Captured captured;
    const Diagnostics diagnostics{Captured::receive, &captured};
    Database* database = nullptr;
    Outcome outcome;
    outcome.code = open_database(path.c_str(), nullptr, nullptr, diagnostics, &database);
    if (outcome.code == 0) {
        SynthPtr synth = new_synth();
        int16_t slot = table_lookup(database->table, left, right);
        EXPECT_GE(slot, 0) << left << "-" << right;
        if (slot >= 0) {
            synth->info = database->table->slots[slot].info;
            outcome.code = load_diphone_wave(database, synth->info, synth.get(), diagnostics);
        }
        database->close(database);
    }
    outcome.text = captured.text();
    return outcome;
}

// The search resumes after each placeholder in message, never in the inserted path, so a path
// containing %s is not expanded again. For "a %s b" the pieces are "a ", the path and " b".
std::string expand(const std::string& message, const std::string& path)
{
    std::string out;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = message.find("%s", start);
        out += message.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (at == std::string::npos)
            return out;
        out += path;
        start = at + 2;
    }
}

int open_and_load_all(const std::string& path, std::string* stderr_text)
{
    Captured captured;
    const Diagnostics diagnostics{Captured::receive, &captured};
    Database* database = nullptr;
    int code = open_database(path.c_str(), nullptr, nullptr, diagnostics, &database);
    if (code == 0) {
        SynthPtr synth = new_synth();
        // One synth serves the whole sweep, and the first failing load ends it with that code.
        for (int i = 0; code == 0 && i < database->table->size; i++) {
            if (database->table->slots[i].state == SLOT_EMPTY)
                continue;
            synth->info = database->table->slots[i].info;
            code = load_diphone_wave(database, synth->info, synth.get(), diagnostics);
        }
        database->close(database);
    }
    if (stderr_text != nullptr)
        *stderr_text = captured.text();
    return code;
}

// The load's code is dropped and its messages go to standard error. For an unknown pair the test
// fails and the synth comes back with a null info.
SynthPtr load_diphone(Database* database, const char* left, const char* right)
{
    SynthPtr synth = new_synth();
    int16_t slot = table_lookup(database->table, left, right);
    EXPECT_GE(slot, 0) << left << "-" << right;
    if (slot >= 0) {
        synth->info = database->table->slots[slot].info;
        load_diphone_wave(database, synth->info, synth.get(), to_stderr());
    }
    return synth;
}

}  // namespace quenda::test
