#include "voice_export.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quenda::dbtool {

std::vector<int16_t> export_samples(const Voice& voice, const std::vector<int>& diphones, bool overlap_add)
{
    const int period = voice.period();
    std::vector<int16_t> out;
    if (!overlap_add) {
        for (int index : diphones) {
            const LoadedDiphone& d = voice.diphones[static_cast<std::size_t>(index)];
            if (!d.loaded)
                continue;
            for (int j = 0; j < d.frame_count; ++j) {
                const int16_t* x = d.frame_samples(j, period);
                out.insert(out.end(), x, x + period);
            }
        }
        return out;
    }
    // One mark per frame, P samples apart, each adding a raised-cosine
    // window of 2P samples that starts at the mark: a voiced frame's period
    // repeated, an unvoiced frame's period and the one stored after it.
    std::vector<double> window(static_cast<std::size_t>(2 * period));
    for (int i = 0; i < 2 * period; ++i)
        window[static_cast<std::size_t>(i)] = 0.5 * (1 - std::cos(2 * 3.141592653589793 * i / (2 * period)));
    std::vector<double> sum;
    std::size_t mark = 0;
    for (int index : diphones) {
        const LoadedDiphone& d = voice.diphones[static_cast<std::size_t>(index)];
        if (!d.loaded)
            continue;
        for (int j = 0; j < d.frame_count; ++j) {
            const int16_t* x = d.frame_samples(j, period);
            const std::size_t offset = static_cast<std::size_t>(x - d.samples.data());
            if (sum.size() < mark + 2 * static_cast<std::size_t>(period))
                sum.resize(mark + 2 * static_cast<std::size_t>(period), 0);
            for (int i = 0; i < 2 * period; ++i) {
                double v;
                if (d.frame_voiced(j))
                    v = x[i % period];
                else if (offset + static_cast<std::size_t>(i) < d.samples.size())
                    v = d.samples[offset + static_cast<std::size_t>(i)];
                else
                    v = 0;
                sum[mark + static_cast<std::size_t>(i)] += window[static_cast<std::size_t>(i)] * v;
            }
            mark += static_cast<std::size_t>(period);
        }
    }
    sum.resize(mark);
    out.reserve(sum.size());
    for (double v : sum)
        out.push_back(static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))));
    return out;
}

std::string spectrogram_path(const std::string& wav)
{
    if (wav.size() > 4 && wav.compare(wav.size() - 4, 4, ".wav") == 0)
        return wav.substr(0, wav.size() - 4) + ".png";
    return wav + ".png";
}

bool write_spectrogram(const std::string& wav, const std::string& png, std::string& error)
{
    std::vector<std::string> args{"sox", wav, "-n", "spectrogram", "-o", png};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "sox", nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        error = rc == ENOENT ? "sox is not installed" : std::string("cannot run sox: ") + std::strerror(rc);
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = std::string("waiting for sox: ") + std::strerror(errno);
            return false;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "sox failed (status " +
                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")";
        return false;
    }
    return true;
}

}  // namespace quenda::dbtool
