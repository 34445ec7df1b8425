// Synthesis speed on the toy voice: a long pho text through the whole engine
// (phone stream, diphone lookups, marks, smoothing, overlap-add, output),
// reported as samples per second and as a multiple of real time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/audio_format.h"
#include "database/database.h"
#include "database/writer.h"
#include "phonetic/line_reader.h"
#include "phonetic/phone_source.h"
#include "synth/synthesizer.h"
#include "toy_voice.h"

namespace {

using namespace quenda;

// The toy voice in a temporary file, written once and removed at exit.
struct VoiceFile {
    std::string path;
    VoiceFile()
    {
        char pattern[] = "/tmp/quenda-bench-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd < 0)
            std::abort();
        close(fd);
        path = pattern;
        if (!writer::write_database_file(toyvoice::make_voice(toyvoice::Options{}), path))
            std::abort();
    }
    ~VoiceFile() { std::remove(path.c_str()); }
};

const std::string& voice_path()
{
    static const VoiceFile file;
    return file.path;
}

// phones lines cycling through consonant-vowel pairs with a wandering pitch.
std::string long_pho(int phones)
{
    const char* consonants[] = {"m", "s", "t", "l", "n", "k", "d", "f", "r", "z"};
    const char* vowels[] = {"aa", "iy", "uw", "eh", "ow", "ae", "ih", "ah"};
    std::string text = "_ 100\n";
    for (int i = 0; i < phones; i++) {
        if (i % 2 == 0) {
            text += std::string(consonants[(i / 2) % 10]) + " 70\n";
        } else {
            const int hz = 90 + (i * 37) % 60;
            text += std::string(vowels[(i / 2) % 8]) + " 130 (50," + std::to_string(hz) + ")\n";
        }
        if (i % 200 == 199)
            text += "_ 150\n";
    }
    return text + "_ 100\n";
}

void BM_SynthesizeLongPho(benchmark::State& state)
{
    const std::string text = long_pho(static_cast<int>(state.range(0)));
    Database* db = open_database(voice_path().c_str(), nullptr, nullptr);
    std::FILE* sink = std::fopen("/dev/null", "wb");
    output_stream = sink;
    output_name = "/dev/null";
    int64_t samples = 0;
    for (auto _ : state) {
        Synthesizer* synth = synth_create(db);
        std::FILE* input = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        LineReader* reader = line_reader_create(input);
        PhoneSource* source = pho_source_create(reader, db->silence, static_cast<float>(db->sample_rate) / db->period,
                                                1.0f, 1.0f, nullptr, nullptr);
        synth_set_source(synth, source);
        int status;
        do {
            synth_reset(synth);
            status = synth_run(synth);
        } while (status == PHONE_FLUSH);
        samples += synth->samples_written;
        source->close(source);
        reader->close(reader);
        std::fclose(input);
        synth_free(synth);
    }
    state.SetItemsProcessed(samples);
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(samples) / db->sample_rate,
                                                    benchmark::Counter::kIsRate);
    std::fclose(sink);
    output_stream = nullptr;
    db->close(db);
}
BENCHMARK(BM_SynthesizeLongPho)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
