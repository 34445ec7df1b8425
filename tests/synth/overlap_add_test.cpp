// Overlap-add and output: the samples each mark writes, the accumulator it
// leaves, the window it adds, clipping, and the main loop.
#include <cmath>
#include <limits>

#include "audio/audio_format.h"
#include "engine_fixture.h"

namespace quenda::test {
namespace {

// P = 100 at 16 kHz. a-b is voiced with period samples 100 + n; a-s is
// unvoiced with three stored periods whose samples are 1000 p + n.
VoiceSpec overlap_voice()
{
    VoiceSpec v(16000, 100);
    v.add("a", "b", 200, {2, 2, 2, 2}, [](int, int n) { return static_cast<int16_t>(100 + n); });
    // The period number shows in the thousands, so a wrong period or a reversed read gives a
    // different value: sample 50 of the third period is 2050.
    v.add("a", "s", 100, {0, 0}, [](int p, int n) { return static_cast<int16_t>(1000 * p + n); });
    v.add("_", "a", 100, {0, 2}, [](int, int n) { return static_cast<int16_t>(n); });
    v.add("a", "_", 100, {2, 0}, [](int, int n) { return static_cast<int16_t>(n); });
    v.add("_", "_", 100, {0, 0});
    return v;
}

// The order of the members matters: the database is written to dir, synth works on db, and
// destruction in reverse releases synth before the database closes. out receives the samples until
// a test creates another CapturedOutput.
struct Overlap : testing::Test {
    TempDir dir;
    OpenDatabase db{dir, overlap_voice().layout};
    Synth synth{db.get()};
    CapturedOutput out;

    // prev = left-right, loaded, with marks at the given positions on the given frames.
    void marks(const char* right, const std::vector<int>& positions, const std::vector<int>& frames)
    {
        DiphoneSynth* prev = synth->prev;
        prev->info = db.info("a", right);
        load_diphone_wave(db.get(), prev->info, prev);
        // Entry 0 is the origin from which the first mark's distance is measured; positions {120}
        // therefore means a step of 120 samples.
        synth->mark_frame[0] = 1;
        synth->mark_position[0] = 0;
        for (std::size_t k = 0; k < positions.size(); k++) {
            synth->mark_position[k + 1] = positions[k];
            synth->mark_frame[k + 1] = frames[k];
        }
        synth->mark_frame[positions.size() + 1] = 0;
        prev->mark_count = static_cast<int>(positions.size());
        // Zones of 0 leave the marks without smoothing, and parity 0 is the start state. A test
        // that wants zones must set them after this call, which would clear them.
        synth->head_zone = 0;
        synth->tail_zone = 0;
        synth->parity = 0;
    }
};

// What a step of distance samples does to the 200 entries: min(distance, 200) go out, zeros fill
// any gap, and the remaining keep entries stay. A step of 250 writes 200 entries and 50 zeros and
// keeps none.
struct StepCase {
    int distance;
    double b;
    int written;  // accumulator entries written out
    int zeros;    // zero samples after them
    int keep;
};

TEST_F(Overlap, EachMarkWritesWhatNoLaterWindowReachesAndShiftsTheRest)
{
    const StepCase cases[] = {{120, 1.0, 120, 0, 80}, {80, 0.8, 80, 0, 120}, {250, 1.0, 200, 50, 0}};
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.distance);
        // The newest output alive receives the samples, so each case starts with an empty list
        // although synth is shared.
        CapturedOutput fresh;
        marks("b", {c.distance}, {1});
        synth->samples_written = 0;
        for (int i = 0; i < 200; i++)
            synth->accumulator[i] = static_cast<float>(i);
        add_period(synth.get(), 1);

        std::vector<int16_t> expected;
        for (int i = 0; i < c.written; i++)
            expected.push_back(static_cast<int16_t>(i));
        expected.insert(expected.end(), static_cast<std::size_t>(c.zeros), 0);
        EXPECT_EQ(fresh.samples(), expected);
        EXPECT_EQ(synth->samples_written, c.written + c.zeros);
        // What stays moves to the front, under the new window (b w[i] s(i)).
        for (int i = 0; i < 200; i++) {
            // Entry i now holds what was at i + written: after a step of 120, entry 0 holds 120
            // and entry 79 holds 199; from 80 on only the new window counts.
            const double kept = i < c.keep ? i + c.written : 0;
            const double s = 100 + i % 100;
            // The comparison is exact, so the products are taken in double in this order and
            // rounded to float once, at the end; another grouping could differ in the last bit.
            ASSERT_EQ(synth->accumulator[i], static_cast<float>(kept + (c.b * synth->window[i]) * s)) << i;
        }
        EXPECT_EQ(synth->parity, 1);
    }
}

TEST_F(Overlap, ConversionClipsAtPlusMinus32765AndTruncates)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x;
        int16_t sample;
        bool saturates;
    };
    // The limits themselves are not saturation, but the half sample above 32765 is, even though
    // truncation would give 32765 as well. NaN has no nearest limit: it comes out as 0 and still
    // counts as saturated.
    const Case cases[] = {{40000.7f, 32765, true},   {-32766.0f, -32765, true}, {1234.9f, 1234, false},
                          {-1234.9f, -1234, false},  {32765.0f, 32765, false},  {-32765.0f, -32765, false},
                          {32765.5f, 32765, true},   {inf, 32765, true},         {-inf, -32765, true},
                          {std::nanf(""), 0, true},  {-0.9f, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        CapturedOutput fresh;
        synth->saturated = 0;
        synth->accumulator[0] = c.x;
        write_output(synth.get(), 1, 0);
        EXPECT_EQ(fresh.samples(), std::vector<int16_t>{c.sample});
        EXPECT_EQ(synth->saturated, c.saturates ? 1 : 0);
    }
    // Each case at each place of a longer run, among in-range samples, so
    // that the vector loops of the conversion meet it too.
    const int n = 67;
    for (const Case& c : cases) {
        for (int at = 0; at < n; at++) {
            SCOPED_TRACE(testing::Message() << c.x << " at " << at);
            CapturedOutput fresh;
            synth->saturated = 0;
            std::vector<int16_t> expected(n);
            for (int i = 0; i < n; i++) {
                // In range; truncated toward zero.
                synth->accumulator[i] = static_cast<float>(i * 97 % 2001 - 1000) + 0.5f;
                // For i = 0 the accumulator holds -999.5 and the sample is -999; for i = 11 it
                // holds 67.5 and gives 67, so both signs are covered.
                expected[static_cast<std::size_t>(i)] = static_cast<int16_t>(synth->accumulator[i]);
            }
            synth->accumulator[at] = c.x;
            expected[static_cast<std::size_t>(at)] = c.sample;
            write_output(synth.get(), n, 0);
            ASSERT_EQ(fresh.samples(), expected);
            ASSERT_EQ(synth->saturated, c.saturates ? 1 : 0);
        }
    }
}

TEST_F(Overlap, ZeroFillLongerThanTheBufferIsWrittenInPieces)
{
    synth->accumulator[0] = 7;
    write_output(synth.get(), 1, 1234);
    std::vector<int16_t> expected(1235, 0);
    expected[0] = 7;
    EXPECT_EQ(out.samples(), expected);
    EXPECT_EQ(synth->samples_written, 1235);
}

TEST_F(Overlap, SampleCountSaturatesInsteadOfWrapping)
{
    // Ten samples on top of the maximum less 5 would overflow a signed 32-bit count; the count
    // stops at the maximum while all ten samples still go out.
    synth->samples_written = std::numeric_limits<int32_t>::max() - 5;
    write_output(synth.get(), 10, 0);
    EXPECT_EQ(synth->samples_written, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(out.samples().size(), 10u);
}

TEST_F(Overlap, SaturationIsReportedOncePerMark)
{
    synth_set_volume(synth.get(), 400.0f);
    marks("b", {100, 200, 300}, {1, 2, 3});
    // Two captures separate the marks: clipping happens when entries are written, so mark 1, which
    // writes only silence, must report nothing, and marks 2 and 3 one line each however many
    // samples clip.
    testing::internal::CaptureStderr();
    add_period(synth.get(), 1);  // writes the silent start, adds an overloaded window
    const std::string first = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    add_period(synth.get(), 2);  // writes 100 clipped samples
    add_period(synth.get(), 3);
    EXPECT_EQ(first, "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Saturation on a-b\nSaturation on a-b\n");
    // Reporting clears the flag, which lets the next mark report again.
    EXPECT_EQ(synth->saturated, 0);
    EXPECT_EQ(synth.last_code(), CODE_SATURATION);
}

TEST_F(Overlap, RepeatedUnvoicedFrameRunsBackwardOnEvenMarks)
{
    marks("s", {100, 200, 300}, {1, 1, 1});
    const float* w = synth->window;
    const int16_t* samples = synth->prev->samples;
    for (int k = 1; k <= 3; k++) {
        std::fill(std::begin(synth->accumulator), std::end(synth->accumulator), 0.0f);
        add_period(synth.get(), k);
        const bool reversed = k == 2;
        for (int i = 0; i < 200; i++) {
            // The reversed read covers both periods under the window: entry 0 takes samples[199],
            // which is 1099, and entry 199 takes samples[0], which is 0.
            const int16_t s = reversed ? samples[199 - i] : samples[i];
            ASSERT_EQ(synth->accumulator[i], static_cast<float>((static_cast<double>(w[i]) * s) * 1.0))
                << "mark " << k << " sample " << i;
        }
    }
}

TEST_F(Overlap, UnvoicedFramesUseTwoStoredPeriods)
{
    marks("s", {100}, {2});  // frame 2 uses period 2, followed by period 3
    add_period(synth.get(), 1);
    // Entry 150 lies in the second half of the window, at n = 50 of the following period, index 2
    // in the fill: 1000 * 2 + 50 = 2050.
    EXPECT_EQ(synth->accumulator[150], static_cast<float>(static_cast<double>(synth->window[150]) * 2050));
}

struct CorrectionCase {
    const char* why;
    int k;
    int head_zone;
    int tail_zone;
    int smoothing;
    int prev_ok;
    int cur_ok;
    double weight;  // of v (head) when positive, of u (tail) when negative, 0: plain
    bool head;
};

TEST_F(Overlap, SmoothingZonesCorrectTheVoicedMarks)
{
    // With a zone of 2 the weights fall from 2/4 to 1/4 going away from the diphone's edge; with a
    // zone of 1 the single mark gets 1/2. A tail zone of 3 covers all three marks, so mark 1 is
    // then in both zones and only the head correction applies.
    const CorrectionCase cases[] = {
        {"first head mark: half of v", 1, 2, 0, 1, 1, 1, 0.5, true},
        {"second head mark: a quarter", 2, 2, 0, 1, 1, 1, 0.25, true},
        {"last tail mark: half of u", 3, 0, 2, 1, 1, 1, 0.5, false},
        {"second to last tail mark: a quarter", 2, 0, 2, 1, 1, 1, 0.25, false},
        {"head before tail", 1, 1, 3, 1, 1, 1, 0.5, true},
        {"smoothing off", 1, 2, 2, 0, 1, 1, 0.0, true},
        {"no difference before prev", 1, 2, 0, 1, 0, 1, 0.0, true},
        {"no difference after prev", 3, 0, 2, 1, 1, 0, 0.0, false},
        {"outside both zones", 2, 1, 1, 1, 1, 1, 0.0, true},
    };
    for (const CorrectionCase& c : cases) {
        SCOPED_TRACE(c.why);
        marks("b", {100, 200, 300}, {1, 2, 3});
        synth->head_zone = c.head_zone;
        synth->tail_zone = c.tail_zone;
        synth->smoothing = c.smoothing;
        synth->prev->smooth_ok = c.prev_ok;
        synth->cur->smooth_ok = c.cur_ok;
        for (int i = 0; i < 200; i++) {
            // The two vectors differ in size and sign, so taking the wrong one, or the wrong sign,
            // changes the result. With weight 0.5, entry 0 gains 250 from prev's vector and 200
            // from cur's, as subtracting half of -400 adds.
            synth->prev->smooth_vector[i] = 500 + i;
            synth->cur->smooth_vector[i] = -400 - i;
        }
        std::fill(std::begin(synth->accumulator), std::end(synth->accumulator), 0.0f);
        add_period(synth.get(), c.k);
        const float* w = synth->window;
        for (int i = 0; i < 200; i++) {
            const double s = 100 + i % 100;
            float expected;
            if (c.weight == 0.0)
                expected = static_cast<float>((1.0 * w[i]) * s);
            else if (c.head)
                expected = static_cast<float>(1.0 * (static_cast<double>(w[i]) * s + c.weight * (500 + i)));
            else
                expected = static_cast<float>(1.0 * (static_cast<double>(w[i]) * s - c.weight * (-400 - i)));
            ASSERT_EQ(synth->accumulator[i], expected) << i;
        }
    }
}

TEST_F(Overlap, UnvoicedMarkInsideAZoneReportsTheSmoothPanic)
{
    marks("s", {100}, {1});
    // One mark and a head zone of 1 put an unvoiced mark where a correction is due; the panic text
    // ends without a newline.
    synth->head_zone = 1;
    testing::internal::CaptureStderr();
    add_period(synth.get(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Smooth Panic! Stay cool");
    EXPECT_EQ(synth.last_code(), CODE_SMOOTH);
}

TEST_F(Overlap, VolumeZeroGivesSilence)
{
    synth_set_volume(synth.get(), 0.0f);
    marks("b", {100, 200, 300}, {1, 2, 3});
    for (int k = 1; k <= 3; k++)
        add_period(synth.get(), k);
    EXPECT_EQ(out.samples(), std::vector<int16_t>(300, 0));
}

Phone* steady(const char* name, float ms)
{
    // 160 Hz at 16 kHz is 100 samples, exactly the stored period, so marks fall P apart. With ms =
    // 0 both points lie at 0.
    return make_phone(name, ms, {{0, 160}, {ms, 160}});
}

TEST_F(Overlap, RunStopsAtTheSourcesFlushAndOutputsThePass)
{
    // As the phone stream ends a pass: two zero-length silences, then the flush.
    FakeSource* source = fake_source_create({item(steady("_", 0)), item(steady("a", 60)), item(steady("_", 60)),
                                             item(steady("_", 0)), item(steady("_", 0)),
                                             status_item(PHONE_FLUSH), item(steady("_", 0))});
    synth_set_source(synth.get(), &source->base);
    synth_reset(synth.get());
    EXPECT_EQ(synth_run(synth.get()), PHONE_FLUSH);
    // Six items were taken, the flush being the sixth; the silence after it stays in the source,
    // whose release frees it.
    EXPECT_EQ(source->next, 6u) << "nothing after the flush was read";
    // 120 ms at 16 kHz, less what the last period carries on.
    EXPECT_GE(synth->samples_written, 1920 - 100);
    EXPECT_LE(synth->samples_written, 1920);
    EXPECT_EQ(static_cast<int>(out.samples().size()), synth->samples_written);
    fake_source_free(source);
}

TEST_F(Overlap, RunReturnsAnEmptyPassAtOnce)
{
    FakeSource* source = fake_source_create({});
    synth_set_source(synth.get(), &source->base);
    synth_reset(synth.get());
    EXPECT_EQ(synth_run(synth.get()), PHONE_END);
    EXPECT_EQ(synth->samples_written, 0);
    fake_source_free(source);
}

TEST_F(Overlap, FlushSignalDrainsTheInputToItsNextFlushWithoutOutput)
{
    FakeSource* source = fake_source_create({item(steady("_", 0)), item(steady("a", 60)), item(steady("q", 60)),
                                             item(steady("_", 0)), status_item(PHONE_FLUSH),
                                             item(steady("a", 60))});
    synth_set_source(synth.get(), &source->base);
    synth_set_ignore_errors(synth.get(), 1);
    synth_reset(synth.get());
    // Set after synth_reset, directly before the run that must consume it; the run clears it
    // again, so one request drains one pass.
    synth->flush_requested = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(synth_run(synth.get()), PHONE_FLUSH);
    // The drained phones are still prepared: the missing a-q is reported.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: a-q unkown, replaced with _-_\nInput Flush Signal\n");
    EXPECT_EQ(synth->flush_requested.load(), 0);
    EXPECT_EQ(synth.last_code(), CODE_FLUSH);
    EXPECT_EQ(source->next, 5u);
    EXPECT_EQ(synth->samples_written, 0);
    fake_source_free(source);
}

TEST(OverlapFailure, ARefusedWriteFailsWithTheOutputError)
{
    TempDir dir;
    OpenDatabase db(dir, overlap_voice().layout);
    Synth synth(db.get());
    CapturedOutput out;
    out.refuse = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_output(synth.get(), 10, 0), CODE_OUTPUT);
    EXPECT_EQ(write_output(synth.get(), 0, 5000), CODE_OUTPUT);  // a zero fill into nothing stops
    // One message per failed call: the second asked for 5000 zeros and stopped at the first
    // refused piece instead of reporting each.
    EXPECT_EQ(synth.messages(), "The sink refused the samples\nThe sink refused the samples\n");
    EXPECT_EQ(synth->samples_written, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(synth.last_code(), CODE_OUTPUT);
}

}  // namespace
}  // namespace quenda::test
