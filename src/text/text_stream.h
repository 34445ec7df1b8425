// A text that arrives in pieces (a file read block by block, a pipe), split
// into sentences as it comes, in memory that does not grow with the text:
// a sentence is handed on once the text after it has shown that it is
// finished. The sentences are those that splitting the whole text at once
// would give.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/front_end.h"
#include "text/text_bounds.h"

namespace quenda::text {

class TextStream {
public:
    // Text gathers to this size before it is split: large enough that the
    // splitting costs little per byte, small enough to keep memory flat.
    static constexpr std::size_t SPLIT_BYTES = 1 << 16;

    // The stream splits with splitter's tokenizer (and notes its bounds
    // there), once split_bytes more text has come (tests make it small).
    explicit TextStream(FrontEnd& splitter, std::size_t split_bytes = SPLIT_BYTES)
        : splitter_(splitter), split_bytes_(split_bytes)
    {
    }

    // Adds the next piece of the text (cut anywhere); appends to ready the
    // sentences that no later piece can change.
    void add(std::string_view piece, std::vector<Sentence>& ready);
    // Ends the text: appends its remaining sentences to ready. What is added
    // next starts a new text.
    void end(std::vector<Sentence>& ready);

    // What the bounds changed so far.
    BoundNotes notes() const;

private:
    FrontEnd& splitter_;
    TextBounder bounder_;
    std::string pending_;  // bounded text whose sentences are not handed on yet
    std::size_t split_bytes_;
    std::size_t split_at_ = 0;  // try again once pending_ has grown past it by split_bytes_
};

}  // namespace quenda::text
