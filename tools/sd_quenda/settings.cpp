/*
 * Checks and stores the speech settings that arrive as name and value strings, and converts the
 * stored -100..100 scales into engine quantities. apply_setting writes to a Settings only after a
 * value has passed its checks, so a refused one leaves the old value standing. The conversion
 * functions keep no state and clamp their scale argument themselves, so they also accept numbers
 * that did not come through apply_setting.
 */
#include "settings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace quenda::sd {

namespace {

bool scale_value(const std::string& text, int* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    // The end test refuses trailing characters, as in "10x", and errno catches numbers too large
    // for a long.
    if (*end != '\0' || errno != 0 || v < -100 || v > 100)
        return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

bool apply_setting(Settings& s, const std::string& name, const std::string& value)
{
    if (name == "rate")
        return scale_value(value, &s.rate);
    if (name == "pitch")
        return scale_value(value, &s.pitch);
    if (name == "pitch_range")
        return scale_value(value, &s.pitch_range);
    if (name == "volume")
        return scale_value(value, &s.volume);
    if (name == "punctuation_mode") {
        static const struct {
            const char* text;
            Punctuation mode;
        } modes[] = {{"none", Punctuation::None}, {"some", Punctuation::Some},
                     {"most", Punctuation::Most}, {"all", Punctuation::All}};
        for (const auto& m : modes) {
            if (value == m.text) {
                s.punctuation = m.mode;
                return true;
            }
        }
        // "NULL" is accepted for the modes but leaves the current one in place.
        return value == "NULL";
    }
    if (name == "spelling_mode") {
        if (value == "on" || value == "off") {
            s.spelling = value == "on";
            return true;
        }
        return value == "NULL";
    }
    if (name == "cap_let_recogn") {
        static const struct {
            const char* text;
            Capitals mode;
        } modes[] = {{"none", Capitals::None}, {"spell", Capitals::Spell}, {"icon", Capitals::Icon}};
        for (const auto& m : modes) {
            if (value == m.text) {
                s.capitals = m.mode;
                return true;
            }
        }
        return value == "NULL";
    }
    if (name == "voice" || name == "synthesis_voice" || name == "language") {
        std::string v = value == "NULL" ? std::string() : value;
        if (v.size() > 256)
            return false;
        for (char c : v) {
            // The cast matters: where char is signed, UTF-8 bytes from 0x80 up would be negative
            // and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
        }
        (name == "voice" ? s.voice_type : name == "synthesis_voice" ? s.synthesis_voice : s.language) = v;
        return true;
    }
    // Settings the server sends that change nothing here.
    if (name == "punctuation_some" || name == "punctuation_most")
        return true;
    return false;
}

double speed_of_rate(int rate)
{
    if (rate < -100)
        rate = -100;
    if (rate > 100)
        rate = 100;
    // Both curves give 1 at rate 0, so there is no jump where they meet. Rate 50 gives 2, and -50
    // gives about 0.71.
    return rate < 0 ? std::pow(2.0, rate / 100.0) : std::pow(4.0, rate / 100.0);
}

float time_ratio_of_rate(int rate)
{
    double ratio = 1.0 / speed_of_rate(rate);
    if (ratio < 0.25)
        ratio = 0.25;
    if (ratio > 4.0)
        ratio = 4.0;
    return static_cast<float>(ratio);
}

float pitch_hz_of(int pitch, double voice_hz)
{
    if (pitch < -100)
        pitch = -100;
    if (pitch > 100)
        pitch = 100;
    // A 100 Hz voice at pitch 50 gives about 141 Hz; a 250 Hz voice at 100 would reach 500 and is
    // held at 400.
    double hz = voice_hz * std::pow(2.0, pitch / 100.0);
    if (hz < 50)
        hz = 50;
    if (hz > 400)
        hz = 400;
    return static_cast<float>(hz);
}

float range_hz_of(int pitch_range, float pitch_hz, double voice_hz)
{
    if (pitch_range < -100)
        pitch_range = -100;
    if (pitch_range > 100)
        pitch_range = 100;
    double range = pitch_range < 0 ? 12.0 * (1.0 + pitch_range / 100.0) : 12.0 * (1.0 + 2.0 * pitch_range / 100.0);
    // Scaling by the pitch ratio keeps the spread in proportion: 12 Hz becomes 24 when the pitch
    // is doubled. The test avoids dividing by zero when the voice's pitch is not known.
    if (voice_hz > 0)
        range *= pitch_hz / voice_hz;
    if (range < 0)
        range = 0;
    if (range > 100)
        range = 100;
    return static_cast<float>(range);
}

float gain_of_volume(int volume)
{
    if (volume < -100)
        volume = -100;
    if (volume > 100)
        volume = 100;
    // x runs from 0 to 1; volume 0 gives 0.5 and so a gain of about 0.25.
    const double x = (volume + 100) / 200.0;
    return static_cast<float>(0.001 + 0.999 * x * x);
}

}  // namespace quenda::sd
