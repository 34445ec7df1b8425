#include "text/text_stream.h"

namespace quenda::text {

namespace {

// The text of a sentence as the tokenizer read it: each token's white space,
// punctuation and name. Split again it gives the same tokens.
void append_text(const Sentence& sentence, std::string& out)
{
    for (const Token& t : sentence) {
        out += t.whitespace;
        out += t.prepunctuation;
        out += t.name;
        out += t.postpunctuation;
    }
}

}  // namespace

void TextStream::add(std::string_view piece, std::vector<Sentence>& ready)
{
    bounder_.add(piece, pending_);
    if (pending_.size() < split_at_ + split_bytes_)
        return;
    // Split up to the start of the last word, which may go on in the next
    // piece; the bounds keep it shorter than MAX_WORD_BYTES.
    std::size_t cut = pending_.size();
    while (cut > 0 && !is_text_space(static_cast<unsigned char>(pending_[cut - 1])))
        --cut;
    std::string head = pending_.substr(0, cut);
    std::string trailing;
    std::vector<Sentence> sentences = splitter_.split_bounded(head, &trailing);
    if (sentences.size() >= 2) {
        // The last sentence may go on too: it stays, with what follows it.
        std::string rest;
        append_text(sentences.back(), rest);
        rest += trailing;
        rest.append(pending_, cut, std::string::npos);
        sentences.pop_back();
        for (Sentence& s : sentences)
            ready.push_back(std::move(s));
        pending_ = std::move(rest);
    }
    // A sentence is bounded, so what stays is too; try again once as much
    // text again has come.
    split_at_ = pending_.size();
}

void TextStream::end(std::vector<Sentence>& ready)
{
    std::vector<Sentence> sentences = splitter_.split_bounded(pending_, nullptr);
    for (Sentence& s : sentences)
        ready.push_back(std::move(s));
    pending_.clear();
    split_at_ = 0;
    bounder_.reset();
}

BoundNotes TextStream::notes() const
{
    BoundNotes n = splitter_.notes();
    n.word_cut = n.word_cut || bounder_.notes().word_cut;
    return n;
}

}  // namespace quenda::text
