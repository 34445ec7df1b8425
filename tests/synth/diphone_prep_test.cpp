// Diphone preparation: lookups, the stand-in silence, the proportional split.
#include "engine_fixture.h"

namespace quenda::test {
namespace {

// Rate 16000, P = 100: a-b has 10 frames and half_seg 450 (right length 550),
// b-c has half_seg 300, as in the worked example.
VoiceSpec split_voice()
{
    VoiceSpec v(16000, 100);
    const std::vector<uint8_t> ten(10, 2);
    // Ten frames of P = 100 make a-b 1000 samples long; less its half_seg of 450, the right part
    // is 550.
    v.add("_", "a", 100, {0, 2}).add("a", "b", 450, ten).add("b", "c", 300, {2, 2, 2, 2});
    v.add("c", "_", 100, {2, 0}).add("_", "c", 100, {0, 2});
    v.add("x", "y", 0, {}).add("y", "z", 0, {2, 2});  // x-y empty; y-z all right part
    v.add("_", "x", 100, {0, 0}).add("_", "_", 100, {0, 0});
    return v;
}

// The two pitch points, at the start and at the end, ask for 100 Hz throughout.
Phone* steady(const char* name, float ms)
{
    return make_phone(name, ms, {{0, 100}, {ms, 100}});
}

// Members are destroyed in reverse order, so the synthesizer goes before its database and the
// database before its folder. The destructor's body runs ahead of them all and frees the source.
// Call start once, before the first next_diphone; a second call would lose the earlier source.
struct Prepared {
    TempDir dir;
    OpenDatabase db{dir, split_voice().layout};
    Synth synth{db.get()};
    FakeSource* source = nullptr;
    void start(std::vector<SourceItem> items)
    {
        source = fake_source_create(std::move(items));
        synth_set_source(synth.get(), &source->base);
        synth_reset(synth.get());
    }
    ~Prepared()
    {
        if (source != nullptr)
            fake_source_free(source);
    }
};

TEST(NextDiphone, WorkedExampleSplitsEightyMillisecondsInto828And452)
{
    Prepared p;
    p.start({item(steady("a", 50)), item(steady("b", 80)), item(steady("c", 60))});
    // The three calls make _-a, a-b and b-c in turn, each moving the current diphone to prev, so
    // the last two end up side by side.
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(next_diphone(p.synth.get()), PHONE_OK);
    Synthesizer* s = p.synth.get();
    EXPECT_EQ(s->prev->info, p.db.info("a", "b"));
    EXPECT_EQ(s->cur->info, p.db.info("b", "c"));
    // 80 ms at 16 kHz is 1280 samples. The right part of a-b has 550 and the left part of b-c has
    // 300, so a-b takes 1280 * 550 / 850 = 828.2, cut to 828, and b-c takes the remaining 452.
    EXPECT_EQ(s->prev->right_samples, 828);
    EXPECT_EQ(s->cur->left_samples, 452);
    EXPECT_EQ(s->cur->left_phone, s->prev->right_phone) << "the shared phone";
    EXPECT_STREQ(s->cur->left_phone->name, "b");
    EXPECT_STREQ(s->cur->right_phone->name, "c");
}

TEST(NextDiphone, FirstPhoneOfAPassJoinsTheSilenceThroughTheEmptyPhone)
{
    Prepared p;
    p.start({item(steady("a", 50))});
    ASSERT_EQ(next_diphone(p.synth.get()), PHONE_OK);
    Synthesizer* s = p.synth.get();
    // With nothing spoken before, _-_ stands as the previous diphone, and the phone it shares with
    // _-a is the nameless one, which gives neither side any samples.
    EXPECT_EQ(s->prev->info, p.db.info("_", "_"));
    EXPECT_EQ(s->cur->info, p.db.info("_", "a"));
    EXPECT_EQ(s->prev->right_samples, 0);
    EXPECT_EQ(s->cur->left_samples, 0);
    EXPECT_STREQ(s->cur->left_phone->name, "");
}

TEST(NextDiphone, BothPartsEmptyGiveTheWholePhoneToTheLaterDiphone)
{
    // x-y has no right part, y-z no left part: A + B = 0.
    Prepared p;
    p.start({item(steady("x", 10)), item(steady("y", 30.07f)), item(steady("z", 10))});
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(next_diphone(p.synth.get()), PHONE_OK);
    // The proportional split would divide by A + B, which is 0 here, so the case needs its own
    // answer: 30.07 * 16 = 481.12, cut to 481, all for the later diphone.
    EXPECT_EQ(p.synth->prev->right_samples, 0);
    EXPECT_EQ(p.synth->cur->left_samples, 481);  // trunc(30.07 ms at 16 kHz)
}

TEST(NextDiphone, ScalesEachPhoneByTheRateRatio)
{
    Prepared p;
    p.start({item(make_phone("a", 100, {{0, 120}, {50, 120}}))});
    // Set before the phone is fetched. 32000 over the voice's 16000 is a ratio of 2: times double
    // (100 to 200, 50 to 100) and the frequency halves (120 to 60).
    synth_set_voice_freq(p.synth.get(), 32000);
    ASSERT_EQ(next_diphone(p.synth.get()), PHONE_OK);
    const Phone* a = p.synth->cur->right_phone;
    EXPECT_EQ(a->duration, 200.0f);
    EXPECT_EQ(a->points[1].position, 100.0f);
    EXPECT_EQ(a->points[1].frequency, 60.0f);
}

TEST(NextDiphone, AStatusFromTheSourceChangesNothing)
{
    for (int status : {PHONE_END, PHONE_FLUSH, PHONE_ERROR}) {
        Prepared p;
        p.start({item(steady("a", 50)), status_item(status)});
        ASSERT_EQ(next_diphone(p.synth.get()), PHONE_OK);
        // The pointers are kept from before the call, so a swap of prev and cur made ahead of the
        // source's answer would show up here.
        DiphoneSynth* prev = p.synth->prev;
        DiphoneSynth* cur = p.synth->cur;
        Phone* right = cur->right_phone;
        EXPECT_EQ(next_diphone(p.synth.get()), status);
        EXPECT_EQ(p.synth->prev, prev);
        EXPECT_EQ(p.synth->cur, cur);
        EXPECT_EQ(cur->right_phone, right);
        EXPECT_EQ(cur->info, p.db.info("_", "a"));
    }
}

TEST(NextDiphone, MissingDiphoneUnderIgnoreErrorsStandsInTheSilenceAndCarriesOn)
{
    Prepared p;
    p.start({item(steady("a", 50)), item(steady("q", 40)), item(steady("c", 60))});
    synth_set_ignore_errors(p.synth.get(), 1);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(next_diphone(p.synth.get()), PHONE_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: a-q unkown, replaced with _-_\n");
    // a-q became _-_, so the next lookup is (_, c), not (q, c).
    EXPECT_EQ(p.synth->prev->info, p.db.info("_", "_"));
    EXPECT_EQ(p.synth->cur->info, p.db.info("_", "c"));
    EXPECT_EQ(p.synth.last_code(), CODE_UNKNOWN_DIPHONE);
}

// Every lookup of a pass gives the entry the table's own walk gives, also
// when remembered lookups share a place in the synthesizer's memo (1,600
// names for 1,024 places) and when two entries carry the same names (the
// first in chain order wins, however often it is looked up).
TEST(NextDiphone, RepeatedLookupsGiveTheTablesOwnEntry)
{
    // Forty names, A0 to Z0 and then A1 to N1, give 40 * 40 = 1600 pairs.
    std::vector<std::string> names;
    for (int i = 0; i < 40; i++)
        names.push_back(std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i / 26));
    VoiceSpec v(16000, 100);
    for (const std::string& a : names)
        for (const std::string& b : names)
            v.add(a, b, 100, {2, 2});
    for (const std::string& a : names) {
        v.add("_", a, 100, {0, 2});
        v.add(a, "_", 100, {2, 0});
    }
    // Its half_seg of 50 and single frame set it apart from the first A0-B0, but the test compares
    // info pointers, so even equal contents would not hide a wrong choice.
    v.add(names[0], names[1], 50, {2});  // a second entry named A0-B0
    v.add("_", "_", 100, {0, 0});
    TempDir dir;
    OpenDatabase db(dir, v.layout);
    Synth synth(db.get());

    std::vector<SourceItem> items;
    std::vector<std::string> spoken;
    // A fixed seed repeats the same phones on every run, so a failure can be reproduced.
    uint32_t state = 7;
    for (int i = 0; i < 4000; i++) {
        state = state * 1664525u + 1013904223u;
        // Every fifth phone is A0 or B0 in turn, which makes the doubled pair come up more often.
        // The shift by 8 passes over the generator's low bits, which repeat after short cycles.
        spoken.push_back(i % 5 == 0 ? names[i % 2] : names[(state >> 8) % names.size()]);
        items.push_back(item(steady(spoken.back().c_str(), 50)));
    }
    FakeSource* source = fake_source_create(std::move(items));
    synth_set_source(synth.get(), &source->base);
    synth_reset(synth.get());
    // left follows the synthesizer's own left phone; it starts as the silence because a pass does.
    std::string left = "_";
    for (const std::string& right : spoken) {
        ASSERT_EQ(next_diphone(synth.get()), PHONE_OK);
        const int16_t slot = table_lookup(db->table, left.c_str(), right.c_str());
        ASSERT_GE(slot, 0);
        ASSERT_EQ(synth->cur->info, db->table->slots[slot].info) << left << "-" << right;
        left = right;
    }
    fake_source_free(source);
}

TEST(NextDiphoneFailure, MissingDiphoneWithoutIgnoreErrorsFails)
{
    Prepared p;
    p.start({item(steady("a", 50)), item(steady("q", 40))});
    // _-a exists, so the first call succeeds and the failure belongs to a-q alone.
    EXPECT_EQ(next_diphone(p.synth.get()), PHONE_OK);
    testing::internal::CaptureStderr();
    EXPECT_EQ(next_diphone(p.synth.get()), CODE_UNKNOWN_DIPHONE);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.synth.messages(), "Fatal error: Unkown recovery for a-q segment\n");
}

}  // namespace
}  // namespace quenda::test
