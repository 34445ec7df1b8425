#include "database/decoded_cache.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "common/memory.h"

namespace quenda {

namespace {

// Threads sharing a voice mostly look up different diphones: each shard has
// its own lock, so that they seldom wait for one another.
constexpr int SHARDS = 16;
constexpr int BUCKETS = 64;  // per shard; chains stay short at the default budget

// An entry's samples follow it in the same block.
struct Entry {
    const void* key;
    Entry* chain;  // next in the bucket
    Entry* newer;  // the use order, most recent first
    Entry* older;
    unsigned hash;
    int count;
    int16_t* samples() { return reinterpret_cast<int16_t*>(this + 1); }
};

std::size_t entry_bytes(int count)
{
    return sizeof(Entry) + sizeof(int16_t) * static_cast<std::size_t>(count);
}

struct Shard {
    std::mutex lock;
    Entry* buckets[BUCKETS] = {};
    Entry* newest = nullptr;
    Entry* oldest = nullptr;
    std::size_t bytes = 0;
    std::size_t budget = 0;

    Entry** slot(const void* key, unsigned hash)
    {
        Entry** at = &buckets[hash % BUCKETS];
        while (*at != nullptr && (*at)->key != key)
            at = &(*at)->chain;
        return at;
    }

    void unlink(Entry* e)
    {
        (e->newer != nullptr ? e->newer->older : newest) = e->older;
        (e->older != nullptr ? e->older->newer : oldest) = e->newer;
    }

    void push_newest(Entry* e)
    {
        e->newer = nullptr;
        e->older = newest;
        (newest != nullptr ? newest->newer : oldest) = e;
        newest = e;
    }

    void evict_oldest()
    {
        Entry* e = oldest;
        unlink(e);
        Entry** at = slot(e->key, e->hash);
        *at = e->chain;
        bytes -= entry_bytes(e->count);
        std::free(e);
    }
};

unsigned hash_of(const void* key)
{
    uint64_t x = reinterpret_cast<uintptr_t>(key);
    x ^= x >> 29;
    x *= 0x9e3779b97f4a7c15ULL;
    return static_cast<unsigned>(x >> 32);
}

}  // namespace

struct DecodedCache {
    Shard shards[SHARDS];
};

DecodedCache* decoded_cache_create(std::size_t budget)
{
    if (budget == 0)
        return nullptr;
    // Through allocate, as every block of the library, so that a test can
    // fail it.
    void* block = allocate(sizeof(DecodedCache));
    if (block == nullptr)
        return nullptr;
    DecodedCache* cache = new (block) DecodedCache;
    for (Shard& shard : cache->shards)
        shard.budget = budget / SHARDS;
    return cache;
}

void decoded_cache_free(DecodedCache* cache)
{
    if (cache == nullptr)
        return;
    for (Shard& shard : cache->shards)
        while (shard.oldest != nullptr)
            shard.evict_oldest();
    cache->~DecodedCache();
    std::free(cache);
}

bool decoded_cache_get(DecodedCache* cache, const void* key, int16_t* samples, int count)
{
    if (cache == nullptr)
        return false;
    const unsigned hash = hash_of(key);
    Shard& shard = cache->shards[hash % SHARDS];
    std::lock_guard<std::mutex> hold(shard.lock);
    Entry* e = *shard.slot(key, hash / SHARDS);
    if (e == nullptr || e->count != count)
        return false;
    if (count > 0)
        std::memcpy(samples, e->samples(), sizeof(int16_t) * static_cast<std::size_t>(count));
    if (shard.newest != e) {
        shard.unlink(e);
        shard.push_newest(e);
    }
    return true;
}

void decoded_cache_put(DecodedCache* cache, const void* key, const int16_t* samples, int count)
{
    if (cache == nullptr || count < 0)
        return;
    const unsigned hash = hash_of(key);
    Shard& shard = cache->shards[hash % SHARDS];
    const std::size_t size = entry_bytes(count);
    if (size > shard.budget)
        return;
    // The copy is made before the lock is taken; another thread may have
    // kept the same diphone meanwhile, and then this copy goes.
    auto* e = static_cast<Entry*>(allocate(size));
    if (e == nullptr)
        return;
    e->key = key;
    e->hash = hash / SHARDS;
    e->count = count;
    if (count > 0)  // an empty diphone may come with no samples at all
        std::memcpy(e->samples(), samples, sizeof(int16_t) * static_cast<std::size_t>(count));
    std::lock_guard<std::mutex> hold(shard.lock);
    Entry** at = shard.slot(key, hash / SHARDS);
    if (*at != nullptr) {
        std::free(e);
        return;
    }
    while (shard.bytes + size > shard.budget)
        shard.evict_oldest();
    // Evictions may have changed the chain this key's slot lies in.
    at = shard.slot(key, hash / SHARDS);
    e->chain = nullptr;
    *at = e;
    shard.push_newest(e);
    shard.bytes += size;
}

std::size_t decoded_cache_bytes(DecodedCache* cache)
{
    if (cache == nullptr)
        return 0;
    std::size_t total = 0;
    for (Shard& shard : cache->shards) {
        std::lock_guard<std::mutex> hold(shard.lock);
        total += shard.bytes;
    }
    return total;
}

}  // namespace quenda
