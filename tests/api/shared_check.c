/* The shared library from C: only the public header and the exported
 * calls. Speaks two phones into memory, checks the count, a diagnostic and
 * a WAV header. */
#include <stdio.h>
#include <string.h>

#include "quenda/quenda.h"

/* Opens the voice named on the command line, speaks phone text through one synthesizer and ends
   with a different nonzero status for each group of checks that fails. The sink and the diagnostic
   callback ignore their user pointer and report through two file-level counters. Order matters:
   the good text is measured before the same synthesizer is given an unknown phone, and the WAV
   header is asked for last, with the total received by then. */
static size_t received;
static int diagnostics;

static int count_samples(void* user, const int16_t* samples, size_t count)
{
    (void)user;
    (void)samples;
    received += count;
    return 0;
}

static void note(void* user, const quenda_diagnostic* d)
{
    (void)user;
    /* Other reports are ignored, so a count of 1 shows that this one came exactly once, not that
       nothing else was reported. */
    if (d->code == QUENDA_ERR_MISSING_DIPHONE && d->detail == QUENDA_DETAIL_UNKNOWN_DIPHONE &&
        d->severity == QUENDA_SEVERITY_ERROR && strcmp(d->left, "_") == 0 && strcmp(d->right, "qq") == 0)
        diagnostics++;
}

int main(int argc, char** argv)
{
    quenda_voice* voice = NULL;
    quenda_synth* synth = NULL;
    quenda_synth_options options;
    const char text[] = "_ 50\nax 200 (50,120)\n_ 50\n";
    const char unknown[] = "_ 50\nqq 200\n_ 50\n";
    uint8_t header[64];
    if (argc != 2 || quenda_voice_open(argv[1], NULL, &voice) != QUENDA_OK)
        return 1;
    if (quenda_version() != QUENDA_VERSION_NUMBER || strcmp(quenda_version_string(), QUENDA_VERSION_STRING) != 0)
        return 7;
    quenda_synth_options_init(&options);
    options.sink = count_samples;
    options.diagnostic = note;
    if (quenda_synth_create(voice, &options, &synth) != QUENDA_OK)
        return 2;
    if (quenda_synth_input_text(synth) != 0 || quenda_synth_push_text(synth, text, strlen(text)) != 0 ||
        quenda_synth_end_text(synth) != 0)
        return 3;
    /* The floor keeps two equal zeros from passing. */
    if (received < 3000 || received != quenda_synth_samples(synth))
        return 4;
    /* The push itself succeeds; the failure appears at quenda_synth_end_text, so the counter and
       the last error are read after it. */
    if (quenda_synth_input_text(synth) != 0 || quenda_synth_push_text(synth, unknown, strlen(unknown)) != 0 ||
        quenda_synth_end_text(synth) != QUENDA_ERR_MISSING_DIPHONE || diagnostics != 1 ||
        quenda_synth_last_error(synth) == NULL ||
        quenda_synth_last_error(synth)->detail != QUENDA_DETAIL_UNKNOWN_DIPHONE)
        return 5;
    if (quenda_format_header(QUENDA_FORMAT_WAV, received, quenda_synth_output_rate(synth), header,
                             sizeof header) != 44 || memcmp(header, "RIFF", 4) != 0)
        return 6;
    quenda_synth_free(synth);
    quenda_voice_close(voice);
    printf("spoke %zu samples\n", received);
    return 0;
}
