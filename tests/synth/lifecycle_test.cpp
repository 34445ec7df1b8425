// The synthesizer's state: window, defaults, settings, reset to silence, and
// the ownership of the phones it is handed.
#include <cmath>

#include "engine_fixture.h"

namespace quenda::test {
namespace {

// Holds the four diphones that _ and a can form, with code 0 on the frames at the silence side and
// 2 on those at the a side. No fill is given, so the stored samples are zeros.
VoiceSpec two_phoneme_voice(int16_t rate = 16000, uint8_t period = 80)
{
    VoiceSpec v(rate, period);
    v.add("_", "a", period, {0, 2}).add("a", "_", period, {2, 0}).add("a", "a", period, {2, 2});
    v.add("_", "_", period, {0, 0});
    return v;
}

TEST(Window, RaisedCosineOfTwoPeriodsScaledByTheVolume)
{
    float w[400];
    fill_window(w, 160, 0.75f);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[80], 0.75f);
    for (int i = 0; i < 80; i++) {
        // Half a window apart the cosine changes sign, so the two overlapping halves add up to the
        // volume: at i = 40 both values are 0.375 and sum to 0.75.
        EXPECT_NEAR(w[i] + w[i + 80], 0.75f, 1e-6) << i;
        EXPECT_EQ(w[i + 1], w[159 - i]) << "symmetric about the peak at " << i;
    }
    // Each value is the double-precision product rounded once to float.
    const double pi = 3.141592653589793;
    // The comparison is exact, so the factors are multiplied in this order; another grouping could
    // round differently.
    EXPECT_EQ(w[37], static_cast<float>(0.5 * 0.75 * (1.0 - std::cos(((2.0 * pi) * 37) / 160.0))));
}

TEST(Lifecycle, CreateSetsTheDefaults)
{
    TempDir dir;
    OpenDatabase db(dir, two_phoneme_voice().layout);
    Synth synth(db.get());
    EXPECT_EQ(synth->database, db.get());
    EXPECT_EQ(synth_output_rate(synth.get()), 16000);
    EXPECT_EQ(synth->rate_ratio, 1.0f);
    EXPECT_EQ(synth_volume(synth.get()), 1.0f);
    EXPECT_EQ(synth_smoothing(synth.get()), 1);
    EXPECT_EQ(synth_ignore_errors(synth.get()), 0);
    EXPECT_EQ(synth->carry, 0);
    EXPECT_EQ(synth->samples_written, 0);
    EXPECT_EQ(synth->saturated, 0);
    EXPECT_EQ(synth->tail_zone, 1000);
    // Index 80 is one period into the window, its peak, which equals the volume of 1.
    EXPECT_EQ(synth->window[80], 1.0f);
}

TEST(Lifecycle, SettersStoreAndTheVolumeRecomputesTheWindow)
{
    TempDir dir;
    OpenDatabase db(dir, two_phoneme_voice().layout);
    Synth synth(db.get());
    synth_set_volume(synth.get(), 0.0f);
    for (int i = 0; i < 160; i++)
        ASSERT_EQ(synth->window[i], 0.0f) << "volume 0 makes the window silent at " << i;
    synth_set_volume(synth.get(), 2.5f);
    EXPECT_EQ(synth_volume(synth.get()), 2.5f);
    EXPECT_EQ(synth->window[80], 2.5f);
    synth_set_smoothing(synth.get(), 0);
    synth_set_ignore_errors(synth.get(), 1);
    EXPECT_EQ(synth_smoothing(synth.get()), 0);
    EXPECT_EQ(synth_ignore_errors(synth.get()), 1);
}

TEST(Lifecycle, VoiceFrequencySetsTheOutputRateAndTheRatio)
{
    TempDir dir;
    OpenDatabase db(dir, two_phoneme_voice().layout);
    Synth synth(db.get());
    synth_set_voice_freq(synth.get(), 22050);
    EXPECT_EQ(synth_output_rate(synth.get()), 22050);
    // 22050 / 16000 is 1.378125, divided in double and rounded once to float.
    EXPECT_EQ(synth->rate_ratio, static_cast<float>(22050.0 / 16000.0));
    synth_set_voice_freq(synth.get(), 16000);
    EXPECT_EQ(synth->rate_ratio, 1.0f) << "the database rate gives exactly 1";
}

TEST(Lifecycle, ResetStartsFromTheSilenceDiphoneWithAnEmptyPhone)
{
    TempDir dir;
    OpenDatabase db(dir, two_phoneme_voice().layout);
    Synth synth(db.get());
    // Values unlike the defaults, so the checks below can tell what reset clears (the accumulator)
    // from what it keeps (the other three).
    synth->accumulator[7] = 5.0f;
    synth->carry = 12;
    synth->samples_written = 34;
    synth->tail_zone = 3;
    EXPECT_EQ(synth_reset(synth.get()), 0);  // directly after create: nothing to free
    EXPECT_EQ(synth->cur->info, db.info("_", "_"));
    ASSERT_NE(synth->cur->right_phone, nullptr);
    EXPECT_STREQ(synth->cur->right_phone->name, "");
    EXPECT_EQ(synth->cur->right_phone->duration, 0.0f);
    EXPECT_EQ(synth->cur->right_phone->point_count, 0);
    EXPECT_EQ(synth->cur->left_phone, nullptr);
    EXPECT_EQ(synth->prev->info, nullptr);
    for (float x : synth->accumulator)
        ASSERT_EQ(x, 0.0f);
    // What runs across passes is left alone.
    EXPECT_EQ(synth->carry, 12);
    EXPECT_EQ(synth->samples_written, 34);
    EXPECT_EQ(synth->tail_zone, 3);
}

TEST(Lifecycle, EveryDeliveredPhoneIsFreedExactlyOnce)
{
    // The sanitizer build turns a double free or a leak here into a failure.
    TempDir dir;
    OpenDatabase db(dir, two_phoneme_voice().layout);
    CapturedOutput out;
    // The leading silence counts too, so one to five phones come before the flush.
    for (int phones = 0; phones <= 4; phones++) {
        Synth synth(db.get());
        std::vector<SourceItem> items{item(make_phone("_", 0, {{0, 200}}))};
        for (int i = 0; i < phones; i++)
            items.push_back(item(make_phone("a", 20, {{0, 200}, {20, 200}})));
        items.push_back(status_item(PHONE_FLUSH));
        items.push_back(item(make_phone("_", 0, {{0, 200}})));
        items.push_back(item(make_phone("a", 20, {{0, 200}, {20, 200}})));
        // The list is copied, but the copy points to the same phones. From here on the source owns
        // them until it delivers them; the local vector must not free them.
        FakeSource* source = fake_source_create(items);
        synth_set_source(synth.get(), &source->base);
        synth_reset(synth.get());
        EXPECT_EQ(synth_run(synth.get()), PHONE_FLUSH);
        // Drops what the first pass left in the synthesizer and starts the second from the silence
        // diphone.
        synth_reset(synth.get());
        // The second pass ends in the middle of the source: the synthesizer
        // still holds its last two phones when it is freed.
        next_diphone(synth.get());
        next_diphone(synth.get());
        // Both phones after the flush have been delivered, so this frees the list but neither of
        // them; synth frees the two when it goes out of scope at the end of the iteration.
        fake_source_free(source);
    }
}

TEST(LifecycleFailure, ResetWithoutTheSilenceDiphoneFails)
{
    TempDir dir;
    VoiceSpec v(16000, 80);
    v.add("a", "a", 80, {2, 2}).add("_", "a", 80, {0, 2});  // silence "_", but no _-_
    OpenDatabase db(dir, v.layout);
    Synth synth(db.get());
    testing::internal::CaptureStderr();
    EXPECT_EQ(synth_reset(synth.get()), CODE_SILENCE);
    testing::internal::GetCapturedStderr();
    // receive stores the text before printing it, so messages() has it even though the captured
    // stderr was discarded.
    EXPECT_EQ(synth.messages(), "_-_ PANIC with _!\n");
}

}  // namespace
}  // namespace quenda::test
