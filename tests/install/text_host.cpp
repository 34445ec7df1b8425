// A C++ host built against an installed Quenda's text front end: English
// text to phones (libquenda_text), spoken by the engine (libquenda). Checks
// that sentences came, that samples came out, and that the library loaded
// is the one the header describes.
#include <quenda/quenda_text.h>

#include <cstdio>
#include <vector>

namespace {

struct Run {
    quenda_synth* synth;
    int code;
};

int speak(void* user, const quenda_phone* phones, size_t count, const char*, size_t)
{
    auto* run = static_cast<Run*>(user);
    run->code = quenda_synth_speak_phones(run->synth, phones, count);
    return run->code != QUENDA_OK;
}

int count_samples(void* user, const int16_t*, size_t count)
{
    *static_cast<size_t*>(user) += count;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s VOICE\n", argv[0]);
        return 2;
    }
    if (quenda_version() != QUENDA_VERSION_NUMBER) {
        std::fprintf(stderr, "header %s, library %s\n", QUENDA_VERSION_STRING, quenda_version_string());
        return 3;
    }
    if (!quenda_text_available()) {
        std::fprintf(stderr, "built without the text front end\n");
        return 4;
    }
    quenda_voice* voice = nullptr;
    if (quenda_voice_open(argv[1], nullptr, &voice) != QUENDA_OK)
        return 1;
    size_t samples = 0;
    quenda_synth_options options;
    quenda_synth_options_init(&options);
    options.missing_as_silence = 1;
    options.sink = count_samples;
    options.sink_user = &samples;
    quenda_synth* synth = nullptr;
    if (quenda_synth_create(voice, &options, &synth) != QUENDA_OK)
        return 1;
    Run run{synth, QUENDA_OK};
    static const char text[] = "Hello world. It costs $3.50.";
    const int code = quenda_text_sentences(voice, text, sizeof text - 1, nullptr, speak, &run);
    // The synthesizer holds its voice: closing it first is allowed.
    quenda_voice_close(voice);
    quenda_synth_free(synth);
    if (code != QUENDA_OK || run.code != QUENDA_OK || samples < 8000) {
        std::fprintf(stderr, "text: code %d, speak %d, %zu samples\n", code, run.code, samples);
        return 5;
    }
    std::printf("spoke %zu samples of text\n", samples);
    return 0;
}
