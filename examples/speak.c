/* speak: says "hello world" with the Quenda library and writes a WAV file.
 *
 *     speak [VOICE [OUTPUT.wav]]
 *
 * VOICE is a file or a voice's name, found where the library finds voices
 * (QUENDA_VOICE_PATH, then beside the installed library); the default is the
 * bundled kal16, the output speak.wav.
 * The pho text is that of examples/hello.pho, held in a string; the samples
 * are gathered in memory through the sink callback, then written after the
 * header that quenda_format_header makes. Failures are reported by the
 * library through the diagnostics callback; the program returns 1 on any.
 */
#include <quenda/quenda.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char hello_pho[] =
    "; \"Hello world\": one phone a line, the name, the duration in milliseconds,\n"
    "; then pitch targets as (percent of the phone, Hz).\n"
    "_ 100\n"
    "hh 60\n"
    "ax 60 (0,125)\n"
    "l 70\n"
    "ow 180 (50,135)\n"
    "w 60\n"
    "er 130 (50,120)\n"
    "l 70\n"
    "d 60 (100,95)\n"
    "_ 200\n";

/* The samples spoken so far, in memory. */
struct samples {
    int16_t* data;
    size_t count;
    size_t capacity;
};

/* The sink: called with each block of samples as the synthesizer makes it.
 * A non-zero return stops the synthesis with QUENDA_ERR_OUTPUT. */
static int keep_samples(void* user, const int16_t* block, size_t count)
{
    struct samples* s = user;
    if (s->count + count > s->capacity) {
        size_t capacity = s->capacity ? s->capacity : 4096;
        while (capacity < s->count + count)
            capacity *= 2;
        int16_t* data = realloc(s->data, capacity * sizeof *data);
        if (data == NULL)
            return 1;
        s->data = data;
        s->capacity = capacity;
    }
    memcpy(s->data + s->count, block, count * sizeof *block);
    s->count += count;
    return 0;
}

/* The diagnostics: the library's exact messages, warnings and failures. */
static void print_diagnostic(void* user, const quenda_diagnostic* diagnostic)
{
    const char* program = user;
    const char* text = diagnostic->message;
    fprintf(stderr, "%s: %s", program, text);
    if (text[0] != '\0' && text[strlen(text) - 1] != '\n')
        fputc('\n', stderr);
}

/* Samples are in the machine's byte order; the format decides the file's. */
static int write_audio(const char* path, int format, const struct samples* s, unsigned rate)
{
    uint8_t header[64];
    int header_size = quenda_format_header(format, s->count, rate, header, sizeof header);
    if (header_size < 0)
        return header_size;
    FILE* file = fopen(path, "wb");
    if (file == NULL)
        return QUENDA_ERR_OUTPUT;
    int ok = fwrite(header, 1, (size_t)header_size, file) == (size_t)header_size;
    const uint16_t probe = 1;
    int machine_big_endian = *(const uint8_t*)&probe == 0;
    for (size_t i = 0; ok && i < s->count; i++) {
        uint16_t v = (uint16_t)s->data[i];
        uint8_t bytes[2];
        if (quenda_format_big_endian(format) != machine_big_endian)
            v = (uint16_t)(v >> 8 | v << 8);
        memcpy(bytes, &v, 2);
        ok = fwrite(bytes, 1, 2, file) == 2;
    }
    if (fclose(file) != 0)
        ok = 0;
    return ok ? QUENDA_OK : QUENDA_ERR_OUTPUT;
}

int main(int argc, char** argv)
{
    const char* voice_name = argc > 1 ? argv[1] : "kal16";
    char found[4096];
    const char* voice_path = quenda_voice_find(voice_name, NULL, found, sizeof found) > 0 ? found : voice_name;
    const char* output_path = argc > 2 ? argv[2] : "speak.wav";
    struct samples spoken = {NULL, 0, 0};
    quenda_voice* voice = NULL;
    quenda_synth* synth = NULL;

    /* A voice: opened once, read-only, shareable by many synthesizers. */
    quenda_voice_options voice_options;
    quenda_voice_options_init(&voice_options);
    voice_options.diagnostic = print_diagnostic;
    voice_options.diagnostic_user = argv[0];
    int code = quenda_voice_open(voice_path, &voice_options, &voice);

    /* A synthesizer on it, its samples going to the sink. */
    if (code == QUENDA_OK) {
        quenda_synth_options options;
        quenda_synth_options_init(&options);
        options.diagnostic = print_diagnostic;
        options.diagnostic_user = argv[0];
        options.sink = keep_samples;
        options.sink_user = &spoken;
        code = quenda_synth_create(voice, &options, &synth);
    }

    /* The text pushed in one piece (any cut would do), then ended. */
    if (code == QUENDA_OK)
        code = quenda_synth_input_text(synth);
    if (code == QUENDA_OK)
        code = quenda_synth_push_text(synth, hello_pho, strlen(hello_pho));
    if (code == QUENDA_OK)
        code = quenda_synth_end_text(synth);

    if (code == QUENDA_OK) {
        code = write_audio(output_path, quenda_format_from_name(output_path), &spoken,
                           quenda_synth_output_rate(synth));
        if (code != QUENDA_OK)
            fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], output_path, quenda_strerror(code));
        else
            printf("%s: %zu samples at %u Hz\n", output_path, spoken.count,
                   quenda_synth_output_rate(synth));
    }

    quenda_synth_free(synth); /* both accept null */
    quenda_voice_close(voice);
    free(spoken.data);
    return code == QUENDA_OK ? 0 : 1;
}
