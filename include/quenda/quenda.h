/* Quenda: a diphone speech synthesizer as a library.
 *
 * The model:
 *   - A voice (quenda_voice) is an open diphone database. It is read-only once
 *     open: any number of synthesizers, on any number of threads, may share it.
 *   - A synthesizer (quenda_synth) turns phonetic input into 16-bit samples at
 *     the voice's rate, with its own settings. It belongs to one thread at a
 *     time, and holds its voice open while it lives.
 *   - Samples go to a sink callback, or wait in the synthesizer until the
 *     caller pulls them into its own buffer.
 *   - Every call that can fail returns QUENDA_OK (0) or a negative code of
 *     quenda_types.h. Each warning and failure goes, when it happens, to the
 *     diagnostics callback of the voice or synthesizer as a record (code,
 *     detail, severity, exact text, the names it is about); the last failure
 *     also stays with the object (quenda_voice_last_error,
 *     quenda_synth_last_error).
 *
 * No call exits, aborts, prints, installs a signal handler or touches state
 * shared by the whole process. Allocation failures return
 * QUENDA_ERR_NO_MEMORY. The records' struct_size rule is in quenda_types.h.
 */
#ifndef QUENDA_QUENDA_H
#define QUENDA_QUENDA_H

#include <stddef.h>
#include <stdint.h>

#include "quenda_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the library loaded: QUENDA_VERSION_NUMBER and
 * QUENDA_VERSION_STRING of the header it was built from. */
QUENDA_API int quenda_version(void);
QUENDA_API const char* quenda_version_string(void);

/* The text of a code: a short English description (not the message, which
 * carries names and goes to the diagnostics callback). Never null. */
QUENDA_API const char* quenda_strerror(int code);

/* ---- Voices ----------------------------------------------------------- */
typedef struct quenda_voice quenda_voice;

typedef struct quenda_voice_options {
    size_t struct_size;          /* sizeof(quenda_voice_options) */
    /* Phoneme renames and clones applied at open, as the -R and -C lists:
     * pairs (old, new) flattened, pair_count pairs. May be null. */
    const char* const* rename;
    size_t rename_pairs;
    const char* const* clone;
    size_t clone_pairs;
    quenda_diagnostic_fn diagnostic;  /* may be null */
    void* diagnostic_user;
    /* A coded voice keeps recently decoded diphones, shared by all its
     * synthesizers, in at most this many bytes: 0 gives the default, 2 MiB;
     * a budget smaller than a diphone (1, say) keeps none. The samples are
     * the same either way; a sampled voice has no use for it. */
    size_t cache_bytes;
} quenda_voice_options;

/* Fills the first size bytes of options with the defaults and sets
 * struct_size to size; quenda_voice_options_init gives the header's size. */
QUENDA_API void quenda_voice_options_init_size(quenda_voice_options* options, size_t size);
static inline void quenda_voice_options_init(quenda_voice_options* options)
{
    quenda_voice_options_init_size(options, sizeof *options);
}

/* Voices by name. A name holding a slash, or naming anything that exists, is
 * a path and comes back as it is; any other name is looked up as a file of
 * that name in, in order: each folder of search_path (separated by ':'; null
 * means the environment's QUENDA_VOICE_PATH), then, for code running from its
 * build tree, that tree's voices/ and the source tree's voices/, then the
 * installed share/quenda/voices/ (beside the program or library, then under
 * the configured prefix). Writes the path into path (capacity bytes, the
 * terminating NUL included) and returns its length; QUENDA_ERR_IO when no
 * folder holds the name, QUENDA_ERR_INVALID_ARGUMENT for an empty name or
 * too small a capacity. */
QUENDA_API int quenda_voice_find(const char* name, const char* search_path, char* path, size_t capacity);
/* The index-th existing folder of that search order (0 first), as
 * quenda_voice_find writes a path; QUENDA_ERR_INVALID_ARGUMENT past the
 * last. */
QUENDA_API int quenda_voice_folder(const char* search_path, int index, char* path, size_t capacity);

/* Opens the database at path. On failure *voice is null and the code is
 * returned; the message has gone to the diagnostics callback. options may be
 * null (defaults). */
QUENDA_API int quenda_voice_open(const char* path, const quenda_voice_options* options,
                                 quenda_voice** voice);

/* Opens a database read through read_at (a memory buffer, an archive, ...).
 * name stands for the file in messages. user must stay valid until
 * quenda_voice_close. */
QUENDA_API int quenda_voice_open_reader(const char* name, uint64_t size, quenda_read_at_fn read_at,
                                        void* user, const quenda_voice_options* options,
                                        quenda_voice** voice);

/* Releases the caller's hold on the voice. A synthesizer holds its voice
 * too: the voice is freed when it is closed and its last synthesizer is
 * freed, in either order. Safe from any thread, once per open. */
QUENDA_API void quenda_voice_close(quenda_voice* voice);

/* The last failure the voice reported (null: none); warnings go to the
 * callback only. Valid until the voice's next call that can report; a host
 * with no callback reads it after a failing call. A failed open leaves no
 * voice: its diagnostics go to the callback only. */
QUENDA_API const quenda_diagnostic* quenda_voice_last_error(const quenda_voice* voice);

QUENDA_API int quenda_voice_rate(const quenda_voice* voice);    /* Hz */
QUENDA_API int quenda_voice_period(const quenda_voice* voice);  /* samples */
QUENDA_API int quenda_voice_coding(const quenda_voice* voice);
QUENDA_API const char* quenda_voice_version(const quenda_voice* voice);
QUENDA_API const char* quenda_voice_silence(const quenda_voice* voice);
/* Information strings (what quenda -i shows), 0 <= index < count. */
QUENDA_API int quenda_voice_info_count(const quenda_voice* voice);
QUENDA_API const char* quenda_voice_info(const quenda_voice* voice, int index);
/* The distinct phoneme names of the voice's diphones, in table order. */
QUENDA_API int quenda_voice_phoneme_count(const quenda_voice* voice);
QUENDA_API const char* quenda_voice_phoneme(const quenda_voice* voice, int index);
/* The diphones in index order. */
QUENDA_API int quenda_voice_diphone_count(const quenda_voice* voice);
typedef struct quenda_diphone_info {
    size_t struct_size;    /* set by the caller: sizeof(quenda_diphone_info) */
    const char* left;
    const char* right;
    int32_t half_segment;  /* samples of the left part */
    int32_t first_frame;
    int32_t frame_count;
} quenda_diphone_info;
/* Fills the first info->struct_size bytes of info (at least up to left). */
QUENDA_API int quenda_voice_diphone(const quenda_voice* voice, int index, quenda_diphone_info* info);
/* 1 when the voice has the diphone (after renames and clones), else 0. */
QUENDA_API int quenda_voice_has_diphone(const quenda_voice* voice, const char* left, const char* right);

/* ---- Synthesizers ----------------------------------------------------- */
typedef struct quenda_synth quenda_synth;

typedef struct quenda_synth_options {
    size_t struct_size;      /* sizeof(quenda_synth_options) */
    float volume;            /* 1.0 (-v) */
    float pitch_ratio;       /* 1.0 (-f) */
    float time_ratio;        /* 1.0 (-t) */
    int smoothing;           /* 1; 0 turns join smoothing off (-s) */
    int missing_as_silence;  /* 0; 1 replaces missing diphones by silence (-e) */
    unsigned output_rate;    /* 0: the voice's; else 1000..48000, declared only (-l) */
    const char* comment;     /* null: ";" (-c) */
    const char* flush;       /* null: "#" (-F) */
    quenda_diagnostic_fn diagnostic;  /* may be null */
    void* diagnostic_user;
    quenda_sink_fn sink;     /* null: samples wait for quenda_synth_read */
    void* sink_user;
    quenda_event_fn event;   /* may be null */
    void* event_user;
} quenda_synth_options;

/* As quenda_voice_options_init_size. */
QUENDA_API void quenda_synth_options_init_size(quenda_synth_options* options, size_t size);
static inline void quenda_synth_options_init(quenda_synth_options* options)
{
    quenda_synth_options_init_size(options, sizeof *options);
}

/* Creates a synthesizer on the voice, which it holds open until it is
 * freed. The ratios and the volume must be finite and greater than 0
 * (QUENDA_ERR_INVALID_ARGUMENT otherwise). options may be null. */
QUENDA_API int quenda_synth_create(const quenda_voice* voice, const quenda_synth_options* options,
                                   quenda_synth** synth);
/* Frees the synthesizer and drops its hold on the voice. */
QUENDA_API void quenda_synth_free(quenda_synth* synth);

/* The last failure the synthesizer reported (null: none); as
 * quenda_voice_last_error. */
QUENDA_API const quenda_diagnostic* quenda_synth_last_error(const quenda_synth* synth);

/* The rate an audio header declares for this synthesizer's output. */
QUENDA_API unsigned quenda_synth_output_rate(const quenda_synth* synth);
/* Samples produced since creation. */
QUENDA_API uint64_t quenda_synth_samples(const quenda_synth* synth);

/* Input. Each of the three starts a new input (as a new pho file does: the
 * escape sequences of the previous input no longer apply); the synthesizer
 * keeps its output position across inputs, so several inputs make one
 * continuous output. */

/* Pulled: read_line stores the next piece of a line, as fgets does: at most
 * size - 1 characters, up to and including a newline, NUL-terminated; it
 * returns 1, or 0 at the end of the input or on an error. user must stay
 * valid while the input is in use. */
typedef int (*quenda_read_line_fn)(void* user, char* buffer, int size);
QUENDA_API int quenda_synth_input_lines(quenda_synth* synth, quenda_read_line_fn read_line, void* user);

/* Pushed: quenda_synth_push_text appends pho text (chunks of any size, cut
 * anywhere) and speaks what it can: every pass up to the last complete
 * flush line. quenda_synth_end_text marks the end of the text and speaks the
 * rest. */
QUENDA_API int quenda_synth_input_text(quenda_synth* synth);
QUENDA_API int quenda_synth_push_text(quenda_synth* synth, const char* text, size_t length);
QUENDA_API int quenda_synth_end_text(quenda_synth* synth);

/* Phone records, for front ends without pho text. A phone is spoken as the
 * equivalent pho line "name duration (percent,hz)..." would be. */
/* (quenda_phone and quenda_pitch_point: quenda_types.h.) */
/* Starts a phone input and speaks the phones in one pass (the same as a pho
 * text of these lines, ended). Several calls make one continuous output. */
QUENDA_API int quenda_synth_speak_phones(quenda_synth* synth, const quenda_phone* phones, size_t count);

/* Drains a pulled input: synthesizes up to its next flush line or its end.
 * *status becomes QUENDA_STATUS_FLUSH or QUENDA_STATUS_END (may be null). */
enum { QUENDA_STATUS_END = 1, QUENDA_STATUS_FLUSH = 2 };
QUENDA_API int quenda_synth_drain(quenda_synth* synth, int* status);

/* Asks the running synthesis to cancel up to the next flush line, as SIGUSR1
 * does in the program. Async-signal-safe; callable from any thread. It acts
 * on a call of this synthesizer that is synthesizing (drain, read,
 * push_text, end_text, speak_phones) while it runs: the pass in progress
 * stops producing samples, the input is read on to its next flush line or
 * end, and QUENDA_DETAIL_FLUSHED is reported. A request made while no such
 * call runs has nothing to cancel and is dropped; so is one that the call
 * ends without meeting. */
QUENDA_API void quenda_synth_request_flush(quenda_synth* synth);

/* With no sink: moves up to capacity waiting samples into buffer and stores
 * how many in *count. Synthesizes more of the current input when none wait;
 * *count is 0 at the end of the input. */
QUENDA_API int quenda_synth_read(quenda_synth* synth, int16_t* buffer, size_t capacity, size_t* count);

/* ---- Audio formats ---------------------------------------------------- */
enum {
    QUENDA_FORMAT_RAW = 0,
    QUENDA_FORMAT_WAV = 1,
    QUENDA_FORMAT_AU = 2,
    QUENDA_FORMAT_AIF = 3,
    QUENDA_FORMAT_AIFF = 4
};
/* The format a file name's extension chooses (any other name: raw). */
QUENDA_API int quenda_format_from_name(const char* name);
/* The header bytes for format, sample count and rate; returns its size (0
 * for raw), or a negative code when capacity is too small. 64 bytes always
 * suffice. A size field that the count makes too large for its 32 bits is
 * written as 0xFFFFFFFF, the value readers take for a stream of unknown
 * length; QUENDA_LENGTH_UNKNOWN as the count gives that value in every size
 * field (except AIFF's frame count, 0 there, which readers take the same
 * way): the header of a stream whose length is not known yet. */
#define QUENDA_LENGTH_UNKNOWN UINT64_MAX
QUENDA_API int quenda_format_header(int format, uint64_t sample_count, unsigned rate, uint8_t* buffer,
                                    size_t capacity);
/* 1 when the format stores samples big-endian. */
QUENDA_API int quenda_format_big_endian(int format);

#ifdef __cplusplus
}
#endif

#endif /* QUENDA_QUENDA_H */

