#include "database/decoded_cache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quenda {
namespace {

// Distinct keys, as the diphone records of a voice are.
int keys[64];

std::vector<int16_t> samples_for(int key, int count)
{
    std::vector<int16_t> s(static_cast<std::size_t>(count));
    for (int i = 0; i < count; i++)
        s[static_cast<std::size_t>(i)] = static_cast<int16_t>(key * 1000 + i);
    return s;
}

struct Cache {
    DecodedCache* cache;
    explicit Cache(std::size_t budget) : cache(decoded_cache_create(budget)) {}
    ~Cache() { decoded_cache_free(cache); }
    void put(int key, int count)
    {
        const std::vector<int16_t> s = samples_for(key, count);
        decoded_cache_put(cache, &keys[key], s.data(), count);
    }
    // True when key is kept with exactly its samples.
    bool has(int key, int count)
    {
        std::vector<int16_t> s(static_cast<std::size_t>(count), -1);
        return decoded_cache_get(cache, &keys[key], s.data(), count) && s == samples_for(key, count);
    }
};

TEST(DecodedCache, GivesBackWhatWasKeptAndNothingElse)
{
    Cache c(1 << 20);
    EXPECT_FALSE(c.has(1, 100));
    c.put(1, 100);
    c.put(2, 0);
    EXPECT_TRUE(c.has(1, 100));
    EXPECT_TRUE(c.has(2, 0));
    EXPECT_FALSE(c.has(3, 100));
    // Another length is another diphone's waveform: no match.
    EXPECT_FALSE(c.has(1, 99));
    // A second copy of a kept diphone changes nothing.
    c.put(1, 100);
    EXPECT_TRUE(c.has(1, 100));
}

TEST(DecodedCache, KeepsToItsBudgetDroppingTheLeastRecentlyUsed)
{
    // Keys 0..63 spread over the shards; a budget of a few entries a shard.
    const int count = 1000;
    const std::size_t budget = 16 * 3 * (2 * count + 64);
    Cache c(budget);
    for (int k = 0; k < 64; k++) {
        c.put(k, count);
        ASSERT_LE(decoded_cache_bytes(c.cache), budget);
        // Key 0 is used after every put: it stays, whatever else goes.
        ASSERT_TRUE(c.has(0, count)) << "after key " << k;
    }
    int kept = 0;
    for (int k = 0; k < 64; k++)
        kept += c.has(k, count) ? 1 : 0;
    EXPECT_GT(kept, 1);
    EXPECT_LT(kept, 64);
    // The last one put is the most recent of its shard.
    EXPECT_TRUE(c.has(63, count));
}

TEST(DecodedCache, NoBudgetKeepsNothing)
{
    Cache none(0);
    EXPECT_EQ(none.cache, nullptr);
    none.put(1, 10);
    EXPECT_FALSE(none.has(1, 10));
    // An entry larger than a shard's part of the budget is not kept.
    Cache small(16 * 100);
    small.put(1, 1000);
    EXPECT_FALSE(small.has(1, 1000));
    EXPECT_EQ(decoded_cache_bytes(small.cache), 0u);
}

// Threads put and get the same keys at once under a budget that forces
// evictions; every hit must still give the key's own samples.
TEST(DecodedCache, ThreadsSharingOneCacheGetExactSamples)
{
    Cache c(16 * 4 * 2200);
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2000; round++) {
                const int key = (round * 7 + t * 13) % 64;
                const int count = 500 + key;
                std::vector<int16_t> s(static_cast<std::size_t>(count));
                if (decoded_cache_get(c.cache, &keys[key], s.data(), count)) {
                    if (s != samples_for(key, count))
                        wrong[static_cast<std::size_t>(t)]++;
                } else {
                    c.put(key, count);
                }
            }
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; t++)
        EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << "thread " << t;
    EXPECT_LE(decoded_cache_bytes(c.cache), 16u * 4 * 2200);
}

}  // namespace
}  // namespace quenda
