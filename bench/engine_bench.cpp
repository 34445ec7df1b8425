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
#include "pho_generator.h"
#include "phonetic/line_reader.h"
#include "phonetic/phone.h"
#include "phonetic/phone_source.h"
#include "quenda/quenda.h"
#include "synth/diphone_synth.h"
#include "synth/synthesizer.h"
#include "toy_voice.h"
#include "writer/writer.h"

namespace {

using namespace quenda;

// The build has to define QUENDA_SOURCE_DIR as a string literal, because it is joined to the path
// at compile time.
const char* const SAMPLED_VOICE = QUENDA_SOURCE_DIR "/voices/kal16";

// A database written for the benchmarks into a temporary file, removed at exit.
struct TempVoice {
    std::string path;
    explicit TempVoice(const writer::DatabaseDescription& desc)
    {
        // mkstemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/quenda-bench-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd < 0)
            std::abort();
        // Only the unique name is wanted here: the writer below takes a path, so the descriptor
        // would otherwise stay open for the rest of the run.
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
    // A local static is built on the first call and kept until exit. Callers ask for the path
    // before their timed loop, so the conversion is not measured, and repeated runs of a benchmark
    // reuse the same file.
    static const TempVoice voice(codevoice::encode_voice(SAMPLED_VOICE));
    return voice.path;
}

// A toy voice of 45 phonemes: 2,025 diphones.
const std::string& large_voice()
{
    // The four extra phonemes bring the set to 45, and 45 x 45 ordered pairs make the 2,025
    // diphones. As with the coded voice, this is built once, on first use.
    static const TempVoice voice([] {
        toyvoice::Options options;
        options.phonemes = toyvoice::default_phonemes();
        for (const char* extra : {"ax2", "el", "em", "en"})
            options.phonemes.push_back({extra, toyvoice::Kind::Voiced, 3});
        return toyvoice::make_voice(options);
    }());
    return voice.path;
}

// A benchmark has no use for a voice that fails to open, so this aborts and callers need no check.
// The caller owns the result and ends it with db->close(db).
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
    // 65,536 bytes, or 32,768 samples. The stream uses this memory until fclose, which is in order
    // here: the destructor's body closes the stream before the members are destroyed.
    std::vector<char> buffer = std::vector<char>(1 << 16);
    NullOutput()
    {
        sink = std::fopen("/dev/null", "wb");
        // setvbuf has to come before any other operation on the stream.
        std::setvbuf(sink, buffer.data(), _IOFBF, buffer.size());
    }
    ~NullOutput() { std::fclose(sink); }
    static int write(void* user, const int16_t* samples, size_t count)
    {
        // fwrite counts whole 2-byte samples, so a short write shows up as a smaller number and
        // becomes the nonzero result.
        return std::fwrite(samples, 2, count, static_cast<NullOutput*>(user)->sink) == count ? 0 : 1;
    }
    // The synthesizer keeps a plain pointer to this object, so the object must stay in place and
    // outlive the synthesizer's last output.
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
    // Slots of the table can be empty, and the result is the first match in slot order. Finding
    // none aborts, so callers may use the pointer unchecked.
    for (int s = 0; s < table->size; s++) {
        const DiphoneInfo* info = table->slots[s].info;
        if (info == nullptr || info->frame_count < frames)
            continue;
        bool voiced = true;
        // Voicing is stored for the whole database in one array; a diphone's own frames start at
        // first_frame.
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
    // The state that a real run would build up is set by hand here, so that the loop below times
    // add_period alone. Both neighbours use the same diphone.
    for (DiphoneSynth* d : {synth->prev, synth->cur}) {
        d->info = const_cast<DiphoneInfo*>(voiced_diphone(db, 8));
        load_diphone_wave(db, d->info, d);
        d->smooth_ok = 1;
        // Fills two periods with a fixed, uneven pattern between -100 and 99: i = 5 gives 185 -
        // 100 = 85, and i = 6 gives 222 % 200 - 100 = -78.
        for (int i = 0; i < 2 * db->period; i++)
            d->smooth_vector[i] = (i * 37) % 200 - 100;
    }
    const int marks = 1000;
    synth->prev->mark_count = marks;
    // Entries 0 to 1000 are filled, one more than the mark count. Frames are numbered from 1 here:
    // with 8 frames, k = 7 gives frame 8 and k = 8 goes back to frame 1.
    for (int k = 0; k <= marks; k++) {
        synth->mark_position[k] = k * spacing;
        synth->mark_frame[k] = 1 + k % synth->prev->info->frame_count;
    }
    // A head zone as long as the whole run of marks puts them all in smoothing; a zone of 0 leaves
    // none there.
    synth->head_zone = smoothed ? marks : 0;
    synth->tail_zone = 0;
    int k = 1;
    for (auto _ : state) {
        add_period(synth, k);
        // After the last mark the index returns to 1, not 0, so mark k - 1 exists at every call.
        k = k == marks ? 1 : k + 1;
    }
    state.SetItemsProcessed(state.iterations() * spacing);
    // kIsRate divides the value by the measured time, giving seconds of audio per second of work.
    // At 16,000 Hz, 1,000 iterations of 80 samples are 5 s of audio; done in 10 ms, they report
    // 500.
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * spacing / db->sample_rate,
                                                    benchmark::Counter::kIsRate);
    synth_free(synth);
    db->close(db);
}
// Three spacings, each with and without smoothing: six runs.
BENCHMARK(BM_AddPeriod)->ArgsProduct({{80, 100, 160}, {0, 1}});

// Loading every diphone of a voice in turn.
void get_diphones(benchmark::State& state, const std::string& path)
{
    Database* db = open(path);
    // The filled slots are gathered beforehand, so that the timed loop does not spend time
    // stepping over empty ones.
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
        // Diphones differ in length, so the samples are summed as they load instead of being
        // worked out from the iteration count.
        samples += d->period_count * db->period;
        i = i + 1 == infos.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(samples);
    // The info belongs to the database's table, not to this holder, so the pointer is dropped
    // before the holder is freed.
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
        // The stream reads the text where it lies, so pho must outlive it; the cast is harmless
        // because mode "r" does not write. A stream is used up by one pass, hence a new one per
        // iteration, whose setup and closing are timed too.
        std::FILE* input = fmemopen(const_cast<char*>(pho.text.data()), pho.text.size(), "r");
        LineReader* reader = line_reader_create(input);
        PhoneSource* source = pho_source_create(reader, db->silence, 100.0f, 1.0f, 1.0f, nullptr, nullptr);
        int status;
        do {
            Phone* phone = nullptr;
            status = source->next(source, &phone);
            // Only PHONE_OK hands over a phone, which is then this loop's to free. A flush carries
            // none and reading goes on; any other status ends the text.
            if (status == PHONE_OK) {
                phone_free(phone);
                phones++;
            }
        } while (status == PHONE_OK || status == PHONE_FLUSH);
        // Closed in the reverse of the order of creation, since the source reads from the reader
        // and the reader from the stream.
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
        // The result is not used, so without DoNotOptimize the compiler could drop the lookup.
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
        // The third argument is the voice's own pitch, its rate over its period: 16,000 Hz with a
        // 160-sample period gives 100.
        PhoneSource* source = pho_source_create(reader, db->silence, static_cast<float>(db->sample_rate) / db->period,
                                                1.0f, 1.0f, nullptr, nullptr);
        synth_set_source(synth, source);
        int status;
        // A flush ends one stretch of speech, not the text: the synthesizer is reset and run again
        // on the same source, which continues where it stopped. The first stretch gets its reset
        // the same way.
        do {
            synth_reset(synth);
            status = synth_run(synth);
        } while (status == PHONE_FLUSH);
        // The count lives in the synthesizer, so it has to be read before synth_free.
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

// Phone records through the public interface, against the same phones as
// pho text: what a front end with records pays on top of the synthesis.
struct Records {
    std::vector<std::string> names;
    std::vector<std::vector<quenda_pitch_point>> points;
    std::vector<quenda_phone> phones;
    std::string pho;  // the same phones, one pho line each
};

Records records_of(const std::string& text)
{
    Records r;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // A last line without a newline runs to the end of the text; at then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        char name[256];
        float duration = 0;
        int used = 0;
        // %n is not counted in sscanf's result, so 2 means that both name and duration were read,
        // and used is then where the pitch points begin.
        if (line.empty() || line[0] == ';' || line[0] == '#' ||
            std::sscanf(line.c_str(), "%255s %f%n", name, &duration, &used) != 2)
            continue;
        r.names.emplace_back(name);
        std::vector<quenda_pitch_point> points;
        const char* rest = line.c_str() + used;
        float percent, hz;
        int n = 0;
        // Reads one pair per pass and steps over it: " (50,120)" gives percent 50, hz 120 and n =
        // 9.
        while (std::sscanf(rest, " (%f,%f)%n", &percent, &hz, &n) == 2) {
            points.push_back({percent, hz});
            rest += n;
        }
        r.points.push_back(points);
        char number[64];
        r.pho += name;
        // Nine significant digits bring a float back exactly, so the text form carries the same
        // values as the records.
        std::snprintf(number, sizeof number, " %.9g", static_cast<double>(duration));
        r.pho += number;
        for (const quenda_pitch_point& p : points) {
            std::snprintf(number, sizeof number, " (%.9g,%.9g)", static_cast<double>(p.percent),
                          static_cast<double>(p.hz));
            r.pho += number;
        }
        r.pho += '\n';
        r.phones.push_back({nullptr, duration, nullptr, 0});
    }
    // Pointers are set only once the lists have stopped growing: growth moves the strings, and a
    // short name is stored inside its string object, so its address would change.
    for (std::size_t i = 0; i < r.phones.size(); i++) {
        r.phones[i].name = r.names[i].c_str();
        r.phones[i].points = r.points[i].empty() ? nullptr : r.points[i].data();
        r.phones[i].point_count = r.points[i].size();
    }
    return r;
}

int drop_samples(void*, const int16_t*, size_t)
{
    return 0;
}

// Both forms take the same path up to the loop. The database is needed only to generate the text,
// and the records hold their own copies, so it is closed before the voice is opened through the
// public interface.
void public_input(benchmark::State& state, bool as_records)
{
    Database* db = open(SAMPLED_VOICE);
    bench::PhoOptions options;
    options.seconds = 120;
    const Records r = records_of(bench::generate_pho(db, options).text);
    db->close(db);
    quenda_voice* voice = nullptr;
    if (quenda_voice_open(SAMPLED_VOICE, nullptr, &voice) != QUENDA_OK) {
        state.SkipWithError("voice");
        return;
    }
    quenda_synth_options o;
    quenda_synth_options_init(&o);
    o.sink = drop_samples;
    o.missing_as_silence = 1;
    quenda_synth* synth = nullptr;
    quenda_synth_create(voice, &o, &synth);
    // One synthesizer serves all iterations and its sample count keeps running, so the audio made
    // by the loop is the difference from this value.
    uint64_t before = quenda_synth_samples(synth);
    for (auto _ : state) {
        if (as_records) {
            quenda_synth_speak_phones(synth, r.phones.data(), r.phones.size());
        } else {
            // The text form takes three calls in this order: begin the input, push the text, end
            // it.
            quenda_synth_input_text(synth);
            quenda_synth_push_text(synth, r.pho.data(), r.pho.size());
            quenda_synth_end_text(synth);
        }
    }
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(quenda_synth_samples(synth) - before) / quenda_voice_rate(voice),
                           benchmark::Counter::kIsRate);
    quenda_synth_free(synth);
    quenda_voice_close(voice);
}
void BM_SpeakPhoneRecords(benchmark::State& state)
{
    public_input(state, true);
}
void BM_SpeakSamePhoText(benchmark::State& state)
{
    public_input(state, false);
}
BENCHMARK(BM_SpeakPhoneRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeakSamePhoText)->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to main, so it has to stand outside the namespace.
BENCHMARK_MAIN();
