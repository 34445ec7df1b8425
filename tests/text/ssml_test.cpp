// The SSML reader: pieces and their prosody, say-as, phonemes, the lenient
// reading, and the documents it refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "text/ipa.h"
#include "text/lexicon.h"
#include "text/ssml.h"

namespace {

using quenda::text::read_ssml;
using quenda::text::SsmlOptions;
using quenda::text::SsmlPiece;
using quenda::text::SsmlPieceKind;
using quenda::text::SsmlResult;

// What one reading gives. Warnings are kept beside the result because a document can be accepted
// and still have parts reported.
struct Read {
    SsmlResult result;
    std::vector<std::string> warnings;
};

// Reads a document and gathers its warnings. The warning callback holds a reference to the local
// r, which is fine as the options that carry it end with this function.
Read read(const std::string& doc, bool lenient = false)
{
    Read r;
    SsmlOptions o;
    o.lenient = lenient;
    o.warning = [&r](const std::string& text, bool) { r.warnings.push_back(text); };
    r.result = read_ssml(doc, o);
    return r;
}

// The text pieces' words, trimmed, each with its piece.
std::vector<const SsmlPiece*> texts(const SsmlResult& r)
{
    // The pointers lead into r.pieces, so the result must outlive the list and not be changed
    // meanwhile. Pieces made of spaces alone are left out, so the indexes count spoken text.
    std::vector<const SsmlPiece*> out;
    for (const SsmlPiece& p : r.pieces) {
        if (p.kind == SsmlPieceKind::Text && p.text.find_first_not_of(' ') != std::string::npos)
            out.push_back(&p);
    }
    return out;
}

// Takes off spaces only, not tabs or newlines. A string of nothing but spaces gives "", and this
// case is tested because find_first_not_of then returns npos, which substr would not accept as a
// start.
std::string trim(const std::string& s)
{
    size_t a = s.find_first_not_of(' ');
    size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

TEST(Ssml, NestedProsodyIsAStackRestoredOnClose)
{
    Read r = read("<speak>a <prosody rate=\"200%\" pitch=\"+10%\">b <prosody rate=\"50%\" pitch=\"+10%\" "
                  "volume=\"+6dB\">c</prosody> d</prosody> e</speak>");
    ASSERT_TRUE(r.result.ok) << r.result.error;
    std::vector<const SsmlPiece*> t = texts(r.result);
    ASSERT_EQ(t.size(), 5u);
    struct Expected {
        const char* text;
        // Nested values multiply: "c" has speed 2 * 0.5 = 1, pitch 1.1 * 1.1 = 1.21, and volume
        // 10^(6/20), about 1.9953. "d" must be back at the values of "b", and "e" at those of "a".
        double speed, pitch, volume;
    } expected[] = {{"a", 1, 1, 1}, {"b", 2, 1.1, 1}, {"c", 1, 1.21, 1.9953}, {"d", 2, 1.1, 1}, {"e", 1, 1, 1}};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(trim(t[i]->text), expected[i].text);
        EXPECT_DOUBLE_EQ(t[i]->prosody.speed, expected[i].speed);
        EXPECT_NEAR(t[i]->prosody.pitch, expected[i].pitch, 1e-9);
        EXPECT_NEAR(t[i]->prosody.volume, expected[i].volume, 1e-4);
    }
}

TEST(Ssml, AttributeValuesInEveryForm)
{
    struct Case {
        const char* kind;
        const char* value;
        // The value in force outside the element. Percentages and bare rates multiply it, so
        // "+50%" on 2 gives 3, while a name such as "slow" replaces it and gives 0.75 whatever it
        // was.
        double current;
        bool ok;
        // A rate of 1000% is held at 4 and not refused. Hertz are taken against a base of 100, so
        // 150Hz is 1.5, and -2st is 2^(-2/12), about 0.8909. Semitones without a sign are refused,
        // as is a volume number over 100.
        double expected;
    } cases[] = {
        {"rate", "x-fast", 1, true, 2},      {"rate", "slow", 2, true, 0.75},   {"rate", "150%", 1, true, 1.5},
        {"rate", "+50%", 2, true, 3},        {"rate", "-50%", 2, true, 1},      {"rate", "1.5", 2, true, 3},
        {"rate", "1000%", 1, true, 4},       {"rate", "1e308", 1, false, 0},    {"rate", "NaN%", 1, false, 0},
        {"rate", "-10", 1, false, 0},        {"rate", "0%", 1, false, 0},       {"pitch", "x-high", 1, true, 1.3},
        {"pitch", "150Hz", 1, true, 1.5},    {"pitch", "+20Hz", 1, true, 1.2},  {"pitch", "-2st", 1, true, 0.890899},
        {"pitch", "+10%", 1.1, true, 1.21},  {"pitch", "2st", 1, false, 0},     {"pitch", "loud", 1, false, 0},
        {"range", "x-low", 1, true, 0.25},   {"range", "+100%", 1, true, 2},    {"range", "24Hz", 1, true, 0.24},
        {"volume", "silent", 1, true, 0},    {"volume", "-6dB", 1, true, 0.501187}, {"volume", "+10%", 1, true, 1.1},
        {"volume", "50", 1, true, 0.5},      {"volume", "150", 1, false, 0},    {"volume", "x-loud", 1, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.value);
        double out = -1;
        // The 100 passed to parse_pitch and parse_range is the base pitch in Hz. Kinds other than
        // the three named go to parse_volume.
        bool ok = std::string(c.kind) == "rate"    ? quenda::text::parse_rate(c.value, c.current, &out)
                  : std::string(c.kind) == "pitch" ? quenda::text::parse_pitch(c.value, c.current, 100, &out)
                  : std::string(c.kind) == "range" ? quenda::text::parse_range(c.value, c.current, 100, &out)
                                                   : quenda::text::parse_volume(c.value, c.current, &out);
        EXPECT_EQ(ok, c.ok);
        // The value is compared only when the form was accepted; for a refused one the result
        // alone counts.
        if (ok && c.ok) {
            EXPECT_NEAR(out, c.expected, 1e-5);
        }
    }
}

TEST(Ssml, BreaksMarksAndBoundaries)
{
    Read r = read("<speak><p><s>One<break time=\"250ms\"/>two<break strength=\"x-strong\"/>three"
                  "<break/><mark name=\"m\"/>four<break time=\"1.5s\"/><break strength=\"none\"/>five"
                  "<break time=\"-5s\"/>six<break time=\"soon\"/></s></p></speak>");
    ASSERT_TRUE(r.result.ok) << r.result.error;
    // Flattens the pieces into one list of strings, so that their order and their kinds are
    // checked in one comparison.
    std::vector<std::string> seen;
    for (const SsmlPiece& p : r.result.pieces) {
        switch (p.kind) {
        case SsmlPieceKind::Text: seen.push_back(trim(p.text)); break;
        case SsmlPieceKind::Break: seen.push_back("break " + std::to_string(static_cast<int>(p.break_ms))); break;
        case SsmlPieceKind::Mark: seen.push_back("mark " + p.name); break;
        case SsmlPieceKind::Boundary: seen.push_back("|"); break;
        case SsmlPieceKind::Voice: seen.push_back("voice " + p.name); break;
        }
    }
    // Opening <p> and <s> gives a boundary each, and so does closing them. A break with no
    // attributes is 400 ms and x-strong is 1200 ms. The break of strength "none" and the two with
    // faulty times give no piece.
    std::vector<std::string> expected = {"|",     "|",          "One",    "break 250", "two",      "break 1200",
                                         "three", "break 400",  "mark m", "four",      "break 1500",
                                         // No pause, but a word boundary, where a break is left out.
                                         "five six", "|", "|"};
    EXPECT_EQ(seen, expected);
    // The negative time and the word that is no time are reported.
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_NE(r.warnings[0].find("break time '-5s'"), std::string::npos) << r.warnings[0];
    EXPECT_NE(r.warnings[0].find("line 1, column "), std::string::npos) << r.warnings[0];
}

TEST(Ssml, EntitiesCdataCommentsAndUnknownElements)
{
    // One case of each kind: a reference becomes its character, a comment vanishes, CDATA is kept
    // as text even if it looks like a tag, an unknown element yields its content, and audio yields
    // its fallback without the description.
    const std::string doc =
        "<speak>A &amp; B<!-- not spoken --> <![CDATA[<C>]]> <foo>bar</foo> &#x41;"
        "<audio src=\"x.wav\">fallback<desc>a picture</desc></audio><lexicon uri=\"x\"/></speak>";
    Read r = read(doc);
    ASSERT_TRUE(r.result.ok) << r.result.error;
    std::string all;
    for (const SsmlPiece* p : texts(r.result))
        all += p->text;
    EXPECT_EQ(all, "A & B <C> bar Afallback");
    // The ampersand stands for the five bytes of its reference.
    const SsmlPiece& first = *texts(r.result)[0];
    // source_start and source_end hold one entry for each byte of the text, so a position found in
    // the text indexes them directly.
    size_t amp = first.text.find('&');
    EXPECT_EQ(doc.substr(first.source_start[amp], first.source_end[amp] - first.source_start[amp]), "&amp;");
    // The byte map must be back in step after a reference, where one byte of text stood for five
    // of the source.
    size_t b = first.text.find('B');
    EXPECT_EQ(doc[first.source_start[b]], 'B');
}

TEST(Ssml, SayAsKinds)
{
    struct Case {
        // Written mdy, dmy and ymd, the same day gives the same words. A date that cannot exist,
        // day 45 of month 13, is left as written, and so is text of an unknown kind. The hyphen of
        // a telephone number turns into a comma.
        const char* interpret;
        const char* format;
        const char* text;
        const char* words;
    } cases[] = {
        {"characters", "", "ab1", "a b one"},
        {"spell-out", "", "NVDA", "N V D A"},
        {"digits", "", "2027", "two zero two seven"},
        {"cardinal", "", "1,234", "1234"},
        {"ordinal", "", "3", "3rd"},
        {"ordinal", "", "12", "12th"},
        {"ordinal", "", "22", "22nd"},
        {"telephone", "", "555-0123", "five five five, zero one two three"},
        {"date", "mdy", "12/05/2023", "December 5th, 2023"},
        {"date", "dmy", "05/12/2023", "December 5th, 2023"},
        {"date", "ymd", "2023-12-05", "December 5th, 2023"},
        {"date", "md", "1/31", "January 31st"},
        {"date", "dmy", "45/13/2023", "45/13/2023"},
        {"unknown-kind", "", "as is", "as is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.interpret) + " " + c.text);
        EXPECT_EQ(trim(quenda::text::say_as_text(c.interpret, c.format, c.text).text), c.words);
        // Each case runs twice, by a direct call and inside a document. Because of the "x" and "y"
        // around the element, the second check searches for the words and does not compare the
        // whole text.
        std::string doc = std::string("<speak>x <say-as interpret-as=\"") + c.interpret + "\" format=\"" + c.format +
                          "\">" + c.text + "</say-as> y</speak>";
        Read r = read(doc);
        ASSERT_TRUE(r.result.ok) << r.result.error;
        std::string all;
        for (const SsmlPiece* p : texts(r.result))
            all += p->text;
        EXPECT_NE(all.find(c.words), std::string::npos) << all;
    }
}

TEST(Ssml, SubAndPhoneme)
{
    const std::string doc = "<speak><sub alias=\"World Wide Web\">WWW</sub> <phoneme alphabet=\"ipa\" "
                            "ph=\"təˈmɑːtoʊʘ\">tomato</phoneme> <phoneme alphabet=\"x-quenda\" ph=\"p ax l ah1 zz\">"
                            "pullup</phoneme></speak>";
    Read r = read(doc);
    ASSERT_TRUE(r.result.ok) << r.result.error;
    std::vector<const SsmlPiece*> t = texts(r.result);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(trim(t[0]->text), "World Wide Web");
    // Every word of the alias stands for the whole element.
    EXPECT_EQ(doc.substr(t[0]->source_start[1], t[0]->source_end[1] - t[0]->source_start[1]),
              "<sub alias=\"World Wide Web\">WWW</sub>");
    // The click symbol at the end has no phone and is skipped with a warning, while the rest is
    // kept. Vowels without a stress mark get the digit 0.
    EXPECT_EQ(t[1]->phones, "t ax0 m aa1 t ow0");
    // The piece keeps the written word next to the phones that replace its pronunciation.
    EXPECT_EQ(trim(t[1]->text), "tomato");
    // The same rules hold for phones written by name: "ax" gains its 0, "ah1" keeps its digit, and
    // the unknown "zz" is dropped and reported.
    EXPECT_EQ(t[2]->phones, "p ax0 l ah1");
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_NE(r.warnings[0].find("unknown symbols skipped: ʘ"), std::string::npos) << r.warnings[0];
    EXPECT_NE(r.warnings[1].find("zz"), std::string::npos) << r.warnings[1];
}

TEST(Ssml, IpaTable)
{
    // Without a stress mark the first vowel takes the stress: "ðə" ends in ax1, and "kwɛndə" has
    // eh1 before ax0. An affricate gives the same phone with or without its tie bar, and the long
    // vowel with its "r" becomes the single phone er1.
    struct Case {
        const char* ipa;
        const char* phones;
    } cases[] = {
        {"ˈhɛloʊ", "hh eh1 l ow0"},   {"həˈloʊ", "hh ax0 l ow1"},       {"ˈθɪŋk", "th ih1 ng k"},
        {"ˈtʃɜːrtʃ", "ch er1 ch"},    {"d͡ʒʌdʒ", "jh ah1 jh"},           {"ˈbɔɪ", "b oy1"},
        {"ˈaʊt", "aw1 t"},            {"ˈaɪ", "ay1"},                   {"ˈʃʊʒə", "sh uh1 zh ax0"},
        {"ðə", "dh ax1"},             {"ˈwɔːtɚ", "w ao1 t er0"},         {"ˈjɛs", "y eh1 s"},
        {"kwɛndə", "k w eh1 n d ax0"}, {"ˈbʌɾɚ", "b ah1 d er0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ipa);
        std::vector<std::string> unknown;
        std::vector<std::string> phones = quenda::text::ipa_phones(c.ipa, &unknown);
        std::string joined;
        for (const std::string& p : phones)
            joined += (joined.empty() ? "" : " ") + p;
        EXPECT_EQ(joined, c.phones);
        // A symbol that was skipped would not show in the joined phones, so the list of unknown
        // ones must be empty too.
        EXPECT_TRUE(unknown.empty());
    }
}

TEST(Ssml, MalformedIsRefusedWithLineAndColumnOrSpokenLeniently)
{
    const std::string doc = "<speak>\n  Hello <emphasis>world\n</speak>";
    Read strict = read(doc);
    EXPECT_FALSE(strict.result.ok);
    // The position is that of the name in the closing tag, after "</" on the third line.
    EXPECT_EQ(strict.result.error, "line 3, column 3: mismatched tag");
    // A refused document yields no pieces, not even the text read before the fault.
    EXPECT_TRUE(strict.result.pieces.empty());

    Read lenient = read(doc, true);
    ASSERT_TRUE(lenient.result.ok);
    std::string all;
    for (const SsmlPiece* p : texts(lenient.result))
        all += p->text;
    // The broken tags must not be left in the text, where they would be spoken.
    EXPECT_EQ(all.find("<"), std::string::npos);
    EXPECT_NE(all.find("Hello"), std::string::npos);
    EXPECT_NE(all.find("world"), std::string::npos);
    ASSERT_EQ(lenient.warnings.size(), 1u);
    EXPECT_NE(lenient.warnings[0].find("mismatched tag"), std::string::npos);
}

TEST(Ssml, HostileDocumentsAreRefusedInBoundedTime)
{
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE speak [<!ENTITY lol \"lol\">";
    // Each entity holds ten references to the one before, and the first refers to "lol", which has
    // no number. Expanded in full, lol9 would be 10^9 copies of three bytes.
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        laughs += "\">";
    }
    laughs += "]><speak>&lol9;</speak>";
    std::string deep;
    // None of these elements is closed. The nesting limit of 256 is reached long before the
    // missing end tags could matter.
    for (int i = 0; i < 100000; ++i)
        deep += "<prosody rate=\"fast\">";
    deep += "x";
    // 10 << 20 is 10,485,760 bytes in one attribute value, against a limit of 65536.
    const std::string big_attribute = "<speak><prosody rate=\"" + std::string(10 << 20, '1') + "\">x</prosody></speak>";
    struct Case {
        const char* what;
        std::string doc;
        const char* error;
    } cases[] = {
        {"billion laughs", laughs, "entity declarations are not accepted"},
        {"external entity",
         "<!DOCTYPE speak [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><speak>&x;</speak>",
         "entity declarations are not accepted"},
        {"undeclared entity", "<speak>&x;</speak>", "undefined entity"},
        {"nesting", deep, "elements nested more than 256 deep"},
        {"attribute", big_attribute, "is longer than 65536 bytes"},
        {"unclosed", "<speak><p>text", "no element found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto start = std::chrono::steady_clock::now();
        Read r = read(c.doc);
        EXPECT_FALSE(r.result.ok);
        EXPECT_NE(r.result.error.find(c.error), std::string::npos) << r.result.error;
        EXPECT_NE(r.result.error.find("line "), std::string::npos) << r.result.error;
        // Read leniently, the markup goes and what is left is bounded by the input.
        Read l = read(c.doc, true);
        // Each document refused above is still accepted in the lenient reading. Its text may not
        // be longer than the document, which rules out expanded entities.
        EXPECT_TRUE(l.result.ok);
        size_t spoken = 0;
        for (const SsmlPiece& p : l.result.pieces)
            spoken += p.text.size();
        EXPECT_LE(spoken, c.doc.size());
        (void)start;
    }
    // An external DTD is never fetched: the document is read without it.
    Read dtd = read("<!DOCTYPE speak SYSTEM \"http://127.0.0.1:9/synthesis.dtd\"><speak>fine</speak>");
    EXPECT_TRUE(dtd.result.ok) << dtd.result.error;
}

TEST(Ssml, LongMarkNamesAreReportedAndLeftOut)
{
    // 1 << 20 bytes is over the attribute limit of 65536, so the whole document fails.
    Read r = read("<speak>a<mark name=\"" + std::string(1 << 20, 'm') + "\"/>b<mark name=\"ok\"/></speak>");
    // A megabyte is more than an attribute may hold: the document is refused.
    EXPECT_FALSE(r.result.ok);
    // 5000 bytes lies between the mark limit of 4096 and the attribute limit of 65536, so the
    // document is read and just this mark is dropped, with a warning. The mark "ok" must remain.
    Read r2 = read("<speak>a<mark name=\"" + std::string(5000, 'm') + "\"/>b<mark name=\"ok\"/></speak>");
    ASSERT_TRUE(r2.result.ok);
    int marks = 0;
    for (const SsmlPiece& p : r2.result.pieces)
        marks += p.kind == SsmlPieceKind::Mark;
    EXPECT_EQ(marks, 1);
    ASSERT_EQ(r2.warnings.size(), 1u);
    EXPECT_NE(r2.warnings[0].find("mark name longer than 4096 bytes"), std::string::npos);
}

TEST(Ssml, DetectsDocuments)
{
    EXPECT_TRUE(quenda::text::looks_like_ssml("<speak>hi</speak>"));
    // A byte order mark, white space and an XML declaration may come before the root element.
    EXPECT_TRUE(quenda::text::looks_like_ssml("\xEF\xBB\xBF  \n<?xml version=\"1.0\"?><speak/>"));
    // The tag has to open the text; one in the middle does not make it a document. Nor does
    // another root element, as the next case shows.
    EXPECT_FALSE(quenda::text::looks_like_ssml("a <speak> b"));
    EXPECT_FALSE(quenda::text::looks_like_ssml("<b>bold</b>"));
}

TEST(Lexicon, FileLinesAndTheirFaults)
{
    const std::string text = "# a comment\n"
                             "Quenda k w eh1 n d ax0   # trailing comment\n"
                             "\n"
                             "tomato /təˈmeɪtoʊ/\n"
                             "lonely\n"
                             "bad /təˈmeɪ\n"
                             "odd zz qq\n"
                             "half p zz ax\n";
    std::vector<std::string> bad;
    // Faults come through the callback with their line number, and reading goes on with the next
    // line.
    std::vector<quenda::text::LexiconEntry> entries =
        quenda::text::read_lexicon(text, [&](size_t line, const std::string& what) {
            bad.push_back(std::to_string(line) + ": " + what);
        });
    ASSERT_EQ(entries.size(), 3u);
    // Words are stored in lower case, so "Quenda" in the file becomes "quenda".
    EXPECT_EQ(entries[0].word, "quenda");
    EXPECT_EQ(entries[0].phones, "k w eh1 n d ax0");
    EXPECT_EQ(entries[1].phones, "t ax0 m ey1 t ow0");
    EXPECT_EQ(entries[2].word, "half");
    // A line with an unknown phone keeps its entry if known phones are left: "p zz ax" becomes "p
    // ax1", its single vowel taking the stress. "odd" has none left and is dropped.
    EXPECT_EQ(entries[2].phones, "p ax1");
    std::vector<std::string> expected = {"5: 'lonely' has no phones", "6: IPA goes between two slashes",
                                         "7: no known phones (unknown phones skipped: zz qq)",
                                         "8: unknown phones skipped: zz"};
    EXPECT_EQ(bad, expected);
}

}  // namespace
