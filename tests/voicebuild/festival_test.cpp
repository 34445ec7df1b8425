// Converting a Festival diphone voice: what its definition says (silence,
// default diphone, alternates, phone set), and the report of absent pairs
// by phoneme with the rules that would fill them.
#include <gtest/gtest.h>

#include <filesystem>

#include "build_error.h"
#include "festival_voice.h"
#include "pair_report.h"
#include "voice_fixture.h"

namespace quenda::voicebuild::test {
namespace {

using quenda::test::run_process;
using quenda::test::TempDir;

// A definition as the Debian packages write them: an ungrouped and a grouped
// database definition, the phone set selected inside the voice function.
const char* const DEFINITION = R"scm(
;;; A test voice; "quoted (parentheses)" in comments are not read.
(defvar test_dir (cdr (assoc 'test_diphone voice-locations)))
(set! test_lpc_sep
      (list '(name "test_lpc_sep") '(grouped "false") '(default_diphone "a-a")))
(set! test_lpc_group
      (list
       '(name "test_lpc_group")
       (list 'index_file (path-append test_dir "group/test.group"))
       '(grouped "true")
       '(alternates_left ((ah a)))
       '(alternates_right (($a a) (aa a)))
       '(default_diphone "sil-sil")))
(define (voice_test_diphone)
  (Parameter.set 'PhoneSet 'testset)
  (PhoneSet.select 'testset)
  (us_db_select test_db_name))
)scm";

// Each phone row gives its values in the order of the feature list, so sh has vc -, vheight 0 and
// ctype f. The silences name h# as well as sil, but the group file has a silence diphone for sil
// alone.
const char* const PHONE_SET = R"scm(
(defPhoneSet
  testset
  ((vc + -) (vheight 1 2 3 0) (ctype s f n 0))
  ((sil - 0 0) (a + 3 0) (aa + 3 0) (i + 1 0) (s - 0 f) (sh - 0 f) (n - 0 n)))
(PhoneSet.silences '(h# sil))
(provide 'testset)
)scm";

struct FestivalLayout {
    std::string group, definition, library;
};

// VOICE/group/test.group, VOICE/festvox/test_diphone.scm and a library
// folder holding the phone set one level down; the group file's silence is
// "sil" (the fixture's "pau" renamed in its index).
FestivalLayout write_layout(const TempDir& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir.file("test_diphone/group"));
    fs::create_directories(dir.file("test_diphone/festvox"));
    fs::create_directories(dir.file("lib/lang"));
    std::string group = group_file_bytes();
    // The first track header marks the end of the index. Renaming stops there, so a chance "pau"
    // in the binary data stays as it is.
    const std::size_t data = group.find("EST_File Track");
    for (std::size_t at = group.find("pau"); at != std::string::npos && at < data; at = group.find("pau", at)) {
        // Old and new name are both three bytes long, so data and everything after the index keep
        // their places. "sil" contains no "pau", so searching again from the same position moves
        // on.
        group.replace(at, 3, "sil");
    }
    FestivalLayout l;
    l.group = dir.write("test_diphone/group/test.group", group);
    l.definition = dir.write("test_diphone/festvox/test_diphone.scm", DEFINITION);
    dir.write("lib/lang/test_phones.scm", PHONE_SET);
    dir.write("lib/broken.scm", "(defPhoneSet testset (unclosed");  // not the one: passed over
    l.library = dir.file("lib");
    return l;
}

TEST(FestivalDefinition, GivesTheGroupedDatabasesSilenceDefaultDiphoneAndAlternates) {
    TempDir dir;
    const FestivalLayout l = write_layout(dir);
    // The search starts from the group file's path alone and must reach the festvox folder that
    // lies beside the group folder.
    EXPECT_EQ(find_festival_definition(l.group), l.definition);
    // The second argument asks for the grouped definition, whose default diphone is sil-sil. The
    // names read from the group file decide which of the phone set's silences the source really
    // has.
    const FestivalVoice v = read_festival_voice(l.definition, true, l.group, {l.library}, read_group_names(l.group));
    EXPECT_EQ(v.default_diphone, "sil-sil");
    EXPECT_EQ(v.phone_set, "testset");
    EXPECT_EQ(v.phone_set_file, l.library + "/lang/test_phones.scm");
    EXPECT_EQ(v.silences, (std::vector<std::string>{"h#", "sil"}));
    EXPECT_EQ(v.silence, "sil");  // the default diphone's, and the only one the source has
    EXPECT_EQ(v.alternates_left, (std::vector<std::pair<std::string, std::string>>{{"ah", "a"}}));
    EXPECT_EQ(v.alternates_right, (std::vector<std::pair<std::string, std::string>>{{"$a", "a"}, {"aa", "a"}}));
    EXPECT_EQ(v.feature_names, (std::vector<std::string>{"vc", "vheight", "ctype"}));
    EXPECT_EQ(v.features.at("sh"), (std::vector<std::string>{"-", "0", "f"}));
    // Read for recordings, the ungrouped definition applies.
    EXPECT_EQ(read_festival_voice(l.definition, false, "", {l.library}, {}).default_diphone, "a-a");
}

TEST(FestivalDefinition, RefusesWhatItCannotUse) {
    TempDir dir;
    const FestivalLayout l = write_layout(dir);
    const std::vector<std::string> names = read_group_names(l.group);
    // Runs one definition text against the same group file and returns the error, or "accepted",
    // which matches none of the expected texts. Each call overwrites other.scm.
    auto message = [&](const std::string& scm, const std::vector<std::string>& source) {
        try {
            read_festival_voice(dir.write("other.scm", scm), true, l.group, {l.library}, source);
        } catch (const BuildError& e) {
            return std::string(e.what());
        }
        return std::string("accepted");
    };
    const std::string select = "(PhoneSet.select 'testset)\n";
    // This source offers a-a alone, so neither h#-h# nor sil-sil exists. The cases below pass the
    // group file's own names and fail for reasons found in the definition.
    EXPECT_NE(message(select, {"a-a"}).find("none of the phone set's silences h# sil has a silence diphone"),
              std::string::npos);
    EXPECT_NE(message("(PhoneSet.select 'nosuchset)", names).find("phone set 'nosuchset' not found"), std::string::npos);
    EXPECT_NE(message("(define (f) t)", names).find("no silence found (it selects no phone set)"), std::string::npos);
    EXPECT_NE(message(select + "(list '(default_diphone \"x-y\"))", names).find("default diphone x-y is not in the source"),
              std::string::npos);
    EXPECT_EQ(message(select + "(list '(grouped \"true\")\n  (oops", names), dir.file("other.scm") + ":3: list not closed");
    EXPECT_EQ(message("(a))", names), dir.file("other.scm") + ":1: unexpected ')'");
    EXPECT_THROW(find_festival_definition(dir.file("nowhere/group/x.group")), BuildError);
}

TEST(FestivalDefinition, BuildsWithTheSilenceItNames) {
    TempDir dir;
    const FestivalLayout l = write_layout(dir);
    const std::string output = dir.file("voice.db");
    // Without the definition the default silence pau is not there.
    auto r = run_process(QUENDA_BUILD_TOOL, {"--group", l.group, "-o", output});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no silence diphone pau-pau"), std::string::npos) << r.err;
    r = run_process(QUENDA_BUILD_TOOL, {"--group", l.group, "--festival-voice", "auto", "--festival-lib", l.library,
                                        "--rename", "sil=_", "-o", output});
    ASSERT_EQ(r.status, 0) << r.err;
    // The line reports the silence under its source name sil, although the rename makes it _ in
    // the database. The three alternates are one on the left and two on the right.
    EXPECT_NE(r.out.find("Festival definition " + l.definition + ": phone set testset (" + l.library +
                         "/lang/test_phones.scm), silence sil, default diphone sil-sil, 3 alternates\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(std::filesystem::exists(output));
    // auto works out the definition's place from the group file, so with --index there is nothing
    // to start from, and the program treats this as a usage error.
    r = run_process(QUENDA_BUILD_TOOL, {"--index", "x", "--festival-voice", "auto", "-o", output});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--festival-voice auto needs --group"), std::string::npos) << r.err;
}

PhoneClasses test_classes() {
    PhoneClasses c;
    // The alternate from aa to i is a left one, and the rename makes the classes speak of _ where
    // the phone set says sil. By its features aa matches a and not i, so the alternate and the
    // nearest phoneme give different suggestions in the report test.
    add_festival_classes(c, {"vc", "vheight", "ctype"},
                         {{"sil", {"-", "0", "0"}}, {"a", {"+", "3", "0"}}, {"aa", {"+", "3", "0"}},
                          {"i", {"+", "1", "0"}}, {"s", {"-", "0", "f"}}, {"sh", {"-", "0", "f"}}, {"n", {"-", "0", "n"}}},
                         {"sil"}, {{"aa", "i"}}, {}, {{"sil", "_"}});
    return c;
}

TEST(PairReport, GroupsAbsentPairsByPhonemeWithTheNearestOfItsClass) {
    const PhoneClasses classes = test_classes();
    EXPECT_EQ(classes.class_of.at("_"), "silence");
    EXPECT_EQ(classes.class_of.at("a"), "vowel");
    EXPECT_EQ(classes.class_of.at("sh"), "consonant of type f");
    // Present: a and i with everything, s before vowels; aa and sh nowhere
    // on the left.
    std::set<std::pair<std::string, std::string>> present;
    for (const char* l : {"a", "i", "_"}) {
        for (const char* r : {"a", "i", "s", "n", "_", "aa", "sh"}) present.insert({l, r});
    }
    present.insert({"s", "a"});
    present.insert({"s", "i"});
    // These fall into groups of 4, 2 and 2: aa-*, sh-* and *-sh. The pair aa-a could also stand
    // with sh-a under *-a, but each pair is reported once, here in the larger group.
    const std::vector<std::string> absent = {"aa-a", "aa-i", "aa-s", "aa-_", "sh-a", "sh-i", "n-sh", "s-sh"};
    const std::vector<PairGroup> groups = group_absent_pairs(absent, present, classes);
    ASSERT_EQ(groups.size(), 3u);
    // Largest group first; a tie between a left and a right group goes left.
    EXPECT_EQ(groups[0].phoneme, "aa");
    EXPECT_TRUE(groups[0].left);
    EXPECT_EQ(groups[0].partners, (std::vector<std::string>{"a", "i", "s", "_"}));
    ASSERT_EQ(groups[0].suggestions.size(), 2u);
    // The source's own alternate first, then the nearest vowel (a: same height).
    EXPECT_EQ(groups[0].suggestions[0].rule, "aa-* i-*");
    EXPECT_EQ(groups[0].suggestions[0].why, "the source's own alternate");
    EXPECT_EQ(groups[0].suggestions[1].rule, "aa-* a-*");
    // a-a, a-i, a-s and a-_ are all present, so this rule fills the whole group.
    EXPECT_EQ(groups[0].suggestions[1].fills, 4u);
    EXPECT_EQ(groups[1].phoneme, "sh");
    EXPECT_TRUE(groups[1].left);
    ASSERT_FALSE(groups[1].suggestions.empty());
    EXPECT_EQ(groups[1].suggestions[0].rule, "sh-* s-*");  // the other fricative
    EXPECT_EQ(groups[2].phoneme, "sh");
    EXPECT_FALSE(groups[2].left);
    EXPECT_EQ(groups[2].partners, (std::vector<std::string>{"n", "s"}));
    // No fricative X has n-X and s-X; of any class, s-a fills one.
    ASSERT_EQ(groups[2].suggestions.size(), 1u);
    // n begins no present pair, so n-sh stays open, while s-a is present and fills s-sh. Through
    // s-i the phoneme i would fill as many, yet a is the one given.
    EXPECT_EQ(groups[2].suggestions[0].rule, "*-sh *-a");
    EXPECT_EQ(groups[2].suggestions[0].why, "nearest phoneme of any class with these pairs");

    const std::string text = format_pair_report(groups, absent.size());
    // Compares the heading alone, up to the first line break; the groups are matched piece by
    // piece below.
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "8 plain pairs absent, with no cluster variant or fallback; by phoneme, with rules an alias file "
              "(--aliases) could hold:");
    EXPECT_NE(text.find("  aa-* (4): a i s _\n      aa-* i-*   fills 4 of 4 (i: the source's own alternate)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  *-sh (2): n s\n      *-sh *-a   fills 1 of 2"), std::string::npos) << text;

    // A phoneme nobody can stand in for is said so.
    const std::vector<PairGroup> alone = group_absent_pairs({"x-y"}, {{"a", "a"}}, classes);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_NE(format_pair_report(alone, 1).find("  x-* (1): y\n      no phoneme has these pairs"), std::string::npos);
}

TEST(PairReport, ClassesFromAVoicingFileAreItsLines) {
    TempDir dir;
    const PhoneClasses c =
        classes_from_voicing_file(dir.write("voicing", "# vowels\nvoiced: a e i  # front too\nvoiced: m n\nunvoiced: s,f\n"));
    EXPECT_EQ(c.class_of.at("a"), c.class_of.at("i"));
    EXPECT_NE(c.class_of.at("a"), c.class_of.at("m"));
    EXPECT_EQ(c.class_of.at("s"), "unvoiced (line 4)");
    // The word comes from the comment at the end of a class line and must not be taken for a
    // phoneme.
    EXPECT_EQ(c.class_of.count("front"), 0u);
    // The order is that of the file, across classes, and s,f shows that a comma separates phonemes
    // as a space does.
    EXPECT_EQ(c.order, (std::vector<std::string>{"a", "e", "i", "m", "n", "s", "f"}));
}

TEST(PairReport, EndsABuildThatLacksPairsOfItsPhonemes) {
    TempDir dir;
    const std::string output = dir.file("voice.db");
    // The phonemes a and o with the silence _ make nine plain pairs, and the group file holds
    // four: _-_, _-a, a-_ and a-a. Of the five absent, o-a, o-o and o-_ are reported as o-*, which
    // leaves a-o and _-o.
    const auto r = run_process(QUENDA_BUILD_TOOL, {"--group", dir.write("test.group", group_file_bytes()), "--rename",
                                                   "pau=_", "--phonemes", "a,o", "-o", output});
    EXPECT_EQ(r.status, 1);
    // Standard output stays empty, since the report is part of the error and no summary follows a
    // refused build.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("quenda-build: 5 plain pairs absent, with no cluster variant or fallback; by phoneme", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("  o-* (3): a o _\n"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
}  // namespace quenda::voicebuild::test
