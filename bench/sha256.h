// SHA-256 of a byte stream, to show that an output did not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quenda::bench {

class Sha256 {
public:
    Sha256();
    void update(const void* data, std::size_t size);
    // The digest as 64 lowercase hex digits; the object is spent afterwards.
    std::string hex_digest();

private:
    void block(const uint8_t* p);
    uint32_t state_[8];
    uint8_t buffer_[64];
    std::size_t buffered_ = 0;
    uint64_t length_ = 0;
};

}  // namespace quenda::bench
