// Diphones as sound: the stored frames one after another at the stored pitch,
// or overlap-added with the engine's two-period window at that pitch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "voice_view.h"

namespace quenda::dbtool {

// frame_count x period samples per diphone. Diphones that were not loaded
// are left out; the caller checks them first.
std::vector<int16_t> export_samples(const Voice& voice, const std::vector<int>& diphones, bool overlap_add);

// Runs "sox WAV -n spectrogram -o PNG". False with error set when sox
// cannot be run or fails.
bool write_spectrogram(const std::string& wav, const std::string& png, std::string& error);

// out.wav -> out.png; a name without the .wav extension gets .png appended.
std::string spectrogram_path(const std::string& wav);

}  // namespace quenda::dbtool
