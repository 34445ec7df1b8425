// The text speaker: events at their samples and in order with the audio,
// the document's prosody on the phones, breaks, the user lexicon, phonemes,
// say-as, the lenient reading and voices.
#include <gtest/gtest.h>

#include <quenda/quenda_text.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/process.h"
#include "text/speaker.h"
#include "toy_voice.h"
#include "writer/writer.h"

namespace {

// The directory is a macro that the build fixes at compile time, so the voice is found whatever
// the working directory of the test run.
const std::string KAL16 = QUENDA_SOURCE_DIR "/voices/kal16";
// A global because the setup argument of speak() is a plain function pointer: a lambda that
// captures cannot convert to one. VoicesVolumeAndCancel opens it before speaking, then closes and
// clears it.
quenda_voice* other_voice = nullptr;

// One event, copied out of the callback. The name is a string of its own, so the record does not
// lean on the pointer in the event. The offset and length are bytes of the text passed in, markup
// included.
struct Seen {
    int type = 0;
    std::string name;
    uint64_t first = 0, count = 0, offset = 0, length = 0;
    uint64_t handed = 0;  // samples the sink had when the event came
};

// What one run of a speaker yields. sink, on_event and on_diagnostic get the same Spoken as their
// user pointer, and that sharing is what lets an event be compared with the number of samples
// delivered before it. The object must outlive the speaker that points to it.
struct Spoken {
    std::vector<int16_t> samples;
    std::vector<Seen> events;
    std::vector<quenda_diagnostic> diagnostics;
    // The message texts, index for index with diagnostics, whose own message pointers are cleared.
    std::vector<std::string> messages;
    quenda_text_speaker* speaker = nullptr;
    // words is counted up before it is compared, so it is at least 1 there and the default of -1
    // never cancels.
    int cancel_after_words = -1;
    int words = 0;
};

// Collects the audio in the order it is delivered. Returning 0 lets the speaker go on; a nonzero
// return makes the speak call fail with QUENDA_ERR_OUTPUT, as ArgumentsAndARefusingSink checks.
int sink(void* user, const int16_t* s, size_t n)
{
    Spoken& r = *static_cast<Spoken*>(user);
    r.samples.insert(r.samples.end(), s, s + n);
    return 0;
}

// Records the event together with the sample count reached at that moment. This means something
// only if the same Spoken also serves as the sink's user pointer.
void on_event(void* user, const quenda_event* e)
{
    Spoken& r = *static_cast<Spoken*>(user);
    EXPECT_EQ(e->struct_size, sizeof(quenda_event));
    Seen s;
    s.type = e->type;
    // A std::string must not be built from a null pointer, so an event without a name is kept as
    // the empty string.
    s.name = e->name != nullptr ? e->name : "";
    s.first = e->first_sample;
    s.count = e->sample_count;
    s.offset = e->text_offset;
    s.length = e->text_length;
    s.handed = r.samples.size();
    r.events.push_back(s);
    // The type is tested first, so the counter moves on word events alone. With cancel_after_words
    // at 1, the first word cancels the speaker from inside its own callback.
    if (e->type == QUENDA_EVENT_WORD && ++r.words == r.cancel_after_words)
        quenda_text_speaker_cancel(r.speaker);
}

void on_diagnostic(void* user, const quenda_diagnostic* d)
{
    Spoken& r = *static_cast<Spoken*>(user);
    // The record is copied, then its message text, and last the copied pointer is nulled, so no
    // test can read a message through a pointer that may no longer hold after the callback.
    r.diagnostics.push_back(*d);
    r.messages.emplace_back(d->message);
    r.diagnostics.back().message = nullptr;
}

// Fixture that opens the voice anew for each test and closes it afterwards. Tests that need audio
// go through speak(); those that look at phones and durations call plan() instead, which uses no
// voice.
class Speaker : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so the tests need not check
    // voice_ themselves.
    void SetUp() override { ASSERT_EQ(quenda_voice_open(KAL16.c_str(), nullptr, &voice_), QUENDA_OK); }
    void TearDown() override { quenda_voice_close(voice_); }

    // Speaks text with a new speaker; setup may add words or voices.
    int speak(Spoken& run, const std::string& text, int markup = QUENDA_MARKUP_AUTO, int lenient = 0,
              void (*setup)(quenda_text_speaker*, const quenda_voice*) = nullptr)
    {
        // Each of the three option records is initialised before its fields are set. The other way
        // round, the init call would put the defaults back over them.
        quenda_synth_options so;
        quenda_synth_options_init(&so);
        so.sink = sink;
        so.sink_user = &run;
        so.event = on_event;
        so.event_user = &run;
        quenda_text_options to;
        quenda_text_options_init(&to);
        to.diagnostic = on_diagnostic;
        to.diagnostic_user = &run;
        quenda_text_speaker_options po;
        quenda_text_speaker_options_init(&po);
        po.markup = markup;
        po.lenient = lenient;
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and this
        // function returns an int.
        EXPECT_EQ(quenda_text_speaker_create(voice_, &so, &to, &po, &run.speaker), QUENDA_OK);
        // Runs between create and speak, so that words and voices added here already count for the
        // text.
        if (setup != nullptr)
            setup(run.speaker, voice_);
        int code = quenda_text_speak(run.speaker, text.data(), text.size());
        // Freed before returning, so the pointer to run does not outlive the call. The member is
        // cleared as well because the caller keeps the Spoken.
        quenda_text_speaker_free(run.speaker);
        run.speaker = nullptr;
        return code;
    }

    // Copies the events of one type in order of arrival, so index 0 is the first word, mark or
    // phone spoken.
    std::vector<Seen> of_type(const Spoken& r, int type)
    {
        std::vector<Seen> out;
        for (const Seen& s : r.events) {
            if (s.type == type)
                out.push_back(s);
        }
        return out;
    }

    quenda_voice* voice_ = nullptr;
};

TEST_F(Speaker, EventsComeAtTheirSamplesInOrderWithTheAudio)
{
    // As a screen reader sends a say-all: a mark before every word.
    const std::string text = "<speak><mark name=\"7:12\"/>Hello, <mark name=\"14:19\"/>world. "
                             "<mark name=\"21:25\"/>It <mark name=\"x\"/>costs $3.50 <mark name=\"end\"/></speak>";
    Spoken r;
    ASSERT_EQ(speak(r, text), QUENDA_OK);
    ASSERT_FALSE(r.samples.empty());
    uint64_t previous = 0;
    for (const Seen& e : r.events) {
        // Every sample before the event has gone to the sink, none after it.
        EXPECT_EQ(e.handed, e.first) << e.type << " " << e.name;
        // Events may share a sample, as a mark does with its word, but may not go back.
        EXPECT_GE(e.first, previous);
        // The bound is the finished output and not e.handed: an event comes before its own
        // samples, so its end lies ahead of what the sink has at that time.
        EXPECT_LE(e.first + e.count, r.samples.size());
        previous = e.first;
    }
    std::vector<Seen> words = of_type(r, QUENDA_EVENT_WORD);
    std::vector<std::string> names;
    // Pairs the spoken word with the source bytes it stands for. The amount is read as four words,
    // and all four point to the same five bytes, "$3.50".
    for (const Seen& w : words)
        names.push_back(w.name + "=" + text.substr(w.offset, w.length));
    std::vector<std::string> expected = {"hello=Hello", "world=world",   "it=It",         "costs=costs",
                                         "three=$3.50", "dollars=$3.50", "fifty=$3.50",   "cents=$3.50"};
    EXPECT_EQ(names, expected);
    std::vector<Seen> marks = of_type(r, QUENDA_EVENT_MARK);
    ASSERT_EQ(marks.size(), 5u);
    const char* mark_names[] = {"7:12", "14:19", "21:25", "x", "end"};
    // Index into words of the word that follows each mark: "x" stands before "costs", which is
    // word 3. The mark "end" has no word after it, so there are four entries for five marks.
    const size_t word_after[] = {0, 1, 2, 3};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(marks[i].name, mark_names[i]);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(marks[i].first, words[word_after[i]].first) << marks[i].name;
    // A mark after the last word is at the end of the output.
    EXPECT_EQ(marks[4].first, r.samples.size());
    // Marks come before the word they begin.
    for (size_t i = 0; i + 1 < r.events.size(); ++i) {
        if (r.events[i + 1].type == QUENDA_EVENT_MARK) {
            EXPECT_NE(r.events[i].type, QUENDA_EVENT_WORD);
        }
    }
    // The phones tile the output, and a word spans its phones.
    std::vector<Seen> phones = of_type(r, QUENDA_EVENT_PHONE);
    ASSERT_FALSE(phones.empty());
    EXPECT_EQ(phones.front().first, 0u);
    for (size_t i = 0; i + 1 < phones.size(); ++i)
        EXPECT_EQ(phones[i].first + phones[i].count, phones[i + 1].first);
    EXPECT_EQ(phones.back().first + phones.back().count, r.samples.size());
    for (const Seen& w : words) {
        // The start and the end are looked up apart, since a word usually covers several phones:
        // one phone must begin where the word begins, and one must end where it ends.
        auto starts = std::find_if(phones.begin(), phones.end(), [&](const Seen& p) { return p.first == w.first; });
        auto ends = std::find_if(phones.begin(), phones.end(),
                                 [&](const Seen& p) { return p.first + p.count == w.first + w.count; });
        EXPECT_NE(starts, phones.end()) << w.name;
        EXPECT_NE(ends, phones.end()) << w.name;
    }
    std::vector<Seen> sentences = of_type(r, QUENDA_EVENT_SENTENCE);
    ASSERT_EQ(sentences.size(), 2u);
    // The range runs from the first word to the last. The mark between them falls inside it, while
    // the mark before "Hello" and the full stop stay out.
    EXPECT_EQ(text.substr(sentences[0].offset, sentences[0].length), "Hello, <mark name=\"14:19\"/>world");
    // The last sentence reaches to the end of the output, so the silence after its last word
    // belongs to it.
    EXPECT_EQ(sentences[1].first + sentences[1].count, r.samples.size());
}

// Speaks one text by two routes, through the speaker and by handing each sentence's phones to a
// synthesizer, and requires the same samples. The text has an ordinal, a date and three sentences,
// so number reading and sentence splitting must agree too.
TEST_F(Speaker, PlainTextGivesTheSamplesOfTheSentenceCalls)
{
    const std::string text = "The 42nd test of 12/05/2023. Really? Yes!";
    Spoken r;
    ASSERT_EQ(speak(r, text, QUENDA_MARKUP_TEXT), QUENDA_OK);

    // Both callbacks below get one user pointer, so the synthesizer that one of them drives and
    // the buffer that the other fills travel together.
    struct Direct {
        quenda_synth* synth = nullptr;
        std::vector<int16_t> samples;
    } d;
    quenda_synth_options so;
    quenda_synth_options_init(&so);
    // Set by hand on this route; speak() leaves the field of its own synthesizer options at the
    // default.
    so.missing_as_silence = 1;
    so.sink = [](void* user, const int16_t* s, size_t n) {
        auto& v = static_cast<Direct*>(user)->samples;
        v.insert(v.end(), s, s + n);
        return 0;
    };
    so.sink_user = &d;
    ASSERT_EQ(quenda_synth_create(voice_, &so, &d.synth), QUENDA_OK);
    // The callback speaks the phones at once and turns any code but QUENDA_OK into 1, so a failed
    // synthesis is passed back through its return value.
    ASSERT_EQ(quenda_text_sentences(voice_, text.data(), text.size(), nullptr,
                                    [](void* user, const quenda_phone* p, size_t n, const char*, size_t) {
                                        return quenda_synth_speak_phones(static_cast<Direct*>(user)->synth, p, n) ==
                                                       QUENDA_OK
                                                   ? 0
                                                   : 1;
                                    },
                                    &d),
              QUENDA_OK);
    quenda_synth_free(d.synth);
    EXPECT_EQ(r.samples, d.samples);
}

// The planned phones of a document (the front end's, with its prosody).
std::vector<quenda::text::PlannedUtterance> plan(const std::string& doc,
                                                 const std::vector<std::pair<std::string, std::string>>& words = {},
                                                 double rate = 1.0)
{
    // Plans without a voice or audio. The name "_" given to silence here is the one the tests look
    // for when they pick out pauses.
    quenda::text::SpeakerSettings settings;
    // A time ratio and not a speed: 0.25 makes speech four times as fast.
    settings.prosody.rate = rate;
    settings.voice.silence = "_";
    quenda::text::Planner planner(settings, nullptr);
    // Entries go in before planning, since they decide the phones of the words.
    for (const auto& [w, p] : words)
        planner.add_word(w, p);
    std::vector<quenda::text::PlannedUtterance> out;
    std::string error;
    // The utterance belongs to the planner, so it is copied out. Returning true asks for the next
    // one.
    EXPECT_TRUE(planner.plan(doc, [&](quenda::text::PlannedUtterance& u) { out.push_back(u); return true; }, &error))
        << error;
    return out;
}

// The names of one word's phones. last_phone is inclusive, hence the <=. Names carry no stress
// digit: an entry written "eh1" comes back as "eh".
std::vector<std::string> phone_names(const quenda::text::PlannedUtterance& u, size_t word)
{
    std::vector<std::string> names;
    for (size_t i = u.words[word].first_phone; i <= u.words[word].last_phone; ++i)
        names.push_back(u.phones[i].phone.name);
    return names;
}

// Plans the same sentence plain and under prosody, then compares phone by phone. The words are the
// same in each document, so phone i of one plan matches phone i of the other.
TEST_F(Speaker, ProsodyScalesDurationsAndPitchAndTheStackRestoresThem)
{
    const std::string plain = "<speak>Hello there world.</speak>";
    std::vector<quenda::text::PlannedUtterance> base = plan(plain);
    ASSERT_EQ(base.size(), 1u);
    const double mean = 100;  // the planner's default pitch
    struct Case {
        const char* doc;
        // Factors expected against the plain plan. time is the inverse of the rate, so 200% gives
        // 0.5 and x-slow gives 2. In the nested case 200% and 50% multiply back to 1, and the
        // pitch "default" undoes the outer "low".
        double time, pitch, range;
    } cases[] = {
        {"<speak><prosody rate=\"200%\">Hello there world.</prosody></speak>", 0.5, 1, 1},
        {"<speak><prosody rate=\"x-slow\">Hello there world.</prosody></speak>", 2, 1, 1},
        {"<speak><prosody pitch=\"+50%\">Hello there world.</prosody></speak>", 1, 1.5, 1},
        {"<speak><prosody pitch=\"150Hz\" range=\"0%\">Hello there world.</prosody></speak>", 1, 1.5, 0},
        {"<speak><prosody rate=\"200%\" pitch=\"low\"><prosody rate=\"50%\" pitch=\"default\">Hello there "
         "world.</prosody></prosody></speak>",
         1, 1, 1},
    };
    // Length of a whole word. It is the measure that holds at faster rates, where single phones
    // need not scale evenly.
    auto word_ms = [](const quenda::text::PlannedUtterance& u, size_t w) {
        double ms = 0;
        for (size_t i = u.words[w].first_phone; i <= u.words[w].last_phone; ++i)
            ms += u.phones[i].phone.duration_ms;
        return ms;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        std::vector<quenda::text::PlannedUtterance> shaped = plan(c.doc);
        ASSERT_EQ(shaped.size(), 1u);
        // Fatal on a mismatch, because the loop below indexes both plans with the same i.
        ASSERT_EQ(shaped[0].phones.size(), base[0].phones.size());
        for (size_t i = 0; i < base[0].phones.size(); ++i) {
            const quenda::text::SpokenPhone& a = base[0].phones[i].phone;
            const quenda::text::SpokenPhone& b = shaped[0].phones[i].phone;
            EXPECT_EQ(a.name, b.name);
            // Durations are kept in tenths of a millisecond. Faster than
            // normal, time moves between the phones of a word (below) but
            // not between words and pauses.
            if (c.time >= 1 || a.name == "_") {
                // The tolerance grows with the factor because the rounding in the plain duration
                // is scaled along with it: at a time factor of 2 it is 0.21 ms.
                EXPECT_NEAR(b.duration_ms, a.duration_ms * c.time, 0.11 + 0.05 * c.time) << a.name;
            }
            ASSERT_EQ(a.points.size(), b.points.size()) << a.name;
            for (size_t k = 0; k < a.points.size(); ++k) {
                // Pitch moves the mean, and range scales the distance from it. A plain point at
                // 120 Hz becomes 150 + 20 = 170 Hz under +50%, and 150 Hz if the range is 0%,
                // which flattens the melody.
                EXPECT_NEAR(b.points[k].hz, mean * c.pitch + (a.points[k].hz - mean) * c.range, 0.11) << a.name;
                // Points sit at a percentage of their phone, so a change of speed leaves them in
                // place. More slack is given at faster rates, where phones are not shortened
                // evenly.
                EXPECT_NEAR(b.points[k].percent, a.points[k].percent, c.time >= 1 ? 0.11 : 0.5) << a.name;
            }
        }
        // Whole words must scale at faster rates too. The slack is a tenth of a millisecond for
        // each phone of the utterance.
        for (size_t w = 0; w < base[0].words.size(); ++w)
            EXPECT_NEAR(word_ms(shaped[0], w), word_ms(base[0], w) * c.time, 0.1 * base[0].phones.size()) << w;
    }
    // Emphasis lengthens its word and leaves the others.
    std::vector<quenda::text::PlannedUtterance> emphasis =
        plan("<speak>Hello <emphasis level=\"strong\">there</emphasis> world.</speak>");
    ASSERT_EQ(emphasis[0].words.size(), 3u);
    // Strong emphasis makes the word 1.3 times as long. Word 1 is "there" in both plans; word 0 is
    // checked to keep its length.
    EXPECT_NEAR(word_ms(emphasis[0], 1), 1.3 * word_ms(base[0], 1), 0.5);
    EXPECT_NEAR(word_ms(emphasis[0], 0), word_ms(base[0], 0), 0.2);
}

TEST_F(Speaker, FastSpeechShortensPausesInProportion)
{
    // Four times as fast (time ratio 0.25): the pauses between the phrases,
    // and every word as a whole, last a quarter as long (inside a word the
    // short phones keep more of their length); prosody rate multiplies it
    // and stops at the same bound.
    const std::string text = "One, two, three; and then, after a pause, four.";
    // The third plan asks for a ratio of 0.25 / 2 = 0.125, but the bound holds it at 0.25, so it
    // must match the second phone for phone.
    std::vector<quenda::text::PlannedUtterance> normal = plan(text), fast = plan(text, {}, 0.25),
                                                 faster = plan("<speak><prosody rate=\"200%\">" + text +
                                                                   "</prosody></speak>",
                                                               {}, 0.25);
    ASSERT_EQ(normal.size(), 1u);
    ASSERT_EQ(fast[0].phones.size(), normal[0].phones.size());
    ASSERT_EQ(faster[0].phones.size(), normal[0].phones.size());
    int pauses = 0;
    double normal_ms = 0, fast_ms = 0;
    for (size_t i = 0; i < normal[0].phones.size(); ++i) {
        const quenda::text::SpokenPhone& a = normal[0].phones[i].phone;
        if (a.name == "_") {
            EXPECT_NEAR(fast[0].phones[i].phone.duration_ms, a.duration_ms * 0.25, 0.1) << i;
        }
        EXPECT_FLOAT_EQ(faster[0].phones[i].phone.duration_ms, fast[0].phones[i].phone.duration_ms) << i;
        // Counts the pauses inside the sentence; the two index tests leave out silence at its
        // start and end. The check below that there are at least two keeps the test from passing
        // on a text without pauses.
        pauses += a.name == "_" && i > 0 && i + 1 < normal[0].phones.size();
        normal_ms += a.duration_ms;
        fast_ms += fast[0].phones[i].phone.duration_ms;
    }
    EXPECT_GE(pauses, 2);
    EXPECT_NEAR(fast_ms, normal_ms * 0.25, 0.1 * normal[0].phones.size());
}

TEST_F(Speaker, BreaksLengthenTheSilenceBeforeTheNextWords)
{
    // The pause is found in the silence that opens the second utterance. The empty <s/> splits the
    // other document at the same point without a break, so the two silences differ by the 700 ms
    // alone.
    std::vector<quenda::text::PlannedUtterance> apart = plan("<speak>Hello.<break time=\"700ms\"/>World.</speak>");
    std::vector<quenda::text::PlannedUtterance> plain = plan("<speak>Hello.<s/>World.</speak>");
    ASSERT_EQ(apart.size(), 2u);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_NEAR(apart[1].phones[0].phone.duration_ms, plain[1].phones[0].phone.duration_ms + 700, 0.01);
    // A pause at the end is a pass of silence of its own.
    std::vector<quenda::text::PlannedUtterance> tail = plan("<speak>Hello.<break strength=\"strong\"/></speak>");
    // With no words left to carry the pause, a second utterance is made for it. It is not marked
    // as a sentence, and its first phone is silence of 700 ms, the length of a strong break.
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_FALSE(tail[1].sentence);
    EXPECT_FLOAT_EQ(tail[1].phones[0].phone.duration_ms, 700);
}

TEST_F(Speaker, LexiconPhonemeAndCharactersGiveTheirPhones)
{
    // Gives phones in four ways: a user entry, a phoneme element, spelled characters and an entry
    // for a name. "ab" is spelled as two words, which makes five in all.
    std::vector<quenda::text::PlannedUtterance> u =
        plan("<speak>Hello <phoneme alphabet=\"ipa\" ph=\"təˈmɑːtoʊ\">tomato</phoneme> <say-as "
             "interpret-as=\"characters\">ab</say-as> Quenda</speak>",
             {{"hello", "y eh1 s"}, {"Quenda", "k w eh1 n d ax0"}});
    ASSERT_EQ(u.size(), 1u);
    ASSERT_EQ(u[0].words.size(), 5u);
    // These are not the phones of the built-in lexicon, which says "hh ax l ow" (below), so the
    // match shows that the user's entry wins. It also shows that "hello" matches "Hello".
    EXPECT_EQ(phone_names(u[0], 0), (std::vector<std::string>{"y", "eh", "s"}));
    EXPECT_EQ(phone_names(u[0], 1), (std::vector<std::string>{"t", "ax", "m", "aa", "t", "ow"}));
    EXPECT_EQ(phone_names(u[0], 2), (std::vector<std::string>{"ey"}));
    EXPECT_EQ(phone_names(u[0], 3), (std::vector<std::string>{"b", "iy"}));
    EXPECT_EQ(phone_names(u[0], 4), (std::vector<std::string>{"k", "w", "eh", "n", "d", "ax"}));
    // Without the entry, the front end's own lexicon.
    std::vector<quenda::text::PlannedUtterance> own = plan("<speak>Hello</speak>");
    EXPECT_EQ(phone_names(own[0], 0), (std::vector<std::string>{"hh", "ax", "l", "ow"}));
}

TEST_F(Speaker, LexiconThroughTheCalls)
{
    Spoken r;
    ASSERT_EQ(speak(r, "Quenda.", QUENDA_MARKUP_TEXT, 0,
                    [](quenda_text_speaker* s, const quenda_voice*) {
                        // A good entry, then three calls that fail: no known phone, a space in the
                        // word, and a file that is not there. The failures leave the speaker
                        // usable and the good entry in force.
                        EXPECT_EQ(quenda_text_add_word(s, "quenda", "ˈkwɛndə", QUENDA_PHONES_IPA), QUENDA_OK);
                        EXPECT_EQ(quenda_text_add_word(s, "bad", "zz", QUENDA_PHONES_VOICE),
                                  QUENDA_ERR_INVALID_ARGUMENT);
                        EXPECT_EQ(quenda_text_add_word(s, "two words", "ax", QUENDA_PHONES_VOICE),
                                  QUENDA_ERR_INVALID_ARGUMENT);
                        EXPECT_EQ(quenda_text_load_lexicon(s, "/nonexistent/lexicon"), QUENDA_ERR_IO);
                    }),
              QUENDA_OK);
    std::string spoken;
    for (const Seen& p : of_type(r, QUENDA_EVENT_PHONE))
        spoken += p.name + " ";
    // The entry was added as "quenda" and is found for "Quenda". Silence stands at both ends, and
    // the loop leaves a space after the last name.
    EXPECT_EQ(spoken, "_ k w eh n d ax _ ");
    // One diagnostic for each failed call, in the order of the calls, so index 2 is the missing
    // file.
    ASSERT_EQ(r.diagnostics.size(), 3u);
    EXPECT_EQ(r.diagnostics[0].detail, QUENDA_DETAIL_LEXICON);
    EXPECT_EQ(r.diagnostics[2].code, QUENDA_ERR_IO);
}

TEST_F(Speaker, MalformedSsmlIsRefusedOrSpokenLeniently)
{
    const std::string doc = "<speak>Hello <emphasis>world</speak>";
    Spoken strict;
    EXPECT_EQ(speak(strict, doc), QUENDA_ERR_BAD_INPUT);
    // No audio and no events, not even for the "Hello" before the fault: the document is refused
    // before speech starts.
    EXPECT_TRUE(strict.samples.empty());
    EXPECT_TRUE(strict.events.empty());
    ASSERT_EQ(strict.diagnostics.size(), 1u);
    EXPECT_EQ(strict.diagnostics[0].detail, QUENDA_DETAIL_SSML);
    EXPECT_EQ(strict.diagnostics[0].severity, QUENDA_SEVERITY_ERROR);
    // Column 31 is the name in the closing tag: "<speak>Hello <emphasis>world" takes 28 columns
    // and "</" two more.
    EXPECT_EQ(strict.messages[0], "malformed SSML: line 1, column 31: mismatched tag\n");

    Spoken lenient;
    EXPECT_EQ(speak(lenient, doc, QUENDA_MARKUP_AUTO, 1), QUENDA_OK);
    EXPECT_FALSE(lenient.samples.empty());
    std::vector<std::string> words;
    for (const Seen& w : of_type(lenient, QUENDA_EVENT_WORD))
        words.push_back(doc.substr(w.offset, w.length));
    EXPECT_EQ(words, (std::vector<std::string>{"Hello", "world"}));
    ASSERT_EQ(lenient.diagnostics.size(), 1u);
    // The same fault is a warning here and an error in the strict run, since speech goes on.
    EXPECT_EQ(lenient.diagnostics[0].severity, QUENDA_SEVERITY_WARNING);

    // Plain text that looks like markup is spoken as text when asked.
    Spoken text;
    EXPECT_EQ(speak(text, doc, QUENDA_MARKUP_TEXT), QUENDA_OK);
    EXPECT_FALSE(text.samples.empty());
}

TEST_F(Speaker, VoicesVolumeAndCancel)
{
    // A second voice by name (here the same database, opened again).
    Spoken voices;
    // The speaker is given this handle but does not close it. The test does so after speak() has
    // freed the speaker.
    ASSERT_EQ(quenda_voice_open(KAL16.c_str(), nullptr, &other_voice), QUENDA_OK);
    ASSERT_EQ(speak(voices, "<speak>One <voice name=\"other\">two</voice> <voice name=\"nobody\">three</voice></speak>",
                    QUENDA_MARKUP_AUTO, 0,
                    [](quenda_text_speaker* s, const quenda_voice*) {
                        EXPECT_EQ(quenda_text_add_voice(s, "other", other_voice), QUENDA_OK);
                    }),
              QUENDA_OK);
    quenda_voice_close(other_voice);
    other_voice = nullptr;
    // A voice name that is not known costs no words: "three" is spoken all the same, and the one
    // message is about "nobody".
    EXPECT_EQ(of_type(voices, QUENDA_EVENT_WORD).size(), 3u);
    ASSERT_EQ(voices.messages.size(), 1u);
    EXPECT_EQ(voices.messages[0], "no voice named 'nobody'; the first voice speaks\n");

    // Softer speech has smaller samples where it is soft, and the same elsewhere.
    Spoken soft, loud;
    ASSERT_EQ(speak(loud, "<speak>Hello there.</speak>"), QUENDA_OK);
    ASSERT_EQ(speak(soft, "<speak>Hello <prosody volume=\"-6dB\">there.</prosody></speak>"), QUENDA_OK);
    // Volume must not change the timing. The checks below rely on this, as they use word positions
    // from the soft run to index both runs.
    ASSERT_EQ(soft.samples.size(), loud.samples.size());
    std::vector<Seen> words = of_type(soft, QUENDA_EVENT_WORD);
    auto peak = [](const Spoken& r, uint64_t a, uint64_t b) {
        int m = 0;
        // abs works on int here, so a sample of -32768 gives 32768, which a 16-bit value could not
        // hold.
        for (uint64_t i = a; i < b; ++i)
            m = std::max(m, std::abs(static_cast<int>(r.samples[i])));
        return m;
    };
    // Starts 200 samples into "there." so that the change of volume at its beginning is not
    // measured.
    uint64_t a = words[1].first + 200, b = words[1].first + words[1].count;
    // -6 dB is a factor of 10^(-6/20), about 0.5012. The slack is half a percent of the loud peak
    // plus two steps for rounding.
    EXPECT_NEAR(peak(soft, a, b), 0.5012 * peak(loud, a, b), 0.005 * peak(loud, a, b) + 2);
    EXPECT_EQ(peak(loud, 0, words[0].first + words[0].count), peak(soft, 0, words[0].first + words[0].count));

    // Cancelled after the first word: no more words and no more samples.
    Spoken cancelled;
    cancelled.cancel_after_words = 1;
    // A cancelled run still returns QUENDA_OK: cancelling is not a failure.
    ASSERT_EQ(speak(cancelled, "One two three. Four five six."), QUENDA_OK);
    EXPECT_EQ(of_type(cancelled, QUENDA_EVENT_WORD).size(), 1u);
    // The yardstick is the two-word run above, so a six-word text cut off at its first word has to
    // stay shorter.
    EXPECT_LT(cancelled.samples.size(), soft.samples.size());
}

TEST_F(Speaker, ArgumentsAndARefusingSink)
{
    quenda_synth_options so;
    quenda_synth_options_init(&so);
    quenda_text_speaker* s = nullptr;
    // No sink, no voice, no options, a markup that is none.
    EXPECT_EQ(quenda_text_speaker_create(voice_, &so, nullptr, nullptr, &s), QUENDA_ERR_INVALID_ARGUMENT);
    // A failed create leaves the output pointer null.
    EXPECT_EQ(s, nullptr);
    // Needed for the creates that follow, since a missing sink would refuse them by itself. It
    // rejects each buffer, which the last speak call uses.
    so.sink = [](void*, const int16_t*, size_t) { return 1; };
    EXPECT_EQ(quenda_text_speaker_create(nullptr, &so, nullptr, nullptr, &s), QUENDA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(quenda_text_speaker_create(voice_, nullptr, nullptr, nullptr, &s), QUENDA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(quenda_text_speaker_create(voice_, &so, nullptr, nullptr, nullptr), QUENDA_ERR_INVALID_ARGUMENT);
    quenda_text_speaker_options po;
    quenda_text_speaker_options_init(&po);
    po.markup = 7;
    EXPECT_EQ(quenda_text_speaker_create(voice_, &so, nullptr, &po, &s), QUENDA_ERR_INVALID_ARGUMENT);
    // The valid value is put back first, so that the next refusal can come from struct_size alone.
    po.markup = QUENDA_MARKUP_AUTO;
    po.struct_size = sizeof(size_t);  // too small to hold its first field
    EXPECT_EQ(quenda_text_speaker_create(voice_, &so, nullptr, &po, &s), QUENDA_ERR_INVALID_ARGUMENT);
    // An older, smaller record: the fields it lacks take their defaults.
    po.struct_size = offsetof(quenda_text_speaker_options, lenient);
    ASSERT_EQ(quenda_text_speaker_create(voice_, &so, nullptr, &po, &s), QUENDA_OK);
    // A null text is refused when its length is not zero.
    EXPECT_EQ(quenda_text_speak(s, nullptr, 3), QUENDA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(quenda_text_speak(nullptr, "a", 1), QUENDA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(quenda_text_add_word(s, "a", nullptr, QUENDA_PHONES_VOICE), QUENDA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(quenda_text_add_word(s, "a", "ax", 9), QUENDA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(quenda_text_add_voice(s, "", voice_), QUENDA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(quenda_text_add_voice(s, "x", nullptr), QUENDA_ERR_INVALID_ARGUMENT);
    // Nothing to say is no failure; a sink that refuses is.
    EXPECT_EQ(quenda_text_speak(s, "", 0), QUENDA_OK);
    EXPECT_EQ(quenda_text_speak(s, "Hello.", 6), QUENDA_ERR_OUTPUT);
    // Samples that the sink refused are not counted as delivered.
    EXPECT_EQ(quenda_text_speaker_samples(s), 0u);
    quenda_text_speaker_free(s);
    // Null is accepted by both free and cancel. There is no result to check; the test passes if
    // the calls return.
    quenda_text_speaker_free(nullptr);
    quenda_text_speaker_cancel(nullptr);
}

TEST(SpeakerToyVoice, PhonesTheVoiceLacksKeepTheWordsInPlace)
{
    // The voice has no "l": the diphones into and out of it are silence, and
    // the events still find every phone where the engine put it.
    quenda::test::TempDir dir;
    quenda::toyvoice::Options options;
    // Enough phones for "hello" but for the "l", so each of the two words has a gap in its middle.
    options.phonemes = {{"hh", quenda::toyvoice::Kind::Unvoiced, 3},
                        {"ax", quenda::toyvoice::Kind::Voiced, 3},
                        {"ow", quenda::toyvoice::Kind::Voiced, 3}};
    std::string path = dir.file("toy");
    ASSERT_TRUE(quenda::writer::write_database_file(quenda::toyvoice::make_voice(options), path));
    quenda_voice* voice = nullptr;
    ASSERT_EQ(quenda_voice_open(path.c_str(), nullptr, &voice), QUENDA_OK);
    Spoken r;
    // Built by hand because speak() uses the fixture's voice. Diagnostics are set on the
    // synthesizer options here, and the text and speaker options are left null for their defaults.
    quenda_synth_options so;
    quenda_synth_options_init(&so);
    so.sink = sink;
    so.sink_user = &r;
    so.event = on_event;
    so.event_user = &r;
    so.diagnostic = on_diagnostic;
    so.diagnostic_user = &r;
    ASSERT_EQ(quenda_text_speaker_create(voice, &so, nullptr, nullptr, &r.speaker), QUENDA_OK);
    const std::string text = "Hello hello.";
    ASSERT_EQ(quenda_text_speak(r.speaker, text.data(), text.size()), QUENDA_OK);
    // The speaker goes before the voice it was created with.
    quenda_text_speaker_free(r.speaker);
    quenda_voice_close(voice);
    std::vector<Seen> phones, words;
    for (const Seen& e : r.events) {
        EXPECT_EQ(e.handed, e.first);
        if (e.type == QUENDA_EVENT_PHONE)
            phones.push_back(e);
        if (e.type == QUENDA_EVENT_WORD)
            words.push_back(e);
    }
    std::string names;
    for (const Seen& p : phones)
        names += p.name + " ";
    // The missing "l" still gets its event. The checks below rely on these positions: 3 is the
    // first "l", 4 the "ow" after it, and 5 the "hh" that opens the second word.
    EXPECT_EQ(names, "_ hh ax l ow hh ax l ow _ ");
    for (size_t i = 0; i + 1 < phones.size(); ++i)
        EXPECT_EQ(phones[i].first + phones[i].count, phones[i + 1].first);
    EXPECT_EQ(phones.back().first + phones.back().count, r.samples.size());
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].first, phones[1].first);
    EXPECT_EQ(words[1].first, phones[5].first);
    // Each phone the voice has starts where the engine's diphone into it
    // begins its right half: not at a sample of the missing phone's silence.
    EXPECT_GT(phones[4].first, phones[3].first);
    EXPECT_GT(phones[5].first, phones[4].first);
}

}  // namespace
