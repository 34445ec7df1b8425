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
 * its diphones by silence. Returns QUENDA_ERR_OUTPUT when each stopped it.
 * Not safe to call from two threads at once. */
QUENDA_API int quenda_text_sentences(const quenda_voice* voice, const char* text, size_t length,
                                     const quenda_text_options* options, quenda_sentence_fn each,
                                     void* user);

#ifdef __cplusplus
}
#endif

#endif /* QUENDA_QUENDA_TEXT_H */
