// The native library's answer for the WebAssembly package's tests: speaks a
// pho file, or English text as quenda-say does, writes the raw samples to
// OUT and prints each diphone event as a line
// "left<TAB>right<TAB>first<TAB>boundary<TAB>count<TAB>marks"; or speaks
// SSML with a text speaker and prints every event as
// "type<TAB>name<TAB>first<TAB>count" (diphones: "1<TAB>left-right<TAB>...").
// usage: web_native VOICE pho FILE OUT | web_native VOICE text TEXT OUT
//        | web_native VOICE ssml SSML OUT
#include <quenda/quenda.h>
#include <quenda/quenda_text.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int write_samples(void* user, const int16_t* samples, size_t count)
{
    // A short write returns 1 and a full one 0; a call with no samples compares 0 with 0 and
    // counts as written.
    return std::fwrite(samples, 2, count, static_cast<std::FILE*>(user)) == count ? 0 : 1;
}

void print_event(void*, const quenda_event* e)
{
    std::printf("%s\t%s\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu32 "\n", e->left, e->right, e->first_sample,
                e->boundary_sample, e->sample_count, e->mark_count);
}

void print_any_event(void*, const quenda_event* e)
{
    // Only diphone events take their name from left and right. For the others a null name becomes
    // an empty string, so that the line still has its four columns.
    std::string name = e->type == QUENDA_EVENT_DIPHONE ? std::string(e->left) + "-" + e->right
                                                       : std::string(e->name ? e->name : "");
    std::printf("%d\t%s\t%" PRIu64 "\t%" PRIu64 "\n", e->type, name.c_str(), e->first_sample, e->sample_count);
}

int speak_ssml(quenda_voice* voice, const std::string& ssml, std::FILE* out)
{
    quenda_synth_options so;
    quenda_synth_options_init(&so);
    so.sink = write_samples;
    so.sink_user = out;
    so.event = print_any_event;
    quenda_text_speaker_options po;
    quenda_text_speaker_options_init(&po);
    po.markup = QUENDA_MARKUP_SSML;
    po.diphone_events = 1;
    quenda_text_speaker* speaker = nullptr;
    // speaker starts as null, so the free below gets a defined value even if creation fails
    // without setting it. The status of the first failing step is the one returned.
    int status = quenda_text_speaker_create(voice, &so, nullptr, &po, &speaker);
    if (status == QUENDA_OK)
        status = quenda_text_speak(speaker, ssml.data(), ssml.size());
    quenda_text_speaker_free(speaker);
    return status;
}

int collect_sentence(void* user, const quenda_phone*, size_t, const char* pho, size_t length)
{
    // The text is copied by its length into the caller's vector, so the pieces can be pushed after
    // quenda_text_sentences has returned.
    static_cast<std::vector<std::string>*>(user)->emplace_back(pho, length);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The program name and four arguments make 5. The count is tested first, so argv[2] is read
    // only when it is there.
    if (argc != 5 || (std::strcmp(argv[2], "pho") != 0 && std::strcmp(argv[2], "text") != 0 &&
                      std::strcmp(argv[2], "ssml") != 0)) {
        std::fprintf(stderr, "usage: web_native VOICE pho|text|ssml INPUT OUT\n");
        return 2;
    }
    const bool text = std::strcmp(argv[2], "text") == 0;
    quenda_voice* voice = nullptr;
    if (int code = quenda_voice_open(argv[1], nullptr, &voice); code != QUENDA_OK) {
        std::fprintf(stderr, "web_native: cannot open %s (%d)\n", argv[1], code);
        return 1;
    }
    // SSML is handled completely in this branch. speak_ssml has freed its speaker by the time the
    // voice is closed, and OUT stays open until no more samples can come.
    if (std::strcmp(argv[2], "ssml") == 0) {
        std::FILE* out = std::fopen(argv[4], "wb");
        if (out == nullptr)
            return 1;
        int status = speak_ssml(voice, argv[3], out);
        quenda_voice_close(voice);
        std::fclose(out);
        return status == QUENDA_OK ? 0 : 1;
    }
    // Text gives one piece for each sentence collected, a pho file a single piece with its whole
    // content. Both are gathered before OUT is opened, so text that cannot be split into sentences
    // leaves an existing OUT as it was.
    std::vector<std::string> pieces;
    if (text) {
        quenda_text_options to;
        quenda_text_options_init(&to);
        std::string input = argv[3];
        if (quenda_text_sentences(voice, input.data(), input.size(), &to, collect_sentence, &pieces) != QUENDA_OK)
            return 1;
    } else {
        std::ifstream in(argv[3], std::ios::binary);
        pieces.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::FILE* out = std::fopen(argv[4], "wb");
    if (out == nullptr)
        return 1;
    quenda_synth_options so;
    quenda_synth_options_init(&so);
    // Only English text asks for silence in place of a missing diphone; a pho input leaves the
    // option at 0.
    so.missing_as_silence = text ? 1 : 0;
    so.sink = write_samples;
    so.sink_user = out;
    so.event = print_event;
    quenda_synth* synth = nullptr;
    int status = quenda_synth_create(voice, &so, &synth);
    if (status == QUENDA_OK)
        status = quenda_synth_input_text(synth);
    // After a failure the loop runs on without pushing, so status keeps the first error and the
    // cleanup below is still reached.
    for (const std::string& p : pieces) {
        if (status == QUENDA_OK)
            status = quenda_synth_push_text(synth, p.data(), p.size());
    }
    if (status == QUENDA_OK)
        status = quenda_synth_end_text(synth);
    // The synth goes before the voice it was created from, and OUT is closed last because the sink
    // writes to it.
    quenda_synth_free(synth);
    quenda_voice_close(voice);
    std::fclose(out);
    return status == QUENDA_OK ? 0 : 1;
}
