// Built only without the text front end: the text block answers that it has
// no text front end, and refuses every text.
#include <gtest/gtest.h>

#include <quenda/quenda_text.h>

namespace {

int never(void*, const quenda_phone*, size_t, const char*, size_t) {
    ADD_FAILURE() << "a sentence without a front end";
    return 0;
}

TEST(TextBlockWithoutFrontEnd, SaysSoAndRefusesText) {
    EXPECT_EQ(quenda_text_available(), 0);
    quenda_text_options options;
    quenda_text_options_init(&options);
    EXPECT_EQ(options.struct_size, sizeof options);
    EXPECT_EQ(options.rate, 1.0f);
    EXPECT_EQ(quenda_text_sentences(nullptr, "Hello.", 6, &options, never, nullptr), QUENDA_ERR_UNAVAILABLE);
}

}  // namespace
