// quenda-say's input: the text of a file, of standard input or of the
// arguments, read in blocks and handed on sentence by sentence, in memory
// that does not grow with the text. A file, and the arguments, are one text;
// standard input is one text a line, each line spoken (and the output
// flushed) as soon as it is complete. The front end analyses every sentence
// of a block at once, on its threads, whatever the input.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "text/sentence_pool.h"
#include "text/text_stream.h"

namespace quenda::say {

class TextInput {
public:
    // by_lines: every line is a text of its own.
    TextInput(quenda::text::SentencePool& pool, bool by_lines);

    // Called with each utterance in order (null: a sentence with nothing to
    // say); line_end is true for the last sentence of a line. Returns false
    // to stop.
    using SpeakFn = std::function<bool(const quenda::text::Utterance* utterance, bool line_end)>;
    // Called after each block's sentences, and after each line; returns false
    // to stop.
    using FlushFn = std::function<bool()>;

    // Reads fd to its end. Returns 0, or the errno of a failed read; *stopped
    // is set when speak or flush stopped it.
    int read(int fd, const SpeakFn& speak, const FlushFn& flush, bool* stopped);
    // The text of the arguments.
    bool text(std::string_view text, const SpeakFn& speak, const FlushFn& flush);

    quenda::text::BoundNotes notes() const { return stream_.notes(); }

private:
    bool add(std::string_view block, bool at_end, const SpeakFn& speak, const FlushFn& flush);
    bool speak_batch(const SpeakFn& speak, const FlushFn& flush);

    quenda::text::SentencePool& pool_;
    quenda::text::TextStream stream_;
    bool by_lines_;
    std::vector<quenda::text::Sentence> batch_;
    std::vector<bool> line_ends_;  // for each sentence of batch_
};

}  // namespace quenda::say
