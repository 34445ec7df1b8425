// The bounds on text and the text read in pieces: a hostile text is cut
// where the bounds say, and a text handed over in pieces of any size splits
// into the sentences the whole gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/front_end.h"
#include "text/text_bounds.h"
#include "text/text_stream.h"

namespace quenda::text {
namespace {

// Checks the limits put on incoming text, first on TextBounder alone and then through FrontEnd and
// TextStream. Cases with exact expected strings fix where words and runs of spaces are cut,
// whether the text comes whole or byte by byte. For streams, the sentences from FrontEnd::split on
// the whole text are the reference, and pieces of several sizes must reproduce them. A last test
// checks the limit on a sentence and the notes that report a cut.
std::string bounded(const std::string& text)
{
    TextBounder b;
    std::string out;
    b.add(text, out);
    return out;
}

struct BoundCase {
    const char* what;
    std::string text;
    std::string expected;
};

TEST(TextBounder, CutsLongWordsAtCharactersAndLongSpacesKeepingTwoNewlines)
{
    const std::string w200(200, 'w');
    const std::string e_acute = "\xc3\xa9";
    // Words are cut after 200 bytes, so 450 marks become 200, 200 and 50. The two-byte character
    // after 199 letters would end at byte 201, so the cut falls before it. Runs of spaces keep 256
    // bytes: a newline and 400 tabs leave the newline and 255 tabs, and a later newline is still
    // kept if fewer than two were. The control byte case passes its length, 6, because it holds a
    // zero byte.
    const BoundCase cases[] = {
        {"a word at the bound stays", w200, w200},
        {"one more byte is cut off", w200 + "x", w200 + " x"},
        {"a long run in pieces", std::string(450, '!'), std::string(200, '!') + " " + std::string(200, '!') + " " +
                                                             std::string(50, '!')},
        {"a cut moves an unfinished character on", std::string(199, 'w') + e_acute + "z",
         std::string(199, 'w') + " " + e_acute + "z"},
        {"control bytes are spaces", std::string("a\0b\x1b\x7f" "c", 6), "a b  c"},
        {"long spaces keep their start and two newlines", std::string(300, ' ') + "\n\n\n" + "a",
         std::string(256, ' ') + "\n\na"},
        {"newlines first stay", "\n" + std::string(400, '\t') + "\na", "\n" + std::string(255, '\t') + "\na"},
    };
    for (const BoundCase& c : cases) EXPECT_EQ(bounded(c.text), c.expected) << c.what;
    // In pieces, the same.
    for (const BoundCase& c : cases) {
        TextBounder b;
        std::string out;
        // The bounder must carry its counts from one call to the next, since each call sees a
        // single byte.
        for (char ch : c.text) b.add(std::string_view(&ch, 1), out);
        EXPECT_EQ(out, c.expected) << c.what << " byte by byte";
    }
}

// Flattens tokens with their whitespace and punctuation, one line per sentence, so a shifted
// boundary or a lost space changes the string.
std::string shown(const std::vector<Sentence>& sentences)
{
    std::string s;
    for (const Sentence& sentence : sentences) {
        for (const Token& t : sentence)
            s += "[" + t.whitespace + "|" + t.prepunctuation + "|" + t.name + "|" + t.postpunctuation + "]";
        s += "\n";
    }
    return s;
}

TEST(TextStream, PiecesOfAnySizeGiveTheSentencesOfTheWhole)
{
    std::string prose;
    const char* parts[] = {"Dr. Smith paid $3.50 on 12/05/2023.  ", "\"Stop!\" she said; ", "then (quietly) left...\n\n",
                           "A new paragraph begins here ", "and goes on, and on: ", "e.g. like this? Yes!\n"};
    for (int i = 0; i < 3000; ++i) prose += parts[i % 6];
    // Runs of marks, letters and spaces far beyond the bounds, with a three-byte character right
    // after the spaces.
    std::string hostile = std::string(70000, '!') + " word " + std::string(5000, 'a') + "\n" +
                          std::string(100000, ' ') + "\xe2\x82\xac" + std::string(3000, 'b');
    std::string long_sentences;
    // 100,000 bytes without a full stop, so sentences can end only where the bound cuts them.
    for (int i = 0; i < 20000; ++i) long_sentences += "word ";
    for (const std::string* text : {&prose, &hostile, &long_sentences}) {
        FrontEnd whole_front_end(Prosody{});
        const std::string expected = shown(whole_front_end.split(*text));
        for (std::size_t piece : {1u << 16, 4096u, 333u, 100000u}) {
            // A fresh front end for each piece size, so that no state from an earlier run can
            // affect the result.
            FrontEnd front_end(Prosody{});
            // Splits every 64 KiB, and every 100 bytes: pieces end anywhere
            // in a sentence, a word or a run of spaces.
            TextStream stream(front_end, piece == 333u ? 100 : TextStream::SPLIT_BYTES);
            std::vector<Sentence> got;
            // substr shortens the last piece when fewer than piece bytes remain.
            for (std::size_t at = 0; at < text->size(); at += piece)
                stream.add(std::string_view(*text).substr(at, piece), got);
            // Hands over what the stream still holds; got is complete only after this call.
            stream.end(got);
            // EXPECT_TRUE on the comparison keeps both long texts out of a failure message.
            EXPECT_TRUE(shown(got) == expected) << "pieces of " << piece << " of a text of " << text->size();
        }
    }
}

TEST(TextStream, ASentenceEndsBeforeItsTextPassesTheBound)
{
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "word ";  // 10,000 bytes, no full stop
    FrontEnd front_end(Prosody{});
    std::vector<Sentence> sentences = front_end.split(text);
    EXPECT_TRUE(front_end.notes().sentence_cut);
    EXPECT_FALSE(front_end.notes().word_cut);
    std::size_t tokens = 0;
    for (const Sentence& s : sentences) {
        std::size_t bytes = 0;
        // Whitespace is left out of the sum, so each token here counts 4 bytes.
        for (const Token& t : s) bytes += t.name.size() + t.prepunctuation.size() + t.postpunctuation.size();
        EXPECT_LE(bytes, MAX_SENTENCE_BYTES);
        tokens += s.size();
    }
    // Cutting must neither drop nor split a word: the 2000 that went in come out.
    EXPECT_EQ(tokens, 2000u);
    // Ordinary sentences are left alone.
    FrontEnd ordinary(Prosody{});
    EXPECT_EQ(ordinary.split("One sentence. And another one, longer than the first.").size(), 2u);
    EXPECT_FALSE(ordinary.notes().sentence_cut);
}

}  // namespace
}  // namespace quenda::text
