// The shortest round-trip text of a float, for the C++ library of the
// emscripten release this build uses, which has std::to_chars for integers
// only. Same result as the standard one: the shorter of the fixed and the
// scientific form with the fewest digits that read back to the value (fixed
// on a tie). Included ahead of the text front end's sources by web/build.mk.
#pragma once
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace std {

inline to_chars_result to_chars(char* first, char* last, float value)
{
    char fixed[64] = "", scientific[64] = "";
    for (int p = 0; p < 60; ++p) {
        std::snprintf(fixed, sizeof fixed, "%.*f", p, static_cast<double>(value));
        if (std::strtof(fixed, nullptr) == value)
            break;
    }
    for (int p = 0; p < 10; ++p) {
        std::snprintf(scientific, sizeof scientific, "%.*e", p, static_cast<double>(value));
        if (std::strtof(scientific, nullptr) == value)
            break;
    }
    const char* best = std::strlen(scientific) < std::strlen(fixed) ? scientific : fixed;
    size_t n = std::strlen(best);
    if (static_cast<size_t>(last - first) < n)
        return {last, errc::value_too_large};
    std::memcpy(first, best, n);
    return {first + n, errc{}};
}

}  // namespace std
