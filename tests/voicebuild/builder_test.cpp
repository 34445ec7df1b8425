// The builder on voices the tests record: periods, voicing, boundaries,
// silence, aliases, limits, and the database read back by the project's reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "build_error.h"
#include "database/database.h"
#include "database/diphone_table.h"
#include "synth/diphone_synth.h"
#include "voice_fixture.h"

namespace quenda::voicebuild::test {
namespace {

using quenda::test::TempDir;

const writer::DiphoneEntry* find(const writer::DatabaseDescription& desc, const std::string& left, const std::string& right) {
    for (const writer::DiphoneEntry& e : desc.diphones) {
        if (e.left == left && e.right == right) return &e;
    }
    return nullptr;
}

// Stored period of each frame, as the reader maps them (0-based).
std::vector<std::size_t> periods_of(const std::vector<uint8_t>& voicing) {
    // The bit of value 2 marks a voiced frame. Each frame takes one stored period, and a voiced
    // frame that follows an unvoiced one first skips a period, so the codes 0 0 2 2 0 map to
    // periods 0 1 3 4 5.
    std::vector<std::size_t> out;
    std::size_t p = 0;
    // Starting as if a voiced frame came before keeps a diphone that opens voiced at period 0:
    // codes 2 2 map to 0 1, with nothing skipped.
    bool previous = true;
    for (uint8_t c : voicing) {
        if (!previous && (c & 2)) ++p;
        out.push_back(p++);
        previous = (c & 2) != 0;
    }
    return out;
}

double energy(const int16_t* p, int from, int to) {
    double e = 0.0;
    for (int i = from; i < to; ++i) e += static_cast<double>(p[i]) * p[i];
    return e;
}

// GoogleTest constructs the fixture anew for each test, so a test may change options and build
// repeatedly without touching the others. The members must keep this order, since the files are
// written into dir and options are made from files.
class RecordedVoice : public ::testing::Test {
protected:
    TempDir dir;
    RecordingSetFiles files = write_recording_set(dir);
    BuildOptions options = recording_options(files);
};

TEST_F(RecordedVoice, StoresEveryFrameAtThePeriodWithItsVoicingAndBoundary) {
    const BuildResult result = build_voice(options);
    const writer::DatabaseDescription& desc = result.desc;
    EXPECT_EQ(desc.version, "3.01h");
    EXPECT_EQ(desc.coding, 1);
    EXPECT_EQ(desc.sample_rate, RATE);
    ASSERT_EQ(desc.period, PERIOD);
    // The table below names seven of these eight. The eighth is the cluster variant s_-_s, which
    // the alias test finds as the source of s-s.
    ASSERT_EQ(desc.diphones.size(), 8u);
    EXPECT_EQ(desc.diphones.back().left, "_");
    EXPECT_EQ(desc.diphones.back().right, "_");

    // Source length of the left part, and the codes of the two phones. A
    // vowel period of 128 samples becomes one of 160 in the database.
    struct Case {
        const char* left;
        const char* right;
        double left_source_seconds;
        bool vowel_left;
        uint8_t left_code, right_code;
    };
    const Case cases[] = {
        {"_", "_", 0.05, false, 0, 0}, {"_", "a", 0.10, false, 0, 2}, {"a", "s", 0.15, true, 2, 0},
        {"s", "_", 0.10, false, 0, 0}, {"_", "s", 0.10, false, 0, 0}, {"s", "a", 0.10, false, 0, 2},
        {"a", "_", 0.15, true, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + "-" + c.right);
        const writer::DiphoneEntry* e = find(desc, c.left, c.right);
        ASSERT_NE(e, nullptr);
        // A change from unvoiced to voiced skips a period, so a diphone such as _-a stores more
        // periods than it has frames. The size is therefore checked against the derived count and
        // not against voicing.size().
        EXPECT_EQ(e->samples.size(), static_cast<std::size_t>(writer::derived_period_count(e->voicing)) * PERIOD);
        // Vowel parts stretch with the period, silence and s do not. For a-s, 0.15 s at 16000 Hz
        // is 2400 samples, and times 160/128 gives 3000; for _-a, 0.10 s stays at 1600.
        const double expected = c.left_source_seconds * RATE * (c.vowel_left ? double(PERIOD) / VOWEL_T : 1.0);
        EXPECT_LE(std::fabs(e->half_seg - expected), PERIOD) << "half_seg " << e->half_seg;
        // half_seg counts samples, so 3000 becomes frame 18. Frames up to 15 must then carry the
        // left code and frames from 21 on the right one; the five between are left unchecked, so a
        // voicing change placed a frame or two off still passes.
        const int boundary_frame = e->half_seg / PERIOD;
        for (int f = 0; f < static_cast<int>(e->voicing.size()); ++f) {
            if (f < boundary_frame - 2) {
                EXPECT_EQ(e->voicing[f], c.left_code) << "frame " << f;
            }
            if (f > boundary_frame + 2) {
                EXPECT_EQ(e->voicing[f], c.right_code) << "frame " << f;
            }
        }
    }
}

TEST_F(RecordedVoice, VoicedPeriodsAreSeamlessCyclesWithTheEpochFirst) {
    const BuildResult result = build_voice(options);
    for (const auto& [left, right] : {std::pair{"_", "a"}, std::pair{"a", "s"}, std::pair{"s", "a"}}) {
        SCOPED_TRACE(std::string(left) + "-" + right);
        const writer::DiphoneEntry* e = find(result.desc, left, right);
        ASSERT_NE(e, nullptr);
        const std::vector<std::size_t> periods = periods_of(e->voicing);
        std::vector<const int16_t*> voiced;
        for (std::size_t f = 0; f < e->voicing.size(); ++f) {
            // Frame and period numbers part after a change to voiced, so the offset goes through
            // periods_of and not through f. The pointers lead into result, which outlives them.
            if (e->voicing[f] & 2) voiced.push_back(e->samples.data() + periods[f] * PERIOD);
        }
        // Leaves the loop below something to check: with ten voiced periods, i runs over 3, 4 and
        // 5.
        ASSERT_GE(voiced.size(), 10u);
        // Away from the edges of the vowel, where the analysis window sees
        // its neighbours, the recording is exactly periodic.
        for (std::size_t i = 3; i + 4 < voiced.size(); ++i) {
            const int16_t* p = voiced[i];
            EXPECT_LT(relative_difference(p, voiced[i + 1], PERIOD), 0.05) << "period " << i;
            int interior = 0;
            // The largest step between neighbouring samples inside the period is the yardstick for
            // the step from its last sample back to its first, which may not be steeper if the
            // period is to repeat without a click.
            for (int n = 1; n < PERIOD; ++n) interior = std::max(interior, std::abs(p[n] - p[n - 1]));
            EXPECT_LE(std::abs(p[0] - p[PERIOD - 1]), interior) << "period " << i << " jumps at its wrap";
            // The resonances decay after the excitation at sample 0.
            EXPECT_GT(energy(p, 0, PERIOD / 4), 2.0 * energy(p, PERIOD / 2, 3 * PERIOD / 4)) << "period " << i;
        }
    }
}

TEST_F(RecordedVoice, AddsAliasesFromClusterVariantsTheAliasFileAndItsRules) {
    options.alias_file = dir.write("aliases", "# comment\na-a a-s\n*-x _-*\nq-* s-*\n");
    options.phonemes = {"a", "s", "x"};
    // x has no diphone: x-... pairs stay absent, so the build refuses.
    EXPECT_THROW(build_voice(options), BuildError);
    options.phonemes = {"a", "s"};
    const BuildResult result = build_voice(options);
    auto alias_of = [&](const std::string& l, const std::string& r) -> const writer::AliasEntry* {
        for (const writer::AliasEntry& a : result.desc.aliases) {
            if (a.new_left == l && a.new_right == r) return &a;
        }
        return nullptr;
    };
    ASSERT_NE(alias_of("s", "s"), nullptr);
    EXPECT_EQ(alias_of("s", "s")->source_left, "s_");
    EXPECT_EQ(alias_of("s", "s")->source_right, "_s");
    ASSERT_NE(alias_of("a", "a"), nullptr);
    EXPECT_EQ(alias_of("a", "a")->source_left, "a");
    EXPECT_EQ(alias_of("a", "a")->source_right, "s");
    EXPECT_EQ(result.summary.cluster_aliases, 1u);
    EXPECT_EQ(result.summary.file_aliases, 1u);
    EXPECT_TRUE(result.summary.missing_pairs.empty());
}

TEST_F(RecordedVoice, FallbackRulesFillAbsentPairsAndAbsentPairsAreReported) {
    // Without the cluster variant nothing stands in for s-s, and no alias file is set yet that
    // would cover a-a, so both pairs are absent.
    options.cluster_aliases = false;
    // Without --phonemes an absent pair is a warning; with it, a refusal.
    BuildResult warned = build_voice(options);
    EXPECT_EQ(warned.summary.missing_pairs, (std::vector<std::string>{"a-a", "s-s"}));
    EXPECT_EQ(warned.summary.warnings["missing pair"].size(), 2u);
    options.phonemes = {"a", "s"};
    try {
        build_voice(options);
        FAIL() << "absent pairs accepted";
    } catch (const BuildError& e) {
        EXPECT_NE(std::string(e.what()).find("2 plain pairs absent"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("a-a s-s"), std::string::npos) << e.what();
    }
    // The rule *-a _-* gives a-a the source _-a, and s-* _-* gives s-s the source _-s. The options
    // still list the phonemes, so this build goes through only because both gaps are filled.
    options.alias_file = dir.write("rules", "*-a _-*\ns-* _-*\n");
    const BuildResult filled = build_voice(options);
    EXPECT_EQ(filled.summary.fallback_aliases, 2u);
    ASSERT_EQ(filled.desc.aliases.size(), 2u);
    EXPECT_EQ(filled.desc.aliases[0].source_left + "-" + filled.desc.aliases[0].source_right, "_-a");
    EXPECT_EQ(filled.desc.aliases[1].source_left + "-" + filled.desc.aliases[1].source_right, "_-s");
}

TEST_F(RecordedVoice, AliasFileEntriesThatCannotApplyAreSkippedWithAWarning) {
    // The first line aliases a pair that is recorded, the second takes a source that is not. No
    // phonemes are set, so a-a staying absent does not end the build and both messages reach the
    // summary.
    options.alias_file = dir.write("aliases", "a-s _-a\na-a q-q\n");
    const BuildResult result = build_voice(options);
    ASSERT_EQ(result.summary.warnings.at("alias skipped").size(), 2u);
    EXPECT_NE(result.summary.warnings.at("alias skipped")[0].find("a-s is present already"), std::string::npos);
    EXPECT_NE(result.summary.warnings.at("alias skipped")[1].find("its source q-q is absent"), std::string::npos);
}

TEST_F(RecordedVoice, DeclaredVoicingOverridesThePeriodicityTest) {
    struct Case {
        const char* phone;
        VoicingMode mode;
        uint8_t code;
    };
    for (const Case& c : {Case{"a", VoicingMode::Unvoiced, 0}, Case{"s", VoicingMode::Voiced, 2}}) {
        SCOPED_TRACE(c.phone);
        options.voicing.clear();
        options.voicing[c.phone] = c.mode;
        const BuildResult result = build_voice(options);
        const writer::DiphoneEntry* e = find(result.desc, "a", "s");
        ASSERT_NE(e, nullptr);
        const int boundary = e->half_seg / PERIOD;
        const bool left = std::string(c.phone) == "a";
        for (int f = 0; f < static_cast<int>(e->voicing.size()); ++f) {
            // Picks the side of the declared phone and leaves out the frames next to the boundary:
            // those below boundary - 1 are checked for a, those above boundary + 1 for s.
            if (left ? f < boundary - 1 : f > boundary + 1) {
                EXPECT_EQ(e->voicing[f], c.code) << "frame " << f;
            }
        }
        EXPECT_EQ(e->samples.size(), static_cast<std::size_t>(writer::derived_period_count(e->voicing)) * PERIOD);
    }
}

TEST_F(RecordedVoice, JoinBlendMakesBothSidesOfAJoinAlike) {
    // s-a (rec2) ends and a-s (rec1) starts in vowels of different formants.
    auto join_difference = [&](double blend) {
        options.join_blend = blend;
        const BuildResult result = build_voice(options);
        const writer::DiphoneEntry* x = find(result.desc, "s", "a");
        const writer::DiphoneEntry* y = find(result.desc, "a", "s");
        // Comparing single periods makes sense only if the frames on both sides of the join are
        // voiced. This is an EXPECT because the ASSERT macros return void and cannot stand in a
        // lambda that returns a double.
        EXPECT_TRUE((x->voicing.back() & 2) && (y->voicing.front() & 2));
        const std::vector<std::size_t> periods = periods_of(x->voicing);
        // Compares the last stored period of s-a with the first of a-s. The latter opens voiced,
        // so its first frame is period 0 and needs no offset.
        return relative_difference(x->samples.data() + periods.back() * PERIOD, y->samples.data(), PERIOD);
    };
    // The unblended difference is the measure for the blended ones. Above 0.3 it shows that the
    // two vowels really differ, without which a drop below three quarters of it would prove
    // little.
    const double apart = join_difference(0.0);
    EXPECT_GT(apart, 0.3);
    EXPECT_LT(join_difference(0.5), 0.75 * apart);
    // All the way, with no averaging with the neighbours: one period.
    options.neighbour_weight = 0.0;
    options.alignment_limit = 0.0;
    EXPECT_LT(join_difference(1.0), 0.01);
}

TEST_F(RecordedVoice, OtherPeriodsAndTheirLimit) {
    options.period = 100;
    const BuildResult result = build_voice(options);
    EXPECT_EQ(result.desc.period, 100);
    const writer::DiphoneEntry* e = find(result.desc, "a", "s");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->samples.size(), static_cast<std::size_t>(writer::derived_period_count(e->voicing)) * 100);
    // With 100 samples per period, the 2400 source samples of the vowel become 2400 * 100/128 =
    // 1875, again within one period.
    EXPECT_LE(std::fabs(e->half_seg - 0.15 * RATE * 100.0 / VOWEL_T), 100);
    options.period = 201;
    EXPECT_THROW(build_voice(options), BuildError);
}

TEST_F(RecordedVoice, ScalesTheVoiceToThePeakLevel) {
    for (double peak : {10000.0, 30000.0}) {
        options.peak = peak;
        const BuildResult result = build_voice(options);
        int largest = 0;
        for (const writer::DiphoneEntry& e : result.desc.diphones) {
            for (int16_t v : e.samples) largest = std::max(largest, std::abs(static_cast<int>(v)));
        }
        EXPECT_EQ(largest, static_cast<int>(peak));
    }
}

TEST_F(RecordedVoice, BuildsTheSameBytesEveryTime) {
    EXPECT_EQ(writer::serialize_database(build_voice(options).desc), writer::serialize_database(build_voice(options).desc));
}

TEST_F(RecordedVoice, WritesADatabaseTheReaderLoadsDiphoneByDiphone) {
    // The lines of three and of five dashes cut the notice into sections. Blank lines at the edges
    // go and the empty last section is dropped, so the database holds "test voice", then the two
    // licence lines, then the build line as info[2].
    options.notice_file = dir.write("NOTICE", "test voice\n\n---\nlicence\nline two\n-----\n\n");
    options.alias_file = dir.write("aliases", "a-a a-s\n");
    BuildResult result = build_voice(options);
    const std::string path = dir.file("voice.db");
    write_voice(result, path);
    EXPECT_EQ(result.summary.size_bytes, quenda::test::read_file(path).size());

    Database* db = nullptr;
    EXPECT_EQ(open_database(path.c_str(), nullptr, nullptr, Diagnostics{}, &db), 0);
    ASSERT_NE(db, nullptr);
    EXPECT_STREQ(db->silence, "_");
    EXPECT_EQ(db->period, PERIOD);
    EXPECT_EQ(db->sample_rate, RATE);
    ASSERT_GE(db->info_count, 3);
    EXPECT_STREQ(db->info[0], "test voice");
    EXPECT_STREQ(db->info[1], "licence\nline two");
    EXPECT_EQ(std::string(db->info[2]).rfind("Built by quenda-build from voice.index: 8 diphones, 2 aliases", 0), 0u)
        << db->info[2];
    auto* slot = new DiphoneSynth();
    for (const writer::DiphoneEntry& e : result.desc.diphones) {
        SCOPED_TRACE(e.left + "-" + e.right);
        const int16_t index = table_lookup(db->table, e.left.c_str(), e.right.c_str());
        ASSERT_GE(index, 0);
        // load_diphone_wave works on the entry set here. It points into the database's table, so
        // db is closed after the last use of slot.
        slot->info = db->table->slots[index].info;
        load_diphone_wave(db, slot->info, slot);
        EXPECT_EQ(slot->info->half_seg, e.half_seg);
        // Asserting equal lengths first keeps std::equal inside the loaded periods. The samples
        // must come back unchanged, not merely close.
        ASSERT_EQ(static_cast<std::size_t>(slot->period_count) * PERIOD, e.samples.size());
        EXPECT_TRUE(std::equal(e.samples.begin(), e.samples.end(), slot->samples));
    }
    for (const auto& [l, r] : {std::pair{"a", "a"}, std::pair{"s", "s"}}) {
        EXPECT_GE(table_lookup(db->table, l, r), 0) << l << "-" << r;
    }
    delete slot;
    db->close(db);
}

TEST(VoiceLimits, TrimsALongSilenceToTheFormatsLimitsOnTheSilenceSide) {
    TempDir dir;
    const Recording rec = record({{'_', 0.9}, {'a', 0.3}, {'_', 0.1}}, 3);
    write_wav(dir.file("long.wav"), rec.samples);
    dir.write("long.pm", pitch_mark_text(rec.marks, MarkFormat::PlainTimes));
    BuildOptions o;
    // The _-_ line is there because a voice without its silence diphone is refused. The _-a line
    // takes 0.9 s of silence, 14400 samples at 16000 Hz, and 0.2 s of vowel.
    o.recordings.index = dir.write("index", "_-_ long 0.1 0.2 0.3\n_-a long 0.0 0.9 1.1\n");
    o.recordings.wav_dir = dir.path();
    o.recordings.pm_dir = dir.path();
    o.silence = "_";
    const BuildResult result = build_voice(o);
    const writer::DiphoneEntry* e = find(result.desc, "_", "a");
    ASSERT_NE(e, nullptr);
    // The upper bound is the limit, and the lower one shows that little more than needed is cut.
    // The 25 vowel periods of 160 samples take 4000, which leaves about 6000 for the silence.
    EXPECT_LE(e->samples.size(), 10000u);
    EXPECT_GT(e->samples.size(), 9000u);
    std::size_t voiced = 0;
    for (uint8_t c : e->voicing) voiced += (c & 2) != 0;
    EXPECT_GE(voiced, 23u);  // 0.2 s of 125 Hz vowel, all kept
    ASSERT_EQ(result.summary.warnings.count("trimmed"), 1u);
    EXPECT_NE(result.summary.warnings.at("trimmed")[0].find("cut from the silence side"), std::string::npos);
    EXPECT_EQ(e->voicing.front(), 0);
}

TEST(GroupedVoice, BuildsFromAGroupedLpcFile) {
    TempDir dir;
    BuildOptions o;
    o.group_file = dir.write("test.group", group_file_bytes());
    o.renames = {{"pau", "_"}};
    BuildResult result = build_voice(o);
    const writer::DatabaseDescription& desc = result.desc;
    ASSERT_EQ(desc.diphones.size(), 4u);
    EXPECT_EQ(desc.diphones.back().left, "_");
    EXPECT_EQ(desc.diphones.back().right, "_");
    struct Case {
        const char* left;
        const char* right;
        int voiced, unvoiced, half_seg;
    };
    // half_seg counts 160 samples for each unvoiced frame of the left part and PERIOD for each
    // voiced one: 10 * 160 for _-a, 12 * PERIOD for a-_.
    for (const Case& c : {Case{"_", "a", 12, 10, 10 * 160}, Case{"a", "_", 12, 10, 12 * PERIOD},
                          Case{"a", "a", 24, 0, 12 * PERIOD}, Case{"_", "_", 0, 20, 10 * 160}}) {
        SCOPED_TRACE(std::string(c.left) + "-" + c.right);
        const writer::DiphoneEntry* e = find(desc, c.left, c.right);
        ASSERT_NE(e, nullptr);
        int voiced = 0, unvoiced = 0;
        for (uint8_t code : e->voicing) ++((code & 2) ? voiced : unvoiced);
        EXPECT_EQ(voiced, c.voiced);
        EXPECT_EQ(unvoiced, c.unvoiced);
        EXPECT_LE(std::abs(e->half_seg - c.half_seg), PERIOD);
    }
    write_voice(result, dir.file("group.db"));
    Database* db = nullptr;
    EXPECT_EQ(open_database(dir.file("group.db").c_str(), nullptr, nullptr, Diagnostics{}, &db), 0);
    EXPECT_STREQ(db->silence, "_");
    db->close(db);
}

}  // namespace
}  // namespace quenda::voicebuild::test
