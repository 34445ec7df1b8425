// The speech settings speech-dispatcher sends with SET, and how its
// -100..100 scales become the engine's ratios (docs/screen-readers.md shows
// the curves).
#pragma once

#include <string>

namespace quenda::sd {

enum class Punctuation { None, Some, Most, All };
enum class Capitals { None, Spell, Icon };

struct Settings {
    int rate = 0;         // -100..100
    int pitch = 0;
    int pitch_range = 0;
    int volume = 100;     // speech-dispatcher's configured default
    Punctuation punctuation = Punctuation::None;
    bool spelling = false;
    Capitals capitals = Capitals::None;
    std::string voice_type;       // male1 ... child_female, or empty
    std::string synthesis_voice;  // a name of LIST VOICES, or empty
    std::string language;         // "en", "en-US", ..., or empty
};

// Applies one name=value line of SET; false for an unknown name or a value
// out of its range (the setting then keeps its value). "NULL" clears a
// string setting.
bool apply_setting(Settings& settings, const std::string& name, const std::string& value);

// Speed as a multiple of the voice's own: 2^(rate/100) below 0 (half speed
// at -100), 4^(rate/100) above (4x at 100).
double speed_of_rate(int rate);
// The time ratio the text front end takes: 1 / speed, within 0.25..4.
float time_ratio_of_rate(int rate);
// Mean F0 in Hz: the voice's own pitch times 2^(pitch/100) (an octave each
// way), kept within 50..400.
float pitch_hz_of(int pitch, double voice_hz);
// Spread of the F0 in Hz: 12 Hz at 0, falling linearly to monotone at -100
// and rising linearly to 36 Hz at 100, scaled with the mean F0, at most 100.
float range_hz_of(int pitch_range, float pitch_hz, double voice_hz);
// Output gain: 0.001 + 0.999 ((volume + 100) / 200)^2: 100 is the voice's
// own level, 0 about -12 dB, -100 -60 dB (loudness follows the square of
// the amplitude roughly, so equal steps sound roughly equal).
float gain_of_volume(int volume);

}  // namespace quenda::sd
