// What the program does with its output when the user or the run goes wrong:
// an output name that would destroy an input, the information text beside
// audio on standard output, headers that other readers take whole (a stream
// of unknown length, a file cut by a failure), and input bytes shown to a
// terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "toy_voice.h"
#include "writer/writer.h"

namespace quenda::test {
namespace {

const char* const SENTENCE = "_ 100\nm 80 (0,110)\na 200 (50,130)\ns 120\ni 180 (50,115)\nm 90\n_ 100\n";

// What -i shows for the small voice (its strings, then the empty one the
// writer ends them with).
const std::string INFO_TEXT = "\nsmall test voice\n\nsecond string\n\n\n";

// The name of an executable on the PATH, or "" when there is none.
std::string find_program(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // Also runs when start equals the size, so that an empty last entry is still handled when PATH
    // ends in a colon; after the last entry start is size + 1 and the loop ends.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

ProcessResult shell(const std::string& command, const std::string& input = "")
{
    return run_process("/bin/sh", {"-c", command}, input);
}

// Every file of a folder with its bytes and modification time.
struct FileState {
    std::string content;
    struct timespec mtime;
    // The time catches a file rewritten with the same bytes, which the content alone would miss.
    // timespec is a C struct without operator==, so both parts are compared by hand.
    bool operator==(const FileState& o) const
    {
        return content == o.content && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

std::map<std::string, FileState> folder_state(const std::string& folder)
{
    std::map<std::string, FileState> state;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat st;
        // lstat describes a link itself and not its target, so a link is recorded as the word link
        // and its own time; replacing it with a regular file changes the entry.
        lstat(entry.path().c_str(), &st);
        state[entry.path().filename()] = {S_ISLNK(st.st_mode) ? "link" : read_file(entry.path()), st.st_mtim};
    }
    return state;
}

struct Refusal {
    const char* why;
    std::vector<std::string> args;  // file names relative to the folder
    const char* output;             // the name as given
    bool read_by_run;               // else: named like a pho file
};

TEST(OutputRefusal, AnOutputThatIsAnInputOrAPhoNameIsRefusedBeforeItIsOpened)
{
    TempDir dir;
    const std::string voice = read_file(small_voice_path());
    dir.write("voice.qdb", voice);
    dir.write("in.pho", SENTENCE);
    dir.write("second.pho", "_ 50\na 100 (0,120)\n_ 50\n");
    dir.write("init.ini", "TIME 1.5\n");
    // A hard link shares the file but neither the name nor the extension, and the symbolic link
    // below likewise, so comparing path texts would let both through.
    ASSERT_EQ(link(dir.file("in.pho").c_str(), dir.file("hard.wav").c_str()), 0);
    ASSERT_EQ(symlink("voice.qdb", dir.file("voice-link.raw").c_str()), 0);
    auto in = [&](const char* name) { return dir.file(name); };

    // When an output is both an input and a pho name, as in.pho is, the input message wins.
    // second.pho given only as the last argument is not read by that run, so it gets the pho-name
    // message. NEW.Pho shows that the file need not exist.
    const std::vector<Refusal> cases{
        {"the last pho file", {in("voice.qdb"), in("in.pho"), in("in.pho")}, "in.pho", true},
        {"an earlier pho file", {in("voice.qdb"), in("in.pho"), in("second.pho"), in("in.pho")}, "in.pho", true},
        {"the database", {in("voice.qdb"), in("in.pho"), in("voice.qdb")}, "voice.qdb", true},
        {"the -I file", {"-I", in("init.ini"), in("voice.qdb"), in("in.pho"), in("init.ini")}, "init.ini", true},
        {"a hard link to the pho file", {in("voice.qdb"), in("in.pho"), in("hard.wav")}, "hard.wav", true},
        {"a symbolic link to the database", {in("voice.qdb"), in("in.pho"), in("voice-link.raw")}, "voice-link.raw",
         true},
        {"a second pho file as output", {in("voice.qdb"), in("in.pho"), in("second.pho")}, "second.pho", false},
        {"a new pho name in any case", {in("voice.qdb"), in("in.pho"), in("NEW.Pho")}, "NEW.Pho", false},
    };
    const auto before = folder_state(dir.path());
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.why);
        const ProcessResult r = quenda(c.args);
        EXPECT_EQ(r.status, 251);
        EXPECT_EQ(r.out, "");
        const std::string name = dir.file(c.output);
        EXPECT_EQ(r.err, "Error with " + name +
                             (c.read_by_run ? " output file: it is also an input; the last argument is the output file !\n"
                                            : " output file: a pho file name; the last argument is the output file !\n"));
        EXPECT_TRUE(folder_state(dir.path()) == before) << "a file was created, truncated or written";
    }
}

TEST(OutputRefusal, OtherOutputsStillRun)
{
    TempDir dir;
    const std::string in = dir.write("in.pho", SENTENCE);
    // /dev/null is input and output at once and still accepted, so being the same file is not
    // enough for a refusal when it is a device.
    const struct {
        const char* why;
        std::vector<std::string> args;
    } cases[] = {
        // Standard output destroys no file, whatever its name.
        {"standard output named like a pho file", {small_voice_path(), in, "-.pho"}},
        {"a device both read and written", {small_voice_path(), "/dev/null", "/dev/null"}},
        {"a name that only starts like a pho name", {small_voice_path(), in, dir.file("out.phonemes")}},
        {"an existing audio file", {small_voice_path(), in, dir.write("old.wav", "old")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ProcessResult r = quenda(c.args, "");
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_GT(read_file(dir.file("old.wav")).size(), 44u);
}

// The bytes a run writes to a raw file.
std::string raw_output(const TempDir& dir, const std::string& pho)
{
    // A raw file has no header and holds little-endian samples, so its bytes serve as the
    // reference with which the other formats are compared.
    const ProcessResult r = quenda({small_voice_path(), pho, dir.file("expected.raw")});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(dir.file("expected.raw"));
}

std::string be_to_le(std::string bytes)
{
    // The bound i + 1 < size keeps the swap inside the string: an odd last byte stays where it is,
    // and an empty string is returned unchanged.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

TEST(InformationText, GoesToStandardErrorWhenTheAudioIsOnStandardOutput)
{
    TempDir dir;
    const std::string in = dir.write("in.pho", SENTENCE);
    const std::string raw = raw_output(dir, in);
    ASSERT_FALSE(raw.empty());
    const struct {
        const char* output;
        std::size_t header;
    } cases[] = {{"-", 0}, {"-.wav", 44}, {"-.aiff", 54}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const ProcessResult r = quenda({"-i", small_voice_path(), in, c.output});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, INFO_TEXT);
        // The exact size shows that no byte of the text got into the audio; it must also hold
        // before substr, which throws when the header is longer than the string.
        ASSERT_EQ(r.out.size(), c.header + raw.size());
        const std::string samples = r.out.substr(c.header);
        // Of these outputs only AIFF, known by its 54-byte header, stores samples high byte first.
        EXPECT_EQ(c.header == 54 ? be_to_le(samples) : samples, raw);
    }
    // An input error still follows the text.
    const ProcessResult bad = quenda({"-i", small_voice_path(), dir.write("bad.pho", "a\n"), "-"});
    // The line a has no duration. Output - is raw and has no header, so a run that fails before
    // its first sample leaves standard output empty.
    EXPECT_EQ(bad.status, 253);
    EXPECT_EQ(bad.err, INFO_TEXT + "Fatal error in line:a\n\n");
    EXPECT_EQ(bad.out, "");
}

// Reads an audio file or stream with sox, and with Python's wave or aifc
// module, and gives the samples each read as little-endian bytes.
struct Readers {
    // Each member is empty when the program is missing; the methods do not check, so a test must
    // skip before calling them.
    std::string sox = find_program("sox");
    std::string python = find_program("python3");

    // kind: "wav" or "aiff"; source: a file name, or "-" for the bytes on
    // standard input (a pipe, which cannot be repositioned).
    std::string by_sox(const std::string& kind, const std::string& source, const std::string& bytes = "") const
    {
        // sox converts to headerless signed 16-bit little-endian samples, the same form as
        // raw_output gives. Its warnings are discarded, so only the exit status tells of a
        // failure.
        const ProcessResult r =
            shell(sox + " -t " + kind + " " + source + " -t raw -e signed-integer -b 16 -L - 2>/dev/null", bytes);
        EXPECT_EQ(r.status, 0);
        return r.out;
    }
    std::string by_python(const std::string& kind, const std::string& source, const std::string& bytes = "") const
    {
        // Asks for 2^31 frames, more than the 2147483647 two-byte frames that a length of
        // 0xFFFFFFFF can stand for, so everything present is read. Frames from wave are used as
        // they come; for aifc the script swaps the two bytes of each sample.
        const std::string script = kind == "wav" ? "import sys, wave\n"
                                                   "f = wave.open(sys.argv[1] if sys.argv[1] != '-' else sys.stdin.buffer)\n"
                                                   "sys.stdout.buffer.write(f.readframes(1 << 31))\n"
                                                 : "import sys, warnings\n"
                                                   "warnings.simplefilter('ignore')\n"
                                                   "import aifc\n"
                                                   "f = aifc.open(sys.argv[1] if sys.argv[1] != '-' else sys.stdin.buffer)\n"
                                                   "data = f.readframes(1 << 31)\n"
                                                   "sys.stdout.buffer.write(bytes(b for i in range(0, len(data), 2)"
                                                   " for b in (data[i + 1], data[i])))\n";
        const ProcessResult r = run_process(python, {"-c", script, source}, bytes);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    bool python_has_aifc() const
    {
        // Newer Python releases come without aifc, so the import is tried in a process of its own
        // and its exit status is the answer; -W ignore silences the deprecation warning.
        return run_process(python, {"-W", "ignore", "-c", "import aifc"}).status == 0;
    }
};

TEST(StreamHeaders, StandardOutputDeclaresAnUnknownLengthThatReadersTakeWhole)
{
    Readers readers;
    if (readers.sox.empty() || readers.python.empty())
        GTEST_SKIP() << "needs sox and python3";
    TempDir dir;
    const std::string in = dir.write("in.pho", SENTENCE);
    const std::string raw = raw_output(dir, in);
    for (const std::string kind : {"wav", "aiff"}) {
        SCOPED_TRACE(kind);
        const ProcessResult r = quenda({small_voice_path(), in, "-." + kind});
        ASSERT_EQ(r.status, 0) << r.err;
        if (kind == "wav") {
            // Offset 4 is the RIFF size and 40 the size of the data chunk; both go out before the
            // length is known, and a pipe cannot be rewound to correct them.
            EXPECT_EQ(le32_at(r.out, 4), 0xFFFFFFFFu);
            EXPECT_EQ(le32_at(r.out, 40), 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(be32_at(r.out, 4), 0xFFFFFFFFu);
            EXPECT_EQ(be32_at(r.out, 22), 0u);  // no frame count: read to the end (ffmpeg refuses 0xFFFFFFFF)
            EXPECT_EQ(be32_at(r.out, 42), 0xFFFFFFFFu);
        }
        // Read from a pipe, as a stream is; Python's aifc looks for chunks
        // past the samples, so it reads the stream kept in a file.
        EXPECT_EQ(readers.by_sox(kind, "-", r.out), raw);
        const std::string kept = dir.write("kept." + kind, r.out);
        EXPECT_EQ(readers.by_sox(kind, kept), raw);
        if (kind == "wav") {
            EXPECT_EQ(readers.by_python(kind, "-", r.out), raw);
        }
        if (kind == "wav" || readers.python_has_aifc()) {
            EXPECT_EQ(readers.by_python(kind, kept), raw);
        }
    }
}

struct CutRun {
    const char* why;
    // An empty pho stands for a file that does not exist; its err is also empty, because the
    // message contains the temporary path and is put together in the loop.
    std::string pho;
    std::string err;
    int status;
};

// A voice whose index sends i-_ past the end of the file: it opens, and the
// run fails when it reaches that diphone, as with a file cut while in use.
std::string damaged_voice(const TempDir& dir)
{
    toyvoice::Options o;
    o.phonemes = {{"a", toyvoice::Kind::Voiced, 4}, {"i", toyvoice::Kind::Voiced, 4}};
    writer::DatabaseDescription layout = toyvoice::make_voice(o);
    // Records that hold their waveform positions: version 2.01, coding 0.
    layout.version = "2.01";
    layout.coding = 0;
    // 1 << 24 is 16777216, far beyond the end of this small file. Only i-_ is changed, so speech
    // made of a and silence still works and gives the audio that precedes the failure.
    for (writer::DiphoneEntry& d : layout.diphones)
        if (d.left == "i" && d.right == "_")
            d.wave_pos = 1 << 24;
    const std::string path = dir.file("damaged.qdb");
    EXPECT_TRUE(writer::write_database_file(layout, path));
    return path;
}

TEST(CutFiles, AFatalErrorLeavesAFileWithTheHeaderOfEverySampleWritten)
{
    Readers readers;
    if (readers.sox.empty())
        GTEST_SKIP() << "needs sox";
    TempDir dir;
    // The first pass (up to the flush line) is written before the failure.
    const std::string spoken = "_ 100\na 300 (0,120)\na 200 (0,110)\n_ 100\n#\n";
    const std::vector<CutRun> cases{
        {"a malformed last line", spoken + "_ 50\na\n", "Fatal error in line:a\n\n", 253},
        {"a malformed pitch pair", spoken + "_ 50\na 100 (50,120\n",
         "Fatal error in line:a 100 (50,120\n\nAt the pitch pair: (50,120\n????\n", 254},
        {"a missing diphone", spoken + "_ 50\nq 100\n", "Fatal error: Unkown recovery for _-q segment\n", 193},
        {"a missing input file", "", "", 216},
        {"a database that fails mid-run", "_ 50\na 100 (0,120)\ni 100 (0,120)\n_ 50\n",
         "Think of upgrading your database!\nPANIC when reading phone i-_\n", 225},
    };
    const std::string damaged = damaged_voice(dir);
    for (const CutRun& c : cases) {
        for (const std::string ext : {"wav", "aiff", "au"}) {
            SCOPED_TRACE(std::string(c.why) + " ." + ext);
            const std::string out = dir.file("cut." + ext);
            const std::string db = c.status == 225 ? damaged : small_voice_path();
            // The sound part is a pho file of its own and comes first, so audio reaches the output
            // even when the second file is missing.
            std::vector<std::string> args{db, dir.write("in.pho", spoken)};
            const std::string pho = c.pho.empty() ? dir.file("missing.pho") : dir.write("bad.pho", c.pho);
            args.push_back(pho);
            args.push_back(out);
            const ProcessResult r = quenda(args);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, c.pho.empty() ? "Error with " + pho + " input file !\n" : c.err);
            const std::string bytes = read_file(out);
            const std::size_t header = ext == "wav" ? 44 : ext == "au" ? 28 : 54;
            // More than 1000 samples must be there, otherwise a run that failed before speaking
            // would pass with an empty but consistent header.
            ASSERT_GT(bytes.size(), header + 2000);
            const uint32_t n = static_cast<uint32_t>((bytes.size() - header) / 2);
            if (ext == "wav") {
                // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36. With n =
                // 2000 the file has 4044 bytes and the fields hold 4036 and 4000.
                EXPECT_EQ(le32_at(bytes, 4), 2 * n + 36);
                EXPECT_EQ(le32_at(bytes, 40), 2 * n);
            } else if (ext == "au") {
                EXPECT_EQ(be32_at(bytes, 8), 2 * n);
            } else {
                // AIFF counts the same way: 54 - 8 = 46 for FORM, and the SSND chunk includes 8
                // bytes of offset and block size before the samples. With n = 2000 the fields hold
                // 4046, 2000 and 4008.
                EXPECT_EQ(be32_at(bytes, 4), 2 * n + 46);
                EXPECT_EQ(be32_at(bytes, 22), n);
                EXPECT_EQ(be32_at(bytes, 42), 2 * n + 8);
            }
            const std::string samples = bytes.substr(header);
            EXPECT_EQ(readers.by_sox(ext == "au" ? "au" : ext, out), ext == "wav" ? samples : be_to_le(samples));
        }
    }
}

TEST(CutFiles, AFailedWriteLeavesAHeaderCountingTheSamplesTheFileHolds)
{
    // A file size limit makes writes fail with EFBIG, as a full disk fails
    // them: the output error, and a header rewritten in place that counts
    // the whole samples that reached the file, so readers read them all.
    Readers readers;
    if (readers.sox.empty())
        GTEST_SKIP() << "needs sox";
    TempDir dir;
    std::string long_text;
    // One sentence lasts 870 ms, so twenty give 17.4 s of speech, far more than the limit lets
    // into the file.
    for (int i = 0; i < 20; ++i) long_text += SENTENCE;
    const std::string in = dir.write("in.pho", long_text);
    for (const std::string ext : {"wav", "aiff", "au"}) {
        SCOPED_TRACE(ext);
        const std::string out = dir.file("limited." + ext);
        // Exceeding the limit normally kills the process with SIGXFSZ. The empty trap ignores that
        // signal, an ignored signal stays ignored across exec, and so the write fails with EFBIG
        // instead. exec also makes the status that of the program, not of the shell.
        const ProcessResult r = shell("ulimit -f 64 && trap '' XFSZ && exec " + std::string(QUENDA_BINARY) + " " +
                                      small_voice_path() + " " + in + " " + out);
        EXPECT_EQ(r.status, 251);
        EXPECT_EQ(r.err, "Error with " + out + " output file !\n");
        const std::string bytes = read_file(out);
        const std::size_t header = ext == "wav" ? 44 : ext == "au" ? 28 : 54;
        ASSERT_GT(bytes.size(), header + 2000);
        // Division rounds down: a half sample left at the end by a cut write is not counted, and
        // the substr below leaves it out too.
        const uint32_t n = static_cast<uint32_t>((bytes.size() - header) / 2);
        if (ext == "wav") {
            EXPECT_EQ(le32_at(bytes, 4), 2 * n + 36);
            EXPECT_EQ(le32_at(bytes, 40), 2 * n);
        } else if (ext == "au") {
            EXPECT_EQ(be32_at(bytes, 8), 2 * n);
        } else {
            EXPECT_EQ(be32_at(bytes, 22), n);
        }
        const std::string samples = bytes.substr(header, 2 * static_cast<std::size_t>(n));
        EXPECT_EQ(readers.by_sox(ext, out), ext == "wav" ? samples : be_to_le(samples));
    }
}

// Runs the program with standard output and standard error on a
// pseudo-terminal (raw mode: no line-end translation) and returns what the
// terminal received; status 77 when no pseudo-terminal can be opened.
ProcessResult on_terminal(const std::string& python, const std::vector<std::string>& args)
{
    // The parent closes its copy of the slave, or reading the master would not end when the child
    // exits; the end then comes as an OSError or as an empty read, depending on the system. Output
    // is drained before wait, so a child that fills the terminal's buffer cannot block for ever.
    // Both streams share the terminal, so their text arrives in the order written.
    const char* script =
        "import os, pty, subprocess, sys, tty\n"
        "try:\n"
        "    master, slave = pty.openpty()\n"
        "except OSError:\n"
        "    sys.exit(77)\n"
        "tty.setraw(slave)\n"
        "p = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=slave, stderr=slave)\n"
        "os.close(slave)\n"
        "shown = b''\n"
        "while True:\n"
        "    try:\n"
        "        chunk = os.read(master, 65536)\n"
        "    except OSError:\n"
        "        break\n"
        "    if not chunk:\n"
        "        break\n"
        "    shown += chunk\n"
        "sys.stdout.buffer.write(shown)\n"
        "sys.exit(p.wait())\n";
    std::vector<std::string> all{"-c", script, QUENDA_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    return run_process(python, all);
}

TEST(TerminalText, ControlBytesAreEscapedOnATerminalAndRawElsewhere)
{
    const std::string python = find_program("python3");
    if (python.empty())
        GTEST_SKIP() << "needs python3";
    TempDir dir;
    toyvoice::Options o;
    o.phonemes = {{"a", toyvoice::Kind::Voiced, 3}};
    // ESC, BEL and DEL must be escaped on the terminal, while the tab between them must pass as it
    // is.
    o.info = {"title\x1b]0;owned\x07 tab\there\x7f"};
    const std::string voice = dir.file("voice.qdb");
    ASSERT_TRUE(writer::write_database_file(toyvoice::make_voice(o), voice));
    // The phone name itself holds the control bytes; the voice knows only a and silence, so the
    // name appears in the message about the missing diphone.
    const std::string pho = dir.write("in.pho", "_ 50\n\x1b[2J\x01 100\n");
    // Some literals are split because \x takes every hex digit that follows: \x9b directly before
    // 2J would swallow the 2. In the UTF-8 case the cut-off sequence e2 82 keeps its first byte
    // and shows the second as \x82.
    const struct {
        const char* why;
        std::vector<std::string> args;
        int status;
        // Expected on pipes: standard output followed by standard error, joined in that order
        // whatever came first. The getopt cases therefore list the program's line before getopt's
        // here and after it in shown.
        std::string raw;
        std::string shown;
    } cases[] = {
        {"a phone name in a message",
         {voice, pho, dir.file("o.raw")},
         193,
         "Fatal error: Unkown recovery for _-\x1b[2J\x01 segment\n",
         "Fatal error: Unkown recovery for _-\\x1b[2J\\x01 segment\n"},
        {"an information string",
         {"-i", voice},
         252,
         "\ntitle\x1b]0;owned\x07 tab\there\x7f\n\n\nNot enough arguments, try -h for help\n",
         "\ntitle\\x1b]0;owned\\x07 tab\there\\x7f\n\n\nNot enough arguments, try -h for help\n"},
        {"an option value", {"-v", "\x1b[31m"}, 1, "Error in the format of the volume ratio : \x1b[31m\n",
         "Error in the format of the volume ratio : \\x1b[31m\n"},
        {"a file name", {voice, "in\x1b[H.pho", dir.file("o.raw")}, 216, "Error with in\x1b[H.pho input file !\n",
         "Error with in\\x1b[H.pho input file !\n"},
        {"C1 bytes that are no character, and a C1 control as one; other UTF-8 kept",
         {voice, "\x9b" "2J\xc2\x9b" "c \xc3\xa9\xe2\x82\xac \xe2\x82.pho", dir.file("o.raw")}, 216,
         "Error with \x9b" "2J\xc2\x9b" "c \xc3\xa9\xe2\x82\xac \xe2\x82.pho input file !\n",
         "Error with \\x9b" "2J\\xc2\\x9b" "c \xc3\xa9\xe2\x82\xac \xe2\\x82.pho input file !\n"},
        // getopt's own line (standard error) comes before the program's
        // (standard output) on the terminal.
        {"getopt's message on an unknown option", {"-\x1b"}, 1,
         "Error, option ? not recognized, try -h for help\n" + std::string(QUENDA_BINARY) +
             ": invalid option -- '\x1b'\n",
         std::string(QUENDA_BINARY) + ": invalid option -- '\\x1b'\nError, option ? not recognized, try -h for help\n"},
        {"getopt's message on a missing value", {"-t"}, 1,
         "Error, option ? not recognized, try -h for help\n" + std::string(QUENDA_BINARY) +
             ": option requires an argument -- 't'\n",
         std::string(QUENDA_BINARY) +
             ": option requires an argument -- 't'\nError, option ? not recognized, try -h for help\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ProcessResult piped = quenda(c.args);
        EXPECT_EQ(piped.status, c.status);
        EXPECT_EQ(piped.out + piped.err, c.raw) << "bytes kept as they are on a pipe";
        const ProcessResult shown = on_terminal(python, c.args);
        // No case expects 77, so the value can only mean that the pseudo-terminal could not be
        // opened; the pipe check of the first case has run by then.
        if (shown.status == 77)
            GTEST_SKIP() << "no pseudo-terminal here";
        EXPECT_EQ(shown.status, c.status);
        EXPECT_EQ(shown.out, c.shown);
    }
}

}  // namespace
}  // namespace quenda::test
