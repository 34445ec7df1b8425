// The module's pieces without a process: the protocol's reader on inputs cut
// anywhere, the audio block's escaping, the settings and their curves, the
// script of a message, the voice choice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "protocol.h"
#include "script.h"
#include "settings.h"
#include "voices.h"

namespace {

using namespace quenda::sd;

// Drives the module's parts directly, mostly as tables of input and exact expected output. Reader
// tests go through read_all, which feeds one input under several chunk sizes and collects what
// this handler copies; both of its callbacks write to one log, so their order can be checked as
// well. Script tests flatten a result with describe and compare strings. The settings, audio and
// voice tests call their functions and check the values that come back.
struct Recorder : RequestHandler {
    std::vector<std::string> log;
    std::vector<Request> requests;
    void body_begins(const Request& r) override { log.push_back("begin " + r.line); }
    void request(Request& r) override
    {
        log.push_back("request " + r.line);
        requests.push_back(r);
    }
};

// The same input fed whole, byte by byte and in chunks of 7 gives the same requests.
std::vector<Request> read_all(const std::string& input, const Limits& limits = Limits())
{
    std::vector<Request> whole;
    // The first size takes the whole input in one feed and must stay first, since the later passes
    // are compared with its result. The added 1 keeps it apart from the byte-by-byte pass when the
    // input is a single byte, as with "\n".
    for (size_t chunk : {input.size() + 1, size_t(1), size_t(7)}) {
        // A new reader and recorder for each pass, so that no half-read state passes from one
        // chunk size to the next.
        Reader reader(limits);
        Recorder r;
        // The last piece is cut to what remains: 20 bytes in chunks of 7 go in as 7, 7 and 6.
        for (size_t i = 0; i < input.size(); i += chunk)
            reader.feed(input.data() + i, std::min(chunk, input.size() - i), r);
        if (chunk == input.size() + 1) {
            whole = r.requests;
        } else {
            EXPECT_EQ(r.requests.size(), whole.size()) << "chunk " << chunk;
            // The size check above doesn't stop the test when it fails, so the loop is bounded by
            // both lists.
            for (size_t k = 0; k < whole.size() && k < r.requests.size(); ++k) {
                EXPECT_EQ(r.requests[k].text, whole[k].text);
                EXPECT_EQ(r.requests[k].command, whole[k].command);
            }
        }
    }
    return whole;
}

// Commands match exactly: lower case, a trailing space or an empty line gives Unknown, and such a
// request is complete at its line end without waiting for a dot. The line end before the closing
// dot isn't part of the text, so "one\ntwo\n.\n" yields "one\ntwo".
TEST(SdReader, CommandsAndBodies)
{
    struct Case {
        const char* input;
        Command command;
        const char* text;
    } cases[] = {
        {"STOP\n", Command::Stop, ""},
        {"LIST VOICES\n", Command::ListVoices, ""},
        {"SPEAK\nHello\n.\n", Command::Speak, "Hello"},
        {"SPEAK\none\ntwo\n.\n", Command::Speak, "one\ntwo"},
        // The sender doubles a leading dot; the reader takes one away.
        {"SPEAK\n..\n...x\n.\n", Command::Speak, ".\n..x"},
        {"CHAR\na\n.\n", Command::Char, "a"},
        {"KEY\nshift_a\n.\n", Command::Key, "shift_a"},
        {"SOUND_ICON\nbell\n.\n", Command::SoundIcon, "bell"},
        {"speak\n", Command::Unknown, ""},
        {"SPEAK \n", Command::Unknown, ""},
        {"\n", Command::Unknown, ""},
        {"DEBUG ON /tmp/x\n", Command::Debug, ""},
    };
    for (const Case& c : cases) {
        std::vector<Request> r = read_all(c.input);
        // Has to be an ASSERT, because r[0] is read next.
        ASSERT_EQ(r.size(), 1u) << c.input;
        EXPECT_EQ(r[0].command, c.command) << c.input;
        EXPECT_EQ(r[0].text, c.text) << c.input;
    }
}

// The handler hears of the command line as soon as it is complete, so it can answer before any
// body arrives. The request itself follows only with the lone dot; until then inside_request stays
// true.
TEST(SdReader, AcknowledgesBeforeTheBody)
{
    Reader reader;
    Recorder r;
    std::string in = "SET\nrate=10\n";
    reader.feed(in.data(), in.size(), r);
    ASSERT_EQ(r.log, std::vector<std::string>{"begin SET"});
    EXPECT_TRUE(reader.inside_request());
    reader.feed(".\n", 2, r);
    EXPECT_EQ(r.log.back(), "request SET");
    EXPECT_FALSE(reader.inside_request());
}

TEST(SdReader, Parameters)
{
    // Pairs keep their order, and NULL passes through the reader as an ordinary value;
    // apply_setting is what gives it a meaning.
    std::vector<Request> r = read_all("SET\nrate=20\nlanguage=en-US\nvoice=NULL\n.\n");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].bad_syntax);
    ASSERT_EQ(r[0].parameters.size(), 3u);
    EXPECT_EQ(r[0].parameters[1], (std::pair<std::string, std::string>("language", "en-US")));
    // A missing equals sign, an empty value and an empty name each set bad_syntax, yet the request
    // is still delivered once, with its body consumed.
    for (const char* bad : {"SET\nrate\n.\n", "SET\nrate=\n.\n", "SET\n=5\n.\n"}) {
        std::vector<Request> b = read_all(bad);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_TRUE(b[0].bad_syntax) << bad;
    }
}

TEST(SdReader, BoundedWhateverArrives)
{
    Limits limits;
    limits.max_body = 1000;
    limits.max_command_line = 64;
    // A body past the limit is read to its dot and flagged, keeping its start.
    std::string big = "SPEAK\n" + std::string(5000, 'a') + "\nmore\n.\nSTOP\n";
    // Since read_all compares texts between chunk sizes, the place where an oversized body is cut
    // may not depend on how the input arrived. The STOP behind it shows that the reader is back in
    // step.
    std::vector<Request> r = read_all(big, limits);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(r[0].too_large);
    EXPECT_LE(r[0].text.size(), 1000u);
    EXPECT_EQ(r[1].command, Command::Stop);
    // An overlong command line is one unknown command, whatever its start.
    r = read_all("STOP" + std::string(100, 'x') + "\nQUIT\n", limits);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].command, Command::Unknown);
    EXPECT_LE(r[0].line.size(), 64u);
    EXPECT_EQ(r[1].command, Command::Quit);
    // Binary junk with NULs and no line end stays within the bound.
    Reader reader(limits);
    Recorder rec;
    std::string junk(100000, '\0');
    // 131 is odd, so each run of 256 bytes goes through every byte value once, NUL included; line
    // ends are replaced by 'x', which leaves the whole junk as one unfinished command line.
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>((i * 131) & 0xFF) == '\n' ? 'x' : static_cast<char>((i * 131) & 0xFF);
    reader.feed(junk.data(), junk.size(), rec);
    EXPECT_TRUE(rec.requests.empty());
    EXPECT_TRUE(reader.inside_request());
    // The first line end closes the junk as a request of its own, which is why two are expected
    // and QUIT is the second.
    reader.feed("\nQUIT\n", 6, rec);
    ASSERT_EQ(rec.requests.size(), 2u);
    EXPECT_EQ(rec.requests[1].command, Command::Quit);
}

TEST(SdAudio, EscapingRoundTrips)
{
    std::vector<int16_t> samples;
    // The odd step takes the low byte through all 256 values while the samples span nearly the
    // full 16-bit range.
    for (int v = -32768; v <= 32767; v += 7)
        samples.push_back(static_cast<int16_t>(v));
    // These two samples put a line end (0x0A) and a '}' (0x7D) side by side, in both orders.
    samples.push_back(0x0A7D);
    samples.push_back(0x7D0A);
    std::string block;
    append_audio_block(block, samples.data(), samples.size(), 16000);
    std::string head = "705-bits=16\n705-num_channels=1\n705-sample_rate=16000\n705-num_samples=" +
                       std::to_string(samples.size()) + "\n705-big_endian=0\n705-AUDIO";
    ASSERT_EQ(block.compare(0, head.size(), head), 0);
    ASSERT_EQ(block[head.size()], '\0');
    // Skips the NUL that separates the header from the escaped data.
    size_t data = head.size() + 1;
    const std::string tail = "\n705 AUDIO\n";
    ASSERT_EQ(block.compare(block.size() - tail.size(), tail.size(), tail), 0);
    // Escaping can lengthen the data, so its size is taken from what lies between header and tail,
    // not from the sample count.
    size_t data_size = block.size() - tail.size() - data;
    // No line end inside the data: the server reads it as one line.
    EXPECT_EQ(block.find('\n', data), data + data_size);
    std::string bytes;
    ASSERT_TRUE(unescape_audio(block.data() + data, data_size, bytes));
    // Must hold before the memcmp, which reads that many bytes from both buffers.
    ASSERT_EQ(bytes.size(), samples.size() * 2);
    EXPECT_EQ(std::memcmp(bytes.data(), samples.data(), bytes.size()), 0);
}

// Numbers must be whole and in range: 100 passes, while 101, "2x", an empty value and one too big
// for 32 bits are refused. Modes take only their own words, so spelling_mode refuses "1". A
// control character in a language and an unknown name are refused too.
TEST(SdSettings, ValuesAndRefusals)
{
    struct Case {
        const char* name;
        const char* value;
        bool ok;
    } cases[] = {
        {"rate", "-100", true},  {"rate", "100", true},   {"rate", "101", false},   {"rate", "2x", false},
        {"rate", "", false},     {"pitch", "-50", true},  {"pitch_range", "0", true}, {"volume", "99999999999", false},
        {"punctuation_mode", "most", true}, {"punctuation_mode", "loud", false},
        {"spelling_mode", "on", true}, {"spelling_mode", "1", false},
        {"cap_let_recogn", "icon", true}, {"cap_let_recogn", "NULL", true},
        {"voice", "male1", true}, {"synthesis_voice", "kal16", true}, {"language", "en-US", true},
        {"language", "a\x01", false}, {"colour", "red", false},
    };
    for (const Case& c : cases) {
        Settings s;
        EXPECT_EQ(apply_setting(s, c.name, c.value), c.ok) << c.name << "=" << c.value;
    }
    Settings s;
    apply_setting(s, "rate", "40");
    apply_setting(s, "rate", "400");
    EXPECT_EQ(s.rate, 40);  // a refused value leaves the setting as it was
    apply_setting(s, "language", "en");
    // NULL clears the language back to empty instead of storing the word.
    apply_setting(s, "language", "NULL");
    EXPECT_EQ(s.language, "");
}

TEST(SdSettings, Curves)
{
    // Rate: 0.5x at -100, 1x at 0, 2x at 50, 4x at 100.
    struct {
        int rate;
        double speed;
    } rates[] = {{-100, 0.5}, {-50, std::sqrt(0.5)}, {0, 1}, {50, 2}, {100, 4}};
    for (auto r : rates) {
        // The points lie on two exponentials that meet at 0: the speed doubles over 100 steps
        // below it and over 50 steps above it. So -50 gives the square root of 0.5, about 0.707.
        // The time ratio is the reciprocal, 0.25 at 4x.
        EXPECT_NEAR(speed_of_rate(r.rate), r.speed, 1e-9) << r.rate;
        EXPECT_NEAR(time_ratio_of_rate(r.rate), 1 / r.speed, 1e-6) << r.rate;
    }
    // Stops at 99 because each step looks at v + 1. Speed and gain must rise strictly; pitch may
    // repeat a value but never fall.
    for (int v = -100; v < 100; ++v) {
        EXPECT_LT(speed_of_rate(v), speed_of_rate(v + 1));
        EXPECT_LT(gain_of_volume(v), gain_of_volume(v + 1));
        EXPECT_LE(pitch_hz_of(v, 100), pitch_hz_of(v + 1, 100));
    }
    EXPECT_FLOAT_EQ(pitch_hz_of(0, 100), 100);
    // Full deflection is one octave either way from the voice's own pitch.
    EXPECT_FLOAT_EQ(pitch_hz_of(100, 100), 200);
    EXPECT_FLOAT_EQ(pitch_hz_of(-100, 100), 50);
    EXPECT_FLOAT_EQ(pitch_hz_of(100, 300), 400);  // within the front end's bounds
    EXPECT_FLOAT_EQ(range_hz_of(0, 100, 100), 12);
    EXPECT_FLOAT_EQ(range_hz_of(-100, 100, 100), 0);
    EXPECT_FLOAT_EQ(range_hz_of(100, 100, 100), 36);
    EXPECT_FLOAT_EQ(range_hz_of(0, 200, 100), 24);  // scaled with the pitch
    EXPECT_FLOAT_EQ(gain_of_volume(100), 1);
    EXPECT_NEAR(gain_of_volume(0), 0.25, 0.001);
    EXPECT_FLOAT_EQ(gain_of_volume(-100), 0.001f);
}

// Writes each piece followed by "|", marks in brackets, icons in braces, and "^" after a piece
// with a changed pitch. "[x]|One|[y]|" is thus a mark, a text and a mark.
std::string describe(const Script& s)
{
    std::string out;
    for (const Piece& p : s) {
        out += p.kind == Piece::Mark ? "[" + p.text + "]" : p.kind == Piece::Icon ? "{" + p.text + "}" : p.text;
        if (p.pitch_factor != 1.0f)
            out += "^";
        out += "|";
    }
    return out;
}

// Markup never makes the reading fail. Unknown tags vanish but their content stays, comments go
// whole with any mark inside, and a stray "<" or "&" or an unknown entity remains as text. A break
// and each opening or closing s tag become one space, hence the two spaces between "One" and
// "two". Only a named mark splits the text.
TEST(SdScript, SsmlLeniently)
{
    struct Case {
        const char* ssml;
        const char* script;
    } cases[] = {
        {"<speak>Hello <mark name=\"a\"/>world.</speak>", "Hello |[a]|world.|"},
        {"<speak><mark name='x'/>One<mark name=\"y\" /></speak>", "[x]|One|[y]|"},
        {"a &lt; b &amp;&amp; c &#65;&#x42; &bogus; &", "a < b && c AB &bogus; &|"},
        {"<speak>3 < 4 <break time=\"1s\"/>yes", "3 < 4  yes|"},
        {"<speak><!-- <mark name=\"no\"/> -->text<unknown attr=\"1\">inside</unknown></speak>", "textinside|"},
        {"<mark>", ""},
        {"<speak><s>One</s><s>two</s></speak>", " One  two |"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(read_ssml(c.ssml)), c.script) << c.ssml;
}

// Spoken names are set between spaces. Comma, colon and dot keep their sign after the name, as in
// " comma, ", while "@" and the parentheses are replaced outright. With Capitals::Icon a spelled
// capital becomes a piece of its own with another pitch, not an Icon piece.
TEST(SdScript, ReadingSettings)
{
    struct Case {
        Punctuation punctuation;
        bool spelling;
        Capitals capitals;
        const char* text;
        const char* script;
    } cases[] = {
        {Punctuation::None, false, Capitals::None, "a, b @ c.", "a, b @ c.|"},
        {Punctuation::Some, false, Capitals::None, "a, b @ c.", "a, b  at  c.|"},
        {Punctuation::Most, false, Capitals::None, "(x): y", " left paren x right paren  colon:  y|"},
        {Punctuation::All, false, Capitals::None, "a, b.", "a comma,  b dot. |"},
        {Punctuation::None, true, Capitals::None, "Ab 1", "ay, bee, space, 1, |"},
        {Punctuation::None, true, Capitals::Spell, "Ab", "capital ay, bee, |"},
        {Punctuation::None, true, Capitals::Icon, "Ab", "ay, ^|bee, |"},
    };
    for (const Case& c : cases) {
        Settings s;
        s.punctuation = c.punctuation;
        s.spelling = c.spelling;
        s.capitals = c.capitals;
        Script script = read_ssml(c.text);
        apply_reading(script, s);
        EXPECT_EQ(describe(script), c.script) << c.text;
    }
    // A NUL in the text is no punctuation, in any mode (the fuzzer's find).
    for (Punctuation mode : {Punctuation::Some, Punctuation::Most, Punctuation::All}) {
        Settings n;
        n.punctuation = mode;
        Script script{{Piece::Text, std::string("a\0b", 3), 1.0f}};
        apply_reading(script, n);
        EXPECT_EQ(script.at(0).text, std::string("a\0b", 3));
    }
    // Marks stay where they were.
    Settings s;
    s.spelling = true;
    // Each text piece is spelled separately, so the mark still falls between the two letters.
    Script script = read_ssml("a<mark name=\"m\"/>b");
    apply_reading(script, s);
    EXPECT_EQ(describe(script), "ay, |[m]|bee, |");
}

// Underscores separate modifiers from the key, but "underscore" is a key name, and nothing after
// the last one, as in "shift_", means the underscore key itself. A two-byte UTF-8 character is
// kept whole.
TEST(SdScript, CharactersAndKeys)
{
    Settings s;
    struct Case {
        bool key;
        const char* in;
        const char* script;
    } cases[] = {
        {false, "a", "ay, |"},           {false, "space", "space|"},   {false, " ", "space|"},
        {false, "?", "question, |"},    {false, "\xc3\xa9", "\xc3\xa9, |"},
        {true, "a", "ay, |"},            {true, "shift_a", "shift ay, |"},
        {true, "control_alt_delete", "control alt delete|"}, {true, "kp-enter", "keypad enter|"},
        {true, "kp-+", "keypad plus|"}, {true, "prior", "page up|"},  {true, "underscore", "underscore|"},
        {true, "shift_", "shift underscore|"}, {true, "double-quote", "double quote|"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(c.key ? key_script(c.in, s) : char_script(c.in, s)), c.script) << c.in;
}

TEST(SdVoices, ConfigAndChoice)
{
    // Quotes around a value are optional, the voice type is stored in lower case, and the unknown
    // last line is reported as a problem without spoiling the others. The scan needs the source
    // tree's voices folder and passes over a folder that yields nothing.
    Config c = parse_config(
        "# comment\n"
        "QuendaVoiceFolder \"" QUENDA_SOURCE_DIR "/voices\"\n"
        "QuendaVoiceFolder /nowhere\n"
        "QuendaDefaultVoice kal16\n"
        "AddVoice \"en-US\" \"MALE1\" \"kal16\"\n"
        "QuendaMaxMessage 4096\n"
        "Nonsense here\n");
    EXPECT_EQ(c.voice_folders.size(), 2u);
    EXPECT_EQ(c.max_message, 4096u);
    ASSERT_EQ(c.voices.size(), 1u);
    EXPECT_EQ(c.voices[0].type, "male1");
    ASSERT_EQ(c.problems.size(), 1u);
    Catalog catalog;
    catalog.scan(c);
    ASSERT_EQ(catalog.voices().size(), 1u);  // the notice and the sums are no voices
    const VoiceInfo& kal = catalog.voices()[0];
    EXPECT_EQ(kal.name, "kal16");
    EXPECT_EQ(kal.language, "en-US");
    EXPECT_EQ(kal.gender, "male");
    // Every request ends at a voice: a name, a language, a type, or nothing that fits.
    for (const char* lang : {"", "en", "en-US", "EN_us", "fr"}) {
        Settings s;
        s.language = lang;
        s.voice_type = "female1";
        s.synthesis_voice = "no such voice";
        // Compares addresses, so choose must return the catalog's own entry, not a copy. The type
        // and the name asked for never fit this male voice, and with "fr" the language doesn't
        // either.
        EXPECT_EQ(catalog.choose(s), &kal) << lang;
    }
}

}  // namespace
