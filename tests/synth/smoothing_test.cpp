// Join smoothing: the frame of cur's first mark, the difference vector, and
// the head and tail zones.
#include "engine_fixture.h"

namespace quenda::test {
namespace {

// P = 100 at 13 kHz, so 100 Hz is a period of 130 samples and 50 Hz of 260.
// Stored period n of the cur candidates holds n * 1000 in every sample; the
// prev candidates hold zeros, so the vector shows which period of cur was used.
VoiceSpec smoothing_voice()
{
    VoiceSpec v(13000, 100);
    auto numbered = [](int p, int) { return static_cast<int16_t>((p + 1) * 1000); };
    v.add("f", "f", 100, {2, 2}, numbered);  // the first entries of the voicing table
    v.add("p", "a", 350, {2, 2, 2, 2, 2, 2, 2});
    v.add("p", "b", 350, {2, 2, 3, 2, 2, 2, 3});
    v.add("a", "x", 250, {2, 2, 2, 2}, numbered);  // just after p-b's last frame (code 3)
    v.add("a", "y", 250, {3, 2, 2, 2}, numbered);
    v.add("a", "u", 250, {0, 2, 2}, numbered);
    v.add("g", "g", 0, {});  // no frames at all
    v.add("_", "_", 100, {0, 0});
    return v;
}

struct Smoothing : testing::Test {
    TempDir dir;
    OpenDatabase db{dir, smoothing_voice().layout};
    Synth synth{db.get()};

    // prev: its entry, 8 marks on frames 1, 2, 3, 4, 5, 6, 7, 7 (or none);
    // cur: its entry, left part and pitch at its start. Both are loaded.
    void prepare(const char* prev_right, int marks, const char* cur_left, const char* cur_right,
                 int cur_left_samples, float hz)
    {
        DiphoneSynth* prev = synth->prev;
        DiphoneSynth* cur = synth->cur;
        prev->info = db.info(prev_right[0] == 'g' ? "g" : "p", prev_right);
        const int frames[] = {1, 2, 3, 4, 5, 6, 7, 7};
        synth->mark_frame[0] = 1;
        for (int k = 1; k <= marks; k++)
            synth->mark_frame[k] = frames[k - 1];
        synth->mark_frame[marks + 1] = 0;
        prev->mark_count = marks;
        cur->info = db.info(cur_left, cur_right);
        cur->left_samples = cur_left_samples;
        cur->left_phone = make_phone("a", 100, {{0, hz}, {100, hz}});
        cur->right_phone = make_phone("x", 100, {{0, hz}, {100, hz}});
        load_diphone_wave(db.get(), prev->info, prev);
        load_diphone_wave(db.get(), cur->info, cur);
        for (int i = 0; i < 200; i++)
            cur->smooth_vector[i] = 77;
    }
    void release()
    {
        phone_free(synth->cur->left_phone);
        phone_free(synth->cur->right_phone);
        synth->cur->left_phone = synth->cur->right_phone = nullptr;
    }
    void TearDown() override { release(); }

    // The vector expected for q = 0 and r = value in every sample.
    void expect_difference_of(int value)
    {
        for (int i = 0; i < 200; i++)
            ASSERT_EQ(synth->cur->smooth_vector[i],
                      static_cast<int32_t>(static_cast<double>(synth->window[i]) * (0 - value)))
                << i;
    }
};

TEST_F(Smoothing, FirstMarkFrameIsOneForA130SamplePeriodAndTwoFor260)
{
    prepare("a", 8, "a", "x", 500, 100);  // ceil(1.3 / 2) = 1
    compute_smoothing(synth.get());
    EXPECT_EQ(synth->cur->smooth_ok, 1);
    expect_difference_of(1000);

    release();
    prepare("a", 8, "a", "x", 500, 50);  // ceil(2.6 / 2) = 2
    compute_smoothing(synth.get());
    EXPECT_EQ(synth->cur->smooth_ok, 1);
    expect_difference_of(2000);
}

TEST_F(Smoothing, EmptyLeftPartTestsTheEntryBeforeCurAndUsesItsFirstPeriod)
{
    // Before a-x in the table lies p-b's last frame, code 3: voiced.
    prepare("a", 8, "a", "x", 0, 100);
    compute_smoothing(synth.get());
    EXPECT_EQ(synth->cur->smooth_ok, 1);
    expect_difference_of(1000);
}

struct UnvoicedJoin {
    const char* why;
    const char* prev_right;
    int marks;
    const char* cur_right;
    const char* cur_left;
    int cur_left_samples;
    float hz;
};

TEST_F(Smoothing, JoinsWithoutTwoVoicedPeriodsInsideTheDiphonesAreUnvoiced)
{
    const UnvoicedJoin cases[] = {
        {"fc = 0 on the first entry of the voicing table", "a", 8, "f", "f", 0, 100},
        {"fc beyond cur's frames", "a", 8, "x", "a", 1, 100},
        {"fc below 0 from a negative pitch", "a", 8, "x", "a", 500, -50},
        {"prev without frames", "g", 0, "x", "a", 500, 100},
        {"cur's first-mark frame unvoiced", "a", 8, "u", "a", 500, 100},
    };
    for (const UnvoicedJoin& c : cases) {
        SCOPED_TRACE(c.why);
        prepare(c.prev_right, c.marks, c.cur_left, c.cur_right, c.cur_left_samples, c.hz);
        compute_smoothing(synth.get());
        EXPECT_EQ(synth->cur->smooth_ok, 0);
        EXPECT_EQ(synth->cur->smooth_vector[0], 77) << "the vector is left as it was";
        EXPECT_EQ(synth->cur->smooth_vector[199], 77);
        release();
    }
}

struct ZoneCase {
    const char* why;
    const char* prev_right;
    int marks;
    const char* cur_right;
    int tail_zone_before;
    int head;
    int tail;
};

TEST_F(Smoothing, HeadAndTailZones)
{
    const ZoneCase cases[] = {
        {"every frame code 2", "a", 8, "x", 1000, 3, 4},
        {"frames 3 and 7 code 3", "b", 8, "x", 1000, 3, 0},
        {"head capped by the tail zone of the same join", "a", 8, "x", 2, 2, 4},
        {"next diphone starting on code 3", "a", 8, "y", 1000, 3, 0},
        {"no marks", "a", 0, "x", 1000, 0, 0},
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.why);
        prepare(c.prev_right, c.marks, "a", c.cur_right, 500, 100);
        synth->tail_zone = c.tail_zone_before;
        compute_smoothing(synth.get());
        EXPECT_EQ(synth->head_zone, c.head);
        EXPECT_EQ(synth->tail_zone, c.tail);
        release();
    }
}

}  // namespace
}  // namespace quenda::test
