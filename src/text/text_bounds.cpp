#include "text/text_bounds.h"

namespace quenda::text {

namespace {

unsigned char cleaned(unsigned char b)
{
    return (b < 0x20 && !is_text_space(b)) || b == 0x7f ? ' ' : b;
}

bool is_continuation(unsigned char b)
{
    return (b & 0xc0) == 0x80;
}

}  // namespace

void TextBounder::reset()
{
    word_ = 0;
    space_ = 0;
    newlines_ = 0;
}

void TextBounder::add(std::string_view piece, std::string& out)
{
    out.reserve(out.size() + piece.size() + piece.size() / MAX_WORD_BYTES + 1);
    for (char ch : piece) {
        const unsigned char b = cleaned(static_cast<unsigned char>(ch));
        if (is_text_space(b)) {
            word_ = 0;
            if (space_ < MAX_SPACE_BYTES || (b == '\n' && newlines_ < 2)) {
                out += static_cast<char>(b);
                ++space_;
                newlines_ += b == '\n';
            }
            continue;
        }
        space_ = 0;
        newlines_ = 0;
        if (word_ >= MAX_WORD_BYTES) {
            // Cut before a character, not inside one: the bytes of an
            // unfinished UTF-8 sequence move to the next piece (a run of
            // continuation bytes that belongs to no character is cut anyway).
            std::size_t back = 0;
            if (is_continuation(b)) {
                while (back < 3 && back < out.size() &&
                       is_continuation(static_cast<unsigned char>(out[out.size() - 1 - back])))
                    ++back;
                if (back < 3 && back < out.size() &&
                    (static_cast<unsigned char>(out[out.size() - 1 - back]) & 0xc0) == 0xc0)
                    ++back;
                else
                    back = 0;
            }
            out.insert(out.size() - back, 1, ' ');
            word_ = back;
            notes_.word_cut = true;
        }
        out += static_cast<char>(b);
        ++word_;
    }
}

}  // namespace quenda::text
