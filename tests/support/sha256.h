// SHA-256 of a byte string, as lower-case hex, for the golden outputs and
// the benchmark's output hashes.
#pragma once

#include <string>

namespace quenda::test {

std::string sha256_hex(const std::string& data);

}  // namespace quenda::test
