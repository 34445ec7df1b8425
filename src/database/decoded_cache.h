// A bounded cache of decoded diphones, kept by a coded voice and shared by
// every thread that uses it. It is exact: a diphone always decodes from a
// zero state, so its samples depend on nothing but the diphone, and a copy
// of them stands for the decoding. The least recently used diphones go
// first when the budget is reached. A failed allocation only means a
// diphone is not kept.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenda {

struct DecodedCache;

// The budget when the voice's options give none.
constexpr std::size_t DEFAULT_DECODED_CACHE_BYTES = 2u << 20;

// A cache keeping at most budget bytes of entries (their samples and their
// bookkeeping); null when the budget is 0 or memory runs out, which the
// other calls take as a cache that keeps nothing.
DecodedCache* decoded_cache_create(std::size_t budget);
void decoded_cache_free(DecodedCache* cache);

// Copies the count samples kept for key into samples; false when the cache
// has no entry of that key and count.
bool decoded_cache_get(DecodedCache* cache, const void* key, int16_t* samples, int count);
// Keeps a copy of count samples for key, unless one is kept already or the
// entry alone passes the budget.
void decoded_cache_put(DecodedCache* cache, const void* key, const int16_t* samples, int count);

// The bytes the entries take now (for tests and benchmarks).
std::size_t decoded_cache_bytes(DecodedCache* cache);

}  // namespace quenda
