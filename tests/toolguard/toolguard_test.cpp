// The tools on what they must not read whole or write through: devices,
// FIFOs, files far beyond what their format allows, a WAV header that lies
// about its rate, links planted where the output is written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/process.h"
#include "tool_files.h"
#include "voice_fixture.h"
#include "wav_file.h"

namespace quenda::test {
namespace {

namespace fs = std::filesystem;
using voicebuild::test::RecordingSetFiles;
using voicebuild::test::write_recording_set;

// Runs the command-line tools on inputs they must refuse and compares exit status, error text and
// the contents of the folder afterwards. Small makers produce the bad inputs, and a table of tool
// calls is crossed with them, so that one loop covers the combinations. Further tests cover
// reading under a memory limit and WAV headers with extreme rates, partly by calling parse_wav
// directly. The last ones plant symbolic links at names quenda-build might write to, and exercise
// PartFile, the temporary file that becomes the output when it is committed.
constexpr uint64_t SPARSE_BYTES = 3ull << 30;

// The file must exist before resize_file can extend it. The added bytes are a hole that reads as
// zeros, so on file systems with sparse files the size is large while hardly any disk space is
// used.
std::string sparse_file(const TempDir& dir, const std::string& name, uint64_t bytes) {
    const std::string path = dir.file(name);
    dir.write(name, "");
    fs::resize_file(path, bytes);
    return path;
}

// Nobody opens the other end, so a tool that simply opened this path for reading would wait for a
// writer instead of ending with a message.
std::string fifo(const TempDir& dir, const std::string& name) {
    const std::string path = dir.file(name);
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    return path;
}

// A 16-bit mono WAV of 1000 samples whose header declares `rate`.
std::string wav_declaring(uint32_t rate) {
    std::string samples;
    // The length 2 is needed because the second byte is zero: without it the string would end
    // after the first byte and the sample data would be half as long.
    for (int i = 0; i < 1000; ++i) samples += std::string("\x10\x00", 2);
    std::string h = "RIFF";
    // Appends the lowest byte first, as RIFF requires: 16000, which is 0x3E80, becomes 80 3E 00
    // 00.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) h += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [&](uint32_t v) {
        h += static_cast<char>(v & 0xFF);
        h += static_cast<char>((v >> 8) & 0xFF);
    };
    // The RIFF size leaves out the first 8 bytes of the file: 36 bytes of remaining header plus
    // 2000 of samples give 2036, in a file of 2044 bytes.
    put32(36 + static_cast<uint32_t>(samples.size()));
    h += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    // Bytes per second, two for each mono sample. The largest rate used here, 0xFFFFFFFF, wraps
    // around, which is well defined for unsigned numbers.
    put32(rate * 2);
    put16(2);
    put16(16);
    h += "data";
    put32(static_cast<uint32_t>(samples.size()));
    return h + samples;
}

// The names in a folder, to see what a run left there.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // A directory iterator promises no order, so two listings can be compared only after sorting.
    std::sort(names.begin(), names.end());
    return names;
}

// What every tool must say of an input it may not read whole.
struct BadInput {
    const char* kind;
    // Creates the input in the given folder and returns its path; the device case ignores the
    // folder and returns a fixed path.
    std::function<std::string(const TempDir&)> make;
    std::string message;  // after "PATH: "
};

// One input that has no end, one that can block and one that is too large. The message for the
// large file starts with 3221225472, the value of 3 << 30, and stops before the limit, so the same
// text can serve for tools with different limits.
std::vector<BadInput> bad_inputs() {
    return {
        {"character device", [](const TempDir&) { return std::string("/dev/zero"); },
         "a character device, not a regular file"},
        {"FIFO", [](const TempDir& d) { return fifo(d, "pipe"); }, "a FIFO, not a regular file"},
        {"sparse 3 GB file", [](const TempDir& d) { return sparse_file(d, "huge", SPARSE_BYTES); },
         std::to_string(SPARSE_BYTES) + " bytes, larger than "},
    };
}

struct ToolCase {
    const char* what;
    std::string program;
    // The arguments around the bad input, in a folder that holds a good
    // recording set (files) and a good WAV (good.wav).
    std::function<std::vector<std::string>(const std::string& bad, const RecordingSetFiles& files,
                                           const TempDir& dir)>
        args;
    // Exit status expected when the bad input is refused.
    int status;
};

TEST(ToolInputs, EveryToolRefusesDevicesFifosAndHugeFilesNamingThem) {
    const std::string db = QUENDA_DB_TOOL;
    const std::string build = QUENDA_BUILD_TOOL;
    const ToolCase cases[] = {
        {"quenda-db info", db, [](const std::string& bad, auto&, auto&) { return std::vector<std::string>{"info", bad}; }, 2},
        {"quenda-db check --phonemes", db,
         [](const std::string& bad, auto&, const TempDir& d) {
             // absent.db does not exist, yet the error must name the phoneme file: that list has
             // to be refused before the missing database is reported.
             return std::vector<std::string>{"check", d.file("absent.db"), "--phonemes", bad};
         },
         2},
        {"quenda-db clicks", db, [](const std::string& bad, auto&, auto&) { return std::vector<std::string>{"clicks", bad}; }, 2},
        {"quenda-db clicks --labels", db,
         [](const std::string& bad, auto&, const TempDir& d) {
             // The recording is a valid one, so the label file is the sole reason to refuse the
             // call.
             return std::vector<std::string>{"clicks", d.file("good.wav"), "--labels", bad};
         },
         2},
        {"quenda-build --group", build,
         [](const std::string& bad, auto&, const TempDir& d) {
             return std::vector<std::string>{"--group", bad, "-o", d.file("out.db")};
         },
         2},
        {"quenda-build --index", build,
         [](const std::string& bad, auto&, const TempDir& d) {
             return std::vector<std::string>{"--index", bad, "-o", d.file("out.db")};
         },
         2},
        {"quenda-build --notice", build,
         [](const std::string& bad, const RecordingSetFiles& f, const TempDir& d) {
             // Index and silence are in order here, so the run gets as far as the notice and must
             // fail on that.
             return std::vector<std::string>{"--index", f.index, "--silence", "_", "--notice", bad, "-o", d.file("out.db")};
         },
         2},
        {"quenda-build --aliases", build,
         [](const std::string& bad, const RecordingSetFiles& f, const TempDir& d) {
             return std::vector<std::string>{"--index", f.index, "--silence", "_", "--aliases", bad, "-o", d.file("out.db")};
         },
         2},
        {"quenda-dbwrite", QUENDA_DBWRITE_TOOL,
         [](const std::string& bad, auto&, const TempDir& d) { return std::vector<std::string>{bad, d.file("out.db")}; }, 2},
        {"quenda-codevoice", QUENDA_CODEVOICE_TOOL,
         [](const std::string& bad, auto&, const TempDir& d) { return std::vector<std::string>{bad, d.file("out.db")}; }, 2},
    };
    for (const BadInput& input : bad_inputs()) {
        // A new folder for each kind of input, shared by the tools that run on it. A file left
        // behind by one tool would therefore also show up in the checks of those after it.
        TempDir dir;
        const RecordingSetFiles files = write_recording_set(dir);
        dbtool::write_wav(dir.file("good.wav"), 16000, std::vector<int16_t>(1600, 100));
        const std::string bad = input.make(dir);
        // Listed after the bad input has been made, so the comparison notices a run that removes
        // that input as well as one that leaves an output or a temporary file.
        const std::vector<std::string> before = entries(dir.path());
        for (const ToolCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " on a " + input.kind);
            const auto r = run_process(c.program, c.args(bad, files, dir));
            EXPECT_EQ(r.status, c.status) << r.err;
            const std::string tool = fs::path(c.program).filename().string();
            // rfind with position 0 tests for a prefix. For quenda-db on the device the error must
            // begin "quenda-db: /dev/zero: a character device, not a regular file".
            EXPECT_EQ(r.err.rfind(tool + ": " + bad + ": " + input.message, 0), 0u) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(entries(dir.path()), before) << "a run left or removed a file";
        }
    }
}

TEST(ToolInputs, ReadingThatRunsOutOfMemoryEndsWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#endif
#endif
    TempDir dir;
    // The largest size a database or a source may have, under a 1 GB
    // address-space limit.
    const std::string big = sparse_file(dir, "big", 0x7FFFFFFF);
    struct Case {
        std::string program;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {QUENDA_DB_TOOL, {"info", big}, 2},
        {QUENDA_DB_TOOL, {"clicks", big}, 2},
        {QUENDA_BUILD_TOOL, {"--group", big, "-o", dir.file("out.db")}, 2},
        {QUENDA_CODEVOICE_TOOL, {big, dir.file("out.db")}, 2},
    };
    for (const Case& c : cases) {
        // ulimit is built into the shell and counts in units of 1024 bytes, so the limit is
        // 1024000000 bytes, less than half the file. exec puts the tool in the shell's place,
        // keeping the limit and making the tool's exit status the one seen here.
        std::string command = "ulimit -v 1000000 && exec";
        command += " '" + c.program + "'";
        // Single quotes keep a path with spaces in one piece; the arguments themselves must not
        // contain a single quote.
        for (const std::string& a : c.args) command += " '" + a + "'";
        const auto r = run_process("/bin/sh", {"-c", command});
        EXPECT_EQ(r.status, c.status) << command << "\n" << r.err;
        EXPECT_NE(r.err.find(": " + big + ": not enough memory to read it (2147483647 bytes)"), std::string::npos)
            << command << "\n" << r.err;
        // Two of the cases name this output, and a run that fails while reading must not have
        // created it.
        EXPECT_FALSE(fs::exists(dir.file("out.db")));
    }
}

TEST(ToolInputs, AWavRateOutsideWhatIsReadIsRefusedBeforeAnythingIsSized) {
    TempDir dir;
    const std::string liar = dir.write("liar.wav", wav_declaring(2147483647u));
    // The file really holds 2044 bytes, so the huge rate exists in the header alone.
    ASSERT_LT(fs::file_size(liar), 2100u);
    const auto r = run_process(QUENDA_DB_TOOL, {"clicks", liar});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quenda-db: " + liar + ": sample rate 2147483647 Hz; the rates read are 1000 to 48000 Hz\n");
    EXPECT_EQ(r.out, "");

    // The bounds themselves, and a rate that would be negative as an int.
    const struct {
        uint32_t rate;
        bool read;
    } rates[] = {{999, false}, {1000, true}, {48000, true}, {48001, false}, {0xFFFFFFFFu, false}, {0, false}};
    for (const auto& c : rates) {
        // The parser is called directly on the bytes, which tests both sides of each bound without
        // starting a process: 999 is refused and 1000 read, 48000 read and 48001 refused.
        const std::string bytes = wav_declaring(c.rate);
        dbtool::WavData wav;
        std::string error;
        EXPECT_EQ(dbtool::parse_wav(std::vector<uint8_t>(bytes.begin(), bytes.end()), wav, error), c.read)
            << c.rate << ": " << error;
        if (c.read) {
            EXPECT_EQ(wav.rate, static_cast<int>(c.rate));
        }
    }
}

TEST(ToolInputs, TheBuilderRefusesARecordingThatLiesAboutItsRate) {
    TempDir dir;
    const RecordingSetFiles files = write_recording_set(dir);
    // Takes the place of one recording of the set. The index stays valid, so the run fails when it
    // comes to this file.
    dir.write("rec1.wav", wav_declaring(2147483647u));
    const auto r = run_process(QUENDA_BUILD_TOOL, {"--index", files.index, "--silence", "_", "-o", dir.file("out.db")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(dir.file("rec1.wav")), std::string::npos) << r.err;
    // The builder's upper bound differs from that of quenda-db: 32767 Hz here, 48000 Hz in the
    // test above.
    EXPECT_NE(r.err.find("sample rate 2147483647 Hz is above 32767 Hz"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("out.db")));
}

TEST(ToolInputs, StandardInputOfTheDescriptionWriterIsBoundedToo) {
    TempDir dir;
    // "-" makes the tool read standard input, which gets 268435457 bytes, one more than the
    // 268435456 the message allows.
    const auto r = run_process(QUENDA_DBWRITE_TOOL, {"-", dir.file("out.db")},
                               std::string((256u << 20) + 1, '#'));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("quenda-dbwrite: standard input: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("larger than a text input can be (268435456 bytes at most)"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("out.db")));
}

// quenda-build around links planted at the names it writes.
class PlantedLinks : public ::testing::Test {
protected:
    // Must stay the first member: members are initialized in the order of declaration, and the
    // three below create files or form paths in this folder.
    TempDir dir;
    RecordingSetFiles files = write_recording_set(dir);
    std::string output = dir.file("voice.db");
    std::string target = dir.write("precious", "not a database\n");

    quenda::test::ProcessResult build() {
        return run_process(QUENDA_BUILD_TOOL, {"--index", files.index, "--silence", "_", "-q", "-o", output});
    }
    // Tells three kinds of damage apart: the link was removed or replaced, it points elsewhere, or
    // its target was written through. The first check ends this helper on failure, because
    // read_symlink throws on something that is not a link.
    void expect_link_untouched(const std::string& link) {
        ASSERT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_EQ(fs::read_symlink(link), target);
        EXPECT_EQ(read_file(target), "not a database\n");
    }
    // Nothing named after the output but the output itself and the links.
    void expect_no_leftovers() {
        // The dash matters: a link planted at "voice.db.part" does not contain "voice.db.part-"
        // and so does not count as a leftover.
        for (const std::string& name : entries(dir.path()))
            EXPECT_EQ(name.find("voice.db.part-"), std::string::npos) << name;
    }
};

TEST_F(PlantedLinks, ALinkAtTheOldTemporaryNameIsNeitherFollowedNorRemoved) {
    const std::string planted = output + ".part";
    fs::create_symlink(target, planted);
    const auto r = build();
    ASSERT_EQ(r.status, 0) << r.err;
    expect_link_untouched(planted);
    expect_no_leftovers();
    // An exit status of 0 from the build is not enough; the database must also pass the check.
    const auto check = run_process(QUENDA_DB_TOOL, {"check", output});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST_F(PlantedLinks, AnOutputThatIsALinkIsReplacedAndItsTargetKept) {
    // Renaming a finished file onto this name replaces the link itself, whereas opening the name
    // for writing would follow it and overwrite the target.
    fs::create_symlink(target, output);
    const auto r = build();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::is_symlink(output));
    EXPECT_EQ(read_file(target), "not a database\n");
    EXPECT_EQ(run_process(QUENDA_DB_TOOL, {"info", output}).status, 0);
}

// The temporary file itself: its permissions, and that only the file it
// created is ever removed.
TEST(PartFile, IsCreatedWithTheUsualPermissionsAndRenamedIntoPlace) {
    TempDir dir;
    // The mask belongs to the whole process, so it is set to a known value here and put back
    // below. With 022, a file created with mode 0666 ends up as 0644, the permissions expected
    // further down.
    const mode_t old_mask = umask(022);
    {
        // The inner block ends the life of part before the checks, so they also cover what its
        // destructor does after a commit.
        tools::PartFile part(dir.file("out"));
        EXPECT_EQ(part.path().rfind(dir.file("out.part-"), 0), 0u) << part.path();
        part.write_and_close({1, 2, 3});
        part.commit();
    }
    umask(old_mask);
    EXPECT_EQ(read_file(dir.file("out")), std::string("\x01\x02\x03", 3));
    EXPECT_EQ(fs::status(dir.file("out")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // The temporary name must be gone, which shows that commit moved the file and did not copy it.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out"});
}

TEST(PartFile, RemovesOnlyTheFileItCreated) {
    TempDir dir;
    const std::string target = dir.write("precious", "keep\n");
    {
        tools::PartFile part(dir.file("out"));
        // No commit follows, so leaving the block has to remove the temporary file, and no "out"
        // may appear.
        part.write_and_close({1});
    }
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"precious"});

    std::string name;
    {
        tools::PartFile part(dir.file("out"));
        // Copied because part no longer exists when the name is checked after the block.
        name = part.path();
        // Something else takes the name before the run gives up.
        fs::rename(name, dir.file("moved"));
        // The name now leads to something part did not create. Its destructor must leave both the
        // link and the moved file alone, so removing whatever bears the name would fail the checks
        // below.
        fs::create_symlink(target, name);
    }
    EXPECT_TRUE(fs::is_symlink(name));
    EXPECT_TRUE(fs::exists(dir.file("moved")));
    EXPECT_EQ(read_file(target), "keep\n");
    EXPECT_FALSE(fs::exists(dir.file("out")));
}

}  // namespace
}  // namespace quenda::test
