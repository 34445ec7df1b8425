// The public interface as an embedding program uses it: voices shared by
// threads, failures survived with their codes and messages, every input
// form giving the samples of the pulled pho text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "codevoice.h"
#include "quenda/quenda.h"
#include "support/captured.h"
#include "support/process.h"
#include "writer/writer.h"

namespace quenda::test {
namespace {

// Speaks pho texts and phone records through the public calls and compares samples, messages and
// codes. The helpers open a voice, make a synthesizer whose sink and diagnostics fill a Collected,
// and feed it either by pulled lines or by pushed chunks. The pulled form is the usual reference:
// the other forms must reproduce it sample for sample. Voice and synthesizer sit in owning
// pointers, the voice declared first, so that the synthesizer is freed before the voice it speaks
// with. Checks on a least number of samples keep two empty results from passing as equal.
const std::string BUNDLED = std::string(QUENDA_SOURCE_DIR) + "/voices/kal16";

// Reads in binary, so the bytes of a voice arrive unchanged. A file that cannot be opened gives an
// empty string and no error of its own.
std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string example(const std::string& name)
{
    return read_all(std::string(QUENDA_SOURCE_DIR) + "/examples/" + name + ".pho");
}

// A codebook-coded copy of the bundled voice, made once.
const std::string& coded_voice()
{
    // The directory is never deleted, so its destructor does not run while the process's static
    // objects are taken down, and the path stays usable until then.
    static TempDir* dir = new TempDir;
    // A static initialised by a lambda: the encoding runs at the first call, and later calls
    // return the same path.
    static const std::string path = [] {
        codevoice::Options options;
        // A small codebook with little training is enough here, because the coded voice is
        // compared with itself alone, never with the sampled one.
        options.vector_count = 64;
        options.training_iterations = 2;
        options.training_vectors = 4096;
        const std::string file = dir->file("kal16-coded");
        writer::write_database_file(codevoice::encode_voice(BUNDLED, options), file);
        return file;
    }();
    return path;
}

// unique_ptr calls its deleter for a pointer that is not null, so a failed open has nothing to
// close.
struct VoiceCloser {
    void operator()(quenda_voice* v) const { quenda_voice_close(v); }
};
struct SynthFreer {
    void operator()(quenda_synth* s) const { quenda_synth_free(s); }
};
using VoicePtr = std::unique_ptr<quenda_voice, VoiceCloser>;
using SynthPtr = std::unique_ptr<quenda_synth, SynthFreer>;

// A failed open marks the test as failed but does not leave it; callers that would go on to use
// the pointer can check it for null. A captured object must live as long as the voice may report
// to it.
VoicePtr open_voice(const std::string& path, Captured* captured = nullptr)
{
    quenda_voice_options options;
    quenda_voice_options_init(&options);
    if (captured != nullptr) {
        options.diagnostic = Captured::receive;
        options.diagnostic_user = captured;
    }
    quenda_voice* voice = nullptr;
    EXPECT_EQ(quenda_voice_open(path.c_str(), &options, &voice), QUENDA_OK);
    return VoicePtr(voice);
}

// A synthesizer whose samples and messages are collected.
struct Collected {
    // The synthesizer holds the address of this object as its user pointer. It must therefore stay
    // where it is and be declared before the synthesizer that writes to it.
    std::vector<int16_t> samples;
    Captured messages;
    static int sink(void* user, const int16_t* samples, size_t count)
    {
        auto* self = static_cast<Collected*>(user);
        // Appended rather than assigned: the samples of one pass come in several blocks, and a
        // synthesizer may speak several inputs into the same object.
        self->samples.insert(self->samples.end(), samples, samples + count);
        return 0;
    }
};

// Fills in the sink and diagnostic fields whatever the caller put there; other settings, such as
// an event hook, are kept.
SynthPtr make_synth(const quenda_voice* voice, Collected* out, quenda_synth_options options = {})
{
    // A struct_size of 0 is the mark of the default argument. Options the caller has already
    // initialised and changed must not be initialised again, or the changes would be lost.
    if (options.struct_size == 0)
        quenda_synth_options_init(&options);
    options.sink = Collected::sink;
    options.sink_user = out;
    options.diagnostic = Captured::receive;
    options.diagnostic_user = &out->messages;
    quenda_synth* synth = nullptr;
    EXPECT_EQ(quenda_synth_create(voice, &options, &synth), QUENDA_OK);
    return SynthPtr(synth);
}

int read_stream_line(void* user, char* buffer, int size)
{
    // fgets stores at most size - 1 characters and a terminator, so a longer line comes in several
    // pieces. The result is 0 at the end of the stream, which ends the input.
    return std::fgets(buffer, size, static_cast<FILE*>(user)) != nullptr;
}

// The text pulled line by line, pass after pass, as the program reads a file.
int speak_pulled(quenda_synth* synth, const std::string& text)
{
    // fmemopen wants a writable buffer and reads straight from it, so this copy has to live until
    // the stream is closed.
    std::string copy = text;
    FILE* file = fmemopen(copy.data(), copy.size(), "r");
    if (file == nullptr)  // fmemopen refuses an empty buffer
        file = std::tmpfile();
    int code = quenda_synth_input_lines(synth, read_stream_line, file);
    // Starting from the flush status makes the loop drain at least once. Each drain stops at a
    // flush line or at the end: two texts with a # line between them take two drains, the first
    // giving the flush status, the second the end. An error code ends the loop as well.
    int status = QUENDA_STATUS_FLUSH;
    while (code == 0 && status == QUENDA_STATUS_FLUSH)
        code = quenda_synth_drain(synth, &status);
    // Closed only after the draining, since the synthesizer pulls its lines from the stream during
    // it.
    std::fclose(file);
    return code;
}

struct Spoken {
    std::vector<int16_t> samples;
    std::string messages;
    int code;
    // Equality covers samples, messages and code together, so two failing runs are equal only when
    // they fail alike after the same samples.
    bool operator==(const Spoken&) const = default;
};

// Uses a new synthesizer for each text, so that a flush string or ratio set by an escape in one
// text cannot reach the next.
Spoken pulled(const quenda_voice* voice, const std::string& text, quenda_synth_options options = {})
{
    Collected out;
    SynthPtr synth = make_synth(voice, &out, options);
    const int code = speak_pulled(synth.get(), text);
    return {out.samples, out.messages.text(), code};
}

// Cuts the text into chunks without regard to lines: 10 bytes in chunks of 7 go as 7 and 3. chunk
// must be at least 1, or the loop would not advance. The first error stops the pushing and skips
// the end call, so its code is the one returned.
Spoken pushed(const quenda_voice* voice, const std::string& text, std::size_t chunk)
{
    Collected out;
    SynthPtr synth = make_synth(voice, &out);
    int code = quenda_synth_input_text(synth.get());
    for (std::size_t at = 0; code == 0 && at < text.size(); at += chunk)
        code = quenda_synth_push_text(synth.get(), text.data() + at, std::min(chunk, text.size() - at));
    if (code == 0)
        code = quenda_synth_end_text(synth.get());
    return {out.samples, out.messages.text(), code};
}

// Eight different texts: the examples, then three of them slower or with
// flush lines and escapes.
std::vector<std::string> eight_texts()
{
    std::vector<std::string> texts;
    for (const char* name : {"hello", "question", "sentence1", "sentence2", "weather"})
        texts.push_back(example(name));
    texts.push_back(";; T = 1.4\n" + example("hello") + "#\n" + example("weather"));
    texts.push_back(example("question") + "#\n;; F = 1.3\n" + example("sentence1"));
    // The two # lines in a row leave a pass with no phones between them.
    texts.push_back(";; T = 0.7\n" + example("sentence2") + "#\n#\n" + example("hello"));
    return texts;
}

// Takes the reference of each text first, with no other thread running, then speaks the texts at
// the same time on the one voice, each with its own synthesizer.
TEST(Threads, EightSynthesizersOnOneVoiceEachGiveWhatItGivesAlone)
{
    const std::vector<std::string> texts = eight_texts();
    for (const std::string& path : {BUNDLED, coded_voice()}) {
        SCOPED_TRACE(path);
        VoicePtr voice = open_voice(path);
        ASSERT_NE(voice, nullptr);
        std::vector<Spoken> alone;
        for (const std::string& text : texts)
            alone.push_back(pulled(voice.get(), text));
        // Sized before the threads start: each thread writes its own element only, so no lock is
        // needed as long as the vector does not grow.
        std::vector<Spoken> together(texts.size());
        std::vector<std::thread> threads;
        // i is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and outlives them, as they are joined below.
        for (std::size_t i = 0; i < texts.size(); i++)
            threads.emplace_back([&, i] {
                // Several rounds, so that loads of the same diphones overlap.
                for (int round = 0; round < 3; round++)
                    together[i] = pulled(voice.get(), texts[i]);
            });
        for (std::thread& t : threads)
            t.join();
        for (std::size_t i = 0; i < texts.size(); i++) {
            EXPECT_GT(alone[i].samples.size(), 1000u) << i;
            EXPECT_EQ(alone[i].code, 0) << i;
            EXPECT_TRUE(together[i] == alone[i]) << "text " << i;
        }
    }
}

struct OpenFailure {
    std::string name;
    // For the missing case nothing is written, so the path names a file that does not exist in a
    // fresh directory.
    std::string content;  // written as the file (unless missing)
    bool missing;
    int code;
    int detail;
    std::string message;  // %s stands for the path
};

// Each damaged file must give its code, exactly one message and a null voice. Afterwards the
// undamaged voice, opened from the file and from memory, must speak the same samples.
TEST(Failures, DamagedOpensGiveCodeAndMessageThenSynthesisGoesOn)
{
    const std::string voice = read_all(BUNDLED);
    std::string newer = voice;
    // Five bytes replaced by five: the size of the file and the place of everything after them
    // stay the same, so the version is the one thing wrong.
    newer.replace(6, 5, "9.99z");
    const OpenFailure cases[] = {
        {"missing", "", true, QUENDA_ERR_IO, QUENDA_DETAIL_FILE, "FATAL ERROR : cannot find file %s !\n"},
        {"truncated", voice.substr(0, 200), false, QUENDA_ERR_BAD_DATABASE, QUENDA_DETAIL_INDEX,
         "FATAL ERROR: database %s: the diphone index is cut short by the end of the file (entry 21 of 1720)\n"},
        {"wrong version", newer, false, QUENDA_ERR_UNSUPPORTED, QUENDA_DETAIL_VERSION,
         "This program is not compatible with your database\nGet the last version of quenda at www address :\n"
         "    " QUENDA_HOMEPAGE "\n"},
    };
    TempDir dir;
    for (const OpenFailure& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name + ".db");
        if (!c.missing)
            dir.write(c.name + ".db", c.content);
        Captured captured;
        quenda_voice_options options;
        quenda_voice_options_init(&options);
        options.diagnostic = Captured::receive;
        options.diagnostic_user = &captured;
        quenda_voice* voice = reinterpret_cast<quenda_voice*>(&captured);  // must be reset
        EXPECT_EQ(quenda_voice_open(path.c_str(), &options, &voice), c.code);
        EXPECT_EQ(voice, nullptr);
        std::string expected = c.message;
        // The version message has no path in it, so there the search finds nothing and the text is
        // compared as it stands.
        if (auto at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, path);
        // An assertion that leaves the test, because the lines below index the first message.
        ASSERT_EQ(captured.messages.size(), 1u);
        EXPECT_EQ(captured.messages[0].text, expected);
        EXPECT_EQ(captured.records[0].code, c.code);
        EXPECT_EQ(captured.records[0].detail, c.detail);
        EXPECT_EQ(captured.records[0].severity, QUENDA_SEVERITY_ERROR);
        // The file the message is about is a field of its own.
        EXPECT_EQ(captured.names[0][3], path);
    }
    // The process goes on, and the same voice read from memory speaks alike.
    VoicePtr from_file = open_voice(BUNDLED);
    struct Memory {
        const std::string* bytes;
        // Copies what is there from offset on and returns the count: with 10 bytes left, a request
        // for 64 gives 10.
        static int64_t read_at(void* user, uint64_t offset, void* buffer, size_t size)
        {
            const std::string& b = *static_cast<Memory*>(user)->bytes;
            // At or past the end nothing is read. The test also keeps the unsigned subtraction
            // below from wrapping round.
            if (offset >= b.size())
                return 0;
            const size_t n = std::min<size_t>(size, b.size() - offset);
            std::memcpy(buffer, b.data() + offset, n);
            return static_cast<int64_t>(n);
        }
    } memory{&voice};
    quenda_voice* raw = nullptr;
    // The voice may read through memory for as long as it is open, so memory and the string behind
    // it are declared before the pointer that closes the voice.
    ASSERT_EQ(quenda_voice_open_reader("memory", voice.size(), Memory::read_at, &memory, nullptr, &raw), 0);
    VoicePtr from_memory(raw);
    const Spoken a = pulled(from_file.get(), example("sentence1"));
    const Spoken b = pulled(from_memory.get(), example("sentence1"));
    EXPECT_GT(a.samples.size(), 10000u);
    EXPECT_TRUE(a == b);
}

// Speaks a phone the voice does not have, checks that the input is gone, then speaks a good text
// on the same synthesizer.
TEST(Failures, ASynthesisFailureEndsTheInputOnlyAndGivesItsMessage)
{
    VoicePtr voice = open_voice(BUNDLED);
    Collected out;
    SynthPtr synth = make_synth(voice.get(), &out);
    EXPECT_EQ(speak_pulled(synth.get(), "_ 50\nqq 100 50 120\n_ 50\n"), QUENDA_ERR_MISSING_DIPHONE);
    // Compared byte for byte: the spelling of the message is part of what is expected.
    EXPECT_EQ(out.messages.text(), "Fatal error: Unkown recovery for _-qq segment\n");
    EXPECT_EQ(quenda_synth_drain(synth.get(), nullptr), QUENDA_ERR_INVALID_ARGUMENT);  // no input now
    out.messages.clear();
    // Samples delivered before the failure are still in the vector, so the next text is judged by
    // growth from here.
    const std::size_t before = out.samples.size();
    EXPECT_EQ(speak_pulled(synth.get(), example("hello")), 0);
    EXPECT_GT(out.samples.size(), before);
    EXPECT_EQ(out.messages.text(), "");
}

// A text with flush lines, escapes that change the flush string and the
// time ratio, a line longer than one 1023-character piece, comments and a
// final line without its newline.
std::string varied_text()
{
    // After the FLUSH escape a line starting with ## ends the pass, even with words after it. The
    // long line has 6 + 1500 + 8 = 1514 characters before its newline, so its pitch point lies in
    // the second piece and is lost if the pieces are not joined.
    return example("hello") + "#\n; a comment\n;; T = 1.3\n" + example("question") +
           ";; FLUSH ##\n" + example("hello") + "## and now a flush\n" + "ax 100" + std::string(1500, ' ') + "(50,130)\n" + example("weather") +
           "_ 50\nax 80 (50,120)\n_ 50";
}

TEST(Inputs, PushedChunksGiveThePulledSamples)
{
    VoicePtr voice = open_voice(BUNDLED);
    for (const std::string& text : {varied_text(), example("sentence2") + "#\n" + example("sentence1")}) {
        const Spoken reference = pulled(voice.get(), text);
        // One byte at a time cuts at every possible place, 7 cuts inside names and numbers, 1024
        // is just more than one 1023-character piece, and the last size hands over the text whole.
        for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1024}, text.size()}) {
            SCOPED_TRACE(chunk);
            EXPECT_TRUE(pushed(voice.get(), text, chunk) == reference);
        }
    }
    // After a new flush string a lone # is a phone line without duration:
    // refused in every form, with the one message.
    const std::string refused = example("hello") + ";; FLUSH ##\n#\n" + example("hello");
    // Nothing is asserted about the samples alone, but they are part of the comparison: every
    // chunk size must give as many as the pulled form before the refusal.
    const Spoken failed = pulled(voice.get(), refused);
    EXPECT_EQ(failed.code, QUENDA_ERR_BAD_INPUT);
    EXPECT_EQ(failed.messages, "Fatal error in line:#\n\n");
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, refused.size()})
        EXPECT_TRUE(pushed(voice.get(), refused, chunk) == failed) << chunk;
}

// Watches the sample count between pushes to see when a pass is spoken: not with its phones, nor
// with the # alone, but with the newline that completes the flush line.
TEST(Inputs, PassesAreSpokenAsSoonAsTheirFlushLineArrives)
{
    VoicePtr voice = open_voice(BUNDLED);
    Collected out;
    SynthPtr synth = make_synth(voice.get(), &out);
    ASSERT_EQ(quenda_synth_input_text(synth.get()), 0);
    const std::string first = example("hello");
    ASSERT_EQ(quenda_synth_push_text(synth.get(), first.data(), first.size()), 0);
    EXPECT_TRUE(out.samples.empty());
    ASSERT_EQ(quenda_synth_push_text(synth.get(), "#", 1), 0);
    EXPECT_TRUE(out.samples.empty()) << "the flush line is not complete yet";
    ASSERT_EQ(quenda_synth_push_text(synth.get(), "\n", 1), 0);
    const std::size_t after_flush = out.samples.size();
    EXPECT_GT(after_flush, 1000u);
    ASSERT_EQ(quenda_synth_push_text(synth.get(), first.data(), first.size()), 0);
    // The second text has no flush line, so it waits until the end call speaks it.
    EXPECT_EQ(out.samples.size(), after_flush);
    ASSERT_EQ(quenda_synth_end_text(synth.get()), 0);
    EXPECT_GT(out.samples.size(), after_flush + 1000);
    // The end call closed the input; more text needs a new input call first.
    EXPECT_EQ(quenda_synth_push_text(synth.get(), "a", 1), QUENDA_ERR_INVALID_ARGUMENT);
}

// Speaks one phrase as records and as pho lines. It takes in phones without points, with one and
// with two, fractional values, and a duration of 0.1 ms, far shorter than one sample period at
// 8000 Hz would need to matter alone.
TEST(Inputs, PhoneRecordsGiveTheSamplesOfTheirPhoLines)
{
    VoicePtr voice = open_voice(BUNDLED);
    const quenda_pitch_point ax[] = {{0, 125}};
    const quenda_pitch_point ow[] = {{50, 135}, {100, 128.5f}};
    const quenda_pitch_point d[] = {{100, 95}};
    const quenda_phone phones[] = {
        {"_", 100, nullptr, 0}, {"hh", 60, nullptr, 0}, {"ax", 60, ax, 1},   {"l", 70, nullptr, 0},
        {"ow", 180.5f, ow, 2},  {"w", 60, nullptr, 0},  {"er", 0.1f, nullptr, 0}, {"d", 60, d, 1},
        {"_", 200, nullptr, 0},
    };
    const std::string text =
        "_ 100\nhh 60\nax 60 (0,125)\nl 70\now 180.5 (50,135) (100,128.5)\nw 60\ner 0.1\nd 60 (100,95)\n_ 200\n";
    const Spoken reference = pulled(voice.get(), text);
    Collected out;
    SynthPtr synth = make_synth(voice.get(), &out);
    EXPECT_EQ(quenda_synth_speak_phones(synth.get(), phones, std::size(phones)), 0);
    EXPECT_GT(reference.samples.size(), 10000u);
    EXPECT_EQ(out.samples, reference.samples);
    // A name a pho line cannot carry is refused before anything is spoken.
    const quenda_phone bad[] = {{"a b", 10, nullptr, 0}};
    EXPECT_EQ(quenda_synth_speak_phones(synth.get(), bad, 1), QUENDA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(out.messages.records.back().code, QUENDA_ERR_INVALID_ARGUMENT);
}

// Records go to the parser without being printed: each case gives the same
// samples, code and messages as its pho text, refusals included (their
// message quotes the line the record stands for).
TEST(Inputs, RecordsFailAndSucceedAsTheirPhoLines)
{
    VoicePtr voice = open_voice(BUNDLED);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The arrays are shared by the cases, and the count in each record says how many points are
    // used: good with a count of 1 stands for (0,125) alone.
    const quenda_pitch_point good[] = {{0, 125}, {100, 130}};
    // The first point is valid, so the refusal has to come from looking at the later points too.
    const quenda_pitch_point bad_second[] = {{0, 125}, {50, nan}};
    const quenda_pitch_point bad_first[] = {{1e30f, 125}};
    struct Case {
        const char* what;
        std::vector<quenda_phone> phones;
        std::string text;
    };
    // The float nearest to 1e30 is slightly larger and reads 1.00000002e+30 at nine significant
    // digits. The texts spell it so because the message quotes the line, and the quoted line must
    // match as well.
    const Case cases[] = {
        {"silence named, no points",
         {{"_", 50, nullptr, 0}, {"ax", 80, good, 2}, {"_", 50, nullptr, 0}},
         "_ 50\nax 80 (0,125) (100,130)\n_ 50\n"},
        {"a duration beyond the bound",
         {{"_", 50, nullptr, 0}, {"ax", 1e30f, good, 2}},
         "_ 50\nax 1.00000002e+30 (0,125) (100,130)\n"},
        {"a pitch that is not a number",
         {{"_", 50, nullptr, 0}, {"ax", 80, bad_second, 2}},
         "_ 50\nax 80 (0,125) (50,nan)\n"},
        {"a position beyond the bound",
         {{"_", 50, nullptr, 0}, {"ax", 80, bad_first, 1}},
         "_ 50\nax 80 (1.00000002e+30,125)\n"},
        {"a missing diphone", {{"_", 50, nullptr, 0}, {"qq", 80, good, 2}}, "_ 50\nqq 80 (0,125) (100,130)\n"},
        {"a negative and a tiny duration",
         {{"ax", -5, good, 2}, {"l", 1e-30f, nullptr, 0}, {"_", 10, good, 1}},
         "ax -5 (0,125) (100,130)\nl 1.00000002e-30\n_ 10 (0,125)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole text is pushed as one chunk. Its code, messages and samples are what the
        // records must give, whether the case succeeds or is refused.
        const Spoken reference = pushed(voice.get(), c.text, c.text.size());
        Collected out;
        SynthPtr synth = make_synth(voice.get(), &out);
        const int code = quenda_synth_speak_phones(synth.get(), c.phones.data(), c.phones.size());
        EXPECT_EQ(code, reference.code);
        EXPECT_EQ(out.messages.text(), reference.messages);
        EXPECT_EQ(out.samples, reference.samples);
        // The synthesizer goes on after a failure.
        EXPECT_EQ(quenda_synth_speak_phones(synth.get(), cases[0].phones.data(), cases[0].phones.size()), 0);
    }
    // A name its pho line would read as something else than a phone.
    for (const char* name : {"#", ";x", ";;"}) {
        SCOPED_TRACE(name);
        Collected out;
        SynthPtr synth = make_synth(voice.get(), &out);
        const quenda_phone odd[] = {{"_", 50, nullptr, 0}, {name, 80, good, 2}};
        EXPECT_EQ(quenda_synth_speak_phones(synth.get(), odd, 2), QUENDA_ERR_INVALID_ARGUMENT);
        // The silence before the odd name is valid, yet it is not heard either: the names are
        // checked before the speaking starts.
        EXPECT_TRUE(out.samples.empty());
    }
}

// Creates the synthesizer without options, hence without a sink, and fetches the samples by
// reading. The result must be the same as what a sink receives from the same text.
TEST(Inputs, PulledSamplesWithoutASinkAreTheSinksSamples)
{
    VoicePtr voice = open_voice(BUNDLED);
    const std::string text = example("sentence1") + "#\n" + example("hello");
    const Spoken reference = pulled(voice.get(), text);
    quenda_synth* raw = nullptr;
    ASSERT_EQ(quenda_synth_create(voice.get(), nullptr, &raw), 0);
    SynthPtr synth(raw);
    std::string copy = text;
    FILE* file = fmemopen(copy.data(), copy.size(), "r");
    ASSERT_EQ(quenda_synth_input_lines(synth.get(), read_stream_line, file), 0);
    std::vector<int16_t> got;
    // Much smaller than a pass, so one pass is spread over many reads and the remainder has to be
    // kept between them.
    int16_t buffer[333];
    size_t count = 0;
    // A count of 0 means the end of the input. The flush line between the two texts does not show
    // as one, or the loop would stop after the first text and the comparison would fail.
    do {
        ASSERT_EQ(quenda_synth_read(synth.get(), buffer, std::size(buffer), &count), 0);
        got.insert(got.end(), buffer, buffer + count);
    } while (count > 0);
    std::fclose(file);
    EXPECT_EQ(got, reference.samples);
    // The synthesizer's own count must agree with the samples handed out.
    EXPECT_EQ(quenda_synth_samples(synth.get()), got.size());
}

struct EventLog {
    std::vector<quenda_event> events;
    std::vector<std::string> names;
    static void receive(void* user, const quenda_event* event)
    {
        auto* log = static_cast<EventLog*>(user);
        log->events.push_back(*event);
        // The names are copied into a string while the event is delivered; the tests read these
        // and leave alone the name pointers in the stored events.
        log->names.push_back(std::string(event->left) + "-" + event->right);
    }
};

TEST(Events, DiphonesFollowEachOtherAndCoverTheOutput)
{
    VoicePtr voice = open_voice(BUNDLED);
    EventLog log;
    quenda_synth_options options;
    quenda_synth_options_init(&options);
    options.event = EventLog::receive;
    options.event_user = &log;
    Collected out;
    SynthPtr synth = make_synth(voice.get(), &out, options);
    ASSERT_EQ(speak_pulled(synth.get(), example("hello")), 0);
    ASSERT_GE(log.names.size(), 10u);
    const auto first = std::find(log.names.begin(), log.names.end(), "_-hh");
    ASSERT_NE(first, log.names.end());
    EXPECT_EQ(first[1], "hh-ax");
    EXPECT_EQ(first[2], "ax-l");
    // Holds the sample at which the next event must start. After an event at 0 with 800 samples it
    // is 800, so both a gap and an overlap between diphones fail the check.
    uint64_t next = 0;
    for (const quenda_event& e : log.events) {
        EXPECT_EQ(e.type, QUENDA_EVENT_DIPHONE);
        EXPECT_EQ(e.first_sample, next);
        // The boundary between the two phones lies within the diphone's own samples, both ends
        // allowed.
        EXPECT_GE(e.boundary_sample, e.first_sample);
        EXPECT_LE(e.boundary_sample, e.first_sample + e.sample_count);
        next = e.first_sample + e.sample_count;
    }
    // The last event ends where the output ends, so no sample is left without a diphone.
    EXPECT_EQ(next, out.samples.size());
}

TEST(Synthesizers, OptionsOutsideTheirRangeAreRefused)
{
    VoicePtr voice = open_voice(BUNDLED);
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*change)(quenda_synth_options&);
    };
    // NaN and infinity have cases of their own: a NaN is neither above nor below any limit, and an
    // infinity is above 0, so a check for positive values alone would not refuse them all.
    const Case cases[] = {
        {"volume 0", [](quenda_synth_options& o) { o.volume = 0; }},
        {"pitch NaN", [](quenda_synth_options& o) { o.pitch_ratio = std::nanf(""); }},
        {"time -1", [](quenda_synth_options& o) { o.time_ratio = -1; }},
        {"volume infinite", [](quenda_synth_options& o) { o.volume = INFINITY; }},
        {"pitch infinite", [](quenda_synth_options& o) { o.pitch_ratio = INFINITY; }},
        {"time infinite", [](quenda_synth_options& o) { o.time_ratio = INFINITY; }},
        {"rate 999", [](quenda_synth_options& o) { o.output_rate = 999; }},
        {"rate 48001", [](quenda_synth_options& o) { o.output_rate = 48001; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Captured captured;
        quenda_synth_options options;
        quenda_synth_options_init(&options);
        // Applied to a freshly initialised record, so the changed field is the only reason for the
        // refusal.
        c.change(options);
        options.diagnostic = Captured::receive;
        options.diagnostic_user = &captured;
        quenda_synth* synth = nullptr;
        EXPECT_EQ(quenda_synth_create(voice.get(), &options, &synth), QUENDA_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(synth, nullptr);
        ASSERT_EQ(captured.messages.size(), 1u);
        EXPECT_EQ(captured.messages[0].fatal, 1);
    }
    quenda_synth_options options;
    quenda_synth_options_init(&options);
    // Differs from the 16000 Hz of the bundled voice, so the answer below must come from the
    // option.
    options.output_rate = 22050;
    quenda_synth* synth = nullptr;
    ASSERT_EQ(quenda_synth_create(voice.get(), &options, &synth), 0);
    EXPECT_EQ(quenda_synth_output_rate(synth), 22050u);
    // This pointer is not in a SynthPtr, so it is freed by hand, before the voice is closed.
    quenda_synth_free(synth);
}

// A sink that asks for a cancel once it has received samples: a request
// made while the synthesizer synthesizes.
struct CancellingSink {
    Collected collected;
    quenda_synth* synth = nullptr;
    bool asked = false;
    static int sink(void* user, const int16_t* samples, size_t count)
    {
        auto* self = static_cast<CancellingSink*>(user);
        // The request is made once, at the first block. Asking at every block would cancel the
        // second pass too.
        if (!self->asked) {
            self->asked = true;
            quenda_synth_request_flush(self->synth);
        }
        return Collected::sink(&self->collected, samples, count);
    }
};

// Speaks the same text as two passes and cancels the first from inside its own sink. The call
// still succeeds, and the cancelling shows as one notice with the code for success.
TEST(Synthesizers, ARequestedFlushCancelsThePassRunningWithItsNotice)
{
    VoicePtr voice = open_voice(BUNDLED);
    CancellingSink out;
    quenda_synth_options options;
    quenda_synth_options_init(&options);
    options.sink = CancellingSink::sink;
    options.sink_user = &out;
    options.diagnostic = Captured::receive;
    options.diagnostic_user = &out.collected.messages;
    quenda_synth* raw = nullptr;
    ASSERT_EQ(quenda_synth_create(voice.get(), &options, &raw), 0);
    SynthPtr synth(raw);
    // The sink needs the synthesizer, which exists only after the create call. Setting it here is
    // early enough, as nothing is spoken before the next line.
    out.synth = raw;
    ASSERT_EQ(speak_pulled(synth.get(), example("hello") + "#\n" + example("hello")), 0);
    ASSERT_EQ(out.collected.messages.records.size(), 1u);
    EXPECT_EQ(out.collected.messages.messages[0].text, "Input Flush Signal\n");
    EXPECT_EQ(out.collected.messages.records[0].code, QUENDA_OK);
    EXPECT_EQ(out.collected.messages.records[0].detail, QUENDA_DETAIL_FLUSHED);
    EXPECT_EQ(out.collected.messages.records[0].severity, QUENDA_SEVERITY_NOTICE);
    // The first pass stopped early; the second is heard whole.
    const Spoken once = pulled(voice.get(), example("hello"));
    // With N samples for one whole text the total must lie strictly between N and 2N: more than N
    // shows that part of the first pass was heard, less than 2N that it was cut.
    EXPECT_GT(out.collected.samples.size(), once.samples.size());
    EXPECT_LT(out.collected.samples.size(), 2 * once.samples.size());
}

TEST(Synthesizers, AFlushRequestedWithNothingToCancelIsDropped)
{
    // Asked before any input, between two inputs, and between the passes of
    // a pulled input: no call was synthesizing, so every pass is heard.
    VoicePtr voice = open_voice(BUNDLED);
    const Spoken once = pulled(voice.get(), example("hello"));
    ASSERT_GT(once.samples.size(), 0u);
    const quenda_phone phones[] = {{"_", 100, nullptr, 0}, {"ax", 200, nullptr, 0}, {"_", 100, nullptr, 0}};
    Collected out;
    SynthPtr synth = make_synth(voice.get(), &out);
    quenda_synth_request_flush(synth.get());
    ASSERT_EQ(speak_pulled(synth.get(), example("hello")), 0);
    EXPECT_EQ(out.samples.size(), once.samples.size());
    quenda_synth_request_flush(synth.get());
    // The same object still holds the first text's samples, so the records are judged by what they
    // add.
    const std::size_t before = out.samples.size();
    ASSERT_EQ(quenda_synth_speak_phones(synth.get(), phones, 3), 0);
    EXPECT_GT(out.samples.size(), before);
    EXPECT_EQ(out.messages.text(), "");
    const std::string text = example("hello") + "#\n" + example("hello");
    std::string copy = text;
    FILE* file = fmemopen(copy.data(), copy.size(), "r");
    ASSERT_NE(file, nullptr);
    Collected passes;
    // A new synthesizer and a new collection, so that the comparison at the end covers these two
    // passes alone.
    SynthPtr fresh = make_synth(voice.get(), &passes);
    ASSERT_EQ(quenda_synth_input_lines(fresh.get(), read_stream_line, file), 0);
    int status = 0;
    // The first drain stops at the flush line. The request below then falls between two drains,
    // when no pass is running.
    ASSERT_EQ(quenda_synth_drain(fresh.get(), &status), 0);
    EXPECT_EQ(status, QUENDA_STATUS_FLUSH);
    quenda_synth_request_flush(fresh.get());
    ASSERT_EQ(quenda_synth_drain(fresh.get(), &status), 0);
    EXPECT_EQ(status, QUENDA_STATUS_END);
    std::fclose(file);
    EXPECT_TRUE(passes.samples == pulled(voice.get(), text).samples);
    EXPECT_EQ(passes.messages.text(), "");
}

// One phone is renamed and one cloned as the voice is opened. The renamed phone is found under its
// new name only, the cloned one under both.
TEST(Voices, QueriesShowTheDatabaseAfterRenamesAndClones)
{
    const char* renames[] = {"hh", "H"};
    const char* clones[] = {"ax", "AX"};
    quenda_voice_options options;
    quenda_voice_options_init(&options);
    options.rename = renames;
    // Counts pairs, not strings: one pair is the old name followed by the new one.
    options.rename_pairs = 1;
    options.clone = clones;
    options.clone_pairs = 1;
    quenda_voice* raw = nullptr;
    ASSERT_EQ(quenda_voice_open(BUNDLED.c_str(), &options, &raw), 0);
    VoicePtr voice(raw);
    EXPECT_EQ(quenda_voice_rate(voice.get()), 16000);
    EXPECT_EQ(quenda_voice_coding(voice.get()), 1);
    EXPECT_STREQ(quenda_voice_silence(voice.get()), "_");
    EXPECT_TRUE(quenda_voice_has_diphone(voice.get(), "_", "H"));
    EXPECT_FALSE(quenda_voice_has_diphone(voice.get(), "_", "hh"));
    EXPECT_TRUE(quenda_voice_has_diphone(voice.get(), "AX", "l"));
    EXPECT_TRUE(quenda_voice_has_diphone(voice.get(), "ax", "l"));
    VoicePtr plain = open_voice(BUNDLED);
    // A clone adds copies of the diphones of its phone, while a rename only changes names, so the
    // total can only be larger.
    EXPECT_GT(quenda_voice_diphone_count(voice.get()), quenda_voice_diphone_count(plain.get()));
    EXPECT_EQ(quenda_voice_info_count(plain.get()), quenda_voice_info_count(voice.get()));
    quenda_diphone_info info;
    // The caller states the size of its record before the call, as the library fills in no more
    // than it is told of.
    info.struct_size = sizeof info;
    ASSERT_EQ(quenda_voice_diphone(plain.get(), 0, &info), 0);
    EXPECT_EQ(quenda_voice_diphone(plain.get(), -1, &info), QUENDA_ERR_INVALID_ARGUMENT);
    bool has_silence = false;
    for (int i = 0; i < quenda_voice_phoneme_count(plain.get()); i++)
        has_silence = has_silence || std::strcmp(quenda_voice_phoneme(plain.get(), i), "_") == 0;
    EXPECT_TRUE(has_silence);
    EXPECT_STREQ(quenda_strerror(QUENDA_ERR_IO), "input or output error");
}

// Builds a small voice whose index order is known, then lists it with one alias and one clone to
// check the order and the names of both listings.
TEST(Voices, ListingsFollowTheIndexThenTheClones)
{
    writer::DatabaseDescription desc;
    desc.sample_rate = 8000;
    desc.period = 4;
    // Five diphones over the phones b, a and _. Each has four samples, which is one period of the
    // voice described above.
    for (const char* pair : {"ba", "ab", "a_", "_a", "__"}) {
        writer::DiphoneEntry d;
        d.left = std::string(1, pair[0]);
        d.right = std::string(1, pair[1]);
        d.voicing = {2};
        d.half_seg = 2;
        d.samples = {1, 2, 3, 4};
        desc.diphones.push_back(d);
    }
    // Makes c-a a second name for the stored a-b; it appears sixth in the listing, right after the
    // five entries of the index.
    desc.aliases = {{"a", "b", "c", "a"}};
    TempDir dir;
    const std::string path = dir.file("small.db");
    ASSERT_TRUE(writer::write_database_file(desc, path));
    // Two diphones contain b, namely b-a and a-b, so the clone adds B-a and a-B. With five entries
    // and one alias that makes the 8 expected below.
    const char* clones[] = {"b", "B"};
    quenda_voice_options options;
    quenda_voice_options_init(&options);
    options.clone = clones;
    options.clone_pairs = 1;
    quenda_voice* raw = nullptr;
    ASSERT_EQ(quenda_voice_open(path.c_str(), &options, &raw), 0);
    VoicePtr voice(raw);
    std::vector<std::string> diphones;
    for (int i = 0; i < quenda_voice_diphone_count(voice.get()); i++) {
        quenda_diphone_info info;
        info.struct_size = sizeof info;
        ASSERT_EQ(quenda_voice_diphone(voice.get(), i, &info), 0);
        diphones.push_back(std::string(info.left) + "-" + info.right);
    }
    // The index's entries in file order, its alias, then the clone pass's
    // copies in the order of the old table's slots.
    ASSERT_EQ(diphones.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(diphones.begin(), diphones.begin() + 6),
              (std::vector<std::string>{"b-a", "a-b", "a-_", "_-a", "_-_", "c-a"}));
    // Compared as a set, because the order of the two copies depends on table slots. The count of
    // 8 already rules out extra entries.
    EXPECT_EQ(std::set<std::string>(diphones.begin() + 6, diphones.end()), (std::set<std::string>{"B-a", "a-B"}));
    std::vector<std::string> phonemes;
    for (int i = 0; i < quenda_voice_phoneme_count(voice.get()); i++)
        phonemes.push_back(quenda_voice_phoneme(voice.get(), i));
    // The phones come in the order they first appear in the diphone list: b and a from b-a, _ from
    // a-_, c from the alias, and B from the clone.
    EXPECT_EQ(phonemes, (std::vector<std::string>{"b", "a", "_", "c", "B"}));
}

}  // namespace
}  // namespace quenda::test
