// The text block of the public header: sentences as phone records and pho
// text, its options, and a voice that lacks phones.
#include <gtest/gtest.h>

#include <quenda/quenda_text.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "toy_voice.h"

namespace {

// Exercises the text calls of the public C interface through callbacks. Each sentence arrives in
// collect both as phone records and as pho text, and collect stores the two forms side by side in
// a Collected. record_text and pho_as_records bring them to one spelling, so a plain string
// comparison shows whether they agree. The fixture opens the bundled voice for each of its tests,
// while the last test builds a small voice without the phone l and watches the diagnostics.
const std::string KAL16 = QUENDA_SOURCE_DIR "/voices/kal16";

// Reaches collect through the void* user argument. Entry i of pho and entry i of records belong to
// the same sentence, because collect appends to both on each call.
struct Collected {
    std::vector<std::string> pho;
    std::vector<std::string> records;  // the pho text the records stand for
    // A negative value never stops the run; otherwise collect asks to stop once this many
    // sentences are held.
    int stop_after = -1;
};

std::string record_text(const quenda_phone* phones, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += phones[i].name;
        text += ' ' + std::to_string(phones[i].duration_ms);
        for (size_t j = 0; j < phones[i].point_count; ++j)
            text += " " + std::to_string(phones[i].points[j].percent) + "," +
                    std::to_string(phones[i].points[j].hz);
        text += '\n';
    }
    return text;
}

// Numbers are read as float and printed with std::to_string, which writes six decimals: "ah 80
// (50,120)" becomes "ah 80.000000 50.000000,120.000000". The result matches record_text only while
// both keep the same spacing and number format.
std::string pho_as_records(const std::string& pho) {
    // Drops comments and flush lines and rewrites numbers as record_text does.
    std::string text;
    size_t at = 0;
    while (at < pho.size()) {
        size_t end = pho.find('\n', at);
        std::string line = pho.substr(at, end - at);
        // The walk counts on a newline after every line, the last one included.
        at = end + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        char name[64];
        float duration;
        int used = 0;
        // The width 63 leaves room in name for the terminating zero. %n stores how many characters
        // were read, so rest starts right behind the duration.
        sscanf(line.c_str(), "%63s %f%n", name, &duration, &used);
        text += std::string(name) + ' ' + std::to_string(duration);
        const char* rest = line.c_str() + used;
        float percent, hz;
        int n = 0;
        // %n is not counted in sscanf's result, so 2 means that both numbers of a point were read.
        // The loop ends when no further point follows.
        while (sscanf(rest, " (%f,%f)%n", &percent, &hz, &n) == 2) {
            text += " " + std::to_string(percent) + "," + std::to_string(hz);
            rest += n;
        }
        text += '\n';
    }
    return text;
}

int collect(void* user, const quenda_phone* phones, size_t count, const char* pho, size_t length) {
    Collected& c = *static_cast<Collected*>(user);
    c.pho.emplace_back(pho, length);
    c.records.push_back(record_text(phones, count));
    // The sentence is stored before this test, so stop_after = 2 leaves two sentences in c. A
    // nonzero return asks the caller to stop.
    return c.stop_after >= 0 && static_cast<int>(c.pho.size()) >= c.stop_after;
}

class TextBlock : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(quenda_voice_open(KAL16.c_str(), nullptr, &voice_), QUENDA_OK);
    }
    void TearDown() override { quenda_voice_close(voice_); }
    // Starts as null because TearDown runs even when the assertion in SetUp fails.
    quenda_voice* voice_ = nullptr;
};

TEST_F(TextBlock, SentencesComeAsRecordsAndAsTheSamePhoText) {
    EXPECT_EQ(quenda_text_available(), 1);
    const std::string text = "It costs $3.50. Really? Yes.";
    Collected c;
    ASSERT_EQ(quenda_text_sentences(voice_, text.data(), text.size(), nullptr, collect, &c), QUENDA_OK);
    // Three sentences, so the point inside $3.50 must not end one.
    ASSERT_EQ(c.pho.size(), 3u);
    for (size_t i = 0; i < c.pho.size(); ++i) {
        EXPECT_EQ(c.records[i], pho_as_records(c.pho[i]));
        EXPECT_EQ(c.pho[i].substr(c.pho[i].size() - 2), "#\n");
        EXPECT_EQ(c.pho[i].substr(0, 2), "_ ");  // pau became the voice's silence
    }
    EXPECT_NE(c.pho[0].find("; dollars\n"), std::string::npos);
}

TEST_F(TextBlock, TheSameTextGivesWhatQuendaSayPrints) {
    const std::string text = "The 42nd \"test\" of 12/05/2023.";
    Collected c;
    ASSERT_EQ(quenda_text_sentences(voice_, text.data(), text.size(), nullptr, collect, &c), QUENDA_OK);
    std::string joined;
    // Joined without separators: the program's output must match byte for byte, comments and flush
    // lines included.
    for (const std::string& p : c.pho) joined += p;
    quenda::test::ProcessResult r =
        quenda::test::run_process(QUENDA_SAY_BINARY, {"--pho", "--voice", KAL16, text});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string printed = r.out.substr(r.out.find('\n') + 1);  // after the heading comment
    EXPECT_EQ(printed, joined);
}

TEST_F(TextBlock, OptionsOutOfRangeAndStoppingAreReported) {
    quenda_text_options o;
    const char* text = "One! Two! Three!";
    // Each row departs from rate 1, pitch 0 and range 12 in a single value, so a refusal can be
    // traced to that value.
    struct Bad {
        float rate, pitch, range;
    } bad[] = {{0.2f, 0, 12}, {5, 0, 12}, {1, 40, 12}, {1, 401, 12}, {1, 0, -1}, {1, 0, 101}};
    for (const Bad& b : bad) {
        // Initialised again for each row, so nothing carries over from the row before.
        quenda_text_options_init(&o);
        o.rate = b.rate;
        o.pitch_hz = b.pitch;
        o.range_hz = b.range;
        Collected c;
        EXPECT_EQ(quenda_text_sentences(voice_, text, 16, &o, collect, &c), QUENDA_ERR_INVALID_ARGUMENT);
        EXPECT_TRUE(c.pho.empty());
    }
    Collected c;
    EXPECT_EQ(quenda_text_sentences(nullptr, text, 16, nullptr, collect, &c), QUENDA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(quenda_text_sentences(voice_, text, 16, nullptr, nullptr, nullptr), QUENDA_ERR_INVALID_ARGUMENT);
    c.stop_after = 2;
    EXPECT_EQ(quenda_text_sentences(voice_, text, 16, nullptr, collect, &c), QUENDA_ERR_OUTPUT);
    // The sentence on which the callback asked to stop was delivered; the third was not.
    EXPECT_EQ(c.pho.size(), 2u);
    // Bytes past the length are not read; an empty text gives no sentence.
    Collected none;
    EXPECT_EQ(quenda_text_sentences(voice_, text, 0, nullptr, collect, &none), QUENDA_OK);
    EXPECT_TRUE(none.pho.empty());
}

void count_diagnostic(void* user, const quenda_diagnostic* d)
{
    auto& seen = *static_cast<std::vector<std::string>*>(user);
    EXPECT_EQ(d->code, QUENDA_ERR_MISSING_DIPHONE);
    EXPECT_EQ(d->detail, QUENDA_DETAIL_UNKNOWN_PHONE);
    EXPECT_EQ(d->severity, QUENDA_SEVERITY_WARNING);
    // The phone and its word as fields: no host parses the message.
    EXPECT_STREQ(d->left, "l");
    EXPECT_STREQ(d->line, "hello");
    // Copies the message into a string of its own, so seen does not depend on d after the call.
    seen.emplace_back(d->message);
}

TEST(TextBlockToyVoice, APhoneTheVoiceLacksIsReportedOnceAndKept) {
    quenda::test::TempDir dir;
    quenda::toyvoice::Options options;
    options.phonemes = {{"hh", quenda::toyvoice::Kind::Unvoiced, 3},
                        {"ax", quenda::toyvoice::Kind::Voiced, 3},
                        {"ow", quenda::toyvoice::Kind::Voiced, 3}};
    std::string path = dir.file("toy");
    ASSERT_TRUE(quenda::writer::write_database_file(quenda::toyvoice::make_voice(options), path));
    quenda_voice* voice = nullptr;
    ASSERT_EQ(quenda_voice_open(path.c_str(), nullptr, &voice), QUENDA_OK);
    std::vector<std::string> seen;
    quenda_text_options o;
    quenda_text_options_init(&o);
    o.diagnostic = count_diagnostic;
    o.diagnostic_user = &seen;
    const std::string text = "Hello hello.";
    Collected c;
    ASSERT_EQ(quenda_text_sentences(voice, text.data(), text.size(), &o, collect, &c), QUENDA_OK);
    // The word occurs twice in the text, yet one message is expected. The call still returns
    // QUENDA_OK, as the lacking phone is a warning.
    EXPECT_EQ(seen, std::vector<std::string>{
                        "the voice has no phone 'l' (in 'hello'); its diphones are spoken as silence\n"});
    ASSERT_EQ(c.pho.size(), 1u);
    // The newline and the space around l match a whole phone name at the start of a line, not a
    // letter inside a comment.
    EXPECT_NE(c.pho[0].find("\nl "), std::string::npos);
    quenda_voice_close(voice);
}

}  // namespace
