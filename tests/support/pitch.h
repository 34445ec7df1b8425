// Reading a rendering back: raw little-endian samples, and the pitch period
// a stretch of them holds.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quenda::test {

inline std::vector<int16_t> raw_samples(const std::string& bytes)
{
    std::vector<int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); i++)
        samples[i] =
            static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

// The lag of the strongest normalized autocorrelation over [from, to).
inline int dominant_lag(const std::vector<int16_t>& s, std::size_t from, std::size_t to)
{
    int best_lag = 0;
    double best = -2.0;
    for (int lag = 40; lag <= 260; lag++) {
        double num = 0, e0 = 0, e1 = 0;
        for (std::size_t i = from; i + lag < to; i++) {
            num += static_cast<double>(s[i]) * s[i + lag];
            e0 += static_cast<double>(s[i]) * s[i];
            e1 += static_cast<double>(s[i + lag]) * s[i + lag];
        }
        double r = (e0 > 0 && e1 > 0) ? num / std::sqrt(e0 * e1) : 0.0;
        if (r > best) {
            best = r;
            best_lag = lag;
        }
    }
    return best_lag;
}

}  // namespace quenda::test
