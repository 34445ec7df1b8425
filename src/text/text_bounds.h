// Bounds on what reaches the tokenizer, so that no text, however hostile,
// costs more than a fixed amount per byte or breaks the tokenizer.
//   - A run of non-space bytes longer than MAX_WORD_BYTES is cut into pieces
//     of at most that many bytes (at a UTF-8 boundary where there is one):
//     the tokenizer's punctuation buffer overflows on a run of a few hundred
//     punctuation marks, and a word it spells out letter by letter costs time
//     in the square of its length.
//   - A run of spaces keeps at most MAX_SPACE_BYTES bytes, and newlines up to
//     two, which is all the sentence breaking looks at.
//   - A sentence ends before the token that would take its text beyond
//     MAX_SENTENCE_BYTES (the front end's cost grows with the square of an
//     utterance's length).
// Ordinary text meets none of them: English words are shorter than 50
// letters, sentences of books shorter than a thousand characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenda::text {

constexpr std::size_t MAX_WORD_BYTES = 200;
constexpr std::size_t MAX_SPACE_BYTES = 256;
constexpr std::size_t MAX_SENTENCE_BYTES = 1000;

// What the bounds changed so far.
struct BoundNotes {
    bool word_cut = false;
    bool sentence_cut = false;
};

// Cleans and bounds text handed over in pieces cut anywhere: the state of
// the run in progress carries from one piece to the next, so the pieces give
// what the whole would.
class TextBounder {
public:
    // Appends the bounded form of piece to out. A control byte other than
    // newline, tab and carriage return (and DEL) becomes a space.
    void add(std::string_view piece, std::string& out);
    // The next piece starts a text of its own.
    void reset();
    const BoundNotes& notes() const { return notes_; }
    BoundNotes& notes() { return notes_; }

private:
    std::size_t word_ = 0;      // bytes of the non-space run in progress
    std::size_t space_ = 0;     // bytes kept of the space run in progress
    std::size_t newlines_ = 0;  // newlines kept of it
    BoundNotes notes_;
};

// True for the bytes the tokenizer takes for white space.
inline bool is_text_space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace quenda::text
