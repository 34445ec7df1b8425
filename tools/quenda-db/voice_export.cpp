#include "voice_export.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "database/database.h"
#include "synth/diphone_synth.h"
#include "synth/synthesizer.h"

extern char** environ;

namespace quenda::dbtool {
namespace {

// Takes the engine's output, less the first `skip` samples.
struct Collected {
    std::vector<int16_t>& out;
    std::size_t skip;
};

int collect(void* user, const int16_t* samples, size_t count)
{
    auto* c = static_cast<Collected*>(user);
    const std::size_t skipped = std::min(c->skip, count);
    c->skip -= skipped;
    c->out.insert(c->out.end(), samples + skipped, samples + count);
    return 0;
}

// The engine's own overlap-add (add_period) with one mark per frame, P
// samples apart, and nothing else of a pass: no smoothing, no pitch but the
// stored one. Each mark adds the two-period window from its place: a voiced
// frame's period repeated, an unvoiced frame's period and the one stored
// after it.
std::vector<int16_t> engine_overlap_add(const Voice& voice, const std::vector<int>& diphones)
{
    const Database* db = voice.db;
    const int period = db->period;
    std::unique_ptr<Synthesizer, void (*)(Synthesizer*)> synth(synth_create(db), synth_free);
    if (!synth)
        throw std::bad_alloc();
    synth->smoothing = 0;
    synth->head_zone = 0;
    synth->tail_zone = 0;
    std::vector<int16_t> out;
    // The first mark puts out the period before it, where nothing was added.
    Collected collected{out, static_cast<std::size_t>(period)};
    synth->sink = collect;
    synth->sink_user = &collected;
    DiphoneSynth* wave = synth->prev;
    bool any = false;
    for (int index : diphones) {
        const LoadedDiphone& d = voice.diphones[static_cast<std::size_t>(index)];
        if (!d.loaded || d.frame_count == 0)
            continue;
        TableEntry entry(d);
        std::copy(d.samples.begin(), d.samples.end(), wave->storage);
        wave->samples = wave->storage;
        for (int j = 0; j < d.frame_count; ++j)
            wave->period_of_frame[j + 1] = static_cast<uint8_t>(d.period_of_frame[static_cast<std::size_t>(j)]);
        wave->period_count = static_cast<uint8_t>(d.period_count);
        wave->info = entry.get();
        wave->mark_count = d.frame_count;
        synth->mark_frame[0] = 0;  // no frame: the first mark repeats none
        synth->mark_position[0] = 0;
        for (int k = 1; k <= d.frame_count; ++k) {
            synth->mark_frame[k] = k;
            synth->mark_position[k] = k * period;
            if (add_period(synth.get(), k) != 0)
                throw std::bad_alloc();  // the sink takes everything
        }
        wave->info = nullptr;
        any = true;
    }
    // The half window after the last mark that reaches its end.
    if (any && write_output(synth.get(), period, 0) != 0)
        throw std::bad_alloc();
    return out;
}

}  // namespace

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
    return engine_overlap_add(voice, diphones);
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
