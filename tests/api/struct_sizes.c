/* Callers built against other versions of the header, through the shared
 * library: one whose records are older (shorter: the fields a later version
 * appended are missing) and one whose records are newer (longer: fields
 * this library does not know follow). Each record lies in a heap block of
 * exactly its size, so that AddressSanitizer catches a byte read or written
 * past it; the newer fields hold a pattern the library must leave alone.
 * Both callers must speak what today's caller speaks. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quenda/quenda_text.h"

/* Today's records with their last fields missing. */
typedef struct {
    size_t struct_size;
    const char* const* rename;
    size_t rename_pairs;
    const char* const* clone;
    size_t clone_pairs;
    quenda_diagnostic_fn diagnostic;
    void* diagnostic_user;
} old_voice_options; /* no cache_bytes */

typedef struct {
    size_t struct_size;
    float volume;
    float pitch_ratio;
    float time_ratio;
    int smoothing;
    int missing_as_silence;
    unsigned output_rate;
    const char* comment;
    const char* flush;
    quenda_diagnostic_fn diagnostic;
    void* diagnostic_user;
    quenda_sink_fn sink;
    void* sink_user;
} old_synth_options; /* no event, event_user */

typedef struct {
    size_t struct_size;
    const char* left;
    const char* right;
    int32_t half_segment;
} old_diphone_info; /* no first_frame, frame_count */

typedef struct {
    size_t struct_size;
    float rate;
} old_text_options; /* no pitch_hz, range_hz, diagnostic */

/* Today's records with fields of a later version after them. */
#define PATTERN 0x5a
typedef struct {
    quenda_voice_options today;
    unsigned char later[40];
} new_voice_options;
typedef struct {
    quenda_synth_options today;
    unsigned char later[40];
} new_synth_options;
typedef struct {
    quenda_diphone_info today;
    unsigned char later[40];
} new_diphone_info;
typedef struct {
    quenda_text_options today;
    unsigned char later[40];
} new_text_options;

static int failures;
#define CHECK(c)                                                                                                       \
    do {                                                                                                               \
        if (!(c)) {                                                                                                    \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #c);                                                    \
            failures++;                                                                                                \
        }                                                                                                              \
    } while (0)

static int untouched(const unsigned char* later, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (later[i] != PATTERN)
            return 0;
    return 1;
}

struct collected {
    int16_t* samples;
    size_t count;
};

static int collect(void* user, const int16_t* samples, size_t count)
{
    struct collected* c = user;
    int16_t* grown = realloc(c->samples, sizeof(int16_t) * (c->count + count));
    if (grown == NULL)
        return 1;
    memcpy(grown + c->count, samples, sizeof(int16_t) * count);
    c->samples = grown;
    c->count += count;
    return 0;
}

static const char TEXT[] = "_ 50\nhh 60\nax 60 (0,125)\nl 70\now 180 (50,135)\n_ 50\n";

/* Speaks TEXT with a synthesizer made from options (whatever their size). */
static struct collected speak(const quenda_voice* voice, const void* options, size_t size, size_t sink_at)
{
    struct collected c = {NULL, 0};
    void* copy = malloc(size);
    memcpy(copy, options, size);
    /* the sink fields, where the record has them */
    quenda_sink_fn fn = collect;
    void* user = &c;
    memcpy((char*)copy + sink_at, &fn, sizeof fn);
    memcpy((char*)copy + sink_at + sizeof fn, &user, sizeof user);
    quenda_synth* synth = NULL;
    CHECK(quenda_synth_create(voice, copy, &synth) == QUENDA_OK);
    free(copy);
    if (synth == NULL)
        return c;
    CHECK(quenda_synth_input_text(synth) == QUENDA_OK);
    CHECK(quenda_synth_push_text(synth, TEXT, strlen(TEXT)) == QUENDA_OK);
    CHECK(quenda_synth_end_text(synth) == QUENDA_OK);
    quenda_synth_free(synth);
    return c;
}

static int same(struct collected a, struct collected b)
{
    return a.count > 1000 && a.count == b.count && memcmp(a.samples, b.samples, sizeof(int16_t) * a.count) == 0;
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;

    /* Voice options, three ages. */
    old_voice_options* old_vo = malloc(sizeof *old_vo);
    quenda_voice_options_init_size((quenda_voice_options*)old_vo, sizeof *old_vo);
    CHECK(old_vo->struct_size == sizeof *old_vo && old_vo->rename == NULL);
    new_voice_options* new_vo = malloc(sizeof *new_vo);
    memset(new_vo->later, PATTERN, sizeof new_vo->later);
    quenda_voice_options_init_size(&new_vo->today, sizeof *new_vo);
    CHECK(new_vo->today.struct_size == sizeof *new_vo && untouched(new_vo->later, sizeof new_vo->later));
    quenda_voice *old_voice = NULL, *new_voice = NULL, *voice = NULL;
    CHECK(quenda_voice_open(argv[1], (quenda_voice_options*)old_vo, &old_voice) == QUENDA_OK);
    CHECK(quenda_voice_open(argv[1], &new_vo->today, &new_voice) == QUENDA_OK);
    CHECK(quenda_voice_open(argv[1], NULL, &voice) == QUENDA_OK);
    CHECK(untouched(new_vo->later, sizeof new_vo->later));
    free(old_vo);
    free(new_vo);
    if (voice == NULL || old_voice == NULL || new_voice == NULL)
        return 1;

    /* Synthesizer options: the old record lacks the event fields, which
     * take their defaults (none). */
    quenda_synth_options today;
    quenda_synth_options_init(&today);
    struct collected reference = speak(voice, &today, sizeof today, offsetof(quenda_synth_options, sink));
    old_synth_options* old_so = malloc(sizeof *old_so);
    quenda_synth_options_init_size((quenda_synth_options*)old_so, sizeof *old_so);
    CHECK(old_so->struct_size == sizeof *old_so && old_so->volume == 1.0f && old_so->smoothing == 1);
    struct collected old_spoken = speak(old_voice, old_so, sizeof *old_so, offsetof(old_synth_options, sink));
    new_synth_options* new_so = malloc(sizeof *new_so);
    memset(new_so->later, PATTERN, sizeof new_so->later);
    quenda_synth_options_init_size(&new_so->today, sizeof *new_so);
    CHECK(untouched(new_so->later, sizeof new_so->later) && new_so->today.time_ratio == 1.0f);
    struct collected new_spoken = speak(new_voice, new_so, sizeof *new_so, offsetof(quenda_synth_options, sink));
    CHECK(same(reference, old_spoken));
    CHECK(same(reference, new_spoken));
    free(old_so);
    free(new_so);
    free(reference.samples);
    free(old_spoken.samples);
    free(new_spoken.samples);
    /* A record too short to hold its first field is refused. */
    size_t* tiny = malloc(sizeof *tiny);
    *tiny = sizeof *tiny;
    quenda_synth* none = NULL;
    CHECK(quenda_synth_create(voice, (quenda_synth_options*)tiny, &none) == QUENDA_ERR_INVALID_ARGUMENT &&
          none == NULL);
    free(tiny);

    /* The diphone record: filled as far as the caller's size reaches. */
    old_diphone_info* old_di = malloc(sizeof *old_di);
    old_di->struct_size = sizeof *old_di;
    CHECK(quenda_voice_diphone(voice, 0, (quenda_diphone_info*)old_di) == QUENDA_OK);
    quenda_diphone_info full;
    full.struct_size = sizeof full;
    CHECK(quenda_voice_diphone(voice, 0, &full) == QUENDA_OK);
    CHECK(old_di->left == full.left && old_di->right == full.right && old_di->half_segment == full.half_segment);
    free(old_di);
    new_diphone_info* new_di = malloc(sizeof *new_di);
    memset(new_di->later, PATTERN, sizeof new_di->later);
    new_di->today.struct_size = sizeof *new_di;
    CHECK(quenda_voice_diphone(voice, 0, &new_di->today) == QUENDA_OK);
    CHECK(new_di->today.frame_count == full.frame_count && untouched(new_di->later, sizeof new_di->later));
    free(new_di);
    size_t* bare = malloc(sizeof *bare);
    *bare = sizeof *bare;
    CHECK(quenda_voice_diphone(voice, 0, (quenda_diphone_info*)bare) == QUENDA_ERR_INVALID_ARGUMENT);
    free(bare);

    /* Text options, where the library has them. */
    old_text_options* old_to = malloc(sizeof *old_to);
    quenda_text_options_init_size((quenda_text_options*)old_to, sizeof *old_to);
    CHECK(old_to->struct_size == sizeof *old_to && old_to->rate == 1.0f);
    new_text_options* new_to = malloc(sizeof *new_to);
    memset(new_to->later, PATTERN, sizeof new_to->later);
    quenda_text_options_init_size(&new_to->today, sizeof *new_to);
    CHECK(new_to->today.range_hz == 12.0f && untouched(new_to->later, sizeof new_to->later));
    free(old_to);
    free(new_to);

    quenda_voice_close(voice);
    quenda_voice_close(old_voice);
    quenda_voice_close(new_voice);
    if (failures == 0)
        printf("older and newer records work\n");
    return failures == 0 ? 0 : 1;
}
