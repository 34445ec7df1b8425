/* Quenda: a diphone speech synthesizer as a library.
 *
 * The model:
 *   - A voice (quenda_voice) is an open diphone database. It is read-only once
 *     open: any number of synthesizers, on any number of threads, may share it.
 *   - A synthesizer (quenda_synth) turns phonetic input into 16-bit samples at
 *     the voice's rate, with its own settings. It belongs to one thread at a
 *     time.
 *   - Samples go to a sink callback, or wait in the synthesizer until the
 *     caller pulls them into its own buffer.
 *   - Every call that can fail returns QUENDA_OK (0) or a negative code of the
 *     message table below. The exact text of each warning and failure goes,
 *     when it happens, to the diagnostics callback of the voice or synthesizer.
 *
 * No call exits, aborts, prints, installs a signal handler or touches state
 * shared by the whole process. Allocation failures return QUENDA_E_MEMORY.
 */
#ifndef QUENDA_QUENDA_H
#define QUENDA_QUENDA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define QUENDA_API
#elif defined(__GNUC__)
#define QUENDA_API __attribute__((visibility("default")))
#else
#define QUENDA_API
#endif

#define QUENDA_VERSION_MAJOR 1
#define QUENDA_VERSION_MINOR 0

/* ---- Codes ------------------------------------------------------------ */
/* The values are those of the program's message table; the quenda program
 * exits with a failure's code modulo 256 (so QUENDA_E_FILE gives 216). */
enum {
    QUENDA_OK = 0,
    QUENDA_NOTICE_FLUSH = 1,         /* "Input Flush Signal\n" (a notice) */
    QUENDA_E_MEMORY = -1,            /* out of memory; a phoneme mapped twice */
    QUENDA_E_PITCH_PAIR = -2,        /* malformed pitch pairs in a pho line */
    QUENDA_E_BAD_LINE = -3,          /* a pho line without name and duration */
    QUENDA_E_ARGUMENTS = -4,
    QUENDA_E_OUTPUT = -5,            /* the sink refused samples */
    QUENDA_E_RENAME_LIST = -6,       /* a rename or clone list of odd length */
    QUENDA_W_NO_PITCH = -21,         /* warning: too many phones without pitch */
    QUENDA_E_CONCAT = -22,           /* too many pitch marks in one diphone */
    QUENDA_E_PHONE_SIZE = -30,
    QUENDA_E_PHONE_READ = -31,       /* short read of a diphone's waveform */
    QUENDA_E_FILE = -40,             /* a file cannot be opened */
    QUENDA_E_MAGIC = -41,            /* another byte order, or no database */
    QUENDA_E_VERSION = -42,
    QUENDA_E_SILENCE = -43,          /* no silence diphone */
    QUENDA_E_INFO = -44,
    QUENDA_E_CODING = -60,
    QUENDA_E_PERIOD = -61,
    QUENDA_E_SMOOTH = -62,
    QUENDA_E_UNKNOWN_DIPHONE = -63,  /* fatal without missing-as-silence; else a warning */
    QUENDA_E_INDEX = -64,
    QUENDA_E_CODEBOOK = -70,
    QUENDA_W_OLD_DATABASE = -80,     /* warning */
    QUENDA_W_SATURATION = -81,       /* warning: samples clipped */
    /* Not from the message table: a null or out-of-range argument, or a call
     * made in the wrong state (e.g. drain with no input). */
    QUENDA_E_INVALID = -100
};

/* The text of a code: a short English description (not the message, which
 * carries names and goes to the diagnostics callback). Never null. */
QUENDA_API const char* quenda_strerror(int code);

/* ---- Diagnostics ------------------------------------------------------ */
/* Called with each warning and failure at the moment it happens, in the order
 * the program has always printed them. text is the exact message (it may lack
 * a final newline, as some messages always have); fatal is 1 when the call
 * that reported it then returns code. */
typedef void (*quenda_diagnostic_fn)(void* user, int code, int fatal, const char* text);

/* ---- Voices ----------------------------------------------------------- */
typedef struct quenda_voice quenda_voice;

/* Reads size bytes at offset into buffer; returns the number of bytes read
 * (less than size only at the end of the data), or -1 on an error. Called
 * from any thread that uses the voice, possibly at the same time. */
typedef int64_t (*quenda_read_at_fn)(void* user, uint64_t offset, void* buffer, size_t size);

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

QUENDA_API void quenda_voice_options_init(quenda_voice_options* options);

/* Voices by name. A name holding a slash, or naming anything that exists, is
 * a path and comes back as it is; any other name is looked up as a file of
 * that name in, in order: each folder of search_path (separated by ':'; null
 * means the environment's QUENDA_VOICE_PATH), then, for code running from its
 * build tree, that tree's voices/ and the source tree's voices/, then the
 * installed share/quenda/voices/ (beside the program or library, then under
 * the configured prefix). Writes the path into path (capacity bytes, the
 * terminating NUL included) and returns its length; QUENDA_E_FILE when no
 * folder holds the name, QUENDA_E_INVALID for an empty name or too small a
 * capacity. */
QUENDA_API int quenda_voice_find(const char* name, const char* search_path, char* path, size_t capacity);
/* The index-th existing folder of that search order (0 first), as
 * quenda_voice_find writes a path; QUENDA_E_INDEX past the last. */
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

/* Releases the voice. Every synthesizer made on it must be freed first. */
QUENDA_API void quenda_voice_close(quenda_voice* voice);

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
    const char* left;
    const char* right;
    int32_t half_segment;  /* samples of the left part */
    int32_t first_frame;
    int32_t frame_count;
} quenda_diphone_info;
QUENDA_API int quenda_voice_diphone(const quenda_voice* voice, int index, quenda_diphone_info* info);
/* 1 when the voice has the diphone (after renames and clones), else 0. */
QUENDA_API int quenda_voice_has_diphone(const quenda_voice* voice, const char* left, const char* right);

/* ---- Synthesizers ----------------------------------------------------- */
typedef struct quenda_synth quenda_synth;

/* Receives samples at the voice's rate, in the machine's byte order. A
 * non-zero return stops synthesis: the running call returns QUENDA_E_OUTPUT. */
typedef int (*quenda_sink_fn)(void* user, const int16_t* samples, size_t count);

enum { QUENDA_EVENT_DIPHONE = 1 };
typedef struct quenda_event {
    int type;                /* QUENDA_EVENT_DIPHONE */
    const char* left;        /* phone names of the diphone */
    const char* right;
    uint64_t first_sample;   /* position in the output of the diphone's first sample */
    uint64_t boundary_sample;/* where its left phone ends and its right phone begins */
    uint64_t sample_count;   /* samples the diphone gives */
    uint32_t mark_count;     /* its pitch marks: one stored period is added at each */
} quenda_event;
/* Called at the start of each diphone's output, before its samples reach the
 * sink. The strings are valid during the call only. */
typedef void (*quenda_event_fn)(void* user, const quenda_event* event);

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
    /* Names the output in the message of a refused sink:
     * "Error with <output_name> output file !\n". null: "-". */
    const char* output_name;
} quenda_synth_options;

QUENDA_API void quenda_synth_options_init(quenda_synth_options* options);

/* Creates a synthesizer on the voice. The ratios and the volume must be
 * greater than 0 (QUENDA_E_INVALID otherwise). options may be null. */
QUENDA_API int quenda_synth_create(const quenda_voice* voice, const quenda_synth_options* options,
                                   quenda_synth** synth);
QUENDA_API void quenda_synth_free(quenda_synth* synth);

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
typedef struct quenda_pitch_point {
    float percent;  /* 0 is the phone's start, 100 its end */
    float hz;
} quenda_pitch_point;
typedef struct quenda_phone {
    const char* name;
    float duration_ms;
    const quenda_pitch_point* points;
    size_t point_count;
} quenda_phone;
/* Starts a phone input and speaks the phones in one pass (the same as a pho
 * text of these lines, ended). Several calls make one continuous output. */
QUENDA_API int quenda_synth_speak_phones(quenda_synth* synth, const quenda_phone* phones, size_t count);

/* Drains a pulled input: synthesizes up to its next flush line or its end.
 * *status becomes QUENDA_STATUS_FLUSH or QUENDA_STATUS_END (may be null). */
enum { QUENDA_STATUS_END = 1, QUENDA_STATUS_FLUSH = 2 };
QUENDA_API int quenda_synth_drain(quenda_synth* synth, int* status);

/* Asks the running synthesis to cancel up to the next flush line, as SIGUSR1
 * does in the program. Async-signal-safe; callable from any thread. */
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

/* ---- Text (English) ---------------------------------------------------- */
/* English text to phones through the text front end (Flite's US English
 * language and CMU lexicon). These calls live in libquenda_text, beside
 * libquenda; built without Flite, quenda_text_available returns 0 and
 * quenda_text_sentences returns QUENDA_E_INVALID. Not safe to call from two
 * threads at once. */
#ifndef QUENDA_QUENDA_TEXT_H
#define QUENDA_QUENDA_TEXT_H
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

QUENDA_API void quenda_text_options_init(quenda_text_options* options);
QUENDA_API int quenda_text_available(void);

/* One sentence: its phones for the voice, and the same as pho text (one phone
 * a line, a comment line naming each word, a flush line at the end). Valid
 * during the call only. A non-zero return stops the text. */
typedef int (*quenda_sentence_fn)(void* user, const quenda_phone* phones, size_t count,
                                  const char* pho, size_t pho_length);

/* Splits text (any bytes) into sentences and hands each, in order, to each.
 * Speaking the pho texts, one after the other, as one pushed input of a
 * synthesizer with missing_as_silence set gives what quenda-say gives. A
 * phone the voice lacks is reported once (code QUENDA_E_UNKNOWN_DIPHONE, not
 * fatal) and kept: the synthesizer replaces its diphones by silence.
 * Returns QUENDA_E_OUTPUT when each stopped it. */
QUENDA_API int quenda_text_sentences(const quenda_voice* voice, const char* text, size_t length,
                                     const quenda_text_options* options, quenda_sentence_fn each,
                                     void* user);

#ifdef __cplusplus
}
#endif
#endif /* QUENDA_QUENDA_TEXT_H */
