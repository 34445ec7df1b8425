// Pitch-mark placement and the pitch period at an output position.
#include "engine_fixture.h"

namespace quenda::test {
namespace {

// Rate 12000 so that a steady 100 Hz is a period of exactly 120 samples.
VoiceSpec marks_voice()
{
    VoiceSpec v(12000, 100);
    v.add("a", "b", 200, {2, 2, 2, 2});   // F = 4, H = 200, L = 400
    v.add("a", "s", 200, {0, 0, 0, 0});   // unvoiced throughout
    v.add("a", "c", 400, {2, 2, 2, 2});   // no right part in the database
    v.add("_", "_", 100, {0, 0});
    return v;
}

struct Marks : testing::Test {
    TempDir dir;
    OpenDatabase db{dir, marks_voice().layout};
    Synth synth{db.get()};

    // Sets prev to the diphone with the given output lengths and phones.
    void prepare(const char* right, int ls, int rs, Phone* left_phone, Phone* right_phone)
    {
        DiphoneSynth* prev = synth->prev;
        prev->info = db.info("a", right);
        prev->left_samples = ls;
        prev->right_samples = rs;
        prev->left_phone = left_phone;
        prev->right_phone = right_phone;
    }
    std::vector<std::pair<int, int>> marks() const
    {
        std::vector<std::pair<int, int>> out;
        for (int k = 1; k <= synth->prev->mark_count; k++)
            out.emplace_back(synth->mark_frame[k], synth->mark_position[k]);
        return out;
    }
};

Phone* at_hz(const char* name, float ms, float hz)
{
    return make_phone(name, ms, {{0, hz}, {ms, hz}});
}

TEST_F(Marks, WorkedExampleGivesMarksAt120_240_360AndACarryOf40)
{
    prepare("b", 300, 100, at_hz("a", 25, 100), at_hz("b", 25, 100));
    EXPECT_EQ(place_pitch_marks(synth.get()), 0);
    using M = std::vector<std::pair<int, int>>;
    EXPECT_EQ(marks(), (M{{1, 120}, {2, 240}, {4, 360}})) << "frame 3 ends at 350 < 360 and gets none";
    EXPECT_EQ(synth->mark_frame[0], 1);
    EXPECT_EQ(synth->mark_position[0], 0);
    EXPECT_EQ(synth->mark_frame[4], 0);
    EXPECT_EQ(synth->carry, 40);
}

TEST_F(Marks, UnvoicedFramesAdvanceByThePeriodWhateverThePitch)
{
    prepare("s", 300, 100, at_hz("a", 25, 37), at_hz("s", 25, 37));
    place_pitch_marks(synth.get());
    using M = std::vector<std::pair<int, int>>;
    EXPECT_EQ(marks(), (M{{1, 100}, {2, 200}, {2, 300}, {4, 400}}));
    EXPECT_EQ(synth->carry, 0);
}

TEST_F(Marks, EmptyLeftPartTakesNoCarryAndMarksOnlyTheRightPart)
{
    synth->carry = 50;
    prepare("b", 0, 400, at_hz("a", 0, 100), at_hz("b", 40, 100));
    place_pitch_marks(synth.get());
    EXPECT_EQ(synth->prev->left_samples, 0) << "the carry only lengthens a non-empty left part";
    using M = std::vector<std::pair<int, int>>;
    // The left frames map to 0; the right part's 400 samples span frames 3 and 4.
    EXPECT_EQ(marks(), (M{{3, 120}, {4, 240}, {4, 360}}));
    EXPECT_EQ(synth->carry, 50 + 0 + 400 - 360) << "the old carry stays in the sum";
}

TEST_F(Marks, EmptyDatabaseRightPartCarriesTheWholeOutputRightPart)
{
    prepare("c", 240, 500, at_hz("a", 20, 100), at_hz("c", 40, 100));
    place_pitch_marks(synth.get());
    using M = std::vector<std::pair<int, int>>;
    EXPECT_EQ(marks(), (M{{2, 120}, {4, 240}}));
    EXPECT_EQ(synth->carry, 500);
}

TEST_F(Marks, CarryLengthensTheLeftPartAndStretchesThePointsAfterT0)
{
    // rate 12000: c = 240 samples is 20 ms; the left phone lasts 50 ms, so
    // T0 = 50 - 20 = 30 ms. A carry of 120 stretches by 360 / 240 = 1.5.
    synth->carry = 120;
    Phone* left = make_phone("a", 50, {{0, 100}, {30, 100}, {40, 200}, {50, 200}});
    prepare("b", 240, 0, left, at_hz("b", 10, 100));
    place_pitch_marks(synth.get());
    EXPECT_EQ(synth->prev->left_samples, 360);
    EXPECT_EQ(left->points[0].position, 0.0f);
    EXPECT_EQ(left->points[1].position, 30.0f) << "a point at T0 stays";
    EXPECT_EQ(left->points[2].position, 45.0f);
    EXPECT_EQ(left->points[3].position, 60.0f);
}

TEST_F(Marks, T0IsNeverBeforeThePhoneStart)
{
    // c = 600 samples is 50 ms of a 10 ms phone: T0 = max(0, 10 - 50) = 0.
    synth->carry = 300;
    Phone* left = make_phone("a", 10, {{0, 100}, {4, 100}});
    prepare("b", 600, 0, left, at_hz("b", 10, 100));
    place_pitch_marks(synth.get());
    EXPECT_EQ(left->points[0].position, 0.0f);
    EXPECT_EQ(left->points[1].position, 6.0f);
}

TEST_F(Marks, CarryIsBoundedWhenNoMarkEverCoversThePlan)
{
    // A period longer than the diphone, on empty left parts, piles the carry up.
    auto run = [&](int rs, float hz, int times) {
        for (int i = 0; i < times; i++) {
            prepare("b", 0, rs, at_hz("a", 0, 100), at_hz("b", 10, hz));
            place_pitch_marks(synth.get());
            EXPECT_EQ(synth->prev->mark_count, 0);
            phone_free(synth->prev->left_phone);
            phone_free(synth->prev->right_phone);
            synth->prev->left_phone = synth->prev->right_phone = nullptr;
        }
    };
    run(50000000, 0.0002f, 40);
    EXPECT_EQ(synth->carry, MAX_CARRY);
    run(-50000000, 100, 80);
    EXPECT_EQ(synth->carry, -MAX_CARRY);
}

struct PeriodCase {
    int left_samples;
    int position;
    float left_ms;
    std::vector<std::pair<float, float>> left_points;
    std::vector<std::pair<float, float>> right_points;
    int expected;
};

TEST(PeriodLengthAt, TableOfCases)
{
    const std::vector<std::pair<float, float>> worked{{0, 100}, {120, 130}};
    const std::vector<std::pair<float, float>> rising{{0, 100}, {25, 200}};
    const std::vector<PeriodCase> cases{
        // The worked example: 20 ms in, e = 90 ms, 122.5 Hz, 130 samples.
        {800, 320, 120, worked, rising, 130},
        // Right part: e = 62.5 - 50 = 12.5 ms into the right phone, 150 Hz.
        {800, 1000, 120, worked, rising, 106},
        // Right part before msl: e clamps to 0, the first point.
        {800, 800, 120, worked, rising, 160},
        // e past the left phone's end: its last point, in stored order.
        {808, 805, 120, {{0, 100}, {120, 130}, {60, 200}}, rising, 80},
        // Beyond the last point its frequency holds.
        {800, 3000, 120, worked, {{0, 100}, {25, 200}, {40, 250}}, 64},
        // A zero frequency gives 0; a period past the int range counts as 0.
        {800, 1000, 120, worked, {{0, 0}, {100, 0}}, 0},
        {800, 1000, 120, worked, {{0, 1e-6f}, {100, 1e-6f}}, 0},
        {800, 1000, 120, worked, {{0, -200}, {100, -200}}, -80},
    };
    for (std::size_t i = 0; i < cases.size(); i++) {
        const PeriodCase& c = cases[i];
        DiphoneSynth* d = diphone_synth_create();
        d->left_samples = c.left_samples;
        d->left_phone = make_phone("l", c.left_ms, c.left_points);
        d->right_phone = make_phone("r", 100, c.right_points);
        EXPECT_EQ(period_length_at(d, c.position, 16000), c.expected) << "case " << i;
        diphone_synth_free(d);
    }
}

TEST_F(Marks, PeriodWorkedExampleAs130Samples)
{
    // The same example seen through a diphone at 16 kHz.
    DiphoneSynth* d = synth->prev;
    d->left_samples = 800;
    d->left_phone = make_phone("a", 120, {{0, 100}, {120, 130}});
    EXPECT_EQ(period_length_at(d, 320, 16000), 130);
}

struct PanicCase {
    const char* name;
    float hz;
};

TEST(MarksFailure, ZeroNegativeOrUnreachablePitchFailsWithThePanic)
{
    for (PanicCase c : {PanicCase{"zero", 0.0f}, PanicCase{"negative", -100.0f}, PanicCase{"tiny", 1e-9f},
                        PanicCase{"above the rate", 50000.0f}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        OpenDatabase db(dir, marks_voice().layout);
        Synth s(db.get());
        s->prev->info = db.info("a", "b");
        s->prev->left_samples = 300;
        s->prev->right_samples = 100;
        s->prev->left_phone = at_hz("a", 25, c.hz);
        s->prev->right_phone = at_hz("b", 25, c.hz);
        testing::internal::CaptureStderr();
        EXPECT_EQ(place_pitch_marks(s.get()), CODE_CONCAT);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.messages(), "a-b Concat : PANIC, check your pitch :-)\n");
    }
}

// A period of one sample (12000 Hz at 12 kHz) puts a mark on every output
// sample: a right part ending at 1998 holds 1998 marks, one ending at 1999
// needs the 1999th.
int place_one_sample_marks(Database* db, DiphoneInfo* info, int left_samples)
{
    Synth s(db);
    s->prev->info = info;
    s->prev->left_samples = left_samples;
    s->prev->right_samples = 1800;
    s->prev->left_phone = at_hz("a", 20, 12000);
    s->prev->right_phone = at_hz("b", 20, 12000);
    testing::internal::CaptureStderr();
    const int code = place_pitch_marks(s.get());
    testing::internal::GetCapturedStderr();
    if (code == 0) {
        EXPECT_EQ(s->prev->mark_count, 1998);
        EXPECT_EQ(s->mark_position[1998], 1998);
    } else {
        EXPECT_EQ(s.messages(), "a-b Concat : PANIC, check your pitch :-)\n");
    }
    return code;
}

TEST(MarksFailure, The1999thMarkFailsWithThePanic)
{
    TempDir dir;
    OpenDatabase db(dir, marks_voice().layout);
    EXPECT_EQ(place_one_sample_marks(db.get(), db.info("a", "b"), 198), 0);
    EXPECT_EQ(place_one_sample_marks(db.get(), db.info("a", "b"), 199), CODE_CONCAT);
}

}  // namespace
}  // namespace quenda::test
