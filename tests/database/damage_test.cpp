// Damaged files: every prefix of each seed database and every byte of it
// changed in three ways. Each either loads completely (with every diphone
// read) or fails with a database code and a message; under
// the sanitizers the same sweep shows that nothing is read or written
// outside what was loaded.
#include <gtest/gtest.h>

#include <set>

#include "db_fixture.h"

namespace quenda::test {
namespace {

const std::set<int> DATABASE_CODES = {-30, -31, -41, -42, -44, -60, -61, -64, -70};

std::vector<uint8_t> seed_bytes(const std::string& name)
{
    std::string text = read_file(std::string(QUENDA_SOURCE_DIR) + "/tests/database/seeds/" + name + ".txt");
    return writer::serialize_database(writer::parse_description(text));
}

void expect_clean_end(const ScratchDir& dir, const std::vector<uint8_t>& bytes, const std::string& what)
{
    std::string path = write_bytes(dir, bytes, "damaged.db");
    std::string err;
    int code = open_and_load_all(path, &err);
    if (code == 0)
        return;
    EXPECT_TRUE(DATABASE_CODES.count(code)) << what << ": code " << code << "\n" << err;
    EXPECT_FALSE(err.empty()) << what;
}

class DamagedSeed : public testing::TestWithParam<const char*> {};

TEST_P(DamagedSeed, EveryPrefixEndsCleanly)
{
    ScratchDir dir;
    std::vector<uint8_t> bytes = seed_bytes(GetParam());
    for (std::size_t size = 0; size < bytes.size(); size++)
        expect_clean_end(dir, std::vector<uint8_t>(bytes.begin(), bytes.begin() + size),
                         "prefix of " + std::to_string(size));
}

TEST_P(DamagedSeed, EveryChangedByteEndsCleanly)
{
    ScratchDir dir;
    const std::vector<uint8_t> bytes = seed_bytes(GetParam());
    for (std::size_t i = 0; i < bytes.size(); i++) {
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0xff}, static_cast<uint8_t>(bytes[i] ^ 0x80),
                              static_cast<uint8_t>(bytes[i] + 1)}) {
            std::vector<uint8_t> damaged = bytes;
            damaged[i] = value;
            expect_clean_end(dir, damaged, "byte " + std::to_string(i) + " = " + std::to_string(value));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DamagedSeed, testing::Values("coding0_16", "coding0_8", "coding1", "coding3"));

TEST(DamagedFile, APathThatIsAFolderIsRefused)
{
    ScratchDir dir;
    std::string err;
    int code = open_and_load_all(dir.path(), &err);
    EXPECT_TRUE(code == -40 || code == -41) << code << " " << err;
}

}  // namespace
}  // namespace quenda::test
