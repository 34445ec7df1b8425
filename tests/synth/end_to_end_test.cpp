// The program as a user runs it: a database, pho files or standard input, an
// output name; audio comes out in the requested format with its header.
#include <gtest/gtest.h>

#include <filesystem>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "e2e_support.h"

namespace quenda::test {
namespace {

// About a second of speech-like input on the small voice (990 ms).
const char* const SENTENCE =
    "_ 100\nm 80 (0,110)\na 200 (50,130)\ns 120\ni 180 (50,115)\nm 90\na 120 (100,95)\n_ 100\n";
// Sum of the phone durations: 100 + 80 + 200 + 120 + 180 + 90 + 120 + 100. A change to the text
// must be carried over here, since the length test multiplies this number.
constexpr int SENTENCE_MS = 990;

// Equal pitch points at 0 and 100 percent of the vowel keep the pitch flat from end to end. The
// two silences add 100 ms, so the default of 600 makes 700 ms.
std::string steady_vowel(int hz, int ms = 600)
{
    return "_ 50\na " + std::to_string(ms) + " (0," + std::to_string(hz) + ") (100," + std::to_string(hz) +
           ")\n_ 50\n";
}

// The samples of a raw, WAV, AU or AIFF file, whatever its byte order.
std::vector<int16_t> audio_samples(const std::string& bytes, const std::string& extension)
{
    // The headers have fixed sizes: 44 bytes for WAV; 28 for AU, its 24 bytes of fields and a
    // 4-byte annotation; 54 for AIFF, made of 12 (FORM), 26 (COMM) and 16 (the start of SSND). The
    // comparison is case-sensitive, so callers pass the extension in lower case.
    if (extension == ".wav")
        return le_samples(bytes, 44);
    if (extension == ".au")
        return be_samples(bytes, 28);
    if (extension == ".aif" || extension == ".aiff")
        return be_samples(bytes, 54);
    return le_samples(bytes);
}

struct EndToEnd : testing::Test {
    TempDir dir;
    std::string pho(const std::string& name, const std::string& text) const { return dir.write(name, text); }
    // Runs and returns the output file; the run must succeed.
    std::string synthesize(const std::vector<std::string>& options, const std::vector<std::string>& inputs,
                           const std::string& output, const std::string& db = small_voice_path()) const
    {
        std::vector<std::string> args = options;
        args.push_back(db);
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.push_back(dir.file(output));
        ProcessResult r = quenda(args);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns a string.
        EXPECT_EQ(r.status, 0) << r.err;
        return read_file(dir.file(output));
    }
};

TEST_F(EndToEnd, ConstantPitchRequestIsReproducedInTheOutput)
{
    for (int hz : {80, 100, 125, 160, 200}) {
        SCOPED_TRACE(hz);
        std::string path = pho("steady.pho", steady_vowel(hz));
        std::vector<int16_t> s = le_samples(synthesize({}, {path}, "steady.raw"));
        // 700 ms at 16 samples per ms is 11200 samples, less at most about a period, so the window
        // from 3200 to 8000 used below is sure to exist. The vowel itself covers 800 to 10400.
        ASSERT_GT(s.size(), 9000u);
        // Measured over the middle of the vowel, away from its joins.
        const int period = dominant_period(s, 3200, 8000, 40, 400);
        // The chosen pitches give whole periods, from 80 samples at 200 Hz to 200 at 80 Hz.
        EXPECT_NEAR(period, 16000.0 / hz, 1.0);
    }
}

TEST_F(EndToEnd, TotalLengthFollowsTheDurationsWithinOnePeriodPerPass)
{
    struct Case {
        const char* why;
        std::vector<std::string> options;
        std::string text;
        double ms;
        int passes;
        int longest_period;
    };
    // The last number is the longest pitch period in samples: 95 Hz, the lowest pitch of the
    // sentence, gives 168; 60 Hz gives 266.7, hence the + 1; unvoiced input falls back on the
    // voice's own 160. A # line starts a new pass, and each pass may lose up to one such period.
    const std::vector<Case> cases{
        {"a sentence", {}, SENTENCE, SENTENCE_MS, 1, 16000 / 95},
        {"low pitch", {}, steady_vowel(60, 900), 1000, 1, 16000 / 60 + 1},
        {"time ratio 2", {"-t", "2"}, SENTENCE, 2.0 * SENTENCE_MS, 1, 16000 / 95},
        {"three passes", {}, std::string(SENTENCE) + "#\n" + SENTENCE + "#\n" + SENTENCE, 3.0 * SENTENCE_MS, 3,
         16000 / 95},
        {"unvoiced only", {}, "_ 30\ns 500\n_ 30\n", 560, 1, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string out = synthesize(c.options, {pho("in.pho", c.text)}, "out.raw");
        const double expected = c.ms * 16.0;
        const double got = static_cast<double>(out.size() / 2);
        // The sentence should give 990 * 16 = 15840 samples and may fall short by 168, so 15672
        // still passes; three passes allow three times that shortfall. Running over is not
        // accepted.
        EXPECT_LE(got, expected);
        EXPECT_GE(got, expected - c.passes * c.longest_period);
    }
}

TEST_F(EndToEnd, EveryFormatCarriesTheSameSamplesAndAFinalHeaderCountingThemAll)
{
    const std::string a = pho("a.pho", SENTENCE), b = pho("b.pho", steady_vowel(120, 300));
    const std::vector<int16_t> raw = le_samples(synthesize({}, {a, b}, "both.raw"));
    const std::vector<int16_t> first = le_samples(synthesize({}, {a}, "a.raw"));
    const std::vector<int16_t> second = le_samples(synthesize({}, {b}, "b.raw"));
    // An empty range would make the std::equal below succeed without comparing anything.
    ASSERT_FALSE(first.empty());
    // One continuous output: the second file follows the first.
    EXPECT_GT(raw.size(), first.size() + second.size() - 200);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), raw.begin())) << "the first file's output comes first";
    const uint32_t n = static_cast<uint32_t>(raw.size());

    for (const std::string ext : {".wav", ".WAV", ".au", ".aif", ".aiff"}) {
        SCOPED_TRACE(ext);
        std::string lower = ext;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        const std::string bytes = synthesize({}, {a, b}, "both" + ext);
        EXPECT_EQ(audio_samples(bytes, lower), raw);
        if (lower == ".wav") {
            EXPECT_EQ(bytes.substr(0, 4), "RIFF");
            // The RIFF size leaves out its own first 8 bytes: 44 + 2n - 8 = 2n + 36.
            EXPECT_EQ(le32_at(bytes, 4), 2 * n + 36);
            EXPECT_EQ(le32_at(bytes, 24), 16000u);
            EXPECT_EQ(le32_at(bytes, 40), 2 * n);
        } else if (lower == ".au") {
            EXPECT_EQ(bytes.substr(0, 4), ".snd");
            EXPECT_EQ(be32_at(bytes, 8), 2 * n);
            EXPECT_EQ(be32_at(bytes, 16), 16000u);
        } else {
            EXPECT_EQ(bytes.substr(0, 4), "FORM");
            // FORM follows the same rule, 54 + 2n - 8 = 2n + 46. The field at 22 counts sample
            // frames, not bytes, and the SSND size at 42 includes 8 bytes of offset and block size
            // ahead of the samples.
            EXPECT_EQ(be32_at(bytes, 4), 2 * n + 46);
            EXPECT_EQ(be32_at(bytes, 22), n);
            EXPECT_EQ(be32_at(bytes, 42), 2 * n + 8);
        }
    }
}

TEST_F(EndToEnd, StandardOutputKeepsTheProvisionalHeaderOfUnknownLength)
{
    const std::string a = pho("a.pho", SENTENCE);
    const std::vector<int16_t> raw = le_samples(synthesize({}, {a}, "a.raw"));
    struct Case {
        std::string name;
        std::size_t header;
    };
    // A name starting with a dash goes to standard output and its ending still selects the header;
    // without a known ending the samples come bare.
    for (const Case& c : {Case{"-", 0}, Case{"-.wav", 44}, Case{"-x.au", 28}, Case{"-anything", 0}}) {
        SCOPED_TRACE(c.name);
        ProcessResult r = quenda({small_voice_path(), a, c.name});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.out.size(), c.header + 2 * raw.size());
        if (c.name == "-.wav") {
            EXPECT_EQ(le32_at(r.out, 4), 0xFFFFFFFFu) << "sizes of a stream of unknown length";
            EXPECT_EQ(le32_at(r.out, 40), 0xFFFFFFFFu);
            EXPECT_EQ(le_samples(r.out, 44), raw);
        } else if (c.name == "-x.au") {
            EXPECT_EQ(be32_at(r.out, 8), 0xFFFFFFFFu);
            EXPECT_EQ(be_samples(r.out, 28), raw);
        } else {
            EXPECT_EQ(le_samples(r.out), raw);
        }
    }
}

TEST_F(EndToEnd, DashReadsStandardInputAmongOtherInputs)
{
    const std::string a = pho("a.pho", SENTENCE), b = pho("b.pho", steady_vowel(140, 200));
    const std::string expected = synthesize({}, {a, b, a}, "files.raw");
    // As an input, - stands for standard input and can sit between files. The text piped in equals
    // b.pho, so the mixed run must match the run on three files byte for byte.
    ProcessResult r = quenda({small_voice_path(), a, "-", a, dir.file("mixed.raw")}, steady_vowel(140, 200));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("mixed.raw")), expected);
}

TEST_F(EndToEnd, AnInputNamedLikeAnOptionIsAFile)
{
    ProcessResult r = quenda({small_voice_path(), "-x", dir.file("out.raw")});
    EXPECT_EQ(r.status, 216);
    EXPECT_EQ(r.err, "Error with -x input file !\n");
}

TEST_F(EndToEnd, AFlushLineRestartsFromSilenceLikeANewInputFile)
{
    const std::string a = steady_vowel(120, 300), b = SENTENCE;
    const std::string flushed = synthesize({}, {pho("ab.pho", a + "#\n" + b)}, "flushed.raw");
    const std::string two_files = synthesize({}, {pho("a.pho", a), pho("b.pho", b)}, "two.raw");
    EXPECT_EQ(flushed, two_files);

    // Through a pipe, the first pass comes out before the rest is even written.
    const std::string first = synthesize({}, {pho("a2.pho", a)}, "first.raw");
    // The first - is the input and the second the raw output. The input stays open until wait(),
    // so audio arriving before that shows that the # line alone releases the first pass.
    Child child({small_voice_path(), "-", "-"});
    child.write(a + "#\n");
    ASSERT_TRUE(child.read_out_until(first.size())) << child.err();
    EXPECT_EQ(child.out(), first);
    child.write(b);
    EXPECT_EQ(child.wait(), 0) << child.err();
    EXPECT_EQ(child.out(), flushed);
    EXPECT_EQ(child.err(), "");
}

TEST_F(EndToEnd, SignalWhileReadingAPipeDropsTheInputUpToTheNextFlush)
{
    const std::string a = steady_vowel(120, 300), b = SENTENCE;
    const std::string dropped = "i 400 (0,150)\ns 200\nm 300 (100,90)\n";
    const std::string expected = synthesize({}, {pho("ab.pho", a + "#\n" + b)}, "expected.raw");
    const std::string first = synthesize({}, {pho("a.pho", a)}, "first.raw");

    Child child({small_voice_path(), "-", "-.wav"});
    child.write(a + "#\n");
    // 44 bytes of WAV header come before the samples. Seeing the whole first pass shows that its
    // input was consumed, so the signal cannot drop part of it.
    ASSERT_TRUE(child.read_out_until(44 + first.size())) << child.err();
    // The program now waits for more input on the pipe.
    child.signal(SIGUSR1);
    // Wait for the message before writing more; text sent earlier might be read before the signal
    // is handled, and then be synthesized.
    ASSERT_TRUE(child.read_err_until("Got a reset signal !\n")) << child.err();
    child.write(dropped + "#\n" + b);
    EXPECT_EQ(child.wait(), 0) << child.err();
    EXPECT_EQ(child.err(), "Got a reset signal !\nInput Flush Signal\n");
    // The reference is a raw file, so the header is cut off. Equality shows that the three dropped
    // phones left no sound and that the sentence starts as after an ordinary flush.
    EXPECT_EQ(child.out().substr(44), expected);
}

TEST_F(EndToEnd, UnknownDiphoneIsFatalOrReplacedBySilence)
{
    const std::string in = pho("x.pho", "_ 50\na 100 (0,120)\nx 100\na 100 (100,100)\n_ 50\n");
    ProcessResult fatal = quenda({small_voice_path(), in, dir.file("f.raw")});
    EXPECT_EQ(fatal.status, 193);
    EXPECT_EQ(fatal.err, "Fatal error: Unkown recovery for a-x segment\n");

    ProcessResult replaced = quenda({"-e", small_voice_path(), in, dir.file("r.raw")});
    EXPECT_EQ(replaced.status, 0);
    // a-x became the silence, so the next lookup is _-a: one warning only.
    EXPECT_EQ(replaced.err, "Warning: a-x unkown, replaced with _-_\n");
    EXPECT_GT(read_file(dir.file("r.raw")).size(), 2u * 16 * 300);
}

TEST_F(EndToEnd, AnInfiniteRatioIsRefusedByName)
{
    // The options take any value greater than 0; an infinite one (or one
    // beyond the float range) would make every phone line fail, so the run
    // refuses it before the output is created.
    const std::string in = pho("in.pho", SENTENCE);
    // 1e39 is past the largest float, about 3.4e38, and 1e400 past the largest double, so both
    // turn into infinity and are reported as inf, not as typed.
    const struct {
        std::vector<std::string> option;
        const char* message;
    } cases[] = {
        {{"-t", "inf"}, "The time ratio must be finite and greater than 0: inf\n"},
        {{"-t", "1e39"}, "The time ratio must be finite and greater than 0: inf\n"},
        {{"-f", "inf"}, "The pitch ratio must be finite and greater than 0: inf\n"},
        {{"-v", "1e400"}, "The volume ratio must be finite and greater than 0: inf\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option[0] + " " + c.option[1]);
        std::vector<std::string> args = c.option;
        args.insert(args.end(), {small_voice_path(), in, dir.file("inf.wav")});
        ProcessResult r = quenda(args);
        EXPECT_EQ(r.status, 156);
        EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(std::filesystem::exists(dir.file("inf.wav")));
    }
}

TEST_F(EndToEnd, VolumeScalesTheOutputAndOverloadIsReported)
{
    const std::string in = pho("in.pho", SENTENCE);
    const std::vector<int16_t> normal = le_samples(synthesize({}, {in}, "n.raw"));
    ProcessResult zero = quenda({"-v", "0", small_voice_path(), in, dir.file("z.raw")});
    EXPECT_EQ(zero.status, 1) << "a volume must be greater than 0";

    // Even a full-scale sample of 32767 becomes 0.33 at this volume, so each output sample ends as
    // 0, while the length stays that of the normal run.
    const std::vector<int16_t> quiet = le_samples(synthesize({"-v", "0.00001"}, {in}, "q.raw"));
    EXPECT_EQ(quiet.size(), normal.size());
    EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](int16_t x) { return x == 0; }));

    ProcessResult loud = quenda({"-v", "10", small_voice_path(), in, dir.file("l.raw")});
    EXPECT_EQ(loud.status, 0);
    EXPECT_NE(loud.err.find("Saturation on _-m\n"), std::string::npos) << loud.err;
    const std::vector<int16_t> l = le_samples(read_file(dir.file("l.raw")));
    // Ten times the volume has to reach both limits: samples are clipped symmetrically at 32765, a
    // little inside the 16-bit range.
    EXPECT_EQ(*std::max_element(l.begin(), l.end()), 32765);
    EXPECT_EQ(*std::min_element(l.begin(), l.end()), -32765);
}

TEST_F(EndToEnd, VoiceFrequencyDeclaresTheRateAndScalesThePhones)
{
    const std::string in = pho("in.pho", steady_vowel(125, 600));
    const std::string bytes = synthesize({"-l", "22050"}, {in}, "v.wav");
    EXPECT_EQ(le32_at(bytes, 24), 22050u);
    EXPECT_EQ(le32_at(bytes, 28), 44100u);
    const std::vector<int16_t> s = le_samples(bytes, 44);
    // 700 ms at 22050 Hz, and 125 Hz at that rate.
    EXPECT_LE(s.size(), 700u * 22050 / 1000);
    // 700 ms make 15435 samples. The 200 spare ones cover one lost period, which is 22050 / 125 =
    // 176.4 samples.
    EXPECT_GE(s.size(), 700u * 22050 / 1000 - 200);
    // Lags are whole numbers, so 176 and 177 both pass.
    EXPECT_NEAR(dominant_period(s, 4400, 11000, 60, 400), 22050.0 / 125, 1.0);
}

TEST_F(EndToEnd, WriteErrorsEndWithTheOutputError)
{
    const std::string in = pho("in.pho", SENTENCE);
    // /dev/full opens normally and fails each write with ENOSPC, which gives a full disk without
    // needing one.
    ProcessResult full = quenda({small_voice_path(), in, "/dev/full"});
    EXPECT_EQ(full.status, 251);
    EXPECT_EQ(full.err, "Error with /dev/full output file !\n");

    // 20 ms is at most 320 samples, or 640 bytes, few enough to stay buffered until the end; the
    // error then first appears in the final flush.
    ProcessResult tiny_full = quenda({small_voice_path(), pho("short.pho", "a 20 (0,100)\n"), "/dev/full"});
    EXPECT_EQ(tiny_full.status, 251) << "caught at the last flush too";

    // SIGPIPE ignored and nobody reading: the failed writes are reported.
    Child closed({small_voice_path(), in, "-.wav"}, true, true);
    // With SIGPIPE ignored the write returns an error and the program can exit by itself; a death
    // by the signal (13) would show as 141 here.
    EXPECT_EQ(closed.wait(), 251);
    EXPECT_EQ(closed.err(), "Error with -.wav output file !\n");

    ProcessResult nowhere = quenda({small_voice_path(), in, dir.file("no/such/dir.wav")});
    EXPECT_EQ(nowhere.status, 251);
    EXPECT_EQ(nowhere.err, "Error with " + dir.file("no/such/dir.wav") + " output file !\n");
}

TEST_F(EndToEnd, NamedPipeOutputKeepsItsProvisionalHeader)
{
    const std::string in = pho("in.pho", SENTENCE);
    const std::string file = synthesize({}, {in}, "file.wav");
    const std::string fifo = dir.file("pipe.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO blocks until the other end is opened too, so the reader needs its own thread,
    // started before the program runs.
    std::thread reader([&] {
        std::ifstream stream(fifo, std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    });
    ProcessResult r = quenda({small_voice_path(), in, fifo});
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(received.size(), file.size()) << "no header written after the samples";
    EXPECT_EQ(le32_at(received, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le32_at(received, 40), 0xFFFFFFFFu);
    EXPECT_EQ(received.substr(44), file.substr(44));
}

TEST_F(EndToEnd, InformationStringsThenMissingArguments)
{
    // Without inputs the strings are still printed before the argument check ends the run; with
    // inputs, below, the same text comes out and synthesis goes on.
    ProcessResult r = quenda({"-i", small_voice_path()});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.out, "\nsmall test voice\n\nsecond string\n\n\n");
    EXPECT_EQ(r.err, "Not enough arguments, try -h for help\n");
    ProcessResult with_input = quenda({"-i", small_voice_path(), pho("in.pho", SENTENCE), dir.file("o.raw")});
    EXPECT_EQ(with_input.status, 0);
    EXPECT_EQ(with_input.out, r.out);
}

struct BadInput {
    const char* why;
    std::vector<std::string> options;
    std::string text;
    int status;
    std::string err;  // a part of standard error
    int voice;        // 0 small, 1 slow (1000 Hz), 2 silence only
};

TEST_F(EndToEnd, BadInputSynthesizesOrEndsWithItsMessage)
{
    // At 16000 Hz a pitch of 1e-30 asks for a period of 1.6e34 samples, far past an int, while
    // 0.001 Hz gives 16 million, which fits and is merely longer than the 3200 samples of the
    // phone. 3e38 Hz makes the period less than one sample, as does 100 Hz times 1e30. A time
    // ratio of 1e4 turns 200 ms into 2000 s, and 999999 ms at 100 Hz needs about 100000 marks.
    const std::vector<BadInput> cases{
        {"zero pitch", {}, "_ 50\na 200 (0,0) (100,0)\n_ 50\n", 234, "Concat : PANIC, check your pitch :-)\n", 0},
        {"negative pitch", {}, "_ 50\na 200 (0,-120)\n_ 50\n", 234, "Concat : PANIC", 0},
        {"pitch of a period beyond the int range", {}, "_ 50\na 200 (0,1e-30) (100,1e-30)\n_ 50\n", 234,
         "Concat : PANIC", 0},
        {"periods longer than the phones", {}, "_ 50\na 200 (0,0.001) (100,0.001)\n_ 50\n", 0, "", 0},
        {"pitch above the rate", {}, "_ 50\na 200 (0,3e38)\n_ 50\n", 234, "Concat : PANIC", 0},
        {"zero durations, pitch on every phone", {}, "_ 0\na 0 (0,100)\ni 0 (0,90)\ns 0 (0,80)\n_ 0\n", 0, "", 0},
        // A stretch of no time gives its phones no pitch but the 0 Hz placeholder.
        {"zero durations, phones without pitch", {}, "_ 0\na 0 (0,100)\ni 0\ns 0\n_ 0\n", 234,
         "a-i Concat : PANIC", 0},
        {"no phone at all", {}, "; nothing\n", 0, "", 0},
        {"negative durations", {}, "_ 50\na -300 (0,120)\ni -200 (0,100)\n_ 50\n", 0, "", 0},
        {"huge frequency ratio", {"-f", "1e30"}, "_ 50\na 200 (0,100)\n_ 50\n", 234, "Concat : PANIC", 0},
        {"tiny time ratio", {"-t", "1e-30"}, SENTENCE, 0, "", 0},
        {"huge time ratio", {"-t", "1e4"}, "a 200 (0,100)\n", 253, "Fatal error in line", 0},
        {"largest phones need more marks than a diphone holds", {}, "a 999999 (0,100)\n", 234, "PANIC", 0},
        {"48 times the rate", {"-l", "48000"}, "_ 30\na 100 (0,100)\ns 50\n_ 30\n", 0, "", 1},
        {"every diphone the silence", {}, "a 100 (0,100)\n", 193, "Unkown recovery for _-a", 2},
        {"every diphone the silence, replaced", {"-e"}, "a 100 (0,100)\ni 50\n", 0,
         "Warning: _-a unkown, replaced with _-_\nWarning: _-i unkown, replaced with _-_\n", 2},
        {"unknown phonemes replaced", {"-e"}, "zz 100 (0,100)\nqq 50\n", 0, "Warning: _-zz unkown", 0},
    };
    // Indexed by the voice field, so the order must stay small, slow, silence only.
    const std::string voices[] = {small_voice_path(), slow_voice_path(), silence_only_voice_path()};
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> args = c.options;
        args.push_back(voices[c.voice]);
        args.push_back(pho("bad.pho", c.text));
        args.push_back(dir.file("bad.wav"));
        ProcessResult r = quenda(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        const std::string bytes = read_file(dir.file("bad.wav"));
        // Failing runs are checked too: the output exists with at least its header even when the
        // input is refused.
        ASSERT_GE(bytes.size(), 44u);
        if (c.status == 0) {
            EXPECT_EQ(le32_at(bytes, 40), bytes.size() - 44) << "the final header counts the samples";
        }
    }
}

}  // namespace
}  // namespace quenda::test
