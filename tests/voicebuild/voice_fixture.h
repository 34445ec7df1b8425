// A small voice the tests record themselves: harmonic vowels with known
// pitch marks, noise fricatives and silence, as FestVox-style recordings
// (diphone index, WAV files, pitch-mark files) or as a grouped LPC file.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/process.h"
#include "voice_builder.h"

namespace quenda::voicebuild::test {

constexpr int RATE = 16000;
constexpr int PERIOD = 160;     // the default period at 16000 Hz
constexpr int VOWEL_T = 128;    // the recorded vowel's pitch period (125 Hz)

void write_wav(const std::string& path, const std::vector<int16_t>& samples, int rate = RATE, int channels = 1,
               int bits = 16);
std::string wav_bytes(const std::vector<int16_t>& samples, int rate = RATE, int channels = 1, int bits = 16);

// Pitch marks in the forms a recording set may use.
enum class MarkFormat { PlainTimes, EstAscii, EstAsciiBreaks, EstBinary, EstBinaryBreaks, EstBinaryBigEndian };
// The format's name in test names and failure messages.
inline void PrintTo(MarkFormat format, std::ostream* os)
{
    static const char* const names[] = {"PlainTimes", "EstAscii", "EstAsciiBreaks",
                                        "EstBinary", "EstBinaryBreaks", "EstBinaryBigEndian"};
    *os << names[static_cast<int>(format)];
}
std::string pitch_mark_text(const std::vector<double>& times, MarkFormat format);

// One recording: a sequence of segments ('_' silence, 'a' vowel, 's' noise)
// with their durations; the vowel's epochs are its pitch marks.
struct Segment {
    char kind;
    double seconds;
};
struct Recording {
    std::vector<int16_t> samples;
    std::vector<double> marks;        // seconds
    std::vector<double> boundaries;   // seconds: the start of each segment, then the end
};
Recording record(const std::vector<Segment>& segments, uint32_t seed, double first_formant = 700.0);

// The recording set of the tests in dir: files rec1 (_ a s _) and rec2
// (_ s a _, its vowel's first formant 100 Hz higher) with the index lines
// below, marks written in `format`.
struct RecordingSetFiles {
    std::string index;
    std::string dir;
    Recording rec1, rec2;
};
RecordingSetFiles write_recording_set(const quenda::test::TempDir& dir, MarkFormat format = MarkFormat::PlainTimes,
                                      const std::string& extra_index_lines = "");

BuildOptions recording_options(const RecordingSetFiles& files);

// A grouped LPC file of diphones _-_, _-a, a-_ and a-a (a resonator excited
// by pulses for the vowel, by faint noise for the silence); the residual of
// a-a is mu-law, the others 16-bit.
std::string group_file_bytes();

}  // namespace quenda::voicebuild::test
