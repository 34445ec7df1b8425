// The interface's contract, call by call: every public call of quenda.h
// swept over null handles and buffers, zero and huge sizes, values out of
// range, calls in the wrong state and records too small, each answered as
// the header says (a code, a null, a zero) and never by a crash; then the
// version, the codes' texts, the last error kept for hosts without a
// callback, and a voice closed before its synthesizers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "quenda/quenda.h"
#include "support/captured.h"

namespace quenda::test {
namespace {

const std::string VOICE = std::string(QUENDA_SOURCE_DIR) + "/voices/kal16";
const char HELLO[] = "_ 50\nhh 60\nax 60 (0,125)\nl 70\now 180 (50,135)\n_ 50\n";
constexpr int INVALID = QUENDA_ERR_INVALID_ARGUMENT;

quenda_voice* open_kal16()
{
    quenda_voice* voice = nullptr;
    EXPECT_EQ(quenda_voice_open(VOICE.c_str(), nullptr, &voice), QUENDA_OK);
    return voice;
}

int64_t never_read(void*, uint64_t, void*, size_t)
{
    return -1;
}

int drop(void*, const int16_t*, size_t)
{
    return 0;
}

int no_line(void*, char*, int)
{
    return 0;
}

TEST(Contract, VersionMatchesTheHeader)
{
    EXPECT_EQ(quenda_version(), QUENDA_VERSION_NUMBER);
    EXPECT_STREQ(quenda_version_string(), QUENDA_VERSION_STRING);
    EXPECT_EQ(QUENDA_VERSION_NUMBER,
              QUENDA_MAKE_VERSION(QUENDA_VERSION_MAJOR, QUENDA_VERSION_MINOR, QUENDA_VERSION_PATCH));
    const std::string dotted = std::to_string(QUENDA_VERSION_MAJOR) + "." + std::to_string(QUENDA_VERSION_MINOR) + "." +
                               std::to_string(QUENDA_VERSION_PATCH);
    EXPECT_EQ(dotted, QUENDA_VERSION_STRING);
}

TEST(Contract, EveryCodeHasItsOwnText)
{
    const int codes[] = {QUENDA_OK,
                         QUENDA_ERR_INVALID_ARGUMENT,
                         QUENDA_ERR_NO_MEMORY,
                         QUENDA_ERR_IO,
                         QUENDA_ERR_BAD_DATABASE,
                         QUENDA_ERR_UNSUPPORTED,
                         QUENDA_ERR_BAD_INPUT,
                         QUENDA_ERR_MISSING_DIPHONE,
                         QUENDA_ERR_OUTPUT,
                         QUENDA_ERR_UNAVAILABLE,
                         QUENDA_ERR_FRONT_END};
    std::set<std::string> texts;
    for (int code : codes) {
        ASSERT_NE(quenda_strerror(code), nullptr);
        EXPECT_TRUE(texts.insert(quenda_strerror(code)).second) << code;
        EXPECT_STRNE(quenda_strerror(code), "unknown code") << code;
    }
    for (int code : {1, -11, -100, INT_MIN, INT_MAX})
        EXPECT_STREQ(quenda_strerror(code), "unknown code") << code;
}

TEST(Contract, VoiceCallsWithoutAVoiceOrWithWrongArguments)
{
    quenda_voice* voice = reinterpret_cast<quenda_voice*>(1);
    // Opening: no path, no reader, no place for the voice, a size beyond
    // what a reader may give, a record too small to hold its first field.
    EXPECT_EQ(quenda_voice_open(nullptr, nullptr, &voice), INVALID);
    EXPECT_EQ(voice, nullptr);
    EXPECT_EQ(quenda_voice_open(VOICE.c_str(), nullptr, nullptr), INVALID);
    voice = reinterpret_cast<quenda_voice*>(1);
    EXPECT_EQ(quenda_voice_open_reader("m", 10, nullptr, nullptr, nullptr, &voice), INVALID);
    EXPECT_EQ(voice, nullptr);
    EXPECT_EQ(quenda_voice_open_reader("m", UINT64_MAX, never_read, nullptr, nullptr, &voice), INVALID);
    EXPECT_EQ(quenda_voice_open_reader("m", 10, never_read, nullptr, nullptr, nullptr), INVALID);
    quenda_voice_options small;
    quenda_voice_options_init(&small);
    for (size_t size : {size_t{0}, sizeof(size_t)}) {
        small.struct_size = size;
        EXPECT_EQ(quenda_voice_open(VOICE.c_str(), &small, &voice), INVALID) << size;
        EXPECT_EQ(voice, nullptr);
    }
    // A reader that fails (taken today for a database cut short), and a
    // file that is not there.
    EXPECT_LT(quenda_voice_open_reader(nullptr, 1000, never_read, nullptr, nullptr, &voice), 0);
    EXPECT_EQ(voice, nullptr);
    EXPECT_EQ(quenda_voice_open("/nonexistent/voice", nullptr, &voice), QUENDA_ERR_IO);
    EXPECT_EQ(voice, nullptr);
    // Init with no record or a size too small to hold struct_size writes
    // nothing.
    quenda_voice_options_init_size(nullptr, sizeof small);
    std::memset(&small, 0x77, sizeof small);
    quenda_voice_options_init_size(&small, sizeof(size_t) - 1);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&small)[0], 0x77);

    // The queries without a voice.
    quenda_voice_close(nullptr);
    EXPECT_EQ(quenda_voice_last_error(nullptr), nullptr);
    EXPECT_EQ(quenda_voice_rate(nullptr), 0);
    EXPECT_EQ(quenda_voice_period(nullptr), 0);
    EXPECT_EQ(quenda_voice_coding(nullptr), 0);
    EXPECT_STREQ(quenda_voice_version(nullptr), "");
    EXPECT_STREQ(quenda_voice_silence(nullptr), "");
    EXPECT_EQ(quenda_voice_info_count(nullptr), 0);
    EXPECT_EQ(quenda_voice_info(nullptr, 0), nullptr);
    EXPECT_EQ(quenda_voice_phoneme_count(nullptr), 0);
    EXPECT_EQ(quenda_voice_phoneme(nullptr, 0), nullptr);
    EXPECT_EQ(quenda_voice_diphone_count(nullptr), 0);
    quenda_diphone_info info;
    info.struct_size = sizeof info;
    EXPECT_EQ(quenda_voice_diphone(nullptr, 0, &info), INVALID);
    EXPECT_EQ(quenda_voice_has_diphone(nullptr, "_", "_"), 0);

    // With a voice: every index out of range, null names and records.
    voice = open_kal16();
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(quenda_voice_last_error(voice), nullptr);  // nothing went wrong
    for (int index : {-1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(quenda_voice_info(voice, index), nullptr) << index;
        EXPECT_EQ(quenda_voice_phoneme(voice, index), nullptr) << index;
        EXPECT_EQ(quenda_voice_diphone(voice, index, &info), INVALID) << index;
    }
    EXPECT_EQ(quenda_voice_info(voice, quenda_voice_info_count(voice)), nullptr);
    EXPECT_EQ(quenda_voice_phoneme(voice, quenda_voice_phoneme_count(voice)), nullptr);
    EXPECT_EQ(quenda_voice_diphone(voice, quenda_voice_diphone_count(voice), &info), INVALID);
    EXPECT_EQ(quenda_voice_diphone(voice, 0, nullptr), INVALID);
    info.struct_size = 0;
    EXPECT_EQ(quenda_voice_diphone(voice, 0, &info), INVALID);
    EXPECT_EQ(quenda_voice_has_diphone(voice, nullptr, "_"), 0);
    EXPECT_EQ(quenda_voice_has_diphone(voice, "_", nullptr), 0);
    quenda_voice_close(voice);
}

TEST(Contract, SynthesizerSettingsOutOfRangeAreRefusedWithAMessage)
{
    quenda_voice* voice = open_kal16();
    ASSERT_NE(voice, nullptr);
    quenda_synth* synth = reinterpret_cast<quenda_synth*>(1);
    EXPECT_EQ(quenda_synth_create(nullptr, nullptr, &synth), INVALID);
    EXPECT_EQ(synth, nullptr);
    EXPECT_EQ(quenda_synth_create(voice, nullptr, nullptr), INVALID);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        void (*set)(quenda_synth_options&, float);
        float value;
    };
    const Case cases[] = {
        {"volume 0", [](quenda_synth_options& o, float v) { o.volume = v; }, 0},
        {"volume -1", [](quenda_synth_options& o, float v) { o.volume = v; }, -1},
        {"volume NaN", [](quenda_synth_options& o, float v) { o.volume = v; }, nan},
        {"pitch 0", [](quenda_synth_options& o, float v) { o.pitch_ratio = v; }, 0},
        {"pitch NaN", [](quenda_synth_options& o, float v) { o.pitch_ratio = v; }, nan},
        {"time -0.5", [](quenda_synth_options& o, float v) { o.time_ratio = v; }, -0.5f},
        {"time NaN", [](quenda_synth_options& o, float v) { o.time_ratio = v; }, nan},
        {"rate 999", [](quenda_synth_options& o, float v) { o.output_rate = static_cast<unsigned>(v); }, 999},
        {"rate 48001", [](quenda_synth_options& o, float v) { o.output_rate = static_cast<unsigned>(v); }, 48001},
        {"rate huge", [](quenda_synth_options& o, float) { o.output_rate = UINT_MAX; }, 0},
        {"struct_size 0", [](quenda_synth_options& o, float) { o.struct_size = 0; }, 0},
        {"struct_size of the first field only", [](quenda_synth_options& o, float) { o.struct_size = sizeof(size_t); },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Captured captured;
        quenda_synth_options o;
        quenda_synth_options_init(&o);
        o.diagnostic = Captured::receive;
        o.diagnostic_user = &captured;
        c.set(o, c.value);
        synth = reinterpret_cast<quenda_synth*>(1);
        EXPECT_EQ(quenda_synth_create(voice, &o, &synth), INVALID);
        EXPECT_EQ(synth, nullptr);
        // A refused value is told; a refused record cannot be read for its
        // callback.
        if (o.struct_size >= sizeof o) {
            ASSERT_EQ(captured.records.size(), 1u);
            EXPECT_EQ(captured.records[0].detail, QUENDA_DETAIL_ARGUMENT);
        }
    }
    // The bounds themselves are taken.
    for (unsigned rate : {0u, 1000u, 48000u}) {
        quenda_synth_options o;
        quenda_synth_options_init(&o);
        o.output_rate = rate;
        ASSERT_EQ(quenda_synth_create(voice, &o, &synth), QUENDA_OK) << rate;
        EXPECT_EQ(quenda_synth_output_rate(synth), rate == 0 ? 16000u : rate);
        quenda_synth_free(synth);
    }
    quenda_voice_close(voice);
}

TEST(Contract, SynthesizerCallsInTheWrongStateOrWithoutBuffers)
{
    // Without a synthesizer.
    quenda_synth_free(nullptr);
    quenda_synth_request_flush(nullptr);
    EXPECT_EQ(quenda_synth_last_error(nullptr), nullptr);
    EXPECT_EQ(quenda_synth_output_rate(nullptr), 0u);
    EXPECT_EQ(quenda_synth_samples(nullptr), 0u);
    EXPECT_EQ(quenda_synth_input_lines(nullptr, no_line, nullptr), INVALID);
    EXPECT_EQ(quenda_synth_input_text(nullptr), INVALID);
    EXPECT_EQ(quenda_synth_push_text(nullptr, "a", 1), INVALID);
    EXPECT_EQ(quenda_synth_end_text(nullptr), INVALID);
    EXPECT_EQ(quenda_synth_speak_phones(nullptr, nullptr, 0), INVALID);
    int status = 0;
    EXPECT_EQ(quenda_synth_drain(nullptr, &status), INVALID);
    EXPECT_EQ(status, QUENDA_STATUS_END);
    size_t count = 99;
    int16_t buffer[16];
    EXPECT_EQ(quenda_synth_read(nullptr, buffer, 16, &count), INVALID);
    EXPECT_EQ(count, 0u);

    quenda_voice* voice = open_kal16();
    ASSERT_NE(voice, nullptr);
    quenda_synth* synth = nullptr;
    ASSERT_EQ(quenda_synth_create(voice, nullptr, &synth), QUENDA_OK);
    // No input yet: pushing, ending and draining are out of turn.
    EXPECT_EQ(quenda_synth_push_text(synth, "a", 1), INVALID);
    EXPECT_EQ(quenda_synth_end_text(synth), INVALID);
    EXPECT_EQ(quenda_synth_drain(synth, nullptr), INVALID);
    EXPECT_EQ(quenda_synth_input_lines(synth, nullptr, nullptr), INVALID);
    // Pushed text: a null buffer with a length, then after its end.
    ASSERT_EQ(quenda_synth_input_text(synth), QUENDA_OK);
    EXPECT_EQ(quenda_synth_push_text(synth, nullptr, 5), INVALID);
    EXPECT_EQ(quenda_synth_push_text(synth, nullptr, 0), QUENDA_OK);
    EXPECT_EQ(quenda_synth_push_text(synth, HELLO, std::strlen(HELLO)), QUENDA_OK);
    EXPECT_EQ(quenda_synth_end_text(synth), QUENDA_OK);
    EXPECT_EQ(quenda_synth_end_text(synth), INVALID);
    EXPECT_EQ(quenda_synth_push_text(synth, "a", 1), INVALID);
    // Pulled samples: no place for the count, no buffer for a capacity,
    // capacity 0 and huge.
    EXPECT_EQ(quenda_synth_read(synth, buffer, 16, nullptr), INVALID);
    EXPECT_EQ(quenda_synth_read(synth, nullptr, 16, &count), INVALID);
    EXPECT_EQ(quenda_synth_read(synth, buffer, 0, &count), QUENDA_OK);
    EXPECT_EQ(count, 0u);
    ASSERT_GT(quenda_synth_samples(synth), 1000u);
    std::vector<int16_t> all(quenda_synth_samples(synth) + 100);
    EXPECT_EQ(quenda_synth_read(synth, all.data(), SIZE_MAX / 2, &count), QUENDA_OK);
    EXPECT_EQ(count, quenda_synth_samples(synth));
    EXPECT_EQ(quenda_synth_read(synth, all.data(), all.size(), &count), QUENDA_OK);
    EXPECT_EQ(count, 0u);
    // Records: none, null array, no name, an empty name, points missing.
    EXPECT_EQ(quenda_synth_speak_phones(synth, nullptr, 0), QUENDA_OK);
    EXPECT_EQ(quenda_synth_speak_phones(synth, nullptr, 1), INVALID);
    const quenda_phone bad[][1] = {{{nullptr, 10, nullptr, 0}}, {{"", 10, nullptr, 0}}, {{"ax", 10, nullptr, 2}}};
    for (const auto& phone : bad)
        EXPECT_EQ(quenda_synth_speak_phones(synth, phone, 1), INVALID);
    quenda_synth_free(synth);

    // With a sink there is nothing to read.
    quenda_synth_options o;
    quenda_synth_options_init(&o);
    o.sink = drop;
    ASSERT_EQ(quenda_synth_create(voice, &o, &synth), QUENDA_OK);
    EXPECT_EQ(quenda_synth_read(synth, buffer, 16, &count), INVALID);
    quenda_synth_free(synth);
    quenda_voice_close(voice);
}

TEST(Contract, AudioFormatHelpersOutOfRange)
{
    uint8_t header[64];
    EXPECT_EQ(quenda_format_from_name(nullptr), QUENDA_FORMAT_RAW);
    EXPECT_EQ(quenda_format_from_name(""), QUENDA_FORMAT_RAW);
    for (int format : {-1, 5, INT_MAX, INT_MIN})
        EXPECT_EQ(quenda_format_header(format, 1, 16000, header, sizeof header), INVALID) << format;
    EXPECT_EQ(quenda_format_header(QUENDA_FORMAT_WAV, 1, 65536, header, sizeof header), INVALID);
    EXPECT_EQ(quenda_format_header(QUENDA_FORMAT_WAV, 1, 16000, nullptr, 64), INVALID);
    EXPECT_EQ(quenda_format_header(QUENDA_FORMAT_WAV, 1, 16000, header, 43), INVALID);
    EXPECT_EQ(quenda_format_header(QUENDA_FORMAT_RAW, 1, 16000, nullptr, 0), 0);
    EXPECT_EQ(quenda_format_header(QUENDA_FORMAT_WAV, QUENDA_LENGTH_UNKNOWN, 16000, header, sizeof header), 44);
    for (int format : {-1, 99})
        EXPECT_EQ(quenda_format_big_endian(format), 0) << format;
}

// A host without a callback reads the failure from the object; the record
// carries the names, so that nothing parses the message.
TEST(Contract, TheLastFailureStaysWithTheSynthesizer)
{
    quenda_voice* voice = open_kal16();
    ASSERT_NE(voice, nullptr);
    quenda_synth* synth = nullptr;
    ASSERT_EQ(quenda_synth_create(voice, nullptr, &synth), QUENDA_OK);
    EXPECT_EQ(quenda_synth_last_error(synth), nullptr);
    const char text[] = "_ 50\nqq 100 (50,120)\n_ 50\n";
    ASSERT_EQ(quenda_synth_input_text(synth), QUENDA_OK);
    ASSERT_EQ(quenda_synth_push_text(synth, text, std::strlen(text)), QUENDA_OK);
    EXPECT_EQ(quenda_synth_end_text(synth), QUENDA_ERR_MISSING_DIPHONE);
    const quenda_diagnostic* last = quenda_synth_last_error(synth);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->struct_size, sizeof *last);
    EXPECT_EQ(last->code, QUENDA_ERR_MISSING_DIPHONE);
    EXPECT_EQ(last->detail, QUENDA_DETAIL_UNKNOWN_DIPHONE);
    EXPECT_EQ(last->severity, QUENDA_SEVERITY_ERROR);
    EXPECT_STREQ(last->message, "Fatal error: Unkown recovery for _-qq segment\n");
    EXPECT_STREQ(last->left, "_");
    EXPECT_STREQ(last->right, "qq");
    // A bad line names the line.
    const char broken[] = "_ 50\nax\n";
    ASSERT_EQ(quenda_synth_input_text(synth), QUENDA_OK);
    ASSERT_EQ(quenda_synth_push_text(synth, broken, std::strlen(broken)), QUENDA_OK);
    EXPECT_EQ(quenda_synth_end_text(synth), QUENDA_ERR_BAD_INPUT);
    last = quenda_synth_last_error(synth);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->detail, QUENDA_DETAIL_LINE);
    EXPECT_STREQ(last->line, "ax\n");
    EXPECT_EQ(last->left, nullptr);
    quenda_synth_free(synth);
    quenda_voice_close(voice);
}

// Hosts with garbage collectors free in any order: a voice closed while its
// synthesizers live stays open for them, and goes with the last.
TEST(Contract, AVoiceClosedFirstLivesAsLongAsItsSynthesizers)
{
    quenda_voice* voice = open_kal16();
    ASSERT_NE(voice, nullptr);
    std::vector<quenda_synth*> synths(3);
    for (quenda_synth*& s : synths)
        ASSERT_EQ(quenda_synth_create(voice, nullptr, &s), QUENDA_OK);
    quenda_voice_close(voice);  // the caller's hold only
    size_t previous = 0;
    for (quenda_synth* s : synths) {
        ASSERT_EQ(quenda_synth_input_text(s), QUENDA_OK);
        ASSERT_EQ(quenda_synth_push_text(s, HELLO, std::strlen(HELLO)), QUENDA_OK);
        ASSERT_EQ(quenda_synth_end_text(s), QUENDA_OK);
        EXPECT_GT(quenda_synth_samples(s), 1000u);
        if (previous != 0) {
            EXPECT_EQ(quenda_synth_samples(s), previous);
        }
        previous = quenda_synth_samples(s);
        quenda_synth_free(s);  // the last one frees the voice
    }
}

}  // namespace
}  // namespace quenda::test
