// Golden outputs: known inputs on the synthetic voices whose audio is checked
// by its SHA-256. A change of any of them changes what users hear or get, so
// updating a hash here is a decision to be explained, never a routine edit.
#include <gtest/gtest.h>

#include "e2e_support.h"
#include "support/sha256.h"

namespace quenda::test {
namespace {

// The demo's hello, kept here so that editing the example leaves the goldens.
const char* const HELLO = "_ 100\nhh 60\nax 60 (0,125)\nl 70\now 180 (50,135)\nw 60\ner 130 (50,120)\nl 70\n"
                          "d 60 (100,95)\n_ 200\n";

const char* const SENTENCE =
    "_ 100\nm 80 (0,110)\na 200 (50,130)\ns 120\ni 180 (50,115)\nm 90\na 120 (100,95)\n_ 100\n";

struct Golden {
    const char* name;
    std::vector<std::string> options;
    bool toy_voice;  // the demo voice, else the small voice
    std::string input;
    std::string output; // file name: its extension picks the format
    const char* sha256;
};

TEST(Golden, OutputsMatchTheirRecordedHashes)
{
    const std::vector<Golden> cases{
        {"hello on the demo voice", {}, true, HELLO, "hello.wav",
         "87e3a2982d30542aa93c34148d13af53559575aa757f50e7afa00313c4e55e3e"},
        {"voice frequency 22050 as AU", {"-l", "22050"}, false, SENTENCE, "s.au",
         "11de1e5845b3e931acaa11870383da8cb0c1a1cbd59ed742c66187c12647dbf9"},
        {"no smoothing, louder, AIFF", {"-s", "-v", "1.7"}, false, SENTENCE, "s.aiff",
         "4acc702b631250ee61cbb0c7ddc21e8d145a08aeb1f36a1e05bd68b15f7492b3"},
        {"ratios and a flush, raw", {"-f", "1.3", "-t", "0.7"}, false, std::string(SENTENCE) + "#\n" + SENTENCE,
         "s.raw", "6ff4855c70e9d91953ed7205d16a3e590fd837704791b7def1934b639cc45b0a"},
        {"replaced diphone and saturation", {"-e", "-v", "6"}, false,
         "_ 40\na 150 (0,140)\nzz 60\ni 150 (100,90)\ns 80\n_ 40\n", "s.wav",
         "451699dd7f6fe6c1c3a9df07ecc4744a691bd0f3b7cf8b3c61051be1a203c554"},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = c.options;
        args.push_back(c.toy_voice ? toy_voice_path() : small_voice_path());
        args.push_back(dir.write("in.pho", c.input));
        args.push_back(dir.file(c.output));
        ProcessResult r = quenda(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(sha256_hex(read_file(dir.file(c.output))), c.sha256);
    }
}

TEST(Golden, HashOfKnownText)
{
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex(std::string(1000, 'a')),
              "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

}  // namespace
}  // namespace quenda::test
