/* Quenda's English text front end: text to phones through Flite's US
 * English language and CMU lexicon, ready for a synthesizer of quenda.h.
 * These calls live in libquenda_text (pkg-config quenda-text, CMake
 * Quenda::text), which links libquenda. Built without Flite,
 * quenda_text_available returns 0 and quenda_text_sentences returns
 * QUENDA_ERR_UNAVAILABLE. The records follow the struct_size rule of
 * quenda_types.h. */
#ifndef QUENDA_QUENDA_TEXT_H
#define QUENDA_QUENDA_TEXT_H

#include "quenda.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct quenda_text_options {
    size_t struct_size;  /* sizeof(quenda_text_options) */
    float rate;          /* 1.0: time ratio, 0.25..4 (2 speaks twice as long) */
    float pitch_hz;      /* 0: the voice's own pitch; else the mean F0, 50..400 */
    float range_hz;      /* 12: spread of the F0, 0..100 */
    quenda_diagnostic_fn diagnostic;  /* may be null: a phone the voice lacks */
    void* diagnostic_user;
} quenda_text_options;

/* As quenda_voice_options_init_size. */
QUENDA_API void quenda_text_options_init_size(quenda_text_options* options, size_t size);
static inline void quenda_text_options_init(quenda_text_options* options)
{
    quenda_text_options_init_size(options, sizeof *options);
}

QUENDA_API int quenda_text_available(void);

/* One sentence: its phones for the voice, and the same as pho text (one phone
 * a line, a comment line naming each word, a flush line at the end). Valid
 * during the call only. A non-zero return stops the text. */
typedef int (*quenda_sentence_fn)(void* user, const quenda_phone* phones, size_t count,
                                  const char* pho, size_t pho_length);

/* Splits text (any bytes) into sentences and hands each, in order, to each.
 * Speaking the phones of each sentence with quenda_synth_speak_phones (or
 * the pho texts, one after the other, as one pushed input) on a synthesizer
 * with missing_as_silence set gives what quenda-say gives. A phone the voice
 * lacks is reported once (a warning, detail QUENDA_DETAIL_UNKNOWN_PHONE,
 * the phone in left, the word in line) and kept: the synthesizer replaces
 * its diphones by silence. Returns QUENDA_ERR_OUTPUT when each stopped it,
 * QUENDA_ERR_FRONT_END when Flite failed (it then also prints its own
 * message on standard error: Flite's, not this library's).
 * Safe from any number of threads at once, on one voice or several: the
 * analysis of sentences takes turns at Flite's one error hook, each's calls
 * (the speaking) run side by side. */
QUENDA_API int quenda_text_sentences(const quenda_voice* voice, const char* text, size_t length,
                                     const quenda_text_options* options, quenda_sentence_fn each,
                                     void* user);

/* ---- Speaking text and SSML, with timing events ----------------------- */
/* A text speaker speaks plain text or SSML (docs/ssml.md) on a voice and
 * reports, through the synthesizer options' event callback, each sentence,
 * word, mark and phone at its exact sample position in its output. An event
 * is called after every sample before its first_sample has gone to the sink,
 * and before any sample after it. A mark is at the first sample of the word
 * after it; marks after the last word are at the end of the output. */
typedef struct quenda_text_speaker quenda_text_speaker;

enum {
    QUENDA_MARKUP_AUTO = 0, /* SSML when the text starts with <speak or <?xml */
    QUENDA_MARKUP_TEXT = 1, /* plain text */
    QUENDA_MARKUP_SSML = 2
};
typedef struct quenda_text_speaker_options {
    size_t struct_size;  /* sizeof(quenda_text_speaker_options) */
    int markup;          /* QUENDA_MARKUP_AUTO */
    /* 0: malformed SSML is refused (QUENDA_ERR_BAD_INPUT, detail
     * QUENDA_DETAIL_SSML, "line L, column C: ..." in the message, no audio);
     * 1: it is spoken with its markup dropped, after a warning. */
    int lenient;
    /* 1: the engine's diphone events go to the event callback too. */
    int diphone_events;
} quenda_text_speaker_options;

/* As quenda_voice_options_init_size. */
QUENDA_API void quenda_text_speaker_options_init_size(quenda_text_speaker_options* options, size_t size);
static inline void quenda_text_speaker_options_init(quenda_text_speaker_options* options)
{
    quenda_text_speaker_options_init_size(options, sizeof *options);
}

/* synth_options must name a sink; its event callback gets the events, its
 * diagnostic the engine's messages (missing diphones are spoken as
 * silence). text_options: the front end's rate, pitch and range, and the
 * diagnostic of SSML, lexicon and missing-phone messages. text_options and
 * speaker_options may be null (defaults). The voice stays open while the
 * speaker is used. */
QUENDA_API int quenda_text_speaker_create(const quenda_voice* voice, const quenda_synth_options* synth_options,
                                          const quenda_text_options* text_options,
                                          const quenda_text_speaker_options* speaker_options,
                                          quenda_text_speaker** speaker);
QUENDA_API void quenda_text_speaker_free(quenda_text_speaker* speaker);

/* Speaks text or SSML; the output goes on from the previous call's end.
 * QUENDA_ERR_BAD_INPUT for SSML refused, QUENDA_ERR_OUTPUT when the sink
 * refused samples. */
QUENDA_API int quenda_text_speak(quenda_text_speaker* speaker, const char* text, size_t length);

/* Stops the speech in progress as soon as it can (from any thread): the
 * running quenda_text_speak returns QUENDA_OK with no more samples or
 * events. */
QUENDA_API void quenda_text_speaker_cancel(quenda_text_speaker* speaker);

/* Samples handed to the sink since the speaker was made. */
QUENDA_API uint64_t quenda_text_speaker_samples(const quenda_text_speaker* speaker);

/* The user lexicon, read before the front end's lexicon and rules: a word
 * (any case) and its phones, the voice's phone names ("k w eh1 n d ax0";
 * a vowel's 1 marks the stress) or IPA ("ˈkwɛndə"). Unknown phones are
 * reported (QUENDA_DETAIL_LEXICON) and skipped; QUENDA_ERR_INVALID_ARGUMENT
 * when none is left. */
enum { QUENDA_PHONES_VOICE = 0, QUENDA_PHONES_IPA = 1 };
QUENDA_API int quenda_text_add_word(quenda_text_speaker* speaker, const char* word, const char* phones,
                                    int alphabet);
/* A lexicon file (docs/ssml.md): each bad line is reported with its number
 * and skipped. QUENDA_ERR_IO when the file cannot be read. */
QUENDA_API int quenda_text_load_lexicon(quenda_text_speaker* speaker, const char* path);

/* A voice that <voice name="NAME"> selects, of the speaker's sample rate;
 * it stays open while the speaker is used. */
QUENDA_API int quenda_text_add_voice(quenda_text_speaker* speaker, const char* name, const quenda_voice* voice);

#ifdef __cplusplus
}
#endif

#endif /* QUENDA_QUENDA_TEXT_H */
