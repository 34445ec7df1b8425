/*
 * Turns the exceptions of the shared WAV and file readers into a false result with a reason.
 * read_wav loads the bytes under a size limit and hands them to parse_wav, whose rules carry the
 * rate check as a callback.
 */
#include "wav_file.h"

#include "tool_files.h"

namespace quenda::dbtool {
namespace {

std::string rate_problem(uint32_t rate)
{
    if (rate >= MIN_WAV_RATE && rate <= MAX_WAV_RATE)
        return "";
    return "sample rate " + std::to_string(rate) + " Hz; the rates read are " + std::to_string(MIN_WAV_RATE) + " to " +
           std::to_string(MAX_WAV_RATE) + " Hz";
}

}  // namespace

bool parse_wav(const std::vector<uint8_t>& bytes, WavData& wav, std::string& error)
{
    const tools::WavRules rules{true, true, rate_problem};
    try {
        wav = tools::parse_wav(bytes, rules);
    } catch (const tools::WavError& e) {
        error = e.what();
        return false;
    }
    return true;
}

bool read_wav(const std::string& path, WavData& wav, std::string& error)
{
    std::vector<uint8_t> bytes;
    try {
        bytes = tools::read_regular_file(path, tools::WAV_LIMIT);
    } catch (const tools::FileError& e) {
        error = e.what();
        return false;
    }
    if (!parse_wav(bytes, wav, error)) {
        // parse_wav knows no file name, so the path goes in front here.
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace quenda::dbtool
