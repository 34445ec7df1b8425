// Micro-benchmarks of the engine's hot spots on the bundled voice: one pitch
// mark of overlap-add and output, loading a diphone of each coding, parsing
// pho lines, looking diphones up, opening a large database, and a whole long
// text spoken in process. They measure and report; nothing asserts a time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/audio_format.h"
#include "codevoice.h"
#include "database/database.h"
#include "database/diphone_table.h"
#include "writer/writer.h"
#include "phonetic/line_reader.h"
#include "phonetic/phone.h"
#include "phonetic/phone_source.h"
#include "pho_generator.h"
#include "synth/diphone_synth.h"
#include "synth/synthesizer.h"
#include "toy_voice.h"

namespace {

using namespace quenda;

const char* const SAMPLED_VOICE = QUENDA_SOURCE_DIR "/voices/kal16";

// A database written for the benchmarks into a temporary file, removed at exit.
struct TempVoice {
    std::string path;
    explicit TempVoice(const writer::DatabaseDescription& desc)
    {
        char pattern[] = "/tmp/quenda-bench-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd < 0)
            std::abort();
        close(fd);
        path = pattern;
        if (!writer::write_database_file(desc, path))
            std::abort();
    }
    ~TempVoice() { std::remove(path.c_str()); }
};

// The bundled voice converted to codebook coding.
const std::string& coded_voice()
{
    static const TempVoice voice(codevoice::encode_voice(SAMPLED_VOICE));
    return voice.path;
}

// A toy voice of 45 phonemes: 2,025 diphones.
const std::string& large_voice()
{
    static const TempVoice voice([] {
        toyvoice::Options options;
        options.phonemes = toyvoice::default_phonemes();
        for (const char* extra : {"ax2", "el", "em", "en"})
            options.phonemes.push_back({extra, toyvoice::Kind::Voiced, 3});
        return toyvoice::make_voice(options);
    }());
    return voice.path;
}

Database* open(const std::string& path)
{
    Database* db = nullptr;
    if (open_database(path.c_str(), nullptr, nullptr, Diagnostics{}, &db) != 0)
        std::abort();
    return db;
}

// Output goes to /dev/null through a buffer as large as the program's.
struct NullOutput {
    std::FILE* sink;
    std::vector<char> buffer = std::vector<char>(1 << 16);
    NullOutput()
    {
        sink = std::fopen("/dev/null", "wb");
        std::setvbuf(sink, buffer.data(), _IOFBF, buffer.size());
    }
    ~NullOutput() { std::fclose(sink); }
    static int write(void* user, const int16_t* samples, size_t count)
    {
        return std::fwrite(samples, 2, count, static_cast<NullOutput*>(user)->sink) == count ? 0 : 1;
    }
    void attach(Synthesizer* synth)
    {
        synth->sink = write;
        synth->sink_user = this;
    }
};

// The first diphone whose frames are all voiced and that has at least
// `frames` of them.
const DiphoneInfo* voiced_diphone(const Database* db, int frames)
{
    const DiphoneTable* table = db->table;
    for (int s = 0; s < table->size; s++) {
        const DiphoneInfo* info = table->slots[s].info;
        if (info == nullptr || info->frame_count < frames)
            continue;
        bool voiced = true;
        for (int f = 0; f < info->frame_count; f++)
            voiced = voiced && (db->voicing[info->first_frame + f] & 2) != 0;
        if (voiced)
            return info;
    }
    std::abort();
}

// One pitch mark: the output of the samples before it and the window added
// at it, on a voiced diphone of the bundled voice, marks state.range(0)
// samples apart; with range(1) = 1 the marks lie in the smoothing zones.
void BM_AddPeriod(benchmark::State& state)
{
    const int spacing = static_cast<int>(state.range(0));
    const bool smoothed = state.range(1) != 0;
    Database* db = open(SAMPLED_VOICE);
    NullOutput output;
    Synthesizer* synth = synth_create(db);
    output.attach(synth);
    synth_reset(synth);
    for (DiphoneSynth* d : {synth->prev, synth->cur}) {
        d->info = const_cast<DiphoneInfo*>(voiced_diphone(db, 8));
        load_diphone_wave(db, d->info, d);
        d->smooth_ok = 1;
        for (int i = 0; i < 2 * db->period; i++)
            d->smooth_vector[i] = (i * 37) % 200 - 100;
    }
    const int marks = 1000;
    synth->prev->mark_count = marks;
    for (int k = 0; k <= marks; k++) {
        synth->mark_position[k] = k * spacing;
        synth->mark_frame[k] = 1 + k % synth->prev->info->frame_count;
    }
    synth->head_zone = smoothed ? marks : 0;
    synth->tail_zone = 0;
    int k = 1;
    for (auto _ : state) {
        add_period(synth, k);
        k = k == marks ? 1 : k + 1;
    }
    state.SetItemsProcessed(state.iterations() * spacing);
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * spacing / db->sample_rate,
                                                    benchmark::Counter::kIsRate);
    synth_free(synth);
    db->close(db);
}
BENCHMARK(BM_AddPeriod)->ArgsProduct({{80, 100, 160}, {0, 1}});

// Loading every diphone of a voice in turn.
void get_diphones(benchmark::State& state, const std::string& path)
{
    Database* db = open(path);
    std::vector<DiphoneInfo*> infos;
    for (int s = 0; s < db->table->size; s++)
        if (db->table->slots[s].info != nullptr)
            infos.push_back(db->table->slots[s].info);
    DiphoneSynth* d = diphone_synth_create();
    std::size_t i = 0;
    int64_t samples = 0;
    for (auto _ : state) {
        d->info = infos[i];
        load_diphone_wave(db, d->info, d);
        samples += d->period_count * db->period;
        i = i + 1 == infos.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(samples);
    d->info = nullptr;
    diphone_synth_free(d);
    db->close(db);
}
void BM_GetDiphoneSampled(benchmark::State& state)
{
    get_diphones(state, SAMPLED_VOICE);
}
void BM_GetDiphoneCoded(benchmark::State& state)
{
    get_diphones(state, coded_voice());
}
BENCHMARK(BM_GetDiphoneSampled);
BENCHMARK(BM_GetDiphoneCoded);

// The pho reader, parser and phone stream over a generated text.
void BM_ParsePhoLines(benchmark::State& state)
{
    Database* db = open(SAMPLED_VOICE);
    bench::PhoOptions options;
    options.seconds = 60;
    const bench::PhoText pho = bench::generate_pho(db, options);
    int64_t phones = 0;
    for (auto _ : state) {
        std::FILE* input = fmemopen(const_cast<char*>(pho.text.data()), pho.text.size(), "r");
        LineReader* reader = line_reader_create(input);
        PhoneSource* source = pho_source_create(reader, db->silence, 100.0f, 1.0f, 1.0f, nullptr, nullptr);
        int status;
        do {
            Phone* phone = nullptr;
            status = source->next(source, &phone);
            if (status == PHONE_OK) {
                phone_free(phone);
                phones++;
            }
        } while (status == PHONE_OK || status == PHONE_FLUSH);
        source->close(source);
        reader->close(reader);
        std::fclose(input);
    }
    state.SetItemsProcessed(phones);
    db->close(db);
}
BENCHMARK(BM_ParsePhoLines)->Unit(benchmark::kMillisecond);

// Lookups of every diphone name of the bundled voice, in table order.
void BM_TableLookup(benchmark::State& state)
{
    Database* db = open(SAMPLED_VOICE);
    std::vector<std::pair<std::string, std::string>> names;
    for (int s = 0; s < db->table->size; s++)
        if (const DiphoneInfo* info = db->table->slots[s].info)
            names.emplace_back(info->left, info->right);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table_lookup(db->table, names[i].first.c_str(), names[i].second.c_str()));
        i = i + 1 == names.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
    db->close(db);
}
BENCHMARK(BM_TableLookup);

// Opening and closing a database: the bundled voice and a 2,025-diphone one.
void open_close(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        Database* db = open(path);
        db->close(db);
    }
}
void BM_OpenDatabaseBundled(benchmark::State& state)
{
    open_close(state, SAMPLED_VOICE);
}
void BM_OpenDatabaseLarge(benchmark::State& state)
{
    open_close(state, large_voice());
}
BENCHMARK(BM_OpenDatabaseBundled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenDatabaseLarge)->Unit(benchmark::kMicrosecond);

// A whole generated text through the engine in process, output to /dev/null.
void synthesize(benchmark::State& state, const std::string& path)
{
    Database* db = open(path);
    bench::PhoOptions options;
    options.seconds = 120;
    const bench::PhoText pho = bench::generate_pho(db, options);
    NullOutput output;
    int64_t samples = 0;
    for (auto _ : state) {
        Synthesizer* synth = synth_create(db);
        output.attach(synth);
        std::FILE* input = fmemopen(const_cast<char*>(pho.text.data()), pho.text.size(), "r");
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
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(samples) / db->sample_rate, benchmark::Counter::kIsRate);
    db->close(db);
}
void BM_SynthesizeSampled(benchmark::State& state)
{
    synthesize(state, SAMPLED_VOICE);
}
void BM_SynthesizeCoded(benchmark::State& state)
{
    synthesize(state, coded_voice());
}
BENCHMARK(BM_SynthesizeSampled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynthesizeCoded)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
