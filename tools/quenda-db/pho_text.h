// Pho text read for labelling rendered speech: phone names, durations and
// pitch targets as written, with the time and frequency escapes applied. The
// engine's parser tells the lines apart; the phone lines are read leniently
// (bare pitch pairs too), since only where phones lie matters here.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quenda::dbtool {

struct PhoPhone {
    std::string name;
    double duration_ms = 0;
    std::vector<std::pair<double, double>> targets;  // (percent of the phone, Hz)
};

// Lines that are not phone lines (comments, flush lines, blank lines) are
// skipped. A phone line whose duration cannot be read is reported in error
// (with its line number) and makes the result false.
bool parse_pho(const std::string& text, std::vector<PhoPhone>& phones, std::string& error);
bool read_pho_file(const std::string& path, std::vector<PhoPhone>& phones, std::string& error);

}  // namespace quenda::dbtool
