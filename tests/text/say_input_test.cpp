// quenda-say against hostile input and a hostile system: texts built to cost
// memory or time without bound, read under a memory limit; a full disk; the
// cancel signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using quenda::test::ProcessResult;
using quenda::test::read_file;
using quenda::test::run_process;
using quenda::test::TempDir;

const std::string SAY = QUENDA_SAY_BINARY;
const std::string QUENDA = QUENDA_BINARY;
const std::string KAL16 = QUENDA_SOURCE_DIR "/voices/kal16";

// Address space for one run: the voice mapped, the front end's lexicon and
// eight threads with their allocation arenas fit with room to spare; the
// 1.2 GB texts below held whole in memory do not.
constexpr const char* MEMORY_LIMIT = "--as=1000000000";

std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command line (its own pipes and limits).
ProcessResult shell(const std::string& command)
{
    return run_process("/bin/sh", {"-c", command});
}

// AddressSanitizer reserves terabytes of address space for its shadow
// memory, so a sanitized build runs without the limit (the texts still must
// be spoken, as they are read).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool LIMIT_MEMORY = false;
#else
constexpr bool LIMIT_MEMORY = true;
#endif

std::string limited_say(const std::string& args)
{
    const std::string limit = LIMIT_MEMORY ? std::string("prlimit ") + MEMORY_LIMIT + " " : "";
    return "exec " + limit + quoted(SAY) + " --voice " + quoted(KAL16) + " " + args;
}

std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct HostileCase {
    const char* what;
    std::string input;       // shell commands writing the text on standard output
    bool as_file;            // read with -f (else from standard input)
    const char* word;        // a word the pho text must comment (or "")
    const char* message;     // a message standard error must hold (or "")
};

// Each text once cost memory or time without bound: a long run of
// punctuation overflowed the tokenizer's buffer (a crash, or 22 GB), a
// sparse file of NULs was read whole (std::bad_alloc), a line without a
// newline grew until memory ran out and was then dropped as "nothing to say".
TEST(QuendaSayInput, HostileTextsAreSpokenInBoundedMemory)
{
    TempDir dir;
    const HostileCase cases[] = {
        {"700 KB of punctuation on one line", "head -c 700000 /dev/zero | tr '\\0' '!'; echo ' and then words.'",
         true, "words", "a word of more than 200 bytes is spoken in pieces of 200 bytes"},
        {"a 20,000-letter word", "head -c 20000 /dev/zero | tr '\\0' 'b'; echo", true, "b",
         "a word of more than 200 bytes"},
        {"1.2 GB of NUL bytes (a sparse file), then a word", "", true, "hello", ""},
        {"1.2 GB of spaces without a newline", "head -c 1200000000 /dev/zero | tr '\\0' ' '; printf 'hello.'", false,
         "hello", ""},
        {"a 40 KB sentence without a full stop", "for i in $(seq 8000); do printf 'word '; done; echo", false, "word",
         "a sentence of more than 1000 bytes is spoken in pieces of at most 1000 bytes"},
    };
    for (const HostileCase& c : cases) {
        std::string command;
        if (c.as_file) {
            const std::string file = dir.file("text");
            ProcessResult made = c.input.empty()
                                     ? shell("truncate -s 1200M " + quoted(file) + " && echo ' hello.' >> " + quoted(file))
                                     : shell("{ " + c.input + "; } > " + quoted(file));
            ASSERT_EQ(made.status, 0) << c.what;
            command = limited_say("--pho -f " + quoted(file));
        } else {
            command = "{ " + c.input + "; } | " + limited_say("--pho");
        }
        ProcessResult r = shell(command);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err.substr(0, 500);
        EXPECT_NE(r.out.find(std::string("; ") + c.word), std::string::npos) << c.what;
        EXPECT_EQ(r.err.find("nothing to say"), std::string::npos) << c.what;
        if (*c.message != '\0') {
            EXPECT_EQ(count_of(r.err, c.message), 1u) << c.what << ": " << r.err.substr(0, 500);
        }
        if (c.as_file) unlink(dir.file("text").c_str());
    }
}

TEST(QuendaSayInput, AFileAndStandardInputGiveTheSameSpeech)
{
    // Each line ends its sentences, so reading the lines one by one or the
    // file as one text makes the same sentences; a file larger than a block
    // checks that sentences across blocks come whole.
    TempDir dir;
    std::string text;
    const char* lines[] = {"The first line ends here.", "Numbers like 42 and $3.50 are read out!",
                           "Is this the third one?", "\"Quoted,\" she said; and left."};
    for (int i = 0; i < 2000; ++i) text += std::string(lines[i % 4]) + "\n";
    const std::string file = dir.write("lines.txt", text);
    ProcessResult from_file = run_process(SAY, {"--voice", KAL16, "--pho", "-f", file});
    ProcessResult from_stdin = run_process(SAY, {"--voice", KAL16, "--pho"}, text);
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    ASSERT_EQ(from_stdin.status, 0) << from_stdin.err;
    EXPECT_EQ(count_of(from_file.out, "\n#\n"), 2000u);
    EXPECT_TRUE(from_file.out == from_stdin.out);
}

TEST(QuendaSayInput, AReadErrorIsReportedWithItsCause)
{
    TempDir dir;
    ProcessResult r = run_process(SAY, {"--voice", KAL16, "-f", dir.path(), "-o", dir.file("out.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("quenda-say: cannot read " + dir.path() + ": Is a directory"), std::string::npos) << r.err;
}

// On a full disk (here a file size limit, which fails writes with EFBIG
// the same way) the file keeps a header that counts the samples it holds.
TEST(QuendaSayOutput, AFailedWriteLeavesAHeaderCountingTheSamplesTheFileHolds)
{
    if (shell("command -v sox >/dev/null").status != 0) GTEST_SKIP() << "needs sox";
    TempDir dir;
    for (const std::string ext : {"wav", "aiff", "au"}) {
        SCOPED_TRACE(ext);
        const std::string out = dir.file("limited." + ext);
        ProcessResult r = shell("trap '' XFSZ; exec prlimit --fsize=100000 " + quoted(SAY) + " --voice " +
                                quoted(KAL16) + " -o " + quoted(out) +
                                " 'A text long enough to pass the limit on the size of the file, twice over.'");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("quenda-say: cannot write " + out + ": File too large"), std::string::npos) << r.err;
        const std::string bytes = read_file(out);
        const std::size_t header = ext == "wav" ? 44 : ext == "au" ? 28 : 54;
        ASSERT_EQ(bytes.size(), 100000u);
        const std::size_t held = (bytes.size() - header) / 2;
        ProcessResult read = shell("sox " + quoted(out) + " -t raw - | wc -c");
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(std::stoul(read.out), 2 * held);
    }
}

// SIGUSR1 cancels the sentence being spoken, as it cancels a pass in quenda:
// the run goes on with the next one and ends normally.
TEST(QuendaSaySignal, SIGUSR1CancelsTheSentenceBeingSpoken)
{
    TempDir dir;
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "This is sentence number " + std::to_string(i) + " of a long text.\n";
    const std::string file = dir.write("long.txt", text);
    const std::string out = dir.file("all.raw");
    ProcessResult whole = run_process(SAY, {"--voice", KAL16, "-f", file, "-o", out});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::size_t full = read_file(out).size();
    // Signals while it speaks: the process lives, and some speech is dropped.
    ProcessResult r = shell(quoted(SAY) + " --voice " + quoted(KAL16) + " -f " + quoted(file) + " -o " +
                            quoted(dir.file("cut.raw")) +
                            " & p=$!;"
                            // Signals once it speaks (its handler is in place
                            // before the output exists), until it ends.
                            " while [ ! -s " + quoted(dir.file("cut.raw")) + " ] && kill -0 $p 2>/dev/null; do sleep 0.01; done;"
                            " while kill -USR1 $p 2>/dev/null; do sleep 0.01; done;"
                            " wait $p");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Input Flush Signal"), std::string::npos) << r.err;
    const std::size_t cut = read_file(dir.file("cut.raw")).size();
    EXPECT_GT(cut, 0u);
    EXPECT_LT(cut, full);
}

// SSML is one document: SIGUSR1 ends its speech there, and the run ends
// normally with what was spoken before it.
TEST(QuendaSaySignal, SIGUSR1EndsTheSpeechOfADocument)
{
    TempDir dir;
    std::string text = "<speak>";
    for (int i = 0; i < 400; ++i) text += "<s>This is sentence number " + std::to_string(i) + " of a long text.</s>";
    text += "</speak>\n";
    const std::string file = dir.write("long.ssml", text);
    const std::string out = dir.file("all.raw");
    ProcessResult whole = run_process(SAY, {"--voice", KAL16, "-f", file, "-o", out});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::size_t full = read_file(out).size();
    const std::string cut_file = dir.file("cut.raw");
    ProcessResult r = shell(quoted(SAY) + " --voice " + quoted(KAL16) + " -f " + quoted(file) + " -o " +
                            quoted(cut_file) + " & p=$!;" + " while [ ! -s " + quoted(cut_file) +
                            " ] && kill -0 $p 2>/dev/null; do sleep 0.01; done;"
                            " while kill -USR1 $p 2>/dev/null; do sleep 0.01; done;"
                            " wait $p");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t cut = read_file(cut_file).size();
    EXPECT_GT(cut, 0u);
    EXPECT_LT(cut, full / 2);
}

}  // namespace
