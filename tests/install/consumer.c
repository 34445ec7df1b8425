/* A host program built against an installed Quenda: opens the voice given,
 * speaks a short text into memory and checks that samples and a WAV header
 * came out. */
#include <quenda/quenda.h>

#include <stdio.h>
#include <string.h>

/* The sink for synthesized samples: user points at the running total in main, so blocks of any
   size add up and none is kept. */
static int count_samples(void* user, const int16_t* samples, size_t count)
{
    (void)samples;
    *(size_t*)user += count;
    return 0;
}

static void print_diagnostic(void* user, const quenda_diagnostic* d)
{
    (void)user;
    fprintf(stderr, "diagnostic %d/%d%s: %s\n", d->code, d->detail,
            d->severity == QUENDA_SEVERITY_ERROR ? " (fatal)" : "", d->message);
}

/* Exits with 0 only if samples and a header came out, 2 on wrong usage and 1 on other failures. */
int main(int argc, char** argv)
{
    /* A pair's position is a percentage of the phone's duration: (50,135) on the 180 ms phone asks
       for 135 Hz at 90 ms. */
    static const char text[] = "_ 50\nhh 60\nax 60 (0,125)\nl 70\now 180 (50,135)\n_ 50\n";
    if (argc != 2) {
        fprintf(stderr, "usage: %s VOICE\n", argv[0]);
        return 2;
    }
    /* Defaults go in first, since initialising after the assignments would overwrite them. */
    quenda_voice_options voice_options;
    quenda_voice_options_init(&voice_options);
    voice_options.diagnostic = print_diagnostic;
    quenda_voice* voice = NULL;
    int code = quenda_voice_open(argv[1], &voice_options, &voice);
    if (code != QUENDA_OK)
        return 1;

    size_t count = 0;
    quenda_synth_options options;
    quenda_synth_options_init(&options);
    options.diagnostic = print_diagnostic;
    options.sink = count_samples;
    options.sink_user = &count;
    quenda_synth* synth = NULL;
    code = quenda_synth_create(voice, &options, &synth);
    /* Each step runs only while code is still QUENDA_OK, so the first failure skips the rest and
       its code survives the cleanup for the message below. */
    if (code == QUENDA_OK)
        code = quenda_synth_input_text(synth);
    if (code == QUENDA_OK)
        code = quenda_synth_push_text(synth, text, strlen(text));
    if (code == QUENDA_OK)
        code = quenda_synth_end_text(synth);

    uint8_t header[64];
    /* The total is final only once the text has been ended, so the header is made here. */
    int header_size = quenda_format_header(QUENDA_FORMAT_WAV, count, 16000, header, sizeof header);
    if (synth != NULL)
        quenda_synth_free(synth);
    quenda_voice_close(voice);
    if (code != QUENDA_OK) {
        fprintf(stderr, "synthesis failed: %s\n", quenda_strerror(code));
        return 1;
    }
    printf("%zu samples, a %d-byte WAV header\n", count, header_size);
    return count > 0 && header_size > 0 ? 0 : 1;
}
