// Fuzz target: any byte sequence as pho text, spoken by a small voice read
// from memory, once pulled line by line and once pushed in chunks whose
// sizes the first byte picks. Both must give the same samples, the same
// messages and the same result, whatever the text and the cuts.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quenda/quenda.h"
#include "writer/writer.h"

namespace {

// Traps instead of using assert, so a failed condition stops the run even in a build with NDEBUG.
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Phonemes a, b and the silence _, every diphone present; period 4 at 8 kHz.
std::vector<uint8_t> small_voice()
{
    quenda::writer::DatabaseDescription desc;
    desc.sample_rate = 8000;
    desc.period = 4;
    const char* names[] = {"a", "b", "_"};
    int tag = 0;
    for (const char* left : names) {
        for (const char* right : names) {
            // The silence pair is left out here and added after the loops, with its own voicing
            // and all-zero samples.
            if (std::strcmp(left, "_") == 0 && std::strcmp(right, "_") == 0)
                continue;
            quenda::writer::DiphoneEntry d;
            d.left = left;
            d.right = right;
            d.voicing = {2, 2, 0, 2};
            d.half_seg = 8;
            // The 4 is desc.period, so the sample count follows from the voicing; change the two
            // together.
            for (int i = 0; i < quenda::writer::derived_period_count(d.voicing) * 4; i++)
                d.samples.push_back(static_cast<int16_t>((tag * 37 + i * 1500) % 9000 - 4500));
            desc.diphones.push_back(d);
            tag++;
        }
    }
    quenda::writer::DiphoneEntry silence;
    silence.left = "_";
    silence.right = "_";
    silence.voicing = {0, 0};
    silence.half_seg = 4;
    silence.samples = std::vector<int16_t>(static_cast<std::size_t>(quenda::writer::derived_period_count(silence.voicing) * 4), 0);
    desc.diphones.push_back(silence);
    return quenda::writer::serialize_database(desc);
}

int64_t read_memory(void* user, uint64_t offset, void* buffer, size_t size)
{
    const auto* bytes = static_cast<const std::vector<uint8_t>*>(user);
    // This test must come first: the subtraction below is unsigned and would wrap for an offset
    // past the end. A read crossing the end is shortened.
    if (offset >= bytes->size())
        return 0;
    const size_t n = size < bytes->size() - offset ? size : static_cast<size_t>(bytes->size() - offset);
    std::memcpy(buffer, bytes->data() + offset, n);
    return static_cast<int64_t>(n);
}

// What one reading gave. The defaulted comparison covers all three members, so a new member joins
// the check by itself.
struct Result {
    std::vector<int16_t> samples;
    std::string messages;
    int code = 0;
    bool operator==(const Result&) const = default;
};

int collect(void* user, const int16_t* samples, size_t count)
{
    auto* r = static_cast<Result*>(user);
    r->samples.insert(r->samples.end(), samples, samples + count);
    // A long text is cut off here, the same way in both readings.
    return r->samples.size() > 2000000 ? 1 : 0;
}

void note(void* user, const quenda_diagnostic* d)
{
    // Messages are joined without a separator, so their text and order are compared, but not where
    // one ends.
    static_cast<Result*>(user)->messages += d->message;
}

// The synth's callbacks write into *result, which must therefore outlive the synth.
quenda_synth* make_synth(const quenda_voice* voice, Result* result)
{
    quenda_synth_options options;
    quenda_synth_options_init(&options);
    options.missing_as_silence = 1;  // unknown diphones go on as silence
    options.sink = collect;
    options.sink_user = result;
    options.diagnostic = note;
    options.diagnostic_user = result;
    quenda_synth* synth = nullptr;
    check(quenda_synth_create(voice, &options, &synth) == 0);
    return synth;
}

int read_line(void* user, char* buffer, int size)
{
    return std::fgets(buffer, size, static_cast<FILE*>(user)) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Both statics are built on the first input and kept for later ones; the voice's reader was
    // given a pointer to bytes.
    static std::vector<uint8_t> bytes = small_voice();
    static quenda_voice* voice = [] {
        quenda_voice* v = nullptr;
        check(quenda_voice_open_reader("small", bytes.size(), read_memory, &bytes, nullptr, &v) == 0);
        return v;
    }();
    if (size == 0)
        return 0;
    static const size_t chunks[] = {1, 2, 3, 7, 64, 1023, 1024, 1025};
    // A first byte of 13 picks index 5, chunks of 1023 bytes. That byte is not part of the text.
    const size_t chunk = chunks[data[0] % 8];
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    Result pulled;
    quenda_synth* synth = make_synth(voice, &pulled);
    std::string copy = text;
    // fmemopen may refuse a zero size, so an empty text is read from an empty temporary file.
    FILE* file = copy.empty() ? std::tmpfile() : fmemopen(copy.data(), copy.size(), "r");
    check(file != nullptr);
    // Starting from the flush status makes the loop drain at least once; it then goes on after
    // each flush until another status or an error.
    int status = QUENDA_STATUS_FLUSH;
    pulled.code = quenda_synth_input_lines(synth, read_line, file);
    while (pulled.code == 0 && status == QUENDA_STATUS_FLUSH)
        pulled.code = quenda_synth_drain(synth, &status);
    std::fclose(file);
    quenda_synth_free(synth);

    Result pushed;
    synth = make_synth(voice, &pushed);
    pushed.code = quenda_synth_input_text(synth);
    for (size_t at = 0; pushed.code == 0 && at < text.size(); at += chunk)
        pushed.code = quenda_synth_push_text(synth, text.data() + at, chunk < text.size() - at ? chunk : text.size() - at);
    // After a failed push the text is not ended, so the first error stays as the result to
    // compare.
    if (pushed.code == 0)
        pushed.code = quenda_synth_end_text(synth);
    quenda_synth_free(synth);

    check(pushed == pulled);
    return 0;
}
