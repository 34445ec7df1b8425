// The recorded diphones a voice is built from, read from a grouped LPC
// diphone file or from a set of recordings with pitch marks. Both kinds come
// out in one form: the speech, its LPC residual, the pitch marks and one
// predictor per mark, so that the rest of the build does not care which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tool_files.h"
#include "wav_io.h"

namespace quenda::voicebuild {

struct SourceDiphone {
    std::string left;
    std::string right;
    std::string origin;  // where it was declared, for messages ("file:line")
    int rate = 0;

    // Signals in one sample coordinate; both cover every mark with room for
    // one analysis window on either side.
    std::vector<double> speech;
    std::vector<double> residual;

    // Strictly increasing pitch marks (sample positions). The diphone's
    // periods are those that start at marks[frame_begin .. frame_end - 1];
    // period k runs from marks[k] to marks[k + 1], so marks[frame_end] closes
    // the last one. A mark before frame_begin, when there is one, only shapes
    // the analysis window of the first period.
    std::vector<int> marks;
    std::size_t frame_begin = 0;
    std::size_t frame_end = 0;

    // Predictor a[1..order] (a[0] unused) of each mark; s = e + sum a[j] s[n-j].
    std::vector<std::vector<double>> lpc;

    // The boundary between the two phones, in samples.
    double boundary = 0.0;
};

// The raw contents of a regular file within the limit (by default that of a
// text input); a file that cannot be read, or is not a regular file, or is
// larger, is a build error.
std::vector<uint8_t> read_whole_file(const std::string& path, const tools::SizeLimit& limit = tools::TEXT_LIMIT);

// An EST track (binary or ascii) or a plain list of times, one per line.
struct Track {
    std::vector<double> times;  // seconds
    int channels = 0;
    std::vector<float> values;  // frames x channels
};

// Reads a track that starts at data[0]; offsets in messages are counted from
// `base` within `file`. `consumed`, when given, receives the track's size.
Track parse_est_track(const uint8_t* data, std::size_t size, const std::string& file, std::size_t base,
                      std::size_t* consumed);

// A pitch-mark file: an EST track (ascii or binary, with or without break
// flags) or plain times. The marks must increase.
std::vector<double> read_pitch_marks(const std::string& path);

using tools::WavData;

// 16-bit mono PCM WAV, whole.
WavData read_wav(const std::string& path);

// Every diphone of a grouped LPC diphone file, in file order.
std::vector<SourceDiphone> read_group_file(const std::string& path);

struct RecordingSet {
    std::string index;
    std::string wav_dir;
    std::string wav_ext = ".wav";
    std::string pm_dir;
    std::string pm_ext = ".pm";
    int lpc_order = 0;  // 0: 2 + rate / 1000
};

// Every diphone of a diphone index (lines "name file start mid end").
std::vector<SourceDiphone> read_recordings(const RecordingSet& set);

}  // namespace quenda::voicebuild
