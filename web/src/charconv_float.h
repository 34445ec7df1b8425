// Floating-point std::to_chars and std::from_chars, for the C++ library of
// the emscripten release this build uses, which has them for integers only.
// Included ahead of the text front end's sources by web/build.mk.
#pragma once
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string>

namespace std {

// As the standard one: the shorter of the fixed and the scientific form with
// the fewest digits that read back to the value (fixed on a tie).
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

// Decimal text (general format) to the nearest double: the C library's
// strtod rounds correctly; the forms strtod takes and from_chars does not
// (spaces, '+', hexadecimal) are refused.
inline from_chars_result from_chars(const char* first, const char* last, double& value)
{
    std::string text(first, last);
    if (text.empty() || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])) ||
        text.find_first_of("xX") != std::string::npos)
        return {first, errc::invalid_argument};
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return {first, errc::invalid_argument};
    value = v;
    return {first + (end - text.c_str()), errc{}};
}

}  // namespace std
