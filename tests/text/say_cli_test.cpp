// quenda-say as a user runs it: its pho text spoken by quenda, options,
// voices, outputs, inputs that must not break it, and streaming from a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "writer/writer.h"
#include "support/process.h"
#include "toy_voice.h"

namespace {

using quenda::test::ProcessResult;
using quenda::test::read_file;
using quenda::test::run_process;
using quenda::test::TempDir;

const std::string SAY = QUENDA_SAY_BINARY;
const std::string QUENDA = QUENDA_BINARY;
const std::string KAL16 = QUENDA_SOURCE_DIR "/voices/kal16";

ProcessResult say(const std::vector<std::string>& args, const std::string& input = "") {
    return run_process(SAY, args, input);
}

struct PhoCase {
    const char* what;
    const char* text;
    const char* output;  // output file name: its extension chooses the format
};

class PhoSpokenByQuenda : public ::testing::TestWithParam<PhoCase> {};

TEST_P(PhoSpokenByQuenda, GivesTheBytesQuendaSayGives) {
    TempDir dir;
    const PhoCase& c = GetParam();
    std::string direct = dir.file(std::string("say-") + c.output);
    ProcessResult spoken = say({"--voice", KAL16, "-o", direct, c.text});
    ASSERT_EQ(spoken.status, 0) << spoken.err;
    std::string pho = dir.file("text.pho");
    ProcessResult printed = say({"--voice", KAL16, "--pho", "-o", pho, c.text});
    ASSERT_EQ(printed.status, 0) << printed.err;
    std::string via = dir.file(std::string("quenda-") + c.output);
    ProcessResult q = run_process(QUENDA, {KAL16, pho, via});
    ASSERT_EQ(q.status, 0) << q.err;
    std::string a = read_file(direct), b = read_file(via);
    EXPECT_GT(a.size(), 16000u) << c.what;  // at least half a second
    EXPECT_TRUE(a == b) << c.what << ": " << a.size() << " and " << b.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PhoSpokenByQuenda,
    ::testing::Values(
        PhoCase{"a plain sentence", "The birch canoe slid on the smooth planks.", "a.wav"},
        PhoCase{"money", "It costs 3.50, or $3.50 with tax.", "b.wav"},
        PhoCase{"a date", "We met on 12/05/2023 at noon.", "c.au"},
        PhoCase{"an ordinal", "She lives on the 42nd floor.", "d.aiff"},
        PhoCase{"abbreviations", "Dr. Smith lives at 42 Baker St. in the U.S.A.", "e.raw"},
        PhoCase{"punctuation and quotes", "\"Wait!\" he said; (quietly) -- then: 'go?'", "f.wav"},
        PhoCase{"several sentences", "One. Two! Three? Four... five.", "g.wav"}));

TEST(QuendaSay, WritesAWaveFileWithItsHeaderCountingTheSamples) {
    TempDir dir;
    std::string out = dir.file("x.wav");
    ProcessResult r = say({"The birch canoe slid on the smooth planks.", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string wav = read_file(out);
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    uint32_t data_size;
    memcpy(&data_size, wav.data() + 40, 4);
    EXPECT_EQ(data_size, wav.size() - 44);
    // Standard output gets raw samples: the same bytes without the header.
    ProcessResult raw = say({"The birch canoe slid on the smooth planks."});
    EXPECT_TRUE(raw.out == wav.substr(44));
}

struct BadOption {
    std::vector<std::string> args;
    const char* message;
};

class RefusedOption : public ::testing::TestWithParam<BadOption> {};

TEST_P(RefusedOption, WithAClearMessageAndStatus2) {
    // The text first: options may follow it, and one lacking its value is last.
    std::vector<std::string> args = {"Hello."};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    ProcessResult r = say(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Options, RefusedOption,
    ::testing::Values(
        BadOption{{"--rate", "0.2"}, "--rate takes a number from 0.25 to 4, not '0.2'"},
        BadOption{{"--rate", "5"}, "--rate takes a number from 0.25 to 4, not '5'"},
        BadOption{{"--rate", "fast"}, "--rate takes a number from 0.25 to 4, not 'fast'"},
        BadOption{{"--pitch", "49"}, "--pitch takes a number from 50 to 400, not '49'"},
        BadOption{{"--pitch=nan"}, "--pitch takes a number from 50 to 400, not 'nan'"},
        BadOption{{"--range", "-1"}, "--range takes a number from 0 to 100, not '-1'"},
        BadOption{{"--range", "1e3"}, "--range takes a number from 0 to 100, not '1e3'"},
        BadOption{{"--volume", "0"}, "--volume takes a number greater than 0 and at most 10, not '0'"},
        BadOption{{"--volume", "11"}, "--volume takes a number greater than 0 and at most 10, not '11'"},
        BadOption{{"--volume"}, "--volume needs a value"},
        BadOption{{"--loud"}, "unknown option --loud"},
        BadOption{{"-f", "x.txt"}, "give the text either as arguments or with -f, not both"},
        BadOption{{"--voice", "no-such-voice"}, "no voice named 'no-such-voice' in the voices folders"}));

TEST(QuendaSay, OptionsInRangeChangeTheSpeech) {
    ProcessResult base = say({"--voice", KAL16, "Hello there."});
    ASSERT_EQ(base.status, 0) << base.err;
    ProcessResult slow = say({"--rate", "2", "Hello there."});
    ASSERT_EQ(slow.status, 0) << slow.err;
    EXPECT_NEAR(static_cast<double>(slow.out.size()) / base.out.size(), 2.0, 0.2);
    for (std::vector<std::string> args : {std::vector<std::string>{"--pitch", "140"},
                                          {"--range", "0"}, {"--volume", "0.5"}}) {
        args.push_back("Hello there.");
        ProcessResult r = say(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(r.out == base.out) << args[0];
    }
}

TEST(QuendaSay, FindsItsVoiceByNameByEnvironmentAndByPath) {
    ProcessResult by_default = say({"Hi."});
    ASSERT_EQ(by_default.status, 0) << by_default.err;
    EXPECT_TRUE(say({"--voice", "kal16", "Hi."}).out == by_default.out);
    EXPECT_TRUE(say({"--voice", KAL16, "Hi."}).out == by_default.out);
    TempDir dir;
    quenda::toyvoice::Options options;
    std::string toy = dir.file("toy");
    ASSERT_TRUE(quenda::writer::write_database_file(quenda::toyvoice::make_voice(options), toy));
    ProcessResult by_env = run_process("/usr/bin/env", {"QUENDA_VOICE=" + toy, SAY, "Hi."});
    ASSERT_EQ(by_env.status, 0) << by_env.err;
    EXPECT_FALSE(by_env.out == by_default.out);
    // --voice wins over the environment.
    ProcessResult both = run_process("/usr/bin/env", {"QUENDA_VOICE=" + toy, SAY, "--voice", "kal16", "Hi."});
    EXPECT_TRUE(both.out == by_default.out);
    // A bare name is looked up in the build folder's voices/ too, where
    // make voices puts the voices it builds.
    const std::string built = QUENDA_BUILD_DIR "/voices";
    mkdir(built.c_str(), 0755);
    const std::string name = "say-test-toy-" + std::to_string(getpid());
    ASSERT_TRUE(quenda::writer::write_database_file(quenda::toyvoice::make_voice(options), built + "/" + name));
    ProcessResult by_name = say({"--voice", name, "Hi."});
    unlink((built + "/" + name).c_str());
    ASSERT_EQ(by_name.status, 0) << by_name.err;
    EXPECT_TRUE(by_name.out == by_env.out);
    // A name the folders lack is refused, naming the folders looked in.
    ProcessResult missing = run_process("/usr/bin/env", {"QUENDA_VOICE=nothing-here", SAY, "Hi."});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find(QUENDA_SOURCE_DIR "/voices"), std::string::npos) << missing.err;
}

// --list-voices: each voice of the search path once (the first folder's),
// with the language and licence of its notice; files that are no voice are
// left out. A voice for another language is told the text is English.
TEST(QuendaSay, ListsTheVoicesItFindsAndTellsAVoiceOfAnotherLanguage) {
    TempDir first, second;
    quenda::toyvoice::Options options;
    const auto toy = quenda::toyvoice::make_voice(options);
    ASSERT_TRUE(quenda::writer::write_database_file(toy, first.file("toy-it")));
    first.write("toy-it.NOTICE", "toy-it: an Italian female diphone voice for Quenda, 16000 Hz.\n"
                                 "It is free software under the GNU General Public License, version 2.\n");
    ASSERT_TRUE(quenda::writer::write_database_file(toy, second.file("toy-it")));
    ASSERT_TRUE(quenda::writer::write_database_file(toy, second.file("toy-en")));
    second.write("toy-en.NOTICE", "toy-en: a US English male diphone voice for Quenda, 16000 Hz.\n"
                                  "Permission is hereby granted, free of charge, to use and distribute.\n");
    second.write("SHA256SUMS", "not a voice\n");
    const std::string path = "QUENDA_VOICE_PATH=" + first.path() + ":" + second.path();
    ProcessResult list = run_process("/usr/bin/env", {path, SAY, "--list-voices"});
    ASSERT_EQ(list.status, 0) << list.err;
    const struct {
        const char* name;
        const char* language;
        const char* licence;
        std::string file;
    } rows[] = {
        {"toy-it", "Italian", "GPL-2+", first.file("toy-it")},
        {"toy-en", "US English", "free use and distribution", second.file("toy-en")},
        {"kal16", "US English", "free use and distribution", KAL16},
    };
    for (const auto& row : rows) {
        size_t at = list.out.find("\n" + std::string(row.name) + " ");
        ASSERT_NE(at, std::string::npos) << row.name << "\n" << list.out;
        std::string line = list.out.substr(at + 1, list.out.find('\n', at + 1) - at - 1);
        EXPECT_NE(line.find(row.language), std::string::npos) << line;
        EXPECT_NE(line.find("16000 Hz"), std::string::npos) << line;
        EXPECT_NE(line.find(row.licence), std::string::npos) << line;
        EXPECT_NE(line.find(row.file), std::string::npos) << line;
        EXPECT_EQ(list.out.find("\n" + std::string(row.name) + " ", at + 1), std::string::npos) << "listed twice";
    }
    EXPECT_EQ(list.out.find("SHA256SUMS"), std::string::npos) << list.out;

    TempDir out;
    ProcessResult italian = run_process("/usr/bin/env", {path, SAY, "--voice", "toy-it", "-o", out.file("a.raw"), "Hi."});
    EXPECT_NE(italian.err.find("toy-it is a voice for Italian; the text is read as English"), std::string::npos)
        << italian.err;
    ProcessResult english = run_process("/usr/bin/env", {path, SAY, "--voice", "toy-en", "-o", out.file("b.raw"), "Hi."});
    EXPECT_EQ(english.err.find("is a voice for"), std::string::npos) << english.err;
}

TEST(QuendaSay, APhoneTheVoiceLacksIsReportedOnceAndTheTextStillSpoken) {
    TempDir dir;
    quenda::toyvoice::Options options;
    options.phonemes = {{"hh", quenda::toyvoice::Kind::Unvoiced, 3},
                        {"ax", quenda::toyvoice::Kind::Voiced, 3},
                        {"ow", quenda::toyvoice::Kind::Voiced, 3}};
    std::string toy = dir.file("toy");
    ASSERT_TRUE(quenda::writer::write_database_file(quenda::toyvoice::make_voice(options), toy));
    ProcessResult r = say({"--voice", toy, "-o", dir.file("x.wav"), "Hello, hello. Yellow!"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string report = "quenda-say: the voice has no phone 'l' (in 'hello')";
    size_t at = r.err.find(report);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(report, at + 1), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no phone 'y' (in 'yellow')"), std::string::npos) << r.err;
    // The diphones of a missing phone are not reported one by one as well.
    EXPECT_EQ(r.err.find("unkown"), std::string::npos) << r.err;
    EXPECT_GT(read_file(dir.file("x.wav")).size(), 1000u);
    // Its pho text, spoken with quenda -e, gives the same bytes.
    ProcessResult pho = say({"--voice", toy, "--pho", "-o", dir.file("x.pho"), "Hello, hello. Yellow!"});
    ASSERT_EQ(pho.status, 0) << pho.err;
    EXPECT_NE(pho.err.find("(speak this pho text with quenda -e)"), std::string::npos) << pho.err;
    ProcessResult q = run_process(QUENDA, {"-e", toy, dir.file("x.pho"), dir.file("q.wav")});
    ASSERT_EQ(q.status, 0) << q.err;
    EXPECT_TRUE(read_file(dir.file("q.wav")) == read_file(dir.file("x.wav")));
}

TEST(QuendaSay, HardInputsGiveSpeechOrAClearMessage) {
    // An empty text.
    ProcessResult empty = say({""});
    EXPECT_EQ(empty.status, 0);
    EXPECT_NE(empty.err.find("quenda-say: the text holds nothing to say"), std::string::npos);
    EXPECT_TRUE(empty.out.empty());
    // Empty lines on standard input between spoken ones.
    ProcessResult lines = say({}, "\n\nHello.\n\n\nGoodbye.\n\n");
    EXPECT_EQ(lines.status, 0) << lines.err;
    EXPECT_GT(lines.out.size(), 16000u);
    // Binary junk on standard input.
    std::mt19937 random(7);
    std::string junk(20000, '\0');
    for (char& c : junk) c = static_cast<char>(random());
    ProcessResult binary = say({}, junk);
    EXPECT_TRUE(binary.status == 0) << binary.status << binary.err.substr(0, 300);
    // A 10,000-word text from a file, to a WAV file.
    TempDir dir;
    std::string text;
    const char* words[] = {"Quenda", "speaks", "this", "text,", "word", "by", "word;", "it", "ends.", "Then"};
    for (int i = 0; i < 10000; ++i) text += std::string(words[i % 10]) + (i % 13 == 12 ? "\n" : " ");
    std::string file = dir.write("long.txt", text);
    ProcessResult long_text = say({"-f", file, "-o", dir.file("long.wav")});
    EXPECT_EQ(long_text.status, 0) << long_text.err;
    EXPECT_GT(read_file(dir.file("long.wav")).size(), 16000u * 2 * 1800);  // over half an hour
    // A text file that is not there.
    ProcessResult absent = say({"-f", dir.file("absent.txt"), "-o", dir.file("absent.wav")});
    EXPECT_EQ(absent.status, 1);
    EXPECT_NE(absent.err.find("quenda-say: cannot read " + dir.file("absent.txt")), std::string::npos);
    // An output that cannot be created.
    ProcessResult unwritable = say({"-o", dir.file("no/such/dir.wav"), "Hi."});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("quenda-say: cannot create"), std::string::npos);
}

// Runs quenda-say with standard output on a pseudo-terminal: it plays, and
// with no sound server to play on, says how to save or play otherwise.
TEST(QuendaSay, ATerminalWithoutOutputPlaysOrSaysHowToSave) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave_name = ptsname(master);
    int err_pipe[2];
    ASSERT_EQ(pipe(err_pipe), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        dup2(slave, STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(err_pipe[0]);
        setenv("PULSE_SERVER", "unix:/nonexistent/quenda-say-test", 1);
        execl(SAY.c_str(), SAY.c_str(), "Hello.", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err_pipe[1]);
    std::string err;
    char buffer[4096];
    ssize_t n;
    while ((n = read(err_pipe[0], buffer, sizeof buffer)) > 0) err.append(buffer, static_cast<size_t>(n));
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    // Either the server is out of reach, or this build cannot play at all.
    EXPECT_TRUE(err.find("cannot reach the sound server") != std::string::npos ||
                err.find("built without PulseAudio's library") != std::string::npos)
        << err;
    EXPECT_NE(err.find("-o OUT.wav"), std::string::npos) << err;
    EXPECT_NE(err.find("| aplay -f S16_LE -r 16000"), std::string::npos) << err;
}

// quenda-say reading a pipe: the audio of the first line must arrive while
// the second line has not been written.
TEST(QuendaSay, SpeaksEachLineOfAPipeAsSoonAsItIsComplete) {
    int to_child[2], from_child[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(from_child), 0);
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(to_child[0], STDIN_FILENO);
        dup2(from_child[1], STDOUT_FILENO);
        close(to_child[1]);
        close(from_child[0]);
        execl(SAY.c_str(), SAY.c_str(), "-o", "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);

    // Reads until the child has been quiet for a while after its last
    // bytes, or the limit passes.
    auto read_for = [&](std::chrono::milliseconds limit) {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            int wait = static_cast<int>(left.count());
            if (!got.empty() && wait > 500) wait = 500;
            struct pollfd p = {from_child[0], POLLIN, 0};
            if (poll(&p, 1, wait) <= 0) break;
            char buffer[65536];
            ssize_t n = read(from_child[0], buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    };

    const std::string first = "The first line is spoken at once.\n";
    ASSERT_EQ(write(to_child[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    // Waits for the whole first line's audio (it comes in one flush after
    // the line): well over a second of 16 kHz samples, within 10 s even on
    // a loaded machine. The second line is not written yet.
    std::string audio = read_for(std::chrono::milliseconds(10000));
    EXPECT_GT(audio.size(), 16000u * 2);
    const std::string second = "And then the second.\n";
    ASSERT_EQ(write(to_child[1], second.data(), second.size()), static_cast<ssize_t>(second.size()));
    close(to_child[1]);
    std::string rest = read_for(std::chrono::milliseconds(10000));
    close(from_child[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(rest.size(), 16000u);
    // The same two lines at once give the same bytes: streaming changes nothing.
    ProcessResult at_once = say({"-o", "-"}, first + second);
    EXPECT_TRUE(at_once.out == audio + rest);
}

}  // namespace
