/*
 * Cuts text into sentences block by block and speaks them a batch at a time. Both entry points
 * feed add(), which passes bytes to stream_, collects finished sentences in batch_, and has
 * speak_batch() run them through the pool and the caller's callbacks. line_ends_ must stay as long
 * as batch_, and both are emptied after each block. A last call with at_end closes the text.
 */
#include "text_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace quenda::say {

using quenda::text::Utterance;

namespace {

constexpr std::size_t BLOCK_BYTES = 1 << 16;

}  // namespace

TextInput::TextInput(quenda::text::SentencePool& pool, bool by_lines)
    : pool_(pool), stream_(pool.splitter()), by_lines_(by_lines)
{
}

bool TextInput::speak_batch(const SpeakFn& speak, const FlushFn& flush)
{
    if (batch_.empty())
        return true;
    // The pool's index i also picks the entry of line_ends_.
    bool ok = pool_.speak(batch_, [&](std::size_t i, const Utterance* u) {
        if (!speak(u, line_ends_[i]))
            return false;
        return !line_ends_[i] || flush();
    });
    batch_.clear();
    line_ends_.clear();
    return ok && flush();
}

bool TextInput::add(std::string_view block, bool at_end, const SpeakFn& speak, const FlushFn& flush)
{
    if (by_lines_) {
        std::size_t start = 0;
        // An empty block (the end) may have no data at all to search.
        while (start < block.size()) {
            const void* found = std::memchr(block.data() + start, '\n', block.size() - start);
            if (found == nullptr)
                break;
            const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - block.data()) + 1;
            stream_.add(block.substr(start, end - start), batch_);
            stream_.end(batch_);
            // New sentences get false and earlier marks stay. A blank line that adds none marks
            // the previous line's end again, harmlessly.
            line_ends_.resize(batch_.size(), false);
            if (!line_ends_.empty())
                line_ends_.back() = true;
            start = end;
        }
        stream_.add(block.substr(start), batch_);
    } else {
        stream_.add(block, batch_);
    }
    if (at_end)
        stream_.end(batch_);
    line_ends_.resize(batch_.size(), false);
    if (at_end && by_lines_ && !line_ends_.empty())
        line_ends_.back() = true;
    return speak_batch(speak, flush);
}

// A failed read returns without closing the text; a stop by a callback returns 0, told apart only
// by *stopped.
int TextInput::read(int fd, const SpeakFn& speak, const FlushFn& flush, bool* stopped)
{
    *stopped = false;
    std::unique_ptr<char[]> block(new char[BLOCK_BYTES]);
    for (;;) {
        const ssize_t n = ::read(fd, block.get(), BLOCK_BYTES);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (!add(std::string_view(block.get(), static_cast<std::size_t>(n)), n == 0, speak, flush)) {
            *stopped = true;
            return 0;
        }
        if (n == 0)
            return 0;
    }
}

bool TextInput::text(std::string_view text, const SpeakFn& speak, const FlushFn& flush)
{
    // 70000 bytes go in as 65536 and 4464, then the empty closing call.
    for (std::size_t at = 0; at < text.size(); at += BLOCK_BYTES) {
        if (!add(text.substr(at, BLOCK_BYTES), false, speak, flush))
            return false;
    }
    return add({}, true, speak, flush);
}

}  // namespace quenda::say
